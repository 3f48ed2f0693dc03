// The desktop client. The data module outlives the window (it is released at
// program end), so the window's closing can still close the connection.
#include "app/Programa.h"
#include "app/TAplicacao.h"
#include "app/uDMConciliacao.h"
#include "support/LocaisArquivos.h"
#include "support/uBibliot.h"

#include <cstdio>
#include <cstring>

namespace {

const char kAjuda[] =
    "Uso: conciliacao [--pastas | --version | --help]\n"
    "\n"
    "Abre a janela da Conciliação Bancária: lê o extrato do banco (OFX) e o\n"
    "concilia com os lançamentos guardados no servidor de aplicação\n"
    "(conciliacao-server), cujo endereço e porta ficam no arquivo INI.\n"
    "\n"
    "  --pastas   mostra onde ficam o arquivo INI, os logs e as imagens, e sai\n"
    "  --version  mostra a versão e sai\n"
    "  --help     mostra este texto e sai\n"
    "\n"
    "Arquivos: o INI (conciliacao.ini) e a pasta Logs ficam ao lado do programa\n"
    "quando essa pasta pode ser gravada; senão, em\n"
    "$XDG_CONFIG_HOME/conciliacao/conciliacao.ini (~/.config/...) e\n"
    "$XDG_DATA_HOME/conciliacao/Logs (~/.local/share/...). Um conciliacao.ini ao\n"
    "lado do programa instalado vale para quem ainda não tem o seu.\n"
    "A variável CONCILIACAO_INI, quando dada, escolhe outro arquivo INI.\n";

}  // namespace

int main(int argc, char** argv) {
  // Answered before any window system is touched, so scripts and installers
  // can ask on a machine without a display.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s\n", conciliacao::VersaoExecutavel().c_str());
    return 0;
  }
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kAjuda, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--pastas") == 0) {
    std::printf("ini: %s\n", conciliacao::gui::ArquivoIni().c_str());
    std::printf("ini gravado: %s\n", conciliacao::gui::ArquivoIniGravacao(false).c_str());
    std::printf("logs: %sLogs/\n", conciliacao::LocaisDoPrograma().PastaLogs.c_str());
    const std::string imagens = conciliacao::FindPathIgnoringCase(
        conciliacao::PastaRecursos(conciliacao::DiretorioAplicacao()), "Imagens");
    std::printf("imagens: %s\n", imagens.empty() ? "(não encontradas)" : imagens.c_str());
    return 0;
  }
  conciliacao::gui::TAplicacao app(argc, argv);
  app.setApplicationName("conciliacao");
  app.setQuitOnLastWindowClosed(true);
  return conciliacao::gui::ExecutaPrograma(app);
}

/*
 * Resolves picture paths from a base folder held in a function-local static, where empty means
 * PastaRecursos of the application folder. ArquivoImagem finds "Imagens" in it without regard to
 * case, then finds the file by its exact name or by a case-blind match.
 */
#include "app/Imagens.h"

#include <cctype>
#include <filesystem>

#include "support/LocaisArquivos.h"
#include "support/uBibliot.h"

namespace conciliacao::gui {

namespace {
std::string& Base() {
  static std::string base;
  return base;
}
}  // namespace

void DefinePastaBase(const std::string& pasta) { Base() = pasta; }

std::string PastaBase() { return Base().empty() ? PastaRecursos(DiretorioAplicacao()) : Base(); }

std::string ArquivoImagem(const std::string& nome) {
  const std::string pasta = FindPathIgnoringCase(PastaBase(), "Imagens");
  if (pasta.empty()) return std::string();
  std::error_code erro;
  const std::filesystem::path exato = std::filesystem::path(pasta) / nome;
  if (std::filesystem::is_regular_file(exato, erro)) return exato.string();
  // Same name in another letter case.
  for (const auto& item : std::filesystem::directory_iterator(pasta, erro)) {
    const std::string achado = item.path().filename().string();
    // Names of another byte length never match. tolower folds byte by byte, so only single-byte
    // letters match across case.
    if (achado.size() != nome.size()) continue;
    bool igual = true;
    for (size_t i = 0; i < nome.size() && igual; ++i)
      igual = std::tolower(static_cast<unsigned char>(achado[i])) ==
              std::tolower(static_cast<unsigned char>(nome[i]));
    // A folder that has the picture's name is passed over.
    if (igual && item.is_regular_file(erro)) return item.path().string();
  }
  return std::string();
}

}  // namespace conciliacao::gui

// Pictures of the client on the demo server, taken only when
// asked:
//   CONCILIACAO_CAPTURA=<folder> xvfb-run -a ./test_e2e --gtest_filter='Captura*'
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QTableView>
#include <cstdlib>

#include "app/uConecta.h"
#include "e2e/AmbienteCliente.h"

namespace conciliacao::gui::teste {
namespace {

// Inherits the server, the INI and the offscreen window but does not connect by itself. Each test
// therefore checks for its folder first, then points the INI at the server and starts the client.
class CapturaCliente : public ClienteComServidor {};

TEST_F(CapturaCliente, DemoStatementLoaded) {
  const char* pasta = std::getenv("CONCILIACAO_CAPTURA");
  // The skip comes before any window is created, so ordinary runs do nothing here.
  if (!pasta || !*pasta) GTEST_SKIP() << "CONCILIACAO_CAPTURA not set";
  IniApontaServidor();
  Inicia();
  ASSERT_TRUE(dados->DBDATASNAP.Connected());
  janela->CarregaArquivo(Exemplo());
  // The counter "1 de 12" confirms that the statement loaded all twelve lines before the picture
  // is taken.
  ASSERT_EQ(janela->pnlRegistro->text(), "1 de 12");
  // A blue line current, so the header, colours and commands all show.
  janela->cdsOFXDetalhe.SetRecNo(4);
  janela->gdConciliacao->Visao()->clearSelection();
  janela->raise();
  janela->activateWindow();
  // Several passes of the event loop let layout and painting settle before grab.
  for (int i = 0; i < 10; ++i) QApplication::processEvents();
  QDir().mkpath(pasta);
  const QString arquivo = QDir(pasta).filePath("extrato-carregado.png");
  ASSERT_TRUE(janela->grab().save(arquivo));
}

// The CNAB 240 example of the demo account: its balance line grey.
TEST_F(CapturaCliente, CnabStatementLoaded) {
  const char* pasta = std::getenv("CONCILIACAO_CAPTURA");
  if (!pasta || !*pasta) GTEST_SKIP() << "CONCILIACAO_CAPTURA not set";
  IniApontaServidor();
  Inicia();
  ASSERT_TRUE(dados->DBDATASNAP.Connected());
  janela->CarregaArquivo(CONCILIACAO_SOURCE_DIR "/examples/extrato-237-cnab240.ret");
  ASSERT_EQ(janela->pnlRegistro->text(), "1 de 4");
  janela->cdsOFXDetalhe.SetRecNo(3);
  janela->gdConciliacao->Visao()->clearSelection();
  janela->raise();
  janela->activateWindow();
  for (int i = 0; i < 10; ++i) QApplication::processEvents();
  QDir().mkpath(pasta);
  ASSERT_TRUE(janela->grab().save(QDir(pasta).filePath("extrato-cnab240.png")));
}

TEST_F(CapturaCliente, ConnectionDialogConnected) {
  const char* pasta = std::getenv("CONCILIACAO_CAPTURA");
  if (!pasta || !*pasta) GTEST_SKIP() << "CONCILIACAO_CAPTURA not set";
  IniApontaServidor();
  Inicia();
  bool salvo = false;
  // A zero-delay timer fires inside the modal loop that act_Conexao starts, so the dialog is on
  // screen when it is grabbed. Closing it through act_Fechar lets trigger return.
  QTimer::singleShot(0, [&] {
    for (int i = 0; i < 10; ++i) QApplication::processEvents();
    QDir().mkpath(pasta);
    salvo = frmConexao->grab().save(QDir(pasta).filePath("dialogo-conexao.png"));
    frmConexao->act_Fechar->trigger();
  });
  janela->act_Conexao->trigger();
  // This stays false if the timer never ran or the image could not be saved.
  EXPECT_TRUE(salvo);
}

}  // namespace
}  // namespace conciliacao::gui::teste

// The desktop client: the main window, then the data module, then the
// message loop. The data module outlives the window (it is released at
// program end), so the window's closing can still close the connection.
#include "app/TAplicacao.h"
#include "app/uConciliacao.h"
#include "app/uDMConciliacao.h"

int main(int argc, char** argv) {
  conciliacao::gui::TAplicacao app(argc, argv);
  app.setApplicationName("conciliacao");
  app.setQuitOnLastWindowClosed(true);
  auto* janela = new conciliacao::gui::TfrmConciliacao();
  janela->setAttribute(Qt::WA_DeleteOnClose);
  auto* dados = new conciliacao::gui::TDm_Conciliacao();
  janela->show();
  const int resultado = app.exec();
  delete dados;
  return resultado;
}

// The desktop client: the main window and the message loop.
#include "app/TAplicacao.h"
#include "app/uConciliacao.h"

int main(int argc, char** argv) {
  conciliacao::gui::TAplicacao app(argc, argv);
  app.setApplicationName("conciliacao");
  app.setQuitOnLastWindowClosed(true);
  auto* janela = new conciliacao::gui::TfrmConciliacao();
  janela->setAttribute(Qt::WA_DeleteOnClose);
  janela->show();
  return app.exec();
}

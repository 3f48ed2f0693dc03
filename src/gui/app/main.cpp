// The desktop client. The data module outlives the window (it is released at
// program end), so the window's closing can still close the connection.
#include "app/Programa.h"
#include "app/TAplicacao.h"

int main(int argc, char** argv) {
  conciliacao::gui::TAplicacao app(argc, argv);
  app.setApplicationName("conciliacao");
  app.setQuitOnLastWindowClosed(true);
  return conciliacao::gui::ExecutaPrograma(app);
}

// The desktop client. The data module outlives the window (it is released at
// program end), so the window's closing can still close the connection.
#include "app/Programa.h"
#include "app/TAplicacao.h"
#include "support/uBibliot.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  // Answered before any window system is touched, so scripts and installers
  // can ask on a machine without a display.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s\n", conciliacao::VersaoExecutavel().c_str());
    return 0;
  }
  conciliacao::gui::TAplicacao app(argc, argv);
  app.setApplicationName("conciliacao");
  app.setQuitOnLastWindowClosed(true);
  return conciliacao::gui::ExecutaPrograma(app);
}

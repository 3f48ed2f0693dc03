// "conciliacao --version" answers without a window system and starts no
// window: the version the status bar shows, and the program ends.
#include <gtest/gtest.h>

#include <string>

#include "support/ExecutaFerramenta.h"
#include "support/uBibliot.h"

namespace {

TEST(Programa, VersionOptionPrintsTheRunningVersionAndEnds) {
  // No display and no Qt platform: a window would fail to start.
  const std::string comando =
      "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb '" CONCILIACAO_BIN_DIR
      "/conciliacao' --version 2>&1";
  int status = -1;
  const std::string texto = teste::SaidaDe(comando, status);
  EXPECT_EQ(status, 0) << texto;
  EXPECT_EQ(texto, conciliacao::VersaoExecutavel() + "\n");
}

}  // namespace

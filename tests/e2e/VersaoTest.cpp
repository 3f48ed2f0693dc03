// "conciliacao --version" answers without a window system and starts no
// window: the version the status bar shows, and the program ends.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "support/uBibliot.h"

namespace {

TEST(Programa, VersionOptionPrintsTheRunningVersionAndEnds) {
  // No display and no Qt platform: a window would fail to start.
  const std::string comando =
      "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb '" CONCILIACAO_BIN_DIR
      "/conciliacao' --version 2>&1";
  FILE* saida = ::popen(comando.c_str(), "r");
  ASSERT_NE(saida, nullptr);
  std::string texto;
  std::array<char, 256> bloco{};
  while (std::fgets(bloco.data(), bloco.size(), saida)) texto += bloco.data();
  const int status = ::pclose(saida);
  EXPECT_EQ(status, 0) << texto;
  EXPECT_EQ(texto, conciliacao::VersaoExecutavel() + "\n");
}

}  // namespace

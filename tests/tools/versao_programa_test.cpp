// "--version" of the command-line reader: the version the client's status
// bar shows, so a script can tell which build it talks to.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "support/uBibliot.h"

namespace {

TEST(ConciliacaoOfx, VersionOptionPrintsTheRunningVersion) {
  const std::string comando = "'" CONCILIACAO_BIN_DIR "/conciliacao-ofx' --version 2>&1";
  FILE* saida = ::popen(comando.c_str(), "r");
  ASSERT_NE(saida, nullptr);
  std::string texto;
  std::array<char, 256> bloco{};
  while (std::fgets(bloco.data(), bloco.size(), saida)) texto += bloco.data();
  const int status = ::pclose(saida);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(texto, conciliacao::VersaoExecutavel() + "\n");
}

}  // namespace

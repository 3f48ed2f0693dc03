// "--version" of the command-line reader: the version the client's status
// bar shows, so a script can tell which build it talks to.
#include <gtest/gtest.h>

#include <string>

#include "support/ExecutaFerramenta.h"
#include "support/uBibliot.h"

namespace {

TEST(ConciliacaoOfx, VersionOptionPrintsTheRunningVersion) {
  const std::string comando = "'" CONCILIACAO_BIN_DIR "/conciliacao-ofx' --version 2>&1";
  int status = -1;
  const std::string texto = teste::SaidaDe(comando, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(texto, conciliacao::VersaoExecutavel() + "\n");
}

}  // namespace

// Runs a program of the build through the shell and keeps what it printed.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace teste {

struct Execucao {
  int status = -1;
  std::string out, err;
};

inline std::string Ler(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// `comando` is a shell command line; its output goes through files in `pasta`.
inline Execucao Executa(const std::string& comando, const std::filesystem::path& pasta) {
  const auto out = pasta / "out", err = pasta / "err";
  const std::string cmd = comando + " >'" + out.string() + "' 2>'" + err.string() + "'";
  const int raw = std::system(cmd.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Ler(out), Ler(err)};
}

// What `comando` (a shell command line) prints on its standard output, read
// through a pipe; `status` is the wait status pclose gives (-1 when the
// command could not be started).
inline std::string SaidaDe(const std::string& comando, int& status) {
  status = -1;
  FILE* saida = ::popen(comando.c_str(), "r");
  if (!saida) return {};
  std::string texto;
  std::array<char, 256> bloco{};
  while (std::fgets(bloco.data(), bloco.size(), saida)) texto += bloco.data();
  status = ::pclose(saida);
  return texto;
}

// conciliacao-ofx against the demo server on `porta`, with `arquivo` and `opcoes`.
inline Execucao ConciliacaoOfx(int porta, const std::string& arquivo, const std::string& opcoes,
                               const std::filesystem::path& pasta) {
  return Executa(std::string("'") + CONCILIACAO_BIN_DIR + "/conciliacao-ofx' --servidor 127.0.0.1:" +
                     std::to_string(porta) + " '" + arquivo + "' " + opcoes,
                 pasta);
}

}  // namespace teste

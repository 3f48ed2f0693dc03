// The real conciliacao-server, started as a child process on a free loopback
// port over a fresh SQLite demo database, for tests that need the whole road
// (report, client). Stops the server and removes its folder on destruction.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace teste {

inline int PortaLivre() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

inline bool PortaAberta(int porta) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(porta));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

class DemoServer {
 public:
  static std::string Programa() { return std::string(CONCILIACAO_BIN_DIR) + "/conciliacao-server"; }
  static bool Existe() { return std::filesystem::exists(Programa()); }

  // `nome` names the scratch folder (unique per test).
  // `extra`: further options of the program (a secret, a certificate).
  explicit DemoServer(const std::string& nome, std::vector<std::string> extra = {}) : extra_(std::move(extra)) {
    pasta_ = std::filesystem::temp_directory_path() /
             ("conciliacao-" + nome + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(pasta_);
    std::filesystem::create_directories(pasta_);
    Iniciar();
  }
  ~DemoServer() {
    Parar();
    std::error_code ec;
    std::filesystem::remove_all(pasta_, ec);
  }

  int Porta() const { return porta_; }
  bool Rodando() const { return pid_ > 0; }
  const std::filesystem::path& Pasta() const { return pasta_; }

  // Starts it again on the same port and database (after Parar).
  // The first start asks for any free port ("--port 0") and reads the one
  // the program took from its log: a port found free beforehand may be
  // taken (by some client's end of a connection) before the program binds it.
  void Iniciar() {
    std::vector<std::string> args = {Programa(), "--db",
                                     "sqlite:" + (pasta_ / "conciliacao.db").string(), "--port",
                                     std::to_string(porta_), "--demo"};
    args.insert(args.end(), extra_.begin(), extra_.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = (pasta_ / "servidor.log").string();
    std::error_code sem_arquivo;
    const auto inicio = std::filesystem::file_size(log, sem_arquivo);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 400 && pid_ > 0 && porta_ == 0; ++i) {
      std::ifstream in(log, std::ios::binary);
      std::string texto(std::istreambuf_iterator<char>(in), {});
      texto.erase(0, sem_arquivo ? 0 : std::min<size_t>(inicio, texto.size()));
      const size_t em = texto.find("escutando em ");
      const size_t fim = em == std::string::npos ? em : texto.find(", dados", em);
      if (fim != std::string::npos) {
        const size_t dois_pontos = texto.rfind(':', fim);
        porta_ = std::stoi(texto.substr(dois_pontos + 1, fim - dois_pontos - 1));
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
    }
    for (int i = 0; i < 200 && pid_ > 0 && !PortaAberta(porta_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }

  void Parar() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  std::filesystem::path pasta_;
  std::vector<std::string> extra_;
  int porta_ = 0;
  pid_t pid_ = -1;
};

}  // namespace teste

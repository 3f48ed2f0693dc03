// The conciliacao-server program itself, started by a test, and the
// helpers its tests share.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>

#include "ServerHarness.h"

extern char** environ;

namespace conciliacao::server::testing {

// The real program, started with posix_spawn; its stderr goes to a file.
// `launcher`: a command that runs it (another user's, say), or none.
class Program {
 public:
  Program(std::vector<std::string> args, const std::filesystem::path& errors,
          std::vector<std::string> launcher = {}) {
    args.insert(args.begin(), CONCILIACAO_BIN_DIR "/conciliacao-server");
    args.insert(args.begin(), launcher.begin(), launcher.end());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Program() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  void Signal(int signal) { kill(pid_, signal); }
  // The exit status, or -1 when it did not end within the time.
  int Wait(int seconds) {
    for (int i = 0; i < seconds * 50; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
};

// A port nobody holds right now (another process may take it before the
// program does; a race the test accepts).
inline int FreePort() {
  int sock = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
  close(sock);
  return ntohs(address.sin_port);
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The port a program started with "--port 0" listens on, read from its
// "escutando em http://ADDR:PORT, dados em" line: the system picks a port
// no other socket holds at that moment, where a port found free earlier may
// be taken (by a client's own end of a connection) before the program binds
// it. 0 when the line did not come within `seconds`.
inline int ListeningPort(const std::filesystem::path& errors, int seconds = 10) {
  for (int i = 0; i < seconds * 50; ++i) {
    const std::string log = ReadFile(errors);
    const size_t at = log.find("escutando em ");
    const size_t end = at == std::string::npos ? at : log.find(", dados", at);
    if (end != std::string::npos) {
      const size_t colon = log.rfind(':', end);
      return std::stoi(log.substr(colon + 1, end - colon - 1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

}  // namespace conciliacao::server::testing

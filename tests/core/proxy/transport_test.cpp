// The client's transport against stand-ins for a broken or hostile server:
// each call keeps to its deadline, an answer over the cap is refused before
// it is taken, and the operator is told which of these it was. The stand-in
// listens on a loopback port the system picks.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "data/proxy/DBXConnection.h"

namespace conciliacao {
namespace {

const std::string kPath = "/datasnap/rest/TServerMethods1/GetDiretorio";
const std::string kCall = "{\"_parameters\":[]}";

// Serves one connection at a time, kept alive as the client asks; request i
// gets behaviours[i] (the last one for the rest), after it was read whole.
// A behaviour that ends the connection shuts it down.
class StandIn {
 public:
  using Behaviour = std::function<void(StandIn&, int fd)>;

  explicit StandIn(std::vector<Behaviour> behaviours) : behaviours_(std::move(behaviours)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 8);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~StandIn() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  int Port() const { return port_; }
  bool Stopping() const { return stop_; }

  static void Send(int fd, const std::string& text) { ::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }
  // Waits until the client closes its end (or the stand-in stops, or 20 s).
  void UntilClientCloses(int fd) {
    for (int i = 0; i < 400 && !stop_; ++i) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) {
        char buffer[256];
        if (::recv(fd, buffer, sizeof buffer, 0) <= 0) return;
      }
    }
  }
  // Sends `text` a piece at a time, `pause` apart, until the client closes.
  void Trickle(int fd, const std::string& text, size_t piece, std::chrono::milliseconds pause) {
    for (size_t at = 0; at < text.size() && !stop_; at += piece) {
      if (::send(fd, text.data() + at, std::min(piece, text.size() - at), MSG_NOSIGNAL) <= 0) return;
      std::this_thread::sleep_for(pause);
    }
  }

 private:
  void Run() {
    for (size_t served = 0; !stop_;) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      while (ReadRequest(fd)) behaviours_[std::min(served++, behaviours_.size() - 1)](*this, fd);
      ::close(fd);
    }
  }
  bool ReadRequest(int fd) {
    std::string request;
    char buffer[4096];
    for (;;) {
      const auto end = request.find("\r\n\r\n");
      const auto length = request.find("Content-Length: ");
      if (end != std::string::npos && length != std::string::npos &&
          request.size() >= end + 4 + std::stoul(request.substr(length + 16))) {
        return true;
      }
      pollfd p{fd, POLLIN, 0};
      if (stop_) return false;
      if (::poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      request.append(buffer, static_cast<size_t>(n));
    }
  }

  std::vector<Behaviour> behaviours_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::string Answer(const std::string& body, const std::string& status = "200 OK") {
  return "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

TConnectionTimeouts Quick() {
  TConnectionTimeouts limits;
  limits.AnswerSeconds = 1;
  limits.SecondsPerMiB = 2;
  limits.MaxAnswerBytes = 1 << 20;
  return limits;
}

// The reason of the call's failure; empty when it succeeded.
std::string CallFails(TDBXConnection& connection) {
  try {
    connection.Call(kPath, kCall);
    return "";
  } catch (const EConnectionError& error) {
    return error.Reason();
  }
}

TEST(TransportTest, EachKindOfFailureIsToldApartWithinTheDeadline) {
  using Clock = std::chrono::steady_clock;
  struct Case {
    const char* what;
    StandIn::Behaviour behaviour;
    std::string reason;  // what the reason starts with
    std::string detail;  // and what it holds
  };
  const std::vector<Case> cases = {
      {"silent", [](StandIn& s, int fd) { s.UntilClientCloses(fd); }, "o servidor não respondeu", " em 1"},
      {"closes", [](StandIn&, int fd) { ::shutdown(fd, SHUT_RDWR); }, "o servidor não respondeu", "fechou a conexão sem resposta"},
      {"another protocol",
       [](StandIn& s, int fd) {
         StandIn::Send(fd, "SSH-2.0-OpenSSH_9.2\r\n");
         s.UntilClientCloses(fd);
       },
       "a resposta não é do protocolo do servidor", "não é HTTP"},
      {"bytes without a line end",
       [](StandIn& s, int fd) {
         StandIn::Send(fd, std::string("\x16\x03\x01\x00", 4));
         s.UntilClientCloses(fd);
       },
       "a resposta não é do protocolo do servidor", "não é HTTP"},
      {"HTTP without our JSON", [](StandIn&, int fd) { StandIn::Send(fd, Answer("<html>oi</html>")); },
       "a resposta não é do protocolo do servidor", "\"result\""},
      {"an error status without our JSON",
       [](StandIn&, int fd) { StandIn::Send(fd, Answer("<html>não</html>", "404 Not Found")); },
       "a resposta não é do protocolo do servidor", "HTTP 404"},
      {"headers a byte at a time",
       [](StandIn& s, int fd) { s.Trickle(fd, Answer("{\"result\":[\"x\"]}"), 1, std::chrono::milliseconds(100)); },
       "a resposta chegou incompleta", "não terminou em"},
      {"body a byte at a time",
       [](StandIn& s, int fd) {
         const std::string answer = Answer("{\"result\":[\"" + std::string(40, 'x') + "\"]}");
         const size_t body = answer.find("\r\n\r\n") + 4;
         StandIn::Send(fd, answer.substr(0, body));
         s.Trickle(fd, answer.substr(body), 1, std::chrono::milliseconds(100));
       },
       "a resposta chegou incompleta", "não terminou em"},
      {"cut",
       [](StandIn&, int fd) {
         StandIn::Send(fd, Answer("{\"result\":[\"" + std::string(100, 'x') + "\"]}").substr(0, 120));
         ::shutdown(fd, SHUT_RDWR);
       },
       "a resposta chegou incompleta", "a conexão caiu antes do fim"},
      {"announced over the cap",
       [](StandIn& s, int fd) {
         StandIn::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000000000\r\n\r\n{\"result\":[");
         s.UntilClientCloses(fd);
       },
       "a resposta passa do limite de tamanho", "mais de 1 MB (anunciou 954 MB)"},
      {"growing past the cap without a length",
       [](StandIn& s, int fd) {
         StandIn::Send(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
         const std::string chunk = "10000\r\n" + std::string(0x10000, ' ') + "\r\n";
         for (int i = 0; i < 40 && !s.Stopping(); ++i) StandIn::Send(fd, chunk);
         s.UntilClientCloses(fd);
       },
       "a resposta passa do limite de tamanho", "respostamaxima"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandIn stand_in({c.behaviour});
    TDBXConnection connection("127.0.0.1", stand_in.Port(), Quick());
    const auto start = Clock::now();
    const std::string reason = CallFails(connection);
    EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
    EXPECT_NE(reason.find(c.detail), std::string::npos) << reason;
    // A generous bound: without the deadline these calls would wait for
    // the stand-in to give up (20 s).
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 10.0) << reason;
  }
}

// The limit grows with the answer: a large answer arriving steadily is
// taken even though it takes longer than a silent server is given, and the
// link serves the next call after one that ran out of time.
TEST(TransportTest, TheDeadlineGrowsWithTheAnswerAndTheLinkRecoversAfterIt) {
  const std::string big = "{\"result\":[\"" + std::string(900 << 10, 'x') + "\"]}";
  StandIn stand_in({
      [&](StandIn& s, int fd) {
        const std::string answer = Answer(big);
        const size_t body = answer.find("\r\n\r\n") + 4;
        StandIn::Send(fd, answer.substr(0, body));
        // About 1.5 s in all: past the second a silent server gets, within
        // the second and more that 900 KiB add.
        s.Trickle(fd, answer.substr(body), 64 << 10, std::chrono::milliseconds(100));
      },
      [](StandIn& s, int fd) { s.UntilClientCloses(fd); },
      [](StandIn&, int fd) { StandIn::Send(fd, Answer("{\"result\":[\"C:\\\\Dados\"]}")); },
  });
  TDBXConnection connection("127.0.0.1", stand_in.Port(), Quick());
  EXPECT_EQ(connection.Call(kPath, kCall).get<std::string>().size(), size_t{900 << 10});
  EXPECT_EQ(CallFails(connection).rfind("o servidor não respondeu em", 0), 0u);
  EXPECT_EQ(connection.Call(kPath, kCall), "C:\\Dados");
}

// The secret goes over plain HTTP to this machine only, unless the operator
// says otherwise; the decision alone is tested, no traffic leaves loopback.
TEST(TransportTest, TheSecretTravelsOverPlainHttpOnlyToThisMachineUnlessToldOtherwise) {
  struct Case {
    std::string host;
    bool https, insecure;
    std::string token;
    bool may;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1", false, false, "s", true},      {"127.20.30.40", false, false, "s", true},
      {"localhost", false, false, "s", true},      {"LocalHost.", false, false, "s", true},
      {"::1", false, false, "s", true},            {"[::1]", false, false, "s", true},
      {"192.0.2.10", false, false, "s", false},    {"servidor.empresa", false, false, "s", false},
      {"127.0.0.1.exemplo", false, false, "s", false}, {"0.0.0.0", false, false, "s", false},
      {"::ffff:127.0.0.1", false, false, "s", false},
      {"192.0.2.10", true, false, "s", true},      {"192.0.2.10", false, true, "s", true},
      {"192.0.2.10", false, false, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host + (c.https ? " https" : "") + (c.insecure ? " inseguro" : "") + (c.token.empty() ? " sem segredo" : ""));
    TConnectionSecurity security;
    security.Https = c.https;
    security.Insecure = c.insecure;
    security.Token = c.token;
    EXPECT_EQ(SecretMayTravel(c.host, security), c.may);
  }
}

TEST(TransportTest, TheIniSetsTheDeadlineTheCapAndThePlainHttpConsent) {
  const auto folder = std::filesystem::temp_directory_path() / ("conciliacao-transporte-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto ini = (folder / "conciliacao.ini").string();
  std::ofstream(ini) << "[CONEXAO]\r\nhostname=h\r\ntempolimite=7\r\nrespostamaxima=64\r\ninseguro=1\r\n";
  const TConnectionTimeouts limits = ConnectionTimeoutsFromIni(ini);
  EXPECT_EQ(limits.AnswerSeconds, 7);
  EXPECT_EQ(limits.MaxAnswerBytes, uint64_t{64} << 20);
  EXPECT_EQ(limits.ConnectSeconds, 5);
  EXPECT_TRUE(ConnectionSecurityFromIni(ini).Insecure);
  for (const char* bad : {"tempolimite=0", "tempolimite=x", "respostamaxima=-1", "respostamaxima=70000"}) {
    SCOPED_TRACE(bad);
    std::ofstream(ini) << "[CONEXAO]\r\n" << bad << "\r\n";
    EXPECT_THROW(ConnectionTimeoutsFromIni(ini), EConnectionError);
  }
  std::ofstream(ini) << "[CONEXAO]\r\nhostname=h\r\n";
  EXPECT_EQ(ConnectionTimeoutsFromIni(ini).MaxAnswerBytes, uint64_t{512} << 20);
  EXPECT_EQ(ConnectionTimeoutsFromIni(ini).AnswerSeconds, 30);
  EXPECT_FALSE(ConnectionSecurityFromIni(ini).Insecure);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace conciliacao

// The client's transport against stand-ins for a broken or hostile server:
// each call keeps to its deadline, an answer over the cap is refused before
// it is taken, and the operator is told which of these it was.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <httplib.h>

#include "data/proxy/DBXConnection.h"
#include "support/CertificadoTeste.h"
#include "support/StandInServer.h"

namespace conciliacao {
namespace {

const std::string kPath = "/datasnap/rest/TServerMethods1/GetDiretorio";
const std::string kCall = "{\"_parameters\":[]}";

using teste::Answer;
using teste::StandIn;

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

// Headers past their limit end the call, over HTTPS as over plain HTTP,
// though the library reads HTTPS through a stream of its own; an answer
// with a few headers is taken as before.
TEST(TransportTest, AnAnswersHeadersAreLimitedOverHttpsAsOverPlainHttp) {
  const auto folder = std::filesystem::temp_directory_path() / ("conciliacao-cabecalhos-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const teste::CertificadoTeste certificate = teste::CriaCertificado(folder);
  ASSERT_TRUE(certificate.Criado) << "openssl (Debian package openssl) is needed";
  for (const bool https : {false, true}) {
    SCOPED_TRACE(https ? "https" : "plain");
    std::unique_ptr<httplib::Server> server;
    if (https) server = std::make_unique<httplib::SSLServer>(certificate.Certificado.c_str(), certificate.Chave.c_str());
    else server = std::make_unique<httplib::Server>();
    server->Post(".*", [](const httplib::Request& request, httplib::Response& response) {
      if (request.path.ends_with("/Muitos"))
        for (int i = 0; i < 100; ++i) response.set_header("X-Enchimento-" + std::to_string(i), std::string(1000, 'a'));
      response.set_content("{\"result\":[\"C:\\\\Dados\"]}", "application/json");
    });
    const int port = server->bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server->listen_after_bind(); });
    while (!server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    TConnectionSecurity security;
    security.Https = https;
    security.CaFile = certificate.Autoridade;
    {
      TDBXConnection connection("127.0.0.1", port, Quick(), security);
      try {
        connection.Call("/datasnap/rest/TServerMethods1/Muitos", kCall);
        ADD_FAILURE() << "100 KB of headers were taken";
      } catch (const EConnectionError& error) {
        EXPECT_EQ(error.Reason(), "os cabeçalhos da resposta passam do limite: mais de 64 KiB");
      }
      EXPECT_EQ(connection.Call(kPath, kCall), "C:\\Dados");
    }  // closed before the server stops, which waits for its links
    server->stop();
    serving.join();
  }
  std::filesystem::remove_all(folder);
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

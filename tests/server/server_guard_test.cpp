// Who may talk to the server and how long they may hold it: slow and idle
// clients, requests a web page could send, the shared secret and HTTPS,
// through real HTTP (the server in this process, or the program itself).
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "ServerHarness.h"
#include "ServerProgram.h"
#include <sqlite3.h>

#include "data/model/UModel.h"
#include "data/proxy/DBXConnection.h"
#include "data/sql/uObjSQL.h"
#include "support/Regional.h"
#include "support/Variant.h"
#include "support/CertificadoTeste.h"
#include "support/SecretFile.h"

namespace conciliacao::server::testing {
namespace {

using Clock = std::chrono::steady_clock;
const std::string kPrefix = "/datasnap/rest/TServerMethods1/";
const std::string kCall = "{\"_parameters\":[]}";
const std::string kSecret = "segredo-de-teste-0123456789abcdef";

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The port of a program started with "--port 0", once it answers; 0 (and a
// failure naming its log) when it does not within seconds.
int ServingPort(const std::filesystem::path& errors) {
  const int port = ListeningPort(errors);
  Answer answer;
  for (int i = 0; i < 250 && answer.status != 200; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    answer = PostRaw(port, kPrefix + "GetDiretorio", kCall);
  }
  EXPECT_EQ(answer.status, 200) << ReadFile(errors);
  return answer.status == 200 ? port : 0;
}

// A connection to the server from `source`, any address of 127.0.0.0/8, so
// that tests can play several client addresses. -1 when it fails.
int ConnectFrom(const std::string& source, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends `request` from `source` and reads until the server closes or
// `seconds` pass in silence.
struct Exchange {
  int status = 0;
  std::string received;
  bool closed = false;
};
Exchange Receive(int fd, int seconds);
Exchange SendFrom(const std::string& source, int port, const std::string& request, int seconds = 5) {
  Exchange exchange;
  const int fd = ConnectFrom(source, port);
  if (fd < 0) return exchange;
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    exchange = Receive(fd, seconds);
  }
  ::close(fd);
  return exchange;
}

// Reads one answer from `fd` (until the server closes or `seconds` pass in
// silence).
Exchange Receive(int fd, int seconds) {
  Exchange exchange;
  timeval timeout{seconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n == 0) exchange.closed = true;
      if (n <= 0) break;
      exchange.received.append(buffer, static_cast<size_t>(n));
      // One answer is enough; a kept-alive connection would stay open.
      const auto end = exchange.received.find("\r\n\r\n");
      const auto length = exchange.received.find("Content-Length: ");
      if (end != std::string::npos && length != std::string::npos &&
          exchange.received.size() >= end + 4 + std::stoul(exchange.received.substr(length + 16))) {
        break;
      }
    }
  }
  if (exchange.received.rfind("HTTP/1.1 ", 0) == 0) exchange.status = std::stoi(exchange.received.substr(9, 3));
  return exchange;
}

std::string Request(const std::string& extra_headers, const std::string& content_type = "application/json") {
  return "POST " + kPrefix + "GetDiretorio HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
         (content_type.empty() ? "" : "Content-Type: " + content_type + "\r\n") + extra_headers +
         "Content-Length: " + std::to_string(kCall.size()) + "\r\n\r\n" + kCall;
}

// A client that sends its request's headers one byte every half second (it
// would take minutes), noting when the server closed on it.
class Trickler {
 public:
  Trickler(const std::string& source, int port) : fd_(ConnectFrom(source, port)) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Trickler() {
    stop_ = true;
    thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  bool Connected() const { return fd_ >= 0; }
  bool Cut() const { return cut_; }

 private:
  void Run() {
    const std::string request = "POST " + kPrefix + "GetDiretorio HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Lento: " +
                                std::string(1000, 'a');
    for (size_t i = 0; fd_ >= 0 && i < request.size() && !stop_; ++i) {
      if (::send(fd_, &request[i], 1, MSG_NOSIGNAL) != 1) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 500) > 0) {
        char buffer[512];
        if (::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT) <= 0) break;
      }
    }
    if (!stop_) cut_ = true;
  }
  int fd_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> cut_{false};
  std::thread thread_;
};

// Waits until every trickler was cut off, at most `seconds`.
bool AllCut(const std::vector<std::unique_ptr<Trickler>>& tricklers, int seconds) {
  for (auto start = Clock::now(); SecondsSince(start) < seconds;) {
    bool all = true;
    for (const auto& t : tricklers) all = all && t->Cut();
    if (all) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Sixteen clients trickling headers hold all sixteen threads, and two
// hundred more connect and say nothing: a well-behaved client still gets its
// answer within seconds, where the slow ones would hold the server for
// minutes, and each slow one is cut off.
TEST(SlowClientsTest, NeitherTrickledHeadersNorIdleConnectionsStarveOtherClients) {
  ScratchDatabase scratch("sqlite");
  RunningServer server(scratch.Url());
  std::vector<std::unique_ptr<Trickler>> tricklers;
  for (int i = 0; i < 16; ++i) tricklers.push_back(std::make_unique<Trickler>("127.0.0.2", server.Port()));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // From four addresses, so that all of them stay under the cap per address.
  std::vector<int> idle;
  for (int i = 0; i < 200; ++i) idle.push_back(ConnectFrom("127.0.0." + std::to_string(3 + i % 4), server.Port()));
  EXPECT_EQ(std::count(idle.begin(), idle.end(), -1), 0);

  const auto start = Clock::now();
  const Answer answer = PostRaw(server.Port(), kPrefix + "GetDiretorio", kCall);
  EXPECT_EQ(answer.status, 200);
  EXPECT_LT(SecondsSince(start), 10.0);
  // A second call on a fresh connection is not kept waiting either.
  EXPECT_EQ(PostRaw(server.Port(), kPrefix + "GetDiretorio", kCall).status, 200);

  EXPECT_TRUE(AllCut(tricklers, 30)) << server.LogText();
  EXPECT_NE(server.LogText().find("requisição incompleta no tempo limite"), std::string::npos);
  for (int fd : idle) ::close(fd);
}

// Past the cap of open connections from one address, further ones from it
// are closed unanswered; other addresses are served as before.
TEST(SlowClientsTest, ConnectionsPerAddressAreCapped) {
  ScratchDatabase scratch("sqlite");
  HttpOptions options;
  options.Limits.PerAddress = 4;
  RunningServer server(scratch.Url(), options);
  std::vector<int> held;
  for (int i = 0; i < 4; ++i) held.push_back(ConnectFrom("127.0.0.2", server.Port()));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  const Exchange refused = SendFrom("127.0.0.2", server.Port(), Request(""));
  EXPECT_EQ(refused.status, 0);
  EXPECT_TRUE(refused.closed || refused.received.empty());
  EXPECT_EQ(SendFrom("127.0.0.1", server.Port(), Request("")).status, 200);
  EXPECT_NE(server.LogText().find("conexão de 127.0.0.2 recusada: 4 conexões abertas desse endereço"),
            std::string::npos)
      << server.LogText();

  // Once they go, the address is served again.
  for (int fd : held) ::close(fd);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(SendFrom("127.0.0.2", server.Port(), Request("")).status, 200);
}

// An office behind NAT: 128 workstations, one address. By default every one
// of them is served, each on a connection of its own, all open at the same
// time: the server's one thread is held by a write that waits for the
// database, so they all wait in the queue until the test lets it go.
TEST(SlowClientsTest, AnOfficeBehindOneAddressIsServedByDefault) {
  RegisterModelClasses();
  ScratchDatabase scratch("sqlite");
  const auto errors = scratch.Folder() / "servidor.log";
  Program program({"--db", scratch.Url(), "--port", "0", "--threads", "1"}, errors);
  const int port = ServingPort(errors);
  ASSERT_NE(port, 0);

  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open((scratch.Folder() / "dados.db").c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  auto entry = CreateObject("TCOR_MOVCONT");
  entry->SetPropertyValue("Codigo_da_Conta", "0001");
  const std::string body = "{\"_parameters\":[" + TClasseBase::ObjectToJSON(entry.get()) + "]}";
  // Connected first, so it is the first the thread takes.
  const int writer = ConnectFrom("127.0.0.1", port);
  const std::string insert = "POST " + kPrefix + "Cor_MovCont_Inserir HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                             "Content-Type: application/json\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n" + body;
  ASSERT_EQ(::send(writer, insert.data(), insert.size(), MSG_NOSIGNAL), static_cast<ssize_t>(insert.size()));

  const std::string request = Request("");
  std::vector<int> office;
  for (int i = 0; i < 128; ++i) {
    office.push_back(ConnectFrom("127.0.0.2", port));
    ASSERT_GE(office.back(), 0);
    ::send(office.back(), request.data(), request.size(), MSG_NOSIGNAL);
  }
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  EXPECT_EQ(Receive(writer, 20).status, 200);
  ::close(writer);
  int served = 0;
  for (int fd : office) {
    served += Receive(fd, 20).status == 200;
    ::close(fd);
  }
  EXPECT_EQ(served, 128) << ReadFile(errors);
}

// Clients sending request after request on kept-alive connections take turns
// with a new one: with two threads and six such clients, the new client is
// answered while they are still at it, long before any of them would let go
// of its connection on its own.
TEST(SlowClientsTest, BusyKeptAliveClientsTakeTurnsWithANewOne) {
  ScratchDatabase scratch("sqlite");
  HttpOptions options;
  options.Threads = 2;
  RunningServer server(scratch.Url(), options);
  constexpr int kBusy = 6;
  constexpr int kEach = 300;  // well below the server's 1000 requests per connection
  std::atomic<bool> newcomer_served{false};
  std::atomic<int> requests{0}, answered{0}, finished{0};
  std::vector<std::thread> busy;
  for (int i = 0; i < kBusy; ++i) {
    busy.emplace_back([&] {
      httplib::Client client("127.0.0.1", server.Port());
      client.set_keep_alive(true);
      client.set_read_timeout(30);
      int sent = 0;
      for (; sent < kEach && !newcomer_served; ++sent) {
        auto response = client.Post((kPrefix + "GetDiretorio").c_str(), kCall, "application/json");
        ++requests;
        answered += response && response->status == 200;
      }
      if (sent == kEach) ++finished;
    });
  }
  while (requests < 2 * kBusy) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  const Answer answer = PostRaw(server.Port(), kPrefix + "GetDiretorio", kCall);
  const int finished_before = finished;
  newcomer_served = true;
  for (auto& thread : busy) thread.join();
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(finished_before, 0) << "the new client waited until busy clients were done";
  // The busy clients were served too, their connections kept.
  EXPECT_GE(answered, 2 * kBusy);
}

// Clients that ask for a ledger of megabytes and never read it hold every
// thread: while another client waits, they get a second without progress
// instead of a minute, and that client is answered.
TEST(SlowClientsTest, ClientsThatStopReadingTheirAnswerDoNotStarveOthers) {
  ScratchDatabase scratch("sqlite");
  HttpOptions options;
  options.Threads = 2;
  options.Limits.BusyWriteSeconds = 1;
  RunningServer server(scratch.Url(), options);
  server.Methods().Pool().Acquire()->Execute(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30000) "
      "INSERT INTO COR_MOVCONT (\"Numero do Lancamento\", \"Codigo da Conta\", \"Tipo Movimento\", \"Data\", "
      "\"Valor\", \"Descricao do Historico\") SELECT 100000 + i, '0001', 'S', '2024-03-05', i * 1.25, "
      "'LANCAMENTO DE TESTE QUE NINGUEM VAI LER ' || i FROM n",
      {});
  auto command = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
  command->Comando().AddTabela("COR_MOVCONT");
  const std::string body = "{\"_parameters\":[" + json(Serializa(std::move(command))).dump() + "]}";
  const std::string request = "POST " + kPrefix + "GetDados HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                              "Content-Type: application/json\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
  std::vector<int> silent;
  for (int i = 0; i < 2; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(server.Port()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    silent.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));

  const auto start = Clock::now();
  EXPECT_EQ(PostRaw(server.Port(), kPrefix + "GetDiretorio", kCall).status, 200);
  EXPECT_LT(SecondsSince(start), 10.0);
  EXPECT_NE(server.LogText().find("o cliente parou de receber a resposta"), std::string::npos) << server.LogText();
  for (int fd : silent) ::close(fd);
}

// Answers being built and sent share a memory budget. With room for one
// ledger answer but not two: while a client is slow to take its ledger, a
// second ledger read waits for the room instead of being built beside it,
// and is answered in full once the first is gone; reads that come together
// are all answered in full, one after another; an answer larger than the
// whole budget is refused with the option named.
TEST(AnswerMemoryTest, AnswersWaitForRoomRatherThanPassTheBudget) {
  ScratchDatabase scratch("sqlite");
  constexpr size_t kBudget = size_t{24} << 20;
  HttpOptions options;
  options.Limits.WriteSeconds = 600;  // the slow client below is let go by the test, not by a limit
  RunningServer server(scratch.Url(), options, kBudget);
  server.Methods().Pool().Acquire()->Execute(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60000) "
      "INSERT INTO COR_MOVCONT (\"Numero do Lancamento\", \"Codigo da Conta\", \"Tipo Movimento\", \"Data\", "
      "\"Valor\", \"Descricao do Historico\") SELECT i, '0001', 'S', '2024-03-05', i * 1.25, "
      "'LANCAMENTO DE TESTE ' || i FROM n",
      {});
  auto command = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
  command->Comando().AddTabela("COR_MOVCONT");
  const std::string body = "{\"_parameters\":[" + json(Serializa(std::move(command))).dump() + "]}";
  auto read_ledger = [&] {
    httplib::Client client("127.0.0.1", server.Port());
    client.set_read_timeout(60);
    auto response = client.Post((kPrefix + "GetDados").c_str(), body, "application/json");
    if (!response || response->status != 200) return std::make_pair(response ? response->status : 0, size_t{0});
    return std::make_pair(200, response->body.size());
  };
  const auto alone = read_ledger();
  ASSERT_EQ(alone.first, 200);
  // One answer fits the budget, two do not.
  ASSERT_GT(alone.second, kBudget / 2);
  ASSERT_LT(alone.second + (size_t{1} << 20), kBudget);
  // Its room is given back once the library is done with the answer.
  auto settled = [&server] {
    for (int i = 0; i < 2000 && server.Methods().Budget().Used() > 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return server.Methods().Budget().Used() == 0;
  };
  ASSERT_TRUE(settled());

  const std::string request = "POST " + kPrefix + "GetDados HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                              "Content-Type: application/json\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
  const int slow = ::socket(AF_INET, SOCK_STREAM, 0);
  const int small = 4096;
  ::setsockopt(slow, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(server.Port()));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(slow, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  ASSERT_EQ(::send(slow, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  for (int i = 0; i < 6000 && server.Methods().Budget().Used() < alone.second; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GE(server.Methods().Budget().Used(), alone.second);

  std::pair<int, size_t> second;
  std::thread reader([&] { second = read_ledger(); });
  for (int i = 0; i < 6000 && server.Methods().Budget().Waiting() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(server.Methods().Budget().Waiting(), 1u);
  EXPECT_LE(server.Methods().Budget().Used(), kBudget);
  ::close(slow);  // the slow client goes, and its answer's room with it
  reader.join();
  EXPECT_EQ(second, alone);

  std::vector<std::pair<int, size_t>> together(4);
  std::vector<std::thread> readers;
  for (auto& answer : together) readers.emplace_back([&answer, &read_ledger] { answer = read_ledger(); });
  for (auto& thread : readers) thread.join();
  for (const auto& answer : together) EXPECT_EQ(answer, alone);
  EXPECT_TRUE(settled());

  RunningServer narrow(scratch.Url(), {}, size_t{2} << 20);
  const Answer refused = PostRaw(narrow.Port(), kPrefix + "GetDados", body);
  EXPECT_EQ(refused.status, 503);
  EXPECT_NE(refused.body.dump().find("--memoria-respostas"), std::string::npos) << refused.body.dump();
}

// SIGTERM while slow clients are connected: the program ends within
// seconds (the slow ones would hold it for minutes).
TEST(SlowClientsTest, SigtermStopsWithinSecondsWhileSlowClientsAreConnected) {
  ScratchDatabase scratch("sqlite");
  const auto errors = scratch.Folder() / "servidor.log";
  Program program({"--db", scratch.Url(), "--port", "0"}, errors);
  const int port = ServingPort(errors);
  ASSERT_NE(port, 0);
  std::vector<std::unique_ptr<Trickler>> tricklers;
  for (int i = 0; i < 16; ++i) tricklers.push_back(std::make_unique<Trickler>("127.0.0.2", port));
  std::vector<int> idle;
  for (int i = 0; i < 20; ++i) idle.push_back(ConnectFrom("127.0.0.3", port));
  std::this_thread::sleep_for(std::chrono::seconds(1));

  const auto start = Clock::now();
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(15), 0) << ReadFile(errors);
  EXPECT_LT(SecondsSince(start), 15.0);
  EXPECT_NE(ReadFile(errors).find("encerrado"), std::string::npos);
  for (int fd : idle) ::close(fd);
}

// Clients that send header lines without pause, reconnecting whenever they
// are closed on. Each is held to the request's deadline and the headers'
// limit however fast it sends.
class Flood {
 public:
  Flood(const std::string& source, int port, int connections) {
    for (int i = 0; i < connections; ++i) threads_.emplace_back([=, this] { Run(source, port); });
  }
  ~Flood() { Stop(); }
  void Stop() {
    stop_ = true;
    for (auto& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }
  int Closed() const { return closed_; }

 private:
  void Run(const std::string& source, int port) {
    const std::string start = "POST " + kPrefix + "GetDiretorio HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const std::string line = "X-Enchente: " + std::string(1000, 'a') + "\r\n";
    while (!stop_) {
      const int fd = ConnectFrom(source, port);
      if (fd < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      timeval timeout{0, 100000};
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
      bool open = ::send(fd, start.data(), start.size(), MSG_NOSIGNAL) > 0;
      while (open && !stop_) {
        const ssize_t n = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
        open = n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
      }
      if (!open) ++closed_;
      ::close(fd);
    }
  }
  std::atomic<bool> stop_{false};
  std::atomic<int> closed_{0};
  std::vector<std::thread> threads_;
};

// Sixteen connections flooding the server with header lines: each one is
// closed at its deadline or at the headers' limit, another client is
// answered meanwhile, and SIGTERM ends the server within seconds while the
// flood goes on.
TEST(SlowClientsTest, AHeaderFloodNeitherHoldsTheThreadsNorTheStop) {
  ScratchDatabase scratch("sqlite");
  const auto errors = scratch.Folder() / "servidor.log";
  Program program({"--db", scratch.Url(), "--port", "0"}, errors);
  const int port = ServingPort(errors);
  ASSERT_NE(port, 0);

  Flood flood("127.0.0.4", port, 16);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  auto start = Clock::now();
  EXPECT_EQ(PostRaw(port, kPrefix + "GetDiretorio", kCall).status, 200);
  EXPECT_LT(SecondsSince(start), 10.0);
  EXPECT_GT(flood.Closed(), 0);

  start = Clock::now();
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(15), 0) << ReadFile(errors);
  EXPECT_LT(SecondsSince(start), 15.0);
  flood.Stop();
  EXPECT_NE(ReadFile(errors).find("cabeçalhos da requisição acima de 64 KiB"), std::string::npos) << ReadFile(errors);
}

// Many slow senders from four addresses, each a byte every half second and
// reconnecting when closed on: they take their turns without a thread each,
// and a new client is answered within seconds, not behind all of them.
TEST(SlowClientsTest, ManySlowSendersFromFourAddressesAreShed) {
  ScratchDatabase scratch("sqlite");
  RunningServer server(scratch.Url());
  constexpr int kSlow = 240;
  std::atomic<bool> stop{false};
  std::thread swarm([&] {
    const std::string request = "POST " + kPrefix + "GetDiretorio HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Lento: " +
                                std::string(1000, 'a');
    std::vector<int> fds(kSlow, -1);
    std::vector<size_t> sent(kSlow, 0);
    while (!stop) {
      for (int i = 0; i < kSlow && !stop; ++i) {
        if (fds[i] < 0) {
          fds[i] = ConnectFrom("127.0.0." + std::to_string(10 + i % 4), server.Port());
          sent[i] = 0;
          if (fds[i] < 0) continue;
        }
        char buffer[512];
        const bool closed = ::recv(fds[i], buffer, sizeof buffer, MSG_DONTWAIT) == 0;
        if (closed || ::send(fds[i], &request[sent[i] % request.size()], 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) {
          ::close(fds[i]);
          fds[i] = -1;
          continue;
        }
        ++sent[i];
      }
      for (int waited = 0; waited < 500 && !stop; waited += 50) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    for (int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(3));
  for (int i = 0; i < 3; ++i) {
    const auto start = Clock::now();
    EXPECT_EQ(PostRaw(server.Port(), kPrefix + "GetDiretorio", kCall).status, 200);
    EXPECT_LT(SecondsSince(start), 5.0) << "call " << i;
  }
  stop = true;
  swarm.join();
}

// The body's length is one plain number: two different Content-Length
// headers, or a list or sign in one, are refused before the body is read
// (a proxy in front could take the other reading). The same header twice is
// the same request.
TEST(RequestFramingTest, TheLengthIsOnePlainNumber) {
  ScratchDatabase scratch("sqlite");
  RunningServer server(scratch.Url());
  const std::string length = std::to_string(kCall.size());
  struct Case {
    std::string headers;
    int status;
  };
  const std::vector<Case> cases = {
      {"Content-Length: " + length + "\r\nContent-Length: 5\r\n", 400},
      {"Content-Length: 5\r\nContent-Length: " + length + "\r\n", 400},
      {"Content-Length: " + length + ", " + length + "\r\n", 400},
      {"Content-Length: +" + length + "\r\n", 400},
      {"Content-Length: " + length + "\r\nContent-Length: " + length + "\r\n", 200},
      {"Content-Length: " + length + "\r\n", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers);
    const std::string request = "POST " + kPrefix + "GetDiretorio HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "Content-Type: application/json\r\n" + c.headers + "\r\n" + kCall;
    const Exchange exchange = SendFrom("127.0.0.1", server.Port(), request);
    EXPECT_EQ(exchange.status, c.status) << exchange.received;
    if (c.status == 400) EXPECT_NE(exchange.received.find("Content-Length"), std::string::npos);
  }
}

// A request whose headers run past the limit is refused with 431 and its
// connection closed; one just under it is served.
TEST(RequestFramingTest, HeadersOverTheLimitAreRefused) {
  ScratchDatabase scratch("sqlite");
  RunningServer server(scratch.Url());
  const Exchange refused = SendFrom("127.0.0.1", server.Port(), Request("X-Grande: " + std::string(70 * 1024, 'a') + "\r\n"));
  EXPECT_EQ(refused.status, 431) << refused.received.substr(0, 200);
  EXPECT_NE(refused.received.find("Connection: close"), std::string::npos) << refused.received.substr(0, 200);
  std::string many;
  for (int i = 0; i < 50; ++i) many += "X-Campo-" + std::to_string(i) + ": " + std::string(1000, 'b') + "\r\n";
  EXPECT_EQ(SendFrom("127.0.0.1", server.Port(), Request(many)).status, 200);
}

// SIGTERM while a write waits for the database: the write is finished and
// answered, then the program ends.
TEST(SlowClientsTest, SigtermFinishesTheRequestInProgress) {
  RegisterModelClasses();
  ScratchDatabase scratch("sqlite");
  const auto errors = scratch.Folder() / "servidor.log";
  Program program({"--db", scratch.Url(), "--port", "0", "--demo"}, errors);
  const int port = ServingPort(errors);
  ASSERT_NE(port, 0);

  // Another writer holds the database, so the insert below waits inside
  // the server until it lets go.
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open((scratch.Folder() / "dados.db").c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

  auto entry = CreateObject("TCOR_MOVCONT");
  entry->SetPropertyValue("Codigo_da_Conta", "0001");
  entry->SetPropertyValue("Tipo_Movimento", "S");
  entry->SetPropertyValue("Data", Variant::FromDate(EncodeDate(2024, 3, 5)));
  entry->SetPropertyValue("Valor", 12.9);
  entry->SetPropertyValue("Descricao_do_Historico", "TARIFA DURANTE O ENCERRAMENTO");
  const std::string body = "{\"_parameters\":[" + TClasseBase::ObjectToJSON(entry.get()) + "]}";
  Answer inserted;
  std::thread writer([&] { inserted = PostRaw(port, kPrefix + "Cor_MovCont_Inserir", body); });
  std::this_thread::sleep_for(std::chrono::milliseconds(700));

  const auto start = Clock::now();
  program.Signal(SIGTERM);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  writer.join();
  EXPECT_EQ(inserted.status, 200) << inserted.body.dump() << ReadFile(errors);
  EXPECT_TRUE(inserted.body["result"][0].is_object()) << inserted.body.dump();
  EXPECT_EQ(program.Wait(15), 0) << ReadFile(errors);
  EXPECT_LT(SecondsSince(start), 15.0);
  // It was under way when the signal came: it waited over a second for the
  // database.
  const std::string log = ReadFile(errors);
  const auto line = log.find("Cor_MovCont_Inserir 200 ");
  ASSERT_NE(line, std::string::npos) << log;
  EXPECT_GT(std::stod(log.substr(line + std::strlen("Cor_MovCont_Inserir 200 "))), 1000.0) << log;
}

// What a web page the operator opens could send to a server on this
// machine: a body that is not JSON (no preflight needed), any request with
// an Origin, and a host name of its own made to point at 127.0.0.1.
TEST(CrossSiteTest, OnlyJsonFromNoOtherSiteUnderALoopbackName) {
  ScratchDatabase scratch("sqlite");
  HttpOptions options;
  options.AllowedOrigins = {"http://intranet.example:8080"};
  RunningServer server(scratch.Url(), options);
  const std::string port = std::to_string(server.Port());
  auto with_host = [&](const std::string& host) {
    return "POST " + kPrefix + "GetDiretorio HTTP/1.1\r\nHost: " + host +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(kCall.size()) + "\r\n\r\n" +
           kCall;
  };
  struct Case {
    const char* what;
    std::string request;
    int status;
  };
  const std::vector<Case> cases = {
      {"JSON", Request(""), 200},
      {"JSON with a charset", Request("", "Application/JSON; charset=utf-8"), 200},
      {"plain text", Request("", "text/plain"), 415},
      {"form", Request("", "application/x-www-form-urlencoded"), 415},
      {"no Content-Type", Request("", ""), 415},
      {"JSON look-alike", Request("", "application/jsonp"), 415},
      {"another site", Request("Origin: http://pagina.example\r\n"), 403},
      {"a sandboxed page", Request("Origin: null\r\n"), 403},
      {"the allowed site", Request("Origin: http://intranet.example:8080\r\n"), 200},
      {"localhost", with_host("localhost:" + port), 200},
      {"another loopback address", with_host("127.0.0.9:" + port), 200},
      {"IPv6 loopback", with_host("[::1]:" + port), 200},
      {"a rebinding name", with_host("ataque.example:" + port), 403},
      {"a name ending in localhost", with_host("localhost.ataque.example:" + port), 403},
      {"no Host", "POST " + kPrefix + "GetDiretorio HTTP/1.1\r\nContent-Type: application/json\r\n"
                  "Content-Length: 18\r\n\r\n" + kCall, 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Exchange exchange = SendFrom("127.0.0.1", server.Port(), c.request);
    EXPECT_EQ(exchange.status, c.status) << exchange.received;
    if (c.status != 200) EXPECT_NE(exchange.received.find("{\"error\":"), std::string::npos);
  }
}

// Listening beyond loopback, names are not checked (the secret guards it).
TEST(CrossSiteTest, HostNamesAreFreeOffLoopback) {
  ScratchDatabase scratch("sqlite");
  const auto errors = scratch.Folder() / "servidor.log";
  Program program({"--db", scratch.Url(), "--port", "0", "--listen", "0.0.0.0", "--sem-autenticacao"}, errors);
  const int port = ListeningPort(errors);
  ASSERT_GT(port, 0) << ReadFile(errors);
  Exchange exchange;
  const std::string request = "POST " + kPrefix + "GetDiretorio HTTP/1.1\r\nHost: servidor.empresa:" +
                              std::to_string(port) + "\r\nContent-Type: application/json\r\n"
                              "Content-Length: 18\r\n\r\n" + kCall;
  for (int i = 0; i < 250 && exchange.status == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    exchange = SendFrom("127.0.0.1", port, request);
  }
  EXPECT_EQ(exchange.status, 200) << ReadFile(errors);
  EXPECT_NE(ReadFile(errors).find("ATENÇÃO: sem autenticação"), std::string::npos) << ReadFile(errors);
}

class SecretTest : public ::testing::Test {
 protected:
  void SetUp() override {
    options_.Token = kSecret;
    server_ = std::make_unique<RunningServer>(scratch_.Url(), options_);
  }
  ScratchDatabase scratch_{"sqlite"};
  HttpOptions options_;
  std::unique_ptr<RunningServer> server_;
};

TEST_F(SecretTest, EveryRequestMustCarryTheSecret) {
  struct Case {
    const char* what;
    std::string header;
    int status;
  };
  const std::vector<Case> cases = {
      {"right", "Authorization: Bearer " + kSecret + "\r\n", 200},
      {"scheme in other case", "Authorization: bearer " + kSecret + "\r\n", 200},
      {"none", "", 401},
      {"wrong", "Authorization: Bearer " + kSecret.substr(0, kSecret.size() - 1) + "x\r\n", 401},
      {"longer", "Authorization: Bearer " + kSecret + "0\r\n", 401},
      {"empty", "Authorization: Bearer \r\n", 401},
      {"other scheme", "Authorization: Basic " + kSecret + "\r\n", 401},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Exchange exchange = SendFrom("127.0.0.1", server_->Port(), Request(c.header));
    EXPECT_EQ(exchange.status, c.status) << exchange.received;
    if (c.status == 401) {
      // No detail: the same answer whatever was wrong.
      EXPECT_NE(exchange.received.find("\r\n\r\n{\"error\":\"não autorizado\"}"), std::string::npos)
          << exchange.received;
      EXPECT_NE(exchange.received.find("WWW-Authenticate: Bearer"), std::string::npos);
    }
  }
  EXPECT_EQ(server_->LogText().find(kSecret.substr(0, 12)), std::string::npos) << server_->LogText();
  EXPECT_NE(server_->LogText().find("segredo errado de 127.0.0.1"), std::string::npos) << server_->LogText();
}

TEST_F(SecretTest, TheClientSendsTheSecretItIsGiven) {
  auto open = [&](const std::string& token) {
    TSQLConnection connection;
    connection.Params().SetValues("hostname", "127.0.0.1");
    connection.Params().SetValues("port", std::to_string(server_->Port()));
    connection.Security.Token = token;
    connection.Open();
    return connection.ServerDirectory();
  };
  EXPECT_EQ(open(kSecret), scratch_.Folder().string() + "/");
  for (const std::string& token : {std::string(), kSecret + "x"}) {
    try {
      open(token);
      ADD_FAILURE() << "opened with '" << token << "'";
    } catch (const EConnectionError& error) {
      EXPECT_NE(std::string(error.what()).find("tokenarquivo"), std::string::npos) << error.what();
    }
  }
}

// Wrong secrets from one address are slowed down: a few get 401, then every
// request from there gets 429 with Retry-After until the wait is over, and
// each further wrong try doubles it. Another address with the right secret
// is served meanwhile. The log tells the wrong tries as one line per address
// and period, not one per try.
TEST(SecretGuessingTest, AnAddressThatKeepsGuessingWaitsLongerEachTimeAndOnlyItWaits) {
  ScratchDatabase scratch("sqlite");
  HttpOptions options;
  options.Token = kSecret;
  options.Guessing.FreeFailures = 3;
  options.Guessing.FirstWait = std::chrono::seconds(1);
  options.Guessing.SummaryEvery = std::chrono::seconds(1);
  RunningServer server(scratch.Url(), options);
  const std::string wrong = Request("Authorization: Bearer " + kSecret + "0\r\n");
  const std::string right = Request("Authorization: Bearer " + kSecret + "\r\n");
  auto retry_after = [](const Exchange& exchange) {
    const auto at = exchange.received.find("Retry-After: ");
    return at == std::string::npos ? -1 : std::stoi(exchange.received.substr(at + 13));
  };

  for (int i = 0; i < 3; ++i) EXPECT_EQ(SendFrom("127.0.0.2", server.Port(), wrong).status, 401);
  Exchange held = SendFrom("127.0.0.2", server.Port(), wrong);
  EXPECT_EQ(held.status, 429) << held.received;
  EXPECT_EQ(retry_after(held), 1) << held.received;
  EXPECT_NE(held.received.find("tente de novo em 1 s"), std::string::npos) << held.received;
  // While it waits even the right secret is not looked at from there...
  EXPECT_EQ(SendFrom("127.0.0.2", server.Port(), right).status, 429);
  // ...and another address is served as ever.
  EXPECT_EQ(SendFrom("127.0.0.3", server.Port(), right).status, 200);

  // The wait is over (and with it the summary's period): one more wrong try
  // doubles it.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(SendFrom("127.0.0.2", server.Port(), wrong).status, 401);
  held = SendFrom("127.0.0.2", server.Port(), wrong);
  EXPECT_EQ(held.status, 429);
  EXPECT_EQ(retry_after(held), 2) << held.received;

  const std::string log = server.LogText();
  std::vector<std::string> told;
  for (size_t at = log.find("segredo errado de 127.0.0.2"); at != std::string::npos;
       at = log.find("segredo errado de 127.0.0.2", at + 1)) {
    told.push_back(log.substr(at, log.find('\n', at) - at));
  }
  ASSERT_EQ(told.size(), 2u) << log;
  EXPECT_NE(told[0].find("1ª tentativa"), std::string::npos) << told[0];
  EXPECT_NE(told[1].find("mais 2 tentativas"), std::string::npos) << told[1];
  EXPECT_EQ(log.find(" 401 "), std::string::npos) << log;
  EXPECT_EQ(log.find(" 429 "), std::string::npos) << log;
  EXPECT_EQ(log.find(kSecret.substr(0, 12)), std::string::npos) << log;
}

// Wrong secrets from a great many addresses fill the records of who must
// wait: room is made by forgetting addresses that are free to try, never
// one that is held up. And the log does not take a line per address: past a
// number a period, the others are counted in one line.
TEST(SecretGuessingTest, ManyAddressesNeitherFreeABlockedOneNorFloodTheLog) {
  ScratchDatabase scratch("sqlite");
  HttpOptions options;
  options.Token = kSecret;
  options.Guessing.FreeFailures = 3;
  options.Guessing.FirstWait = std::chrono::seconds(600);
  options.Guessing.SummaryEvery = std::chrono::seconds(2);
  options.Guessing.MaxAddresses = 50;
  options.Guessing.AddressLinesEvery = 5;
  RunningServer server(scratch.Url(), options);
  const std::string wrong = Request("Authorization: Bearer " + kSecret + "0\r\n");
  const std::string right = Request("Authorization: Bearer " + kSecret + "\r\n");

  for (int i = 0; i < 3; ++i) ASSERT_EQ(SendFrom("127.0.0.2", server.Port(), wrong).status, 401);
  ASSERT_EQ(SendFrom("127.0.0.2", server.Port(), right).status, 429);
  // Four times as many addresses as there are records, one wrong try each.
  for (int i = 0; i < 200; ++i) {
    const std::string source = "127.0." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250);
    ASSERT_EQ(SendFrom(source, server.Port(), wrong).status, 401) << source;
  }
  EXPECT_EQ(SendFrom("127.0.0.2", server.Port(), right).status, 429);
  EXPECT_EQ(SendFrom("127.0.0.3", server.Port(), right).status, 200);

  auto lines_about_single_addresses = [&server] {
    const std::string log = server.LogText();
    int count = 0;
    for (size_t at = log.find("segredo errado de 127."); at != std::string::npos;
         at = log.find("segredo errado de 127.", at + 1)) {
      ++count;
    }
    return count;
  };
  // A few periods may have passed on a loaded machine, each with its few lines.
  EXPECT_LT(lines_about_single_addresses(), 40) << server.LogText();
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  EXPECT_EQ(SendFrom("127.0.0.3", server.Port(), right).status, 200);
  EXPECT_NE(server.LogText().find("segredo errado de mais "), std::string::npos) << server.LogText();
}

// A scratch folder with files of the given modes.
class Files {
 public:
  Files() : folder_(std::filesystem::temp_directory_path() / ("conciliacao-seguranca-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++))) {
    std::filesystem::create_directories(folder_);
  }
  ~Files() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  std::string Write(const std::string& name, const std::string& text, mode_t mode = 0600) {
    const auto path = folder_ / name;
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
    return path.string();
  }
  std::filesystem::path Folder() const { return folder_; }

 private:
  static inline int counter_ = 0;
  std::filesystem::path folder_;
};

// The program: another address than loopback needs a secret or an explicit
// --sem-autenticacao, and the secret file must be its owner's alone.
TEST(SecretProgramTest, TheSecretFileIsRequiredOffLoopbackAndMustBePrivate) {
  ScratchDatabase scratch("sqlite");
  Files files;
  const int port = FreePort();
  const auto errors = scratch.Folder() / "servidor.log";
  auto run = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = {"--db", scratch.Url(), "--port", std::to_string(port)};
    args.insert(args.end(), extra.begin(), extra.end());
    return std::make_unique<Program>(args, errors);
  };
  EXPECT_EQ(run({"--listen", "0.0.0.0"})->Wait(10), 2);
  EXPECT_NE(ReadFile(errors).find("--token-arquivo"), std::string::npos) << ReadFile(errors);

  const std::string shared = files.Write("aberto.token", kSecret + "\n", 0644);
  EXPECT_EQ(run({"--listen", "0.0.0.0", "--token-arquivo", shared})->Wait(10), 1);
  EXPECT_NE(ReadFile(errors).find("chmod 600"), std::string::npos) << ReadFile(errors);

  for (const std::string& short_secret : {std::string("curto"), std::string(31, 'a')}) {
    const std::string weak = files.Write("curto.token", short_secret + "\n");
    EXPECT_EQ(run({"--token-arquivo", weak})->Wait(10), 1);
    EXPECT_NE(ReadFile(errors).find("ao menos 32 caracteres"), std::string::npos) << ReadFile(errors);
  }

  const std::string secret = files.Write("servidor.token", "  " + kSecret + "  \nresto ignorado\n");
  auto program = run({"--listen", "0.0.0.0", "--token-arquivo", secret});
  Exchange exchange;
  for (int i = 0; i < 250 && exchange.status == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    exchange = SendFrom("127.0.0.1", port, Request(""));
  }
  EXPECT_EQ(exchange.status, 401) << ReadFile(errors);
  EXPECT_EQ(SendFrom("127.0.0.1", port, Request("Authorization: Bearer " + kSecret + "\r\n")).status, 200);
  EXPECT_NE(ReadFile(errors).find("autenticação: toda requisição deve trazer o segredo"), std::string::npos);
  EXPECT_EQ(ReadFile(errors).find(kSecret), std::string::npos);
}

// The desktop client's INI names the secret file, found beside the INI or
// in the user's home folder; one others can read is refused.
TEST(SecretClientTest, TheIniNamesAPrivateFileBesideItOrInTheHomeFolder) {
  Files files;
  const std::string ini = files.Write("conciliacao.ini", "[CONEXAO]\nhostname=127.0.0.1\ntokenarquivo=cliente.token\n");
  try {
    ConnectionSecurityFromIni(ini);
    ADD_FAILURE() << "a missing secret file was accepted";
  } catch (const EConnectionError& error) {
    EXPECT_NE(std::string(error.what()).find("não encontrado"), std::string::npos) << error.what();
  }

  Files home;
  home.Write("cliente.token", kSecret + "\n");
  const char* saved = std::getenv("HOME");
  const std::string saved_home = saved ? saved : "";
  ::setenv("HOME", home.Folder().c_str(), 1);
  EXPECT_EQ(ConnectionSecurityFromIni(ini).Token, kSecret);

  files.Write("cliente.token", kSecret + "-ao-lado\n");
  EXPECT_EQ(ConnectionSecurityFromIni(ini).Token, kSecret + "-ao-lado");
  ::chmod((files.Folder() / "cliente.token").c_str(), 0640);
  try {
    ConnectionSecurityFromIni(ini);
    ADD_FAILURE() << "a secret file its group can read was accepted";
  } catch (const EConnectionError& error) {
    EXPECT_NE(std::string(error.what()).find("chmod 600"), std::string::npos) << error.what();
  }
  ::setenv("HOME", saved_home.c_str(), 1);

  const std::string plain = files.Write("outro.ini", "[CONEXAO]\nhostname=h\n");
  const TConnectionSecurity none = ConnectionSecurityFromIni(plain);
  EXPECT_FALSE(none.Https);
  EXPECT_TRUE(none.Token.empty());
  EXPECT_TRUE(none.CaFile.empty());
}

// A server over HTTPS with a throw-away certificate.
class TlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const teste::CertificadoTeste certificado = teste::CriaCertificado(files_.Folder());
    ASSERT_TRUE(certificado.Criado) << "openssl (Debian package openssl) is needed";
    ca_ = certificado.Autoridade;
    options_.TlsCert = certificado.Certificado;
    options_.TlsKey = certificado.Chave;
    options_.Token = kSecret;
    server_ = std::make_unique<RunningServer>(scratch_.Url(), options_);
  }
  // Opens a connection to the server; the error's reason when it fails.
  std::string Open(const std::string& host, const TConnectionSecurity& security) {
    TSQLConnection connection;
    connection.Params().SetValues("hostname", host);
    connection.Params().SetValues("port", std::to_string(server_->Port()));
    connection.Security = security;
    try {
      connection.Open();
      // Kept alive over TLS: more calls on the same connection.
      for (int i = 0; i < 3; ++i) {
        connection.DBXConnection()->Call(kPrefix + "GetDiretorio", kCall);
      }
      return "";
    } catch (const EConnectionError& error) {
      return error.Reason();
    }
  }
  Files files_;
  ScratchDatabase scratch_{"sqlite"};
  HttpOptions options_;
  std::unique_ptr<RunningServer> server_;
  std::string ca_;
};

TEST_F(TlsTest, TheClientChecksTheServersCertificate) {
  EXPECT_EQ(Open("localhost", {true, ca_, kSecret}), "");
  EXPECT_EQ(Open("127.0.0.1", {true, ca_, kSecret}), "");
  // The system's authorities do not know the throw-away one.
  EXPECT_NE(Open("localhost", {true, "", kSecret}).find("certificado do servidor não confere"), std::string::npos);
  // Plain HTTP to the HTTPS port, and the secret still required over TLS.
  EXPECT_NE(Open("localhost", {false, "", kSecret}), "");
  EXPECT_NE(Open("localhost", {true, ca_, ""}).find("tokenarquivo"), std::string::npos);
}

TEST_F(TlsTest, SlowHandshakesDoNotStarveOtherClients) {
  // Connections that never start their handshake, and some that send half a
  // hello, while a client over TLS is answered.
  std::vector<int> idle;
  for (int i = 0; i < 40; ++i) {
    const int fd = ConnectFrom("127.0.0.2", server_->Port());
    if (i % 2 == 0) ::send(fd, "\x16\x03\x01", 3, MSG_NOSIGNAL);
    idle.push_back(fd);
  }
  const auto start = Clock::now();
  EXPECT_EQ(Open("localhost", {true, ca_, kSecret}), "");
  EXPECT_LT(SecondsSince(start), 10.0);
  for (int fd : idle) ::close(fd);
}

TEST_F(TlsTest, AKeptAliveSessionQueuedAtTheStopGoesWithItsConnection) {
  // With others waiting, a kept-alive connection waits in the queue between
  // requests, its TLS session with it; the server stops while it is there
  // (or, now and then, in a thread: hence a few rounds). The sanitizers' run
  // finds the session if the stop leaves it behind.
  // Two threads for 60 connections: each is in a thread a few percent of the time.
  options_.Threads = 2;
  server_.reset();
  for (int round = 0; round < 6; ++round) {
    if (!server_) server_ = std::make_unique<RunningServer>(scratch_.Url(), options_);
    std::vector<int> idle;
    for (int i = 0; i < 60; ++i) idle.push_back(ConnectFrom("127.0.0.2", server_->Port()));
    TSQLConnection connection;
    connection.Params().SetValues("hostname", "localhost");
    connection.Params().SetValues("port", std::to_string(server_->Port()));
    connection.Security = {true, ca_, kSecret};
    connection.Open();
    for (int i = 0; i < 3; ++i) connection.DBXConnection()->Call(kPrefix + "GetDiretorio", kCall);
    server_.reset();
    for (int fd : idle) ::close(fd);
  }
}

TEST(TlsProgramTest, ACertificateGoesWithItsKey) {
  ScratchDatabase scratch("sqlite");
  const auto errors = scratch.Folder() / "servidor.log";
  EXPECT_EQ(Program({"--db", scratch.Url(), "--port", std::to_string(FreePort()), "--tls-cert", "x.pem"}, errors)
                .Wait(10),
            2);
  EXPECT_NE(ReadFile(errors).find("--tls-key"), std::string::npos);
  EXPECT_EQ(Program({"--db", scratch.Url(), "--port", std::to_string(FreePort()), "--tls-cert", "nada.pem",
                     "--tls-key", "nada.key"},
                    errors)
                .Wait(10),
            1);
  EXPECT_NE(ReadFile(errors).find("não foi possível carregar o certificado"), std::string::npos) << ReadFile(errors);
}

TEST(TlsProgramTest, AKeyEveryoneCanReadIsRefused) {
  ScratchDatabase scratch("sqlite");
  const teste::CertificadoTeste certificado = teste::CriaCertificado(scratch.Folder());
  ASSERT_TRUE(certificado.Criado) << "openssl (Debian package openssl) is needed";
  const auto errors = scratch.Folder() / "servidor.log";
  namespace fs = std::filesystem;
  const std::vector<std::string> command = {"--db",       scratch.Url(),          "--port",
                                            std::to_string(FreePort()), "--tls-cert", certificado.Certificado,
                                            "--tls-key",  certificado.Chave};
  fs::permissions(certificado.Chave, fs::perms::others_read, fs::perm_options::add);
  EXPECT_EQ(Program(command, errors).Wait(10), 1);
  EXPECT_NE(ReadFile(errors).find("chmod 640"), std::string::npos) << ReadFile(errors);
  // Readable by its group only, it is taken.
  fs::permissions(certificado.Chave, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  Program server(command, errors);
  bool listening = false;
  for (int i = 0; i < 500 && !listening; ++i) {
    listening = ReadFile(errors).find("escutando em https://") != std::string::npos;
    if (!listening) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(listening) << ReadFile(errors);
}

}  // namespace
}  // namespace conciliacao::server::testing

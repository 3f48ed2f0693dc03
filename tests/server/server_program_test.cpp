// The conciliacao-server program: its command line, binding, and stopping
// on a signal.
#include <signal.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <iostream>
#include <sstream>

#include "ServerHarness.h"
#include "ServerOptions.h"
#include "ServerProgram.h"
#include "data/sql/uObjSQL.h"

namespace conciliacao::server::testing {
namespace {

// Checks the server program from the outside: how its command line is read, how a taken port is
// reported, and how it runs as a separate process with its log in a file. Parsing is checked on
// defaults, on both the "--name value" and "--name=value" forms, and on refused input. The running
// checks use the harness's `Program`, which starts the server with given arguments and a log path
// and is then signalled and waited on. Later cases start several connections or servers against
// one new database at once, so that opening the file and seeding the demo company meet each other.
TEST(ServerOptionsTest, ReadsEveryOptionAndRefusesTheRest) {
  // With no arguments every option keeps its default.
  ServerOptions defaults = ParseServerOptions({});
  EXPECT_EQ(defaults.Database, "sqlite:conciliacao.db");
  EXPECT_EQ(defaults.Listen, "127.0.0.1");
  EXPECT_EQ(defaults.Port, 211);
  EXPECT_FALSE(defaults.Demo);

  ServerOptions options = ParseServerOptions(
      {"--db", "postgresql://u@h/db", "--listen=0.0.0.0", "--port", "8080", "--demo",
       "--diretorio", "V:\\Dados", "--threads=4"});
  EXPECT_EQ(options.Database, "postgresql://u@h/db");
  EXPECT_EQ(options.Listen, "0.0.0.0");
  EXPECT_EQ(options.Port, 8080);
  EXPECT_TRUE(options.Demo);
  EXPECT_EQ(options.DataFolder, "V:\\Dados");
  EXPECT_EQ(options.Threads, 4);

  // Each list must throw: 70000 is outside the 16-bit port range, "abc" is not a number, "--port"
  // has no value, "--nada" is unknown, "--demo" is a flag and takes no value, and zero threads is
  // refused.
  const std::vector<std::vector<std::string>> bad = {
      {"--port", "70000"}, {"--port", "abc"}, {"--port"}, {"--nada"}, {"--demo=1"}, {"--threads", "0"}};
  for (const auto& args : bad) {
    // Only the first argument labels a failure, so the three "--port" cases share one label.
    SCOPED_TRACE(args[0]);
    EXPECT_THROW(ParseServerOptions(args), std::invalid_argument);
  }
  // An unsupported URL scheme fails with the same exception type as a bad option.
  EXPECT_THROW(OpenDatabase("mysql://x"), std::invalid_argument);
}

TEST(ServerBindTest, APortInUseIsAClearError) {
  ScratchDatabase scratch("sqlite");
  // The first server keeps the port bound while the second one tries it.
  RunningServer first(scratch.Url());
  auto database = OpenDatabase(scratch.Url());
  ServerMethods methods(*database, "");
  std::ostringstream log;
  HttpServer second(methods, log);
  try {
    second.Bind("127.0.0.1", first.Port());
    FAIL() << "bound a port in use";
  } catch (const std::runtime_error& error) {
    // The message must contain the port number, so the user can tell which port was taken.
    EXPECT_NE(std::string(error.what()).find(std::to_string(first.Port())), std::string::npos);
  }
}

TEST(ServerProgramTest, ServesTheDemoAndStopsCleanlyOnSigterm) {
  ScratchDatabase scratch("sqlite");
  const auto errors = scratch.Folder() / "servidor.log";
  // Port 0 is passed and the real port is then taken by `ListeningPort`, which is given the
  // program's log path.
  Program program({"--db", scratch.Url(), "--port", "0", "--demo"}, errors);
  const int port = ListeningPort(errors);

  Answer answer;
  // Polls for up to 250 × 20 ms, about 5 s, until the server answers 200.
  for (int i = 0; i < 250 && answer.status != 200; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    answer = PostRaw(port, "/datasnap/rest/TServerMethods1/GetDiretorio", "{\"_parameters\":[]}");
  }
  ASSERT_EQ(answer.status, 200) << ReadFile(errors);
  // With no "--diretorio", the answer is the scratch folder with a trailing "/".
  EXPECT_EQ(answer.body["result"][0], scratch.Folder().string() + "/");

  // A second program on the same port says why it cannot start.
  const auto second_errors = scratch.Folder() / "segundo.log";
  Program second({"--db", scratch.Url(), "--port", std::to_string(port)}, second_errors);
  // The second program, which has no "--demo", must exit with status 1 within the wait instead of
  // running.
  EXPECT_EQ(second.Wait(10), 1);
  EXPECT_NE(ReadFile(second_errors).find("não foi possível escutar"), std::string::npos);

  program.Signal(SIGTERM);
  // A SIGTERM must end the program with exit status 0, and its log must show the seeding, the
  // served request and the shutdown.
  EXPECT_EQ(program.Wait(10), 0);
  const std::string log = ReadFile(errors);
  EXPECT_NE(log.find("empresa de exemplo gravada"), std::string::npos);
  EXPECT_NE(log.find("GetDiretorio 200"), std::string::npos);
  EXPECT_NE(log.find("encerrado"), std::string::npos);
}

// Turning a new SQLite file to WAL is refused at once, not waited for, when
// another connection is half-way through the same change: connections
// opening one new file together must all open (a second server starting
// beside the first lost this race about once in 300 rounds of four).
TEST(ServerDatabaseTest, ConnectionsOpeningOneNewSqliteFileTogetherAllOpen) {
  ScratchDatabase scratch("sqlite");
  // Each round names a file that does not exist yet, so all four connections race to create and
  // convert it.
  for (int round = 0; round < 150; ++round) {
    auto database = OpenDatabase("sqlite:" + (scratch.Folder() / ("novo" + std::to_string(round) + ".db")).string());
    // The counter is atomic because the threads update it together; the message is guarded, and
    // only the last one is kept.
    std::atomic<int> failures = 0;
    std::string message;
    std::mutex guard;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
      threads.emplace_back([&] {
        try {
          database->Connect();
        } catch (const std::exception& error) {
          ++failures;
          std::lock_guard lock(guard);
          message = error.what();
        }
      });
    }
    for (auto& thread : threads) thread.join();
    ASSERT_EQ(failures, 0) << "round " << round << ": " << message;
  }
}

// Two servers started at the same moment with --demo on one empty database
// (several instances serving one PostgreSQL database is the point of it):
// both come up, and the company is stored once.
TEST(ServerProgramTest, TwoServersSeedingTheDemoTogetherBothComeUp) {
  for (const char* backend : {"sqlite", "postgresql"}) {
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(std::string(backend) + " round " + std::to_string(round));
      ScratchDatabase scratch(backend);
      // An empty URL means the backend is not available, and `break` skips all four rounds for it.
      if (scratch.Url().empty()) {
        std::cout << scratch.Skip() << "\n";
        break;
      }
      // The pid and the round make the log folder unique per process and per round.
      const auto folder = std::filesystem::temp_directory_path() /
                          ("conciliacao-demo-" + std::to_string(getpid()) + "-" + std::to_string(round));
      std::filesystem::create_directories(folder);
      std::unique_ptr<Program> programs[2];
      // Both programs are started before either port is read, so their demo seeding overlaps.
      for (int i = 0; i < 2; ++i) {
        programs[i] = std::make_unique<Program>(
            std::vector<std::string>{"--db", scratch.Url(), "--port", "0", "--demo"},
            folder / ("servidor" + std::to_string(i) + ".log"));
      }
      int ports[2];
      for (int i = 0; i < 2; ++i) ports[i] = ListeningPort(folder / ("servidor" + std::to_string(i) + ".log"));
      int seeded = 0;
      for (int i = 0; i < 2; ++i) {
        Answer answer;
        // Waits for up to 500 × 20 ms, about 10 s, for each server.
        for (int wait = 0; wait < 500 && answer.status != 200; ++wait) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          answer = PostRaw(ports[i], "/datasnap/rest/TServerMethods1/GetDiretorio", "{\"_parameters\":[]}");
        }
        const std::string log = ReadFile(folder / ("servidor" + std::to_string(i) + ".log"));
        EXPECT_EQ(answer.status, 200) << log;
        seeded += log.find("empresa de exemplo gravada") != std::string::npos;
      }
      // Exactly one of the two logs may report storing the demo company.
      EXPECT_EQ(seeded, 1);
      auto command = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
      command->Comando().AddTabela("COR_MOVCONT");
      Answer rows = PostRaw(ports[1], "/datasnap/rest/TServerMethods1/GetDados",
                            json{{"_parameters", {Serializa(std::move(command))}}}.dump());
      // 13 ledger rows are read through the second server, so the demo entries were not stored
      // twice.
      EXPECT_EQ(rows.body["result"][0]["rows"].size(), 13u) << rows.body.dump().substr(0, 300);
      // Stops both programs before their log folder is removed.
      programs[0].reset();
      programs[1].reset();
      std::filesystem::remove_all(folder);
    }
  }
}

}  // namespace
}  // namespace conciliacao::server::testing

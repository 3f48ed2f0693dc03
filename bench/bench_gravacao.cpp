// What it costs that a write answered as stored is on the disk: ledger
// writes (an insert, then the update that reconciles it) through the real
// server over loopback, on SQLite with synchronous=FULL (each commit waits
// for the journal to reach the disk, the server's setting) beside NORMAL
// (a power cut may lose the last commits), with 1 and 4 writers at once.
// The two settings alternate, round after round, on a machine shared with
// others.
//
//   bench_gravacao [--pasta DIR] [--gravacoes N] [--rodadas N]
//
// DIR must be on the disk the server would use (not a tmpfs, where a flush
// costs nothing); the default is the system's temporary folder.
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "HttpServer.h"
#include "RowCodec.h"
#include "Schema.h"
#include "ServerMethods.h"
#include "SqliteDatabase.h"
#include "data/model/UModel.h"
#include "support/Regional.h"
#include "support/Variant.h"

using namespace conciliacao;
using namespace conciliacao::server;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

namespace {

// Method names are appended to this path to form the REST address of each call.
const std::string kPrefix = "/datasnap/rest/TServerMethods1/";

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes the values by copy, sorts them and picks index p·size, clamped to the last element; for
// 300 values, p 0.99 gives index 297 and p 0.5 gives index 150. An empty list gives 0.
double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

// Builds a fee entry of account 0001 and turns it into the JSON the insert call takes in its
// parameters. The date moves over March 1 to 28 with i. The amount for writer 1 and i 5 is 1005 %
// 997 = 8, so 10.08. No entry number is set; the caller reads it from the server's answer.
json Entry(int writer, int i) {
  auto entry = CreateObject("TCOR_MOVCONT");
  entry->SetPropertyValue("Codigo_da_Conta", "0001");
  entry->SetPropertyValue("Tipo_de_Operacao", "13");
  entry->SetPropertyValue("Descricao_Operacao", "TARIFA BANCARIA");
  entry->SetPropertyValue("Tipo_Movimento", "S");
  entry->SetPropertyValue("Data", Variant::FromDate(EncodeDate(2024, 3, 1) + i % 28));
  entry->SetPropertyValue("Valor", 10 + (writer * 1000 + i) % 997 / 100.0);
  entry->SetPropertyValue("Descricao_do_Historico", "TARIFA PACOTE SERVICOS");
  entry->SetPropertyValue("Hora_Inclusao", "09:00");
  return json::parse(TClasseBase::ObjectToJSON(entry.get()));
}

// Latencies are in milliseconds per call; seconds is the wall time of the whole run, and failures
// counts calls that got no 200 answer.
struct Figures {
  std::vector<double> inserts, updates;
  double seconds = 0;
  int failures = 0;
};

// Deletes the database file first, so each run starts from an empty ledger. Account 0001, which
// every entry names, is stored straight through the pool before the server starts.
Figures Run(const std::filesystem::path& file, SqliteSync sync, int writers, int writes) {
  std::filesystem::remove(file);
  SqliteDatabase database(file.string(), sync);
  ServerMethods methods(database, "");
  methods.PrepareDatabase();
  {
    auto connection = methods.Pool().Acquire();
    const TableDef& accounts = *FindServerTable("COR_CONTA");
    auto account = accounts.Class->Create();
    account->SetPropertyValue("Codigo_da_Conta", "0001");
    InsertObject(*connection, database, accounts, *account);
  }
  std::ostringstream log;
  HttpServer server(methods, log);
  // Binding to port 0 lets the system choose the port, which Bind returns. The loop below keeps
  // clients from connecting before the serving thread is running.
  const int port = server.Bind("127.0.0.1", 0);
  std::thread serving([&] { server.Serve(); });
  while (!server.IsRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(2));

  // Each writer fills its own slot, so threads never append to a shared vector; the slots are
  // merged after all threads join.
  std::vector<Figures> each(static_cast<size_t>(writers));
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int w = 0; w < writers; ++w) {
    // Each writer keeps one connection open for all its calls. A failed insert counts once and
    // skips the update, since there is no stored entry to change.
    threads.emplace_back([&, w] {
      Figures& mine = each[static_cast<size_t>(w)];
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);
      client.set_read_timeout(60);
      for (int i = 0; i < writes; ++i) {
        json entry = Entry(w, i);
        auto t0 = Clock::now();
        auto inserted = client.Post((kPrefix + "Cor_MovCont_Inserir").c_str(),
                                    json{{"_parameters", json::array({entry})}}.dump(), "application/json");
        mine.inserts.push_back(Ms(Clock::now() - t0));
        if (!inserted || inserted->status != 200) {
          ++mine.failures;
          continue;
        }
        // The stored entry comes back under result[0]. Its number and account go with it as the
        // key of the update, and the new bank id is kept distinct per writer while writes stay
        // under 100,000.
        json stored = json::parse(inserted->body)["result"][0];
        const std::string number = stored["fields"]["FNumero_do_Lancamento"].get<std::string>();
        stored["fields"]["FCodigo_Transacao_Banco"] = "24" + std::to_string(w * 100000 + i);
        t0 = Clock::now();
        auto updated = client.Post((kPrefix + "Cor_MovCont_Atualizar").c_str(),
                                   json{{"_parameters", json::array({stored, number, "0001"})}}.dump(),
                                   "application/json");
        mine.updates.push_back(Ms(Clock::now() - t0));
        if (!updated || updated->status != 200) ++mine.failures;
      }
    });
  }
  // The wall time covers every writer, so throughput is total calls over the slowest thread's
  // finish.
  for (auto& thread : threads) thread.join();
  Figures all;
  all.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (const Figures& f : each) {
    all.inserts.insert(all.inserts.end(), f.inserts.begin(), f.inserts.end());
    all.updates.insert(all.updates.end(), f.updates.begin(), f.updates.end());
    all.failures += f.failures;
  }
  // The server is stopped only after all clients are done, then its thread is joined.
  server.Stop();
  serving.join();
  return all;
}

}  // namespace

// Options come in pairs; a last option with no value is ignored. Write and round counts are at
// least 1.
int main(int argc, char** argv) {
  std::filesystem::path folder = std::filesystem::temp_directory_path();
  int writes = 300;
  int rounds = 2;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--pasta") folder = argv[i + 1];
    else if (option == "--gravacoes") writes = std::max(1, std::atoi(argv[i + 1]));
    else if (option == "--rodadas") rounds = std::max(1, std::atoi(argv[i + 1]));
  }
  RegisterModelClasses();
  // The folder is named after the process id, so two runs at once do not share a database file.
  const auto scratch = folder / ("conciliacao-bench-gravacao-" + std::to_string(::getpid()));
  std::filesystem::create_directories(scratch);
  std::printf("SQLite em %s; %d lançamentos por gravador, cada um inserido e depois conciliado\n",
              scratch.c_str(), writes);
  std::printf("%-7s %-10s %9s %12s %12s %12s %12s\n", "rodada", "sincrono", "gravadores", "insere p50",
              "insere p99", "atualiza p50", "gravações/s");
  // Within a round, FULL and NORMAL alternate on the same file path for each writer count, so both
  // settings meet similar machine load.
  for (int round = 1; round <= rounds; ++round) {
    for (int writers : {1, 4}) {
      for (SqliteSync sync : {SqliteSync::Full, SqliteSync::Normal}) {
        const Figures f = Run(scratch / "bench.db", sync, writers, writes);
        // Failed calls are included in the count; the rate divides all timed calls by the run's
        // wall seconds.
        const double done = static_cast<double>(f.inserts.size() + f.updates.size());
        std::printf("%-7d %-10s %9d %9.2f ms %9.2f ms %9.2f ms %12.0f%s\n", round,
                    sync == SqliteSync::Full ? "FULL" : "NORMAL", writers, Percentile(f.inserts, 0.5),
                    Percentile(f.inserts, 0.99), Percentile(f.updates, 0.5), done / f.seconds,
                    f.failures ? (" (" + std::to_string(f.failures) + " falhas)").c_str() : "");
        std::fflush(stdout);
      }
    }
  }
  // Removes the folder with the database and any journal files left in it.
  std::filesystem::remove_all(scratch);
  return 0;
}

// A busy office against the real server program: N clients (32 and 128 by
// default), each on a kept-alive connection, for a while (60 s by default)
// on the mix of an office's day:
//   - a month's ledger of one account (about 2,000 rows);
//   - reconciles and undos (the entry's bank id set and cleared);
//   - inserts of new entries;
//   - lookups (the small tables the client loads).
// Beside them a prober opens a new connection every quarter second and times
// its first answer. Prints requests per second, p50 and p99 per kind, the
// longest wait of a new connection and the server's peak resident memory;
// then the cost of an insert in a ledger of 1,000 and of 200,000 entries
// (and 1,000,000 with --insercoes 1000,200000,1000000).
//
// SQLite always; PostgreSQL when CONCILIACAO_PG_URL names a database (in a
// schema of its own, dropped afterwards), as the server tests do.
//
// With --leituras-grandes MB,... four clients then read the whole of the
// largest of those ledgers at once, the server's memory for answers set to
// each MB in turn: its peak memory shows the budget holding.
//
// With --mistura razao every request of the clients is a month's ledger (of
// --por-mes rows, 2,000 by default): the heaviest day, where a new
// connection must still get its first answer within a second.
//
//   bench_carga [--clientes 32,128] [--segundos 60] [--banco sqlite|postgresql|ambos]
//               [--insercoes 1000,200000 | --insercoes nao] [--leituras-grandes 512,1024]
//               [--mistura escritorio|razao] [--por-mes 2000]
#include <httplib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "DemoData.h"
#include "RowCodec.h"
#include "Schema.h"
#include "ScratchDatabase.h"
#include "SqlDatabase.h"
#include "data/model/UModel.h"
#include "data/sql/uObjSQL.h"
#include "support/Variant.h"

extern char** environ;

using namespace conciliacao;
using namespace conciliacao::server;
using conciliacao::server::testing::ScratchDatabase;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

namespace {

const std::string kPrefix = "/datasnap/rest/TServerMethods1/";
constexpr int kAccounts = 10;
constexpr int kDays = 360;         // the ledger spreads over the first 360 days of 2024
constexpr int kFirstNumber = 1000;  // above the demo's entries

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::vector<int> Numbers(const std::string& text) {
  std::vector<int> out;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) out.push_back(std::stoi(item));
  return out;
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t at = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
  return values[at];
}

std::string Account(int i) {
  char text[8];
  std::snprintf(text, sizeof text, "%04d", 1 + i % kAccounts);
  return text;
}

// The schema, the demo company (the lookups' rows), ten accounts and
// `entries` ledger entries: entry i belongs to account 1 + i % 10 and falls
// on day (i / 10) % 360 of 2024, so a month of one account holds
// entries / 120 of them.
void Fill(const std::string& url, int entries) {
  auto database = OpenDatabase(url);
  auto connection = database->Connect();
  CreateSchema(*connection, *database);
  SeedDemoData(*connection, *database);
  const TableDef& accounts = *FindServerTable("COR_CONTA");
  for (int a = 3; a < kAccounts; ++a) {
    auto account = accounts.Class->Create();
    account->SetPropertyValue("Codigo_da_Conta", Account(a));
    account->SetPropertyValue("Numero_do_Banco", 237);
    account->SetPropertyValue("Numero_da_Conta", "9" + Account(a));
    InsertObject(*connection, *database, accounts, *account);
  }
  const TableDef& ledger = *FindServerTable("COR_MOVCONT");
  auto col = [&](const char* identifier) { return ledger.FindColumn(identifier)->Quoted(); };
  const bool sqlite = url.rfind("sqlite:", 0) == 0;
  const std::string n = std::to_string(entries);
  const std::string first = std::to_string(kFirstNumber);
  const std::string columns = col("Numero_do_Lancamento") + ", " + col("Codigo_da_Conta") + ", " +
                              col("Codigo_da_Empresa") + ", " + col("Tipo_Movimento") + ", " + col("Data") +
                              ", " + col("Valor") + ", " + col("Descricao_do_Historico") + ", " +
                              col("Codigo_Plano_Conta") + ", " + col("Hora_Inclusao") + ", " +
                              col("Codigo_Transacao_Banco");
  std::string sql;
  if (sqlite) {
    sql = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + n +
          ") INSERT INTO " + ledger.Quoted() + " (" + columns + ") SELECT CAST(" + first +
          " + i AS TEXT), printf('%04d', 1 + i % 10), '0001', CASE WHEN i % 2 = 1 THEN 'S' ELSE 'E' END, "
          "date('2024-01-01', '+' || ((i / 10) % 360) || ' days'), (i % 9973) / 100.0 + 1, "
          "'LANCAMENTO ' || i, '3.1.01.001', '09:00', CASE WHEN i % 3 = 0 THEN 'B' || i END FROM n";
  } else {
    sql = "INSERT INTO " + ledger.Quoted() + " (" + columns + ") SELECT CAST(" + first +
          " + i AS varchar), lpad(CAST(1 + i % 10 AS varchar), 4, '0'), '0001', "
          "CASE WHEN i % 2 = 1 THEN 'S' ELSE 'E' END, DATE '2024-01-01' + (i / 10) % 360, "
          "(i % 9973) / 100.0 + 1, 'LANCAMENTO ' || i, '3.1.01.001', '09:00', "
          "CASE WHEN i % 3 = 0 THEN 'B' || i END FROM generate_series(1, " + n + ") AS n(i)";
  }
  Transaction transaction(*connection, true);
  connection->Execute(sql);
  transaction.Commit();
  if (!sqlite) connection->Execute("ANALYZE");
}

// The server program on a port the system picks; its log in a file.
class ServerProcess {
 public:
  ServerProcess(const std::string& url, const std::string& log, const std::vector<std::string>& extra = {})
      : log_(log) {
    std::vector<std::string> args = {CONCILIACAO_BIN_DIR "/conciliacao-server", "--db", url, "--port", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 3000 && port_ == 0; ++i) {
      std::ifstream in(log);
      const std::string text((std::istreambuf_iterator<char>(in)), {});
      const size_t at = text.find("escutando em ");
      const size_t end = at == std::string::npos ? at : text.find(", dados", at);
      if (end != std::string::npos) port_ = std::stoi(text.substr(text.rfind(':', end) + 1));
      else std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~ServerProcess() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  int Port() const { return port_; }
  // Its memory of its own now (not the database file it maps), in MB.
  double AnonymousMb() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("RssAnon:", 0) == 0) return std::atof(line.c_str() + 8) / 1024.0;
    }
    return 0;
  }
  // The largest resident memory the process has had, in MB.
  double PeakRssMb() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0;
  }

 private:
  std::string log_;
  pid_t pid_ = -1;
  int port_ = 0;
};

std::string Body(const std::vector<json>& parameters) {
  json body;
  body["_parameters"] = parameters;
  return body.dump();
}

std::string LedgerRead(int account, int month) {
  auto command = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
  command->Comando().AddTabela("COR_MOVCONT");
  command->Where().AddTabela("COR_MOVCONT");
  command->Where().Tabelas(0).AddCampo("Codigo da conta", Variant(Account(account)), TOperador::toIgual);
  command->Where().AddOperador(TOperador::toAnd);
  command->Where().Tabelas(0).AddCampo("Data", Variant::FromDate(EncodeDate(2024, month, 1)),
                                       TOperador::toMaiorOuIgual);
  command->Where().Tabelas(0).AddOperador(TOperador::toAnd);
  const TDateTime end = (month == 12 ? EncodeDate(2025, 1, 1) : EncodeDate(2024, month + 1, 1)) - 1;
  command->Where().Tabelas(0).Campos(1).AddValor(Variant::FromDate(end), TTipoCampo::tpcData,
                                                 TOperador::toMenorOuIgual);
  return Body({Serializa(std::move(command))});
}

std::string Lookup(const char* table) {
  auto command = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
  command->Comando().AddTabela(table);
  return Body({Serializa(std::move(command))});
}

// Entry `i` as the fill made it, with the bank id `bank` (empty: undone).
json Entry(int i, const std::string& bank) {
  auto entry = CreateObject("TCOR_MOVCONT");
  entry->SetPropertyValue("Numero_do_Lancamento", std::to_string(kFirstNumber + i));
  entry->SetPropertyValue("Codigo_da_Conta", Account(i));
  entry->SetPropertyValue("Codigo_da_Empresa", "0001");
  entry->SetPropertyValue("Tipo_Movimento", i % 2 ? "S" : "E");
  entry->SetPropertyValue("Data", Variant::FromDate(EncodeDate(2024, 1, 1) + (i / 10) % kDays));
  entry->SetPropertyValue("Valor", (i % 9973) / 100.0 + 1);
  entry->SetPropertyValue("Descricao_do_Historico", "LANCAMENTO " + std::to_string(i));
  entry->SetPropertyValue("Codigo_Plano_Conta", "3.1.01.001");
  entry->SetPropertyValue("Hora_Inclusao", "09:00");
  entry->SetPropertyValue("Codigo_Transacao_Banco", bank);
  return json::parse(TClasseBase::ObjectToJSON(entry.get()));
}

enum Kind { kLedger, kReconcile, kUndo, kInsert, kLookup, kKinds };
const char* kKindNames[kKinds] = {"razão do mês", "conciliar", "desfazer", "inserir", "consulta"};

struct Sample {
  std::vector<double> ms[kKinds];
  int errors[kKinds] = {};
  std::map<std::string, int> why;  // what the failures were
};

struct Request {
  Kind kind;
  std::string method, body;
};

bool only_ledgers = false;  // --mistura razao

Request Pick(std::mt19937& random, int entries) {
  const int roll = only_ledgers ? 0 : static_cast<int>(random() % 100);
  const int i = 1 + static_cast<int>(random() % static_cast<unsigned>(entries));
  static const char* kLookups[] = {"COR_CONTA", "COR_PLCONTAS", "COR_CCUSTO", "CAD_TPLANC", "CAD_HISTORIC"};
  if (roll < 10) {
    return {kLedger, "GetDados",
            LedgerRead(static_cast<int>(random() % kAccounts), 1 + static_cast<int>(random() % 11))};
  }
  if (roll < 30) {
    return {kReconcile, "Cor_MovCont_Atualizar",
            Body({Entry(i, "B" + std::to_string(i)), std::to_string(kFirstNumber + i), Account(i)})};
  }
  if (roll < 50) {
    return {kUndo, "Cor_MovCont_Atualizar", Body({Entry(i, ""), std::to_string(kFirstNumber + i), Account(i)})};
  }
  if (roll < 60) {
    json entry = Entry(i, "");
    return {kInsert, "Cor_MovCont_Inserir", Body({entry})};
  }
  return {kLookup, "GetDados", Lookup(kLookups[random() % 5])};
}

void Load(const std::string& label, const std::string& url, const std::string& folder, int entries,
          const std::vector<int>& clients, int seconds) {
  for (int n : clients) {
    ServerProcess server(url, folder + "/servidor-" + std::to_string(n) + ".log");
    if (server.Port() == 0) {
      std::printf("%s: o servidor não subiu\n", label.c_str());
      return;
    }
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    std::vector<Sample> samples(n);
    std::vector<std::thread> threads;
    for (int c = 0; c < n; ++c) {
      threads.emplace_back([&, c] {
        std::mt19937 random(1234 + c);
        httplib::Client client("127.0.0.1", server.Port());
        client.set_keep_alive(true);
        client.set_tcp_nodelay(true);  // as the desktop client's transport
        client.set_read_timeout(120);
        while (Clock::now() < deadline) {
          const Request request = Pick(random, entries);
          const auto start = Clock::now();
          auto response = client.Post((kPrefix + request.method).c_str(), request.body, "application/json");
          const double ms = Ms(Clock::now() - start);
          if (response && response->status == 200) {
            samples[c].ms[request.kind].push_back(ms);
          } else {
            ++samples[c].errors[request.kind];
            ++samples[c].why[response ? "HTTP " + std::to_string(response->status) + " " + response->body.substr(0, 120)
                                      : httplib::to_string(response.error())];
          }
        }
      });
    }
    // A new workstation now and then: how long its first answer takes.
    std::vector<double> fresh;
    int fresh_errors = 0;
    while (Clock::now() < deadline) {
      const auto start = Clock::now();
      httplib::Client client("127.0.0.1", server.Port());
      client.set_tcp_nodelay(true);
      client.set_read_timeout(120);
      auto response = client.Post((kPrefix + "GetDiretorio").c_str(), "{\"_parameters\":[]}", "application/json");
      if (response && response->status == 200) fresh.push_back(Ms(Clock::now() - start));
      else ++fresh_errors;
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    for (auto& thread : threads) thread.join();
    const double rss = server.PeakRssMb();

    Sample all;
    size_t total = 0;
    for (const Sample& s : samples) {
      for (int k = 0; k < kKinds; ++k) {
        all.ms[k].insert(all.ms[k].end(), s.ms[k].begin(), s.ms[k].end());
        all.errors[k] += s.errors[k];
        total += s.ms[k].size();
      }
      for (const auto& [why, count] : s.why) all.why[why] += count;
    }
    std::printf("\n%s, %d lançamentos, %d clientes, %d s: %.0f requisições/s, pico de memória do servidor "
                "%.0f MB\n",
                label.c_str(), entries, n, seconds, static_cast<double>(total) / seconds, rss);
    std::printf("  %-14s %8s %9s %9s %7s\n", "tipo", "n", "p50 ms", "p99 ms", "erros");
    for (int k = 0; k < kKinds; ++k) {
      std::printf("  %-14s %8zu %9.1f %9.1f %7d\n", kKindNames[k], all.ms[k].size(), Percentile(all.ms[k], 0.5),
                  Percentile(all.ms[k], 0.99), all.errors[k]);
    }
    for (const auto& [why, count] : all.why) std::printf("  erro: %s (%d)\n", why.c_str(), count);
    std::printf("  conexão nova: %zu, p50 %.1f ms, p99 %.1f ms, maior espera %.1f ms, erros %d\n", fresh.size(),
                Percentile(fresh, 0.5), Percentile(fresh, 0.99),
                fresh.empty() ? 0.0 : *std::max_element(fresh.begin(), fresh.end()), fresh_errors);
    std::fflush(stdout);
  }
}

// One client inserting one entry after another into a ledger of `entries`.
void InsertCost(const std::string& label, const std::string& url, const std::string& folder, int entries) {
  ServerProcess server(url, folder + "/servidor-insercao.log");
  httplib::Client client("127.0.0.1", server.Port());
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  client.set_read_timeout(120);
  std::vector<double> ms;
  int errors = 0;
  for (int i = 0; i < 420; ++i) {
    const std::string body = Body({Entry(1 + i % 1000, "")});
    const auto start = Clock::now();
    auto response = client.Post((kPrefix + "Cor_MovCont_Inserir").c_str(), body, "application/json");
    if (!response || response->status != 200) ++errors;
    else if (i >= 20) ms.push_back(Ms(Clock::now() - start));  // the first ones warm the caches
  }
  std::printf("%s, inserir com %7d lançamentos: p50 %.2f ms, p99 %.2f ms (%zu inserções, %d erros)\n",
              label.c_str(), entries, Percentile(ms, 0.5), Percentile(ms, 0.99), ms.size(), errors);
  std::fflush(stdout);
}

// Four clients reading the whole ledger of `entries` at once, with the
// server's memory for answers at `budget_mb`: its peak memory and how long
// the four took.
void BigReads(const std::string& label, const std::string& url, const std::string& folder, int entries,
              int budget_mb) {
  ServerProcess server(url, folder + "/servidor-leituras.log",
                       {"--memoria-respostas", std::to_string(budget_mb)});
  const std::string body = Lookup("COR_MOVCONT");
  const auto start = Clock::now();
  std::vector<std::thread> readers;
  std::vector<std::string> outcome(4);
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&, r] {
      httplib::Client client("127.0.0.1", server.Port());
      client.set_tcp_nodelay(true);
      client.set_read_timeout(600);
      auto response = client.Post((kPrefix + "GetDados").c_str(), body, "application/json");
      outcome[r] = response ? std::to_string(response->status) + " (" +
                                  std::to_string(response->body.size() >> 20) + " MB)"
                            : httplib::to_string(response.error());
    });
  }
  // The peak of the server's own memory, sampled: the peak resident figure
  // also counts the database file SQLite maps.
  std::atomic<bool> done{false};
  double anonymous = 0;
  std::thread sampler([&] {
    while (!done) {
      anonymous = std::max(anonymous, server.AnonymousMb());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  for (auto& thread : readers) thread.join();
  done = true;
  sampler.join();
  std::printf("%s, 4 leituras de %d lançamentos ao mesmo tempo, --memoria-respostas %d: %.1f s, pico de "
              "memória própria do servidor %.0f MB (residente, com o arquivo mapeado: %.0f MB); "
              "respostas: %s, %s, %s, %s\n",
              label.c_str(), entries, budget_mb, Ms(Clock::now() - start) / 1000, anonymous, server.PeakRssMb(),
              outcome[0].c_str(), outcome[1].c_str(), outcome[2].c_str(), outcome[3].c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> clients = {32, 128};
  std::vector<int> insert_sizes = {1000, 200000};
  int seconds = 60;
  std::string backends = "ambos";
  std::vector<int> budgets;  // --leituras-grandes: budgets for BigReads, none by default
  int per_month = 2000;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i], value = argv[i + 1];
    if (option == "--clientes") clients = Numbers(value);
    else if (option == "--segundos") seconds = std::stoi(value);
    else if (option == "--banco") backends = value;
    else if (option == "--insercoes") insert_sizes = value == "nao" ? std::vector<int>{} : Numbers(value);
    else if (option == "--leituras-grandes") budgets = Numbers(value);
    else if (option == "--mistura" && (value == "razao" || value == "escritorio")) only_ledgers = value == "razao";
    else if (option == "--por-mes") per_month = std::stoi(value);
    else {
      std::fprintf(stderr, "opção desconhecida: %s\n", option.c_str());
      return 2;
    }
  }
  RegisterModelClasses();
  // The servers' logs (a line per request) go to a folder of the run's own.
  const std::string folder =
      (std::filesystem::temp_directory_path() / ("bench-carga-" + std::to_string(::getpid()))).string();
  std::filesystem::create_directories(folder);
  // A month of one account: 2,000 entries, or --por-mes.
  const int kEntries = per_month * 12 * kAccounts;
  for (const std::string backend : {"sqlite", "postgresql"}) {
    if (backends != "ambos" && backends != backend) continue;
    const std::string label = backend == "sqlite" ? "SQLite" : "PostgreSQL";
    {
      ScratchDatabase scratch(backend);
      if (scratch.Url().empty()) {
        std::printf("%s: %s\n", label.c_str(), scratch.Skip().c_str());
        continue;
      }
      const auto start = Clock::now();
      Fill(scratch.Url(), kEntries);
      std::printf("%s: %d lançamentos gravados em %.1f s\n", label.c_str(), kEntries, Ms(Clock::now() - start) / 1000);
      if (!clients.empty()) Load(label, scratch.Url(), folder, kEntries, clients, seconds);
    }
    for (int size : insert_sizes) {
      ScratchDatabase scratch(backend);
      Fill(scratch.Url(), size);
      InsertCost(label, scratch.Url(), folder, size);
      if (size == insert_sizes.back()) {
        for (int budget : budgets) BigReads(label, scratch.Url(), folder, size, budget);
      }
    }
  }
  std::filesystem::remove_all(folder);
  return 0;
}

// GetDados of a year of one account's ledger (100,000 rows by default) from
// the real conciliacao-server process over loopback, next to what the
// database's own tool takes to write the same rows in the same round:
// `sqlite3 -json` on SQLite, `psql -c "\copy (select ...) to stdout"` on
// PostgreSQL (when CONCILIACAO_PG_URL is set). Every round starts a fresh
// server: its first answer is the cold figure, the best of the next ones the
// warm one. With --comparar PROGRAMA another server build runs interleaved
// with this one, under the same conditions, and the ratios between them are
// printed too. Whole processes, wall clock: on a shared machine only the
// ratios within one run mean much.
//
//   bench_getdados [--linhas N] [--rodadas N] [--comparar OUTRO-SERVIDOR]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <httplib.h>
#include <spawn.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "Schema.h"
#include "ScratchDatabase.h"
#include "SqlDatabase.h"
#include "data/model/UModel.h"
#include "data/sql/uObjSQL.h"
#include "reconciliation/CarregaExtrato.h"

extern char** environ;

using namespace conciliacao;
using namespace conciliacao::server;
using Clock = std::chrono::steady_clock;
using conciliacao::server::testing::ScratchDatabase;

namespace {

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t length = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// A child process; stopped (SIGTERM) and waited for on destruction.
class Child {
 public:
  explicit Child(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool Started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// Wall time of a shell command whose output is thrown away; negative when it
// failed.
double RunSeconds(const std::string& command) {
  const auto start = Clock::now();
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  const double seconds = Since(start);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// The ledger of account 0001 through 2024: the columns an entry typed in
// the system fills, a bank transaction id on one entry in three.
void Fill(SqlDatabase& database, int rows, bool sqlite, const std::string& file) {
  auto connection = database.Connect();
  CreateSchema(*connection, database);
  const TableDef& ledger = *FindServerTable("COR_MOVCONT");
  const std::vector<std::pair<const char*, std::string>> fixed = {
      {"Codigo_da_Empresa", "0001"},         {"Nome_Fantasia_Empresa", "CONCILIA DEMO"},
      {"Descricao_da_Conta", "BRADESCO C/C 12345-6"}, {"Tipo_de_Operacao", "13"},
      {"Descricao_Operacao", "TARIFA BANCÁRIA"},     {"Sistema_Gerador", "MA"},
      {"Descricao_do_Historico", "TARIFA PACOTE SERVIÇOS"}, {"Codigo_Plano_Conta", "3.1.01.001"},
      {"Descricao_Plano_Conta", "TARIFAS BANCÁRIAS"}, {"Hora_Inclusao", "09:00"}};
  std::string columns, placeholders;
  int count = 0;
  auto add = [&](const char* identifier) {
    if (!columns.empty()) {
      columns += ", ";
      placeholders += ", ";
    }
    columns += ledger.FindColumn(identifier)->Quoted();
    placeholders += database.Placeholder(++count, ledger.FindColumn(identifier)->Kind);
  };
  for (const char* c : {"Numero_do_Lancamento", "Codigo_da_Conta", "Tipo_Movimento", "Data", "Data_Inclusao",
                        "Valor", "Codigo_Transacao_Banco"})
    add(c);
  for (const auto& [c, v] : fixed) add(c);
  const std::string sql = "INSERT INTO " + ledger.Quoted() + " (" + columns + ") VALUES (" + placeholders + ")";
  const TDateTime first = EncodeDate(2024, 1, 1);
  auto row = [&](int i) {
    std::vector<SqlParam> p = {std::to_string(i + 1), std::string("0001"), std::string(i % 2 ? "S" : "E"),
                               DateToISO(first + i % 365), DateToISO(first + i % 365),
                               (i % 2 ? 1 : -1) * (10 + (i % 9973) / 100.0),
                               i % 3 ? SqlParam{} : SqlParam{"24" + std::to_string(100000 + i)}};
    for (const auto& [c, v] : fixed) p.emplace_back(v);
    return p;
  };
  if (sqlite) {
    // The server's own path binds and steps one statement a row; the same
    // statement prepared once is what makes a million rows take seconds.
    connection.reset();
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    for (int i = 0; i < rows; ++i) {
      const auto p = row(i);
      for (size_t k = 0; k < p.size(); ++k) {
        const int index = static_cast<int>(k) + 1;
        if (const auto* t = std::get_if<std::string>(&p[k])) sqlite3_bind_text(st, index, t->c_str(), -1, SQLITE_TRANSIENT);
        else if (const auto* d = std::get_if<double>(&p[k])) sqlite3_bind_double(st, index, *d);
        else sqlite3_bind_null(st, index);
      }
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return;
  }
  Transaction transaction(*connection, true);
  for (int i = 0; i < rows; ++i) connection->Execute(sql, row(i));
  transaction.Commit();
}

// The select the server runs for the ledger query, with its values written
// in, for the database's own tool.
std::string ReferenceSelect() {
  const TableDef& ledger = *FindServerTable("COR_MOVCONT");
  std::string columns;
  for (const ColumnDef& c : ledger.Columns) columns += (columns.empty() ? "" : ", ") + c.Quoted();
  return "SELECT " + columns + " FROM " + ledger.Quoted() + " WHERE " + ledger.FindColumn("Codigo_da_Conta")->Quoted() +
         " = '0001' AND " + ledger.FindColumn("Data")->Quoted() + " >= '2024-01-01' AND " +
         ledger.FindColumn("Data")->Quoted() + " <= '2024-12-31' ORDER BY " +
         ledger.FindColumn("Data")->Quoted() + ", " + ledger.FindColumn("Numero_do_Lancamento")->Quoted();
}

struct Figures {
  std::vector<double> cold, warm;
  size_t bytes = 0;
  size_t rows = 0;
  double BestCold() const { return cold.empty() ? 0 : *std::min_element(cold.begin(), cold.end()); }
  double BestWarm() const { return warm.empty() ? 0 : *std::min_element(warm.begin(), warm.end()); }
};

// One round of a server program: started fresh, one cold call, two warm.
void ServerRound(const std::string& program, const std::string& db, const std::string& request, Figures& f) {
  const int port = FreePort();
  Child server({program, "--db", db, "--port", std::to_string(port)});
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(600);
  client.set_connection_timeout(1);
  bool up = false;
  for (int i = 0; i < 500 && !up; ++i) {
    up = static_cast<bool>(client.Get("/"));
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!up) {
    std::printf("  %s não respondeu na porta %d\n", program.c_str(), port);
    return;
  }
  for (int call = 0; call < 3; ++call) {
    // Received as the desktop client receives it: into a buffer of the
    // announced length.
    std::string received;
    httplib::Request post;
    post.method = "POST";
    post.path = "/datasnap/rest/TServerMethods1/GetDados";
    post.body = request;
    post.set_header("Content-Type", "application/json");
    post.response_handler = [&](const httplib::Response& r) {
      received.reserve(r.get_header_value<uint64_t>("Content-Length"));
      return true;
    };
    post.content_receiver = [&](const char* data, size_t size, uint64_t, uint64_t) {
      received.append(data, size);
      return true;
    };
    const auto start = Clock::now();
    auto response = client.send(post);
    const double seconds = Since(start);
    if (response) response.value().body = std::move(received);
    if (!response || response->status != 200) {
      std::printf("  %s: GetDados falhou\n", program.c_str());
      return;
    }
    (call == 0 ? f.cold : f.warm).push_back(seconds);
    f.bytes = response->body.size();
    if (f.rows == 0) f.rows = nlohmann::json::parse(response->body)["result"][0]["rows"].size();
  }
}

void Measure(const std::string& label, const std::string& db, const std::string& reference,
             const std::vector<std::pair<std::string, std::string>>& programs, int rounds) {
  nlohmann::json body;
  body["_parameters"] = nlohmann::json::array(
      {Serializa(ConsultaLancamentos("0001", EncodeDate(2024, 1, 1), EncodeDate(2024, 12, 31)))});
  const std::string request = body.dump();
  std::map<std::string, Figures> figures;
  Figures tool;
  for (int round = 0; round < rounds; ++round) {
    // Interleaved: each program and the reference once a round.
    for (const auto& [name, program] : programs) ServerRound(program, db, request, figures[name]);
    const double s = RunSeconds(reference);
    if (s >= 0) tool.warm.push_back(s);
  }
  const double ref = tool.BestWarm();
  std::printf("%s\n", label.c_str());
  std::printf("  referência (%s): melhor de %d em %.3f s\n", reference.substr(0, reference.find(' ')).c_str(),
              rounds, ref);
  for (const auto& [name, program] : programs) {
    const Figures& f = figures[name];
    std::printf("  %-8s GetDados de %zu linhas, %.1f MB: primeira chamada %.3f s (%.2f x a referência), "
                "depois %.3f s = %.0f linhas/s (%.2f x a referência)\n",
                name.c_str(), f.rows, f.bytes / 1e6, f.BestCold(), f.BestCold() / ref, f.BestWarm(),
                f.rows / std::max(1e-9, f.BestWarm()), f.BestWarm() / ref);
  }
  if (programs.size() == 2) {
    const Figures& a = figures[programs[0].first];
    const Figures& b = figures[programs[1].first];
    std::printf("  %s / %s: primeira chamada %.2f, depois %.2f\n", programs[0].first.c_str(),
                programs[1].first.c_str(), a.BestCold() / b.BestCold(), a.BestWarm() / b.BestWarm());
  }
}

}  // namespace

int main(int argc, char** argv) {
  int rows = 100000, rounds = 5;
  std::vector<std::pair<std::string, std::string>> programs = {
      {"este", std::string(CONCILIACAO_BIN_DIR) + "/conciliacao-server"}};
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--linhas") rows = std::atoi(argv[i + 1]);
    else if (option == "--rodadas") rounds = std::max(1, std::atoi(argv[i + 1]));
    else if (option == "--comparar") programs.emplace_back("outro", argv[i + 1]);
  }
  {
    ScratchDatabase scratch("sqlite");
    const std::string file = (scratch.Folder() / "dados.db").string();
    auto database = OpenDatabase(scratch.Url());
    const auto start = Clock::now();
    Fill(*database, rows, true, file);
    std::printf("%d lançamentos gravados no SQLite em %.1f s\n", rows, Since(start));
    database.reset();
    Measure("SQLite", scratch.Url(), "sqlite3 -json " + Quote(file) + " " + Quote(ReferenceSelect()), programs,
            rounds);
  }

  ScratchDatabase scratch("postgresql");
  if (scratch.Url().empty()) {
    std::printf("PostgreSQL: CONCILIACAO_PG_URL não definida, medição pulada\n");
    return 0;
  }
  try {
    auto database = OpenDatabase(scratch.Url());
    const auto start = Clock::now();
    Fill(*database, rows, false, "");
    std::printf("%d lançamentos gravados no PostgreSQL em %.1f s\n", rows, Since(start));
    Measure("PostgreSQL", scratch.Url(),
            "psql " + Quote(scratch.Url()) + " -c " + Quote("\\copy (" + ReferenceSelect() + ") to stdout"),
            programs, rounds);
  } catch (const std::exception& error) {
    std::printf("PostgreSQL: %s\n", error.what());
  }
  return 0;
}

// The server's share of a month's bank reconciliation statement
// (GetFechamento: the book balance, the outstanding entries and which of the
// statement's lines some entry carries) over a ledger of 100,000 entries of
// one account, on SQLite and, when CONCILIACAO_PG_URL is set, PostgreSQL.
// The target is at most 1 s a proof.
//
//   bench_fechamento [--lancamentos N] [--rodadas N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "ScratchDatabase.h"
#include "ServerMethods.h"
#include "SqlDatabase.h"
#include "data/model/UModel.h"

using namespace conciliacao;
using namespace conciliacao::server;
using Clock = std::chrono::steady_clock;

namespace {

// `count` entries of account 0001 over a year, one in fifty without a bank
// id (outstanding), the others carrying ids "L<n>".
void Fill(SqlDatabase& database, int count) {
  auto connection = database.Connect();
  Transaction transaction(*connection, true);
  const std::string sql = "INSERT INTO \"COR_MOVCONT\" (\"Numero do Lancamento\", \"Codigo da Conta\", \"Data\", "
                          "\"Valor\", \"Codigo_Transacao_Banco\", \"Descricao do Historico\") VALUES (" +
                          database.Placeholder(1, ColumnKind::Text) + ", '0001', " +
                          database.Placeholder(2, ColumnKind::Date) + ", " +
                          database.Placeholder(3, ColumnKind::Real) + ", " +
                          database.Placeholder(4, ColumnKind::Text) + ", 'LANCAMENTO')";
  for (int i = 1; i <= count; ++i) {
    char day[11];
    std::snprintf(day, sizeof day, "2024-%02d-%02d", 1 + (i % 12), 1 + (i % 28));
    connection->Execute(sql, {std::to_string(i), std::string(day), static_cast<double>((i % 997) - 498) + 0.37,
                              i % 50 == 0 ? SqlParam{} : SqlParam{"L" + std::to_string(i)}});
  }
  transaction.Commit();
}

void Run(const std::string& backend, int entries, int rounds) {
  testing::ScratchDatabase scratch(backend);
  if (scratch.Url().empty()) {
    std::printf("%-10s  (pulado: %s)\n", backend.c_str(), scratch.Skip().c_str());
    return;
  }
  auto database = OpenDatabase(scratch.Url());
  ServerMethods methods(*database, "");
  methods.PrepareDatabase();
  const auto fill = Clock::now();
  Fill(*database, entries);
  const double fill_s = std::chrono::duration<double>(Clock::now() - fill).count();
  // A month's statement of 2,000 lines, half of them carried by entries.
  nlohmann::json lines = nlohmann::json::array();
  for (int i = 0; i < 2000; ++i) lines.push_back(i % 2 ? "L" + std::to_string(i) : "X" + std::to_string(i));
  const nlohmann::json parameters = {"0001", "2024-12-31", lines.dump()};
  double best = 1e9, worst = 0;
  size_t outstanding = 0;
  for (int r = 0; r < rounds; ++r) {
    const auto start = Clock::now();
    CallResult result = methods.Call("GetFechamento", parameters);
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    best = std::min(best, s);
    worst = std::max(worst, s);
    outstanding = nlohmann::json::parse(result.Json)["PendentesSistema"].size();
  }
  std::printf("%-10s  %8d lançamentos (gravados em %.1f s)  %5zu pendentes  prova: melhor %.3f s, pior %.3f s  %s\n",
              backend.c_str(), entries, fill_s, outstanding, best, worst, worst <= 1.0 ? "(meta: até 1 s)" : "ACIMA DE 1 s");
}

}  // namespace

int main(int argc, char** argv) {
  int entries = 100000, rounds = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--lancamentos") entries = std::atoi(argv[i + 1]);
    else if (option == "--rodadas") rounds = std::atoi(argv[i + 1]);
  }
  RegisterModelClasses();
  Run("sqlite", entries, rounds);
  Run("postgresql", entries, rounds);
  return 0;
}

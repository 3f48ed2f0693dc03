// GetDados of 100,000 ledger rows over loopback: how fast the server turns a
// select into a data packet and sends it. Prints rows/s and bytes/s for
// SQLite and, when CONCILIACAO_PG_URL is set, for PostgreSQL (in a schema of
// its own, dropped afterwards).
#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "HttpServer.h"
#include "RowCodec.h"
#include "Schema.h"
#include "ScratchDatabase.h"
#include "ServerMethods.h"
#include "SqlDatabase.h"
#include "data/model/UModel.h"
#include "data/sql/uObjSQL.h"

using namespace conciliacao;
using namespace conciliacao::server;
using Clock = std::chrono::steady_clock;
using conciliacao::server::testing::ScratchDatabase;

namespace {

// 100,000 rows are written once; GetDados is then timed over 3 rounds and only the fastest counts.
constexpr int kRows = 100000;
constexpr int kRounds = 3;

// Builds the schema and writes every row through the server's own insert path. One object is
// reused for all rows: the fields set before the loop stay the same in each row, and only the
// fields set inside the loop change.
void Fill(SqlDatabase& database) {
  auto connection = database.Connect();
  CreateSchema(*connection, database);
  const TableDef& ledger = *FindServerTable("COR_MOVCONT");
  auto entry = CreateObject("TCOR_MOVCONT");
  entry->SetPropertyValue("Codigo_da_Conta", "0001");
  entry->SetPropertyValue("Codigo_da_Empresa", "0001");
  entry->SetPropertyValue("Nome_Fantasia_Empresa", "CONCILIA DEMO");
  entry->SetPropertyValue("Descricao_da_Conta", "BRADESCO C/C 12345-6");
  entry->SetPropertyValue("Tipo_de_Operacao", "13");
  entry->SetPropertyValue("Descricao_Operacao", "TARIFA BANCARIA");
  entry->SetPropertyValue("Sistema_Gerador", "MA");
  entry->SetPropertyValue("Descricao_do_Historico", "TARIFA PACOTE SERVICOS");
  entry->SetPropertyValue("Codigo_Plano_Conta", "3.1.01.001");
  entry->SetPropertyValue("Descricao_Plano_Conta", "TARIFAS BANCARIAS");
  entry->SetPropertyValue("Hora_Inclusao", "09:00");
  // All inserts share this one transaction, which is committed only after the last row.
  Transaction transaction(*connection, true);
  const TDateTime first = EncodeDate(2024, 1, 1);
  for (int i = 0; i < kRows; ++i) {
    entry->SetPropertyValue("Numero_do_Lancamento", std::to_string(i + 1));
    entry->SetPropertyValue("Tipo_Movimento", i % 2 ? "S" : "E");
    // i % 365 spreads the rows over the year from 1 January; for example, i = 400 gives 1 January
    // + 35 days, which is 5 February.
    entry->SetPropertyValue("Data", Variant::FromDate(first + i % 365));
    entry->SetPropertyValue("Data_Inclusao", Variant::FromDate(first + i % 365));
    // Odd rows are positive and even rows negative, with magnitude 10 + (i % 9973) / 100; for
    // example, i = 2 gives -10.02.
    entry->SetPropertyValue("Valor", (i % 2 ? 1 : -1) * (10 + (i % 9973) / 100.0));
    // Only every third row (i % 3 == 0) carries a bank code; for example, i = 3 gives "24100003".
    // The other rows get an empty string.
    entry->SetPropertyValue("Codigo_Transacao_Banco", i % 3 ? "" : "24" + std::to_string(100000 + i));
    InsertObject(*connection, database, ledger, *entry);
  }
  transaction.Commit();
}

// Fills the database, then starts the server on a thread and waits until it is running. It posts
// the same select kRounds times and keeps the best time, then prints the server's last log line
// and the throughput.
void Measure(const std::string& label, const std::string& url) {
  auto database = OpenDatabase(url);
  auto fill_start = Clock::now();
  Fill(*database);
  double fill_s = std::chrono::duration<double>(Clock::now() - fill_start).count();

  ServerMethods methods(*database, "");
  std::ostringstream log;
  HttpServer server(methods, log);
  // Port 0 lets the system pick a free port, and the client connects to the one Bind returns.
  const int port = server.Bind("127.0.0.1", 0);
  std::thread serving([&] { server.Serve(); });
  while (!server.IsRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(2));

  // The ledger loading of a whole year of one account.
  auto command = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
  command->Comando().AddTabela("COR_MOVCONT");
  command->Where().AddTabela("COR_MOVCONT");
  command->Where().Tabelas(0).AddCampo("Codigo da conta", Variant("0001"), TOperador::toIgual);
  command->Where().AddOperador(TOperador::toAnd);
  command->Where().Tabelas(0).AddCampo("Data", Variant::FromDate(EncodeDate(2024, 1, 1)),
                                       TOperador::toMaiorOuIgual);
  command->Where().Tabelas(0).AddOperador(TOperador::toAnd);
  // Campos(1) is the Data condition added above, since index 0 is the account. This adds the 31
  // December upper bound to it, so the range becomes the whole of 2024.
  command->Where().Tabelas(0).Campos(1).AddValor(Variant::FromDate(EncodeDate(2024, 12, 31)),
                                                 TTipoCampo::tpcData, TOperador::toMenorOuIgual);
  nlohmann::json body;
  // The command is moved into Serializa, so it must not be used after this line.
  body["_parameters"] = nlohmann::json::array({Serializa(std::move(command))});
  const std::string request = body.dump();

  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(300);
  double best = 1e9;
  size_t bytes = 0, rows = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto start = Clock::now();
    auto response = client.Post("/datasnap/rest/TServerMethods1/GetDados", request, "application/json");
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // If a round fails, best stays at 1e9 and rows at 0, so the printed rates come out near zero.
    if (!response || response->status != 200) {
      std::printf("%s: GetDados falhou\n", label.c_str());
      break;
    }
    bytes = response->body.size();
    // Counts the rows in the packet that the first result holds; bytes and rows come from the last
    // successful round.
    rows = nlohmann::json::parse(response->body)["result"][0]["rows"].size();
    if (seconds < best) best = seconds;
  }
  server.Stop();
  serving.join();
  // The server's own line for the last call: its time without the client's.
  std::string lines = log.str();
  // Drops the trailing newline so that rfind finds the break before the last line. With only one
  // line, rfind returns npos, and npos + 1 is 0, so the whole line is printed.
  lines.pop_back();
  std::printf("%-10s registro do servidor: %s\n", label.c_str(), lines.substr(lines.rfind('\n') + 1).c_str());
  // The rates use the best time; for example, 100,000 rows in 0.5 s gives 200,000 rows/s.
  std::printf("%-10s %d linhas gravadas em %.1f s; GetDados de %zu linhas (%zu bytes): melhor de %d "
              "em %.3f s = %.0f linhas/s, %.1f MB/s\n",
              label.c_str(), kRows, fill_s, rows, bytes, kRounds, best, rows / best,
              bytes / best / 1e6);
}

}  // namespace

int main() {
  {
    // The block ends the SQLite scratch database's lifetime before PostgreSQL is measured.
    ScratchDatabase scratch("sqlite");
    Measure("SQLite", scratch.Url());
  }
  ScratchDatabase scratch("postgresql");
  // An empty Url means no PostgreSQL is configured, so only SQLite is reported.
  if (scratch.Url().empty()) {
    std::printf("PostgreSQL: CONCILIACAO_PG_URL não definida, medição pulada\n");
    return 0;
  }
  // Only PostgreSQL errors are caught and printed; an exception from the SQLite run leaves main.
  try {
    Measure("PostgreSQL", scratch.Url());
  } catch (const std::exception& error) {
    std::printf("PostgreSQL: %s\n", error.what());
  }
  return 0;
}

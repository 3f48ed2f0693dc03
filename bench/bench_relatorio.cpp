// The headless reconciliation report end to end: a 10,000-line statement
// against an account with 100,000 ledger entries in its period, through the
// real conciliacao-ofx program and an in-process server on SQLite. Prints the
// report's time next to the time of only moving the ledger rows (GetDados),
// so the two can be compared: the report should cost about as much as moving
// the data.
#include <httplib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "DemoData.h"
#include "HttpServer.h"
#include "RowCodec.h"
#include "Schema.h"
#include "ServerMethods.h"
#include "SqlBackend.h"
#include "data/model/UModel.h"
#include "data/sql/uObjSQL.h"
#include "reconciliation/CarregaExtrato.h"

using namespace conciliacao;
using namespace conciliacao::server;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kLedgerRows = 100000;
constexpr int kStatementLines = 10000;
const TDateTime kInicio = EncodeDate(2024, 3, 1);
const TDateTime kFim = EncodeDate(2024, 3, 31);

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// The demo company, plus 100,000 entries of its account 0001 in March 2024.
void Fill(SqlDatabase& database) {
  auto connection = database.Connect();
  CreateSchema(*connection, database);
  SeedDemoData(*connection, database);
  const TableDef& ledger = *FindServerTable("COR_MOVCONT");
  auto entry = CreateObject("TCOR_MOVCONT");
  entry->SetPropertyValue("Codigo_da_Conta", "0001");
  entry->SetPropertyValue("Codigo_da_Empresa", "0001");
  entry->SetPropertyValue("Descricao_do_Historico", "LANCAMENTO GERADO PARA MEDICAO");
  Transaction transaction(*connection, true);
  for (int i = 0; i < kLedgerRows; ++i) {
    entry->SetPropertyValue("Numero_do_Lancamento", std::to_string(100000 + i));
    entry->SetPropertyValue("Tipo_Movimento", i % 2 ? "S" : "E");
    entry->SetPropertyValue("Data", Variant::FromDate(kInicio + i % 31));
    entry->SetPropertyValue("Valor", 10 + (i % 50000) / 100.0);
    entry->SetPropertyValue("Codigo_Transacao_Banco", i % 4 ? "" : "B" + std::to_string(i));
    InsertObject(*connection, database, ledger, *entry);
  }
  transaction.Commit();
}

// Lines whose ids are carried by some entries, whose values some entries
// have with the sign reversed, and others that match nothing.
std::string Statement() {
  std::ostringstream out;
  out << "OFXHEADER:100\nDATA:OFXSGML\nVERSION:102\nCHARSET:1252\n\n<OFX>\n<BANKMSGSRSV1>\n"
         "<STMTTRNRS>\n<STMTRS>\n<BANKACCTFROM>\n<BANKID>237\n<ACCTID>12345-6\n"
         "<ACCTTYPE>CHECKING\n</BANKACCTFROM>\n<BANKTRANLIST>\n<DTSTART>20240301\n"
         "<DTEND>20240331\n";
  for (int i = 0; i < kStatementLines; ++i) {
    const int day = 1 + i % 31;
    char date[16];
    std::snprintf(date, sizeof date, "202403%02d", day);
    const double value = i % 3 == 0 ? 7.77 : -(10 + (i * 7 % 50000) / 100.0);
    char amount[32];
    std::snprintf(amount, sizeof amount, "%.2f", value);
    out << "<STMTTRN>\n<TRNTYPE>" << (value > 0 ? "CREDIT" : "DEBIT") << "\n<DTPOSTED>" << date
        << "\n<TRNAMT>" << amount << "\n<FITID>" << (i % 5 == 0 ? "B" + std::to_string(i * 4) : "X" + std::to_string(i))
        << "\n<CHECKNUM>" << i << "\n<MEMO>LINHA DE MEDICAO " << i << "\n</STMTTRN>\n";
  }
  out << "</BANKTRANLIST>\n<LEDGERBAL>\n<BALAMT>1000.00\n<DTASOF>20240331\n</LEDGERBAL>\n"
         "</STMTRS>\n</STMTTRNRS>\n</BANKMSGSRSV1>\n</OFX>\n";
  return out.str();
}

}  // namespace

int main() {
  const auto folder = std::filesystem::temp_directory_path() /
                      ("conciliacao-bench-relatorio-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string tool = std::filesystem::path(CONCILIACAO_BIN_DIR) / "conciliacao-ofx";
  if (!std::filesystem::exists(tool)) {
    std::printf("conciliacao-ofx não encontrado em %s\n", tool.c_str());
    return 1;
  }

  auto database = OpenDatabase("sqlite:" + (folder / "bench.db").string());
  auto start = Clock::now();
  Fill(*database);
  std::printf("%d lançamentos gravados em %.1f s\n", kLedgerRows, Seconds(start));
  const auto extrato = folder / "extrato.ofx";
  std::ofstream(extrato, std::ios::binary) << Statement();

  ServerMethods methods(*database, "");
  std::ostringstream log;
  HttpServer server(methods, log);
  const int port = server.Bind("127.0.0.1", 0);
  std::thread serving([&] { server.Serve(); });
  while (!server.IsRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(2));

  // Moving the data alone: the same ledger query, the packet received.
  nlohmann::json body;
  body["_parameters"] = nlohmann::json::array({Serializa(ConsultaLancamentos("0001", kInicio, kFim))});
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(300);
  double move_best = 1e9;
  size_t bytes = 0;
  for (int round = 0; round < 3; ++round) {
    start = Clock::now();
    auto response = client.Post("/datasnap/rest/TServerMethods1/GetDados", body.dump(), "application/json");
    const double s = Seconds(start);
    if (!response || response->status != 200) {
      std::printf("GetDados falhou\n");
      break;
    }
    bytes = response->body.size();
    move_best = std::min(move_best, s);
  }

  // The whole report, as a separate program.
  const std::string command = "'" + tool + "' --servidor 127.0.0.1:" + std::to_string(port) + " '" +
                              extrato.string() + "' >'" + (folder / "relatorio.txt").string() +
                              "' 2>/dev/null";
  double report_best = 1e9;
  int status = -1;
  for (int round = 0; round < 3; ++round) {
    start = Clock::now();
    const int raw = std::system(command.c_str());
    report_best = std::min(report_best, Seconds(start));
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  server.Stop();
  serving.join();

  std::ifstream report(folder / "relatorio.txt");
  std::string line, summary;
  bool in_summary = false;
  while (std::getline(report, line)) {
    if (line == "Resumo") in_summary = true;
    if (in_summary) summary += "  " + line + "\n";
  }
  std::printf("só mover os lançamentos (GetDados, %zu bytes): melhor de 3 em %.3f s\n", bytes, move_best);
  std::printf("relatório de %d linhas contra %d lançamentos: melhor de 3 em %.3f s (saída %d), "
              "%.1f x o tempo de mover os dados\n%s",
              kStatementLines, kLedgerRows, report_best, status, report_best / move_best, summary.c_str());
  if (!std::getenv("BENCH_MANTER")) std::filesystem::remove_all(folder);
  return status == 0 ? 0 : 1;
}

// The headless reconciliation report end to end: a 10,000-line statement
// against an account with 100,000 ledger entries in its period, through the
// real conciliacao-ofx program and an in-process server on SQLite. Prints the
// report's time next to the time of only moving the ledger rows (GetDados),
// so the two can be compared: the report should cost about as much as moving
// the data. The report's peak memory comes from /usr/bin/time -v; a second
// build of conciliacao-ofx given with --comparar runs interleaved with this
// one.
//
//   bench_relatorio [--lancamentos N] [--comparar OUTRO-CONCILIACAO-OFX]
#include <httplib.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "MedidaProcesso.h"
#include "DemoData.h"
#include "HttpServer.h"
#include "RowCodec.h"
#include "Schema.h"
#include "ServerMethods.h"
#include "SqlDatabase.h"
#include "data/model/UModel.h"
#include "data/sql/uObjSQL.h"
#include "reconciliation/CarregaExtrato.h"

using namespace conciliacao;
using namespace conciliacao::server;
using Clock = std::chrono::steady_clock;

namespace {

int kLedgerRows = 100000;
constexpr int kStatementLines = 10000;
const TDateTime kInicio = EncodeDate(2024, 3, 1);
const TDateTime kFim = EncodeDate(2024, 3, 31);

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// The demo company, plus the entries of its account 0001 in March 2024,
// written with one prepared statement (the server's own path would take
// minutes for a million).
void Fill(SqlDatabase& database, const std::string& file) {
  {
    auto connection = database.Connect();
    CreateSchema(*connection, database);
    SeedDemoData(*connection, database);
  }
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO COR_MOVCONT (\"Numero do Lancamento\", \"Codigo da Conta\", \"Codigo da Empresa\","
                     " \"Tipo Movimento\", \"Data\", \"Valor\", \"Valor do Desconto\", \"Valor do Juros\","
                     " \"Descricao do Historico\", \"Codigo_Transacao_Banco\")"
                     " VALUES (?, '0001', '0001', ?, ?, ?, 0, 0, 'LANCAMENTO GERADO PARA MEDICAO', ?)",
                     -1, &st, nullptr);
  for (int i = 0; i < kLedgerRows; ++i) {
    const std::string numero = std::to_string(100000 + i);
    const std::string data = DateToISO(kInicio + i % 31);
    const std::string codigo = i % 4 ? "" : "B" + std::to_string(i);
    sqlite3_bind_text(st, 1, numero.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, i % 2 ? "S" : "E", -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 3, data.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(st, 4, 10 + (i % 50000) / 100.0);
    if (codigo.empty()) sqlite3_bind_null(st, 5);
    else sqlite3_bind_text(st, 5, codigo.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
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

int main(int argc, char** argv) {
  std::vector<std::pair<std::string, std::string>> tools = {
      {"este", (std::filesystem::path(CONCILIACAO_BIN_DIR) / "conciliacao-ofx").string()}};
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--lancamentos") == 0) kLedgerRows = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--comparar") == 0) tools.emplace_back("outro", argv[i + 1]);
  }
  const auto folder = std::filesystem::temp_directory_path() /
                      ("conciliacao-bench-relatorio-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  for (const auto& [name, tool] : tools) {
    if (!std::filesystem::exists(tool)) {
      std::printf("conciliacao-ofx não encontrado em %s\n", tool.c_str());
      return 1;
    }
  }

  const std::string file = (folder / "bench.db").string();
  auto database = OpenDatabase("sqlite:" + file);
  auto start = Clock::now();
  Fill(*database, file);
  std::printf("%d lançamentos gravados em %.1f s\n", kLedgerRows, Seconds(start));
  const auto extrato = folder / "extrato.ofx";
  std::ofstream(extrato, std::ios::binary) << Statement();

  ServerMethods methods(*database, "");
  std::ostringstream log;
  HttpServer server(methods, log);
  const int port = server.Bind("127.0.0.1", 0);
  std::thread serving([&] { server.Serve(); });
  while (!server.IsRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(2));

  nlohmann::json body;
  body["_parameters"] = nlohmann::json::array({Serializa(ConsultaLancamentos("0001", kInicio, kFim))});
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(600);
  const std::string measured = (folder / "tempo.txt").string();
  double move_first = 0, move_best = 1e9;
  size_t bytes = 0;
  std::vector<double> report_best(tools.size(), 1e9);
  std::vector<long> report_peak(tools.size(), 0);
  std::vector<int> status(tools.size(), -1);
  // Interleaved: moving the data alone (the same ledger query, the packet
  // received), then each build of the whole report as a separate program.
  for (int round = 0; round < 3; ++round) {
    start = Clock::now();
    auto response = client.Post("/datasnap/rest/TServerMethods1/GetDados", body.dump(), "application/json");
    const double s = Seconds(start);
    if (!response || response->status != 200) {
      std::printf("GetDados falhou\n");
      break;
    }
    bytes = response->body.size();
    if (round == 0) move_first = s;
    move_best = std::min(move_best, s);
    response.value().body = std::string();

    for (size_t t = 0; t < tools.size(); ++t) {
      const std::string command = "/usr/bin/time -v -o '" + measured + "' '" + tools[t].second +
                                  "' --servidor 127.0.0.1:" + std::to_string(port) + " '" + extrato.string() +
                                  "' >'" + (folder / "relatorio.txt").string() + "' 2>/dev/null";
      start = Clock::now();
      const int raw = std::system(command.c_str());
      report_best[t] = std::min(report_best[t], Seconds(start));
      report_peak[t] = std::max(report_peak[t], MaxResidentKilobytes(measured));
      status[t] = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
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
  std::printf("só mover os lançamentos (GetDados, %.1f MB): primeira %.3f s, melhor de 3 em %.3f s\n", bytes / 1e6,
              move_first, move_best);
  for (size_t t = 0; t < tools.size(); ++t) {
    std::printf("%-5s relatório de %d linhas contra %d lançamentos: melhor de 3 em %.3f s (saída %d), "
                "%.2f x o tempo de mover os dados; pico de memória %.0f MB (%.2f x o pacote)\n",
                tools[t].first.c_str(), kStatementLines, kLedgerRows, report_best[t], status[t],
                report_best[t] / move_best, report_peak[t] * 1024 / 1e6, report_peak[t] * 1024.0 / bytes);
  }
  if (tools.size() == 2) std::printf("este / outro: tempo %.2f, memória %.2f\n", report_best[0] / report_best[1],
                                     static_cast<double>(report_peak[0]) / report_peak[1]);
  std::printf("%s", summary.c_str());
  if (!std::getenv("BENCH_MANTER")) std::filesystem::remove_all(folder);
  return status[0] == 0 ? 0 : 1;
}

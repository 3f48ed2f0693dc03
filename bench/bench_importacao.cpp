// Importing a company's ledger through the real server: a CSV file of
// 100,000 entries of one bank account read and checked on the workstation,
// sent, checked against the database and stored in one transaction, on
// SQLite and, when CONCILIACAO_PG_URL is set, PostgreSQL. Then the same file
// again, which finds every entry stored and stores nothing. The target is at
// most 3 s (SQLite) and 10 s (PostgreSQL) for the whole first import.
//
//   bench_importacao [--lancamentos N]
//
// The parts: "arquivo" reads and checks the file (client), "envio" is the
// rest of the call as the client sees it, of which "servidor" is the
// server's share (receiving the body, checking every row, storing them).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "HttpServer.h"
#include "RowCodec.h"
#include "Schema.h"
#include "ScratchDatabase.h"
#include "ServerMethods.h"
#include "SqlDatabase.h"
#include "data/model/UModel.h"
#include "data/proxy/DBXConnection.h"
#include "data/proxy/uBaseProxy.h"
#include "log/LogSinks.h"
#include "log/uClassesUtil.h"
#include "reconciliation/ImportaLivros.h"

using namespace conciliacao;
using namespace conciliacao::server;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// `count` entries of one account over a year, as an accounting system
// exports them: day, text, amount with a comma, document.
void WriteFile(const std::filesystem::path& path, int count) {
  std::ofstream out(path, std::ios::binary);
  out << "Data;Histórico;Valor;Documento\r\n";
  char line[128];
  for (int i = 1; i <= count; ++i) {
    const int cents = (i * 7919) % 900000 + 100;
    std::snprintf(line, sizeof line, "%02d/%02d/2024;%s %d;%s%d,%02d;D%d\r\n", 1 + i % 28, 1 + i % 12,
                  i % 3 ? "PAGAMENTO FORNECEDOR" : "RECEBIMENTO CLIENTE", i, i % 3 ? "" : "-", cents / 100,
                  cents % 100, i);
    out << line;
  }
}

// The server's own time of the last call of `method`, from its log line.
double ServerSeconds(const std::string& log, const std::string& method) {
  const std::regex line("POST " + method + " 200 ([0-9.]+) ms");
  double ms = 0;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
    ms = std::stod((*it)[1].str());
  return ms / 1000;
}

void Run(const std::string& backend, int entries, double target) {
  testing::ScratchDatabase scratch(backend);
  if (scratch.Url().empty()) {
    std::printf("%-10s  (pulado: %s)\n", backend.c_str(), scratch.Skip().c_str());
    return;
  }
  auto database = OpenDatabase(scratch.Url());
  server::ServerMethods methods(*database, "");
  methods.PrepareDatabase();
  {
    auto connection = methods.Pool().Acquire();
    const TableDef& accounts = *FindServerTable("COR_CONTA");
    auto account = accounts.Class->Create();
    account->SetPropertyValue("Codigo_da_Conta", "0001");
    InsertObject(*connection, *database, accounts, *account);
  }
  std::ostringstream log;
  HttpServer server(methods, log);
  const int port = server.Bind("127.0.0.1", 0);
  std::thread serving([&] { server.Serve(); });
  while (!server.IsRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(2));

  const auto folder = std::filesystem::temp_directory_path() / ("conciliacao-bench-importacao-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto file = folder / "razao.csv";
  WriteFile(file, entries);

  MemoryLogSink sink;
  TLog clientLog(sink);
  Log = &clientLog;
  TSQLConnection connection;
  connection.Params().SetValues("hostname", "127.0.0.1");
  connection.Params().SetValues("port", std::to_string(port));
  connection.Timeouts.AnswerSeconds = 600;
  connection.Open();
  conciliacao::ServerMethods = std::make_unique<TServerMethods1Client>(connection.DBXConnection());

  TPedidoImportacao pedido;
  pedido.Tipo = "lancamentos";
  pedido.Arquivo = file.string();
  pedido.Opcoes.conta = "0001";
  for (int round = 1; round <= 2; ++round) {
    // A connection of its own for each import, as each run of the command
    // line has: the one kept from the last would be closed by the server
    // while the file is read.
    if (round > 1) {
      connection.Close();
      connection.Open();
      conciliacao::ServerMethods = std::make_unique<TServerMethods1Client>(connection.DBXConnection());
    }
    try {
      const auto start = Clock::now();
      const TImportacaoPreparada preparada = PreparaImportacao(pedido);
      const auto read = Clock::now();
      const TResultadoImportacao result = EnviaImportacao(preparada);
      const auto done = Clock::now();
      const double total = Seconds(done - start);
      std::printf("%-10s  %s  %7d linhas: arquivo %.2f s, envio %.2f s (servidor %.2f s), total %.2f s  [%s]  %s\n",
                  backend.c_str(), round == 1 ? "1ª vez " : "de novo", entries, Seconds(read - start),
                  Seconds(done - read), ServerSeconds(log.str(), "Importar"), total, result.Resumo().c_str(),
                  round == 2 ? "" : total <= target ? "(dentro da meta)" : "ACIMA DA META");
    } catch (const std::exception& e) {
      std::printf("%-10s  falhou: %s\n", backend.c_str(), e.what());
    }
    std::fflush(stdout);
  }
  conciliacao::ServerMethods.reset();
  connection.Close();
  Log = nullptr;
  server.Stop();
  serving.join();
  std::filesystem::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
  int entries = 100000;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--lancamentos") entries = std::max(1, std::atoi(argv[i + 1]));
  }
  RegisterModelClasses();
  std::printf("meta: até 3 s no SQLite e 10 s no PostgreSQL, da leitura do arquivo à resposta do servidor\n");
  Run("sqlite", entries, 3);
  Run("postgresql", entries, 10);
  return 0;
}

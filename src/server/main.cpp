// conciliacao-server: the application server of Conciliação Bancária.
#include <csignal>
#include <iostream>
#include <thread>

#include <malloc.h>
#include <pthread.h>

#include "DemoData.h"
#include "HttpServer.h"
#include "ServerMethods.h"
#include "Operators.h"
#include "ServerOptions.h"
#include "SqlDatabase.h"
#include "data/model/UModel.h"
#include "support/SecretFile.h"

using namespace conciliacao::server;

int main(int argc, char** argv) {
  // Memory freed by a request thread is kept for its next request up to this
  // much instead of being handed back to the system at once: a ledger read
  // from PostgreSQL frees and takes again megabytes a batch of rows, and each
  // hand-back stops every processor of the machine to forget the pages.
  mallopt(M_TRIM_THRESHOLD, 16 << 20);
  ServerOptions options;
  try {
    options = ParseServerOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!options.Help) CheckServerOptions(options);
  } catch (const std::exception& error) {
    std::cerr << "conciliacao-server: " << error.what() << "\n";
    return 2;
  }
  if (options.Help) {
    std::cout << ServerUsage();
    return 0;
  }
  if (!options.NewOperator.empty()) {
    try {
      const std::string secret = AddOperator(options.TokenFile, options.NewOperator);
      std::cout << "operador " << options.NewOperator << " incluído em " << options.TokenFile
                << ". O segredo dele, mostrado só agora (guarde-o no arquivo do segredo da estação,\n"
                << "tokenarquivo= no conciliacao.ini, com chmod 600):\n"
                << secret << "\n";
      return 0;
    } catch (const std::exception& error) {
      std::cerr << "conciliacao-server: " << error.what() << "\n";
      return 2;
    }
  }

  // SIGINT and SIGTERM are taken by one thread that stops the server, so the
  // request threads (which inherit this mask) never see them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  try {
    HttpOptions http;
    http.Threads = options.Threads;
    http.Limits.PerAddress = options.PerAddress;
    http.AllowedOrigins = options.AllowedOrigins;
    http.TlsCert = options.TlsCert;
    http.TlsKey = options.TlsKey;
    if (!options.TokenFile.empty()) http.Operators = ReadOperatorsFile(options.TokenFile);

    conciliacao::RegisterModelClasses();
    std::unique_ptr<SqlDatabase> database = OpenDatabase(options.Database);
    ServerMethods methods(*database, options.DataFolder, static_cast<size_t>(options.AnswerMemoryMb) << 20);
    methods.PrepareDatabase();
    for (const std::string& note : database->StartupNotes()) std::cerr << note << "\n";
    if (options.Demo) {
      auto connection = methods.Pool().Acquire();
      if (SeedDemoData(*connection, *database)) {
        std::cerr << "demonstração: empresa de exemplo gravada (extrato em examples/extrato-237-exemplo.ofx)\n";
      } else {
        std::cerr << "demonstração: o banco já tem dados; nada foi gravado\n";
      }
    }

    HttpServer server(methods, std::cerr, http);
    const int port = server.Bind(options.Listen, options.Port);
    std::thread stopper([&server, stop_signals] {
      int signal = 0;
      sigwait(&stop_signals, &signal);
      std::cerr << "sinal " << signal << " recebido: encerrando\n";
      server.Stop();
    });
    std::cerr << "conciliacao-server escutando em " << (http.TlsCert.empty() ? "http://" : "https://")
              << options.Listen << ":" << port << ", dados em " << database->Location() << "\n";
    if (!http.Operators.empty()) {
      std::cerr << "autenticação: toda requisição deve trazer o segredo de um dos " << http.Operators.size()
                << " operador(es) de " << options.TokenFile << "\n";
    } else if (options.NoAuthentication || !IsLoopbackName(options.Listen)) {
      std::cerr << "ATENÇÃO: sem autenticação (--sem-autenticacao): qualquer um que alcance " << options.Listen
                << ":" << port << " lê e altera todos os dados\n";
    }
    const bool served = server.Serve();
    // Serving may also end on its own (a listening error); wake the stopper.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    std::cerr << "conciliacao-server encerrado\n";
    return served ? 0 : 1;
  } catch (const std::exception& error) {
    std::cerr << "conciliacao-server: " << error.what() << "\n";
    return 1;
  }
}

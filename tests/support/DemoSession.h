// A working session of core against the real demo server: the server as a
// child process, an open connection, the proxy, a log kept in memory and the
// lookup tables loaded, as the client has them after connecting.
#pragma once

#include <memory>
#include <string>

#include "data/proxy/DBXConnection.h"
#include "data/proxy/uBaseProxy.h"
#include "log/LogSinks.h"
#include "log/uClassesUtil.h"
#include "reconciliation/Controladores.h"
#include "support/DemoServer.h"

namespace teste {

class DemoSession {
 public:
  explicit DemoSession(const std::string& nome) : servidor_(nome), log_(sink_) {
    conciliacao::Log = &log_;
    conexao_.Params().SetValues("hostname", "127.0.0.1");
    conexao_.Params().SetValues("port", std::to_string(servidor_.Porta()));
    conexao_.Open();
    conciliacao::ServerMethods =
        std::make_unique<conciliacao::TServerMethods1Client>(conexao_.DBXConnection());
    conciliacao::CarregaTabelasApoio(controladores_, nullptr);
  }
  ~DemoSession() {
    conciliacao::ServerMethods.reset();
    conexao_.Close();
    if (conciliacao::Log == &log_) conciliacao::Log = nullptr;
  }

  DemoServer& Servidor() { return servidor_; }
  conciliacao::TControladores& C() { return controladores_; }
  conciliacao::TClientDataSet& Lancamentos() { return *controladores_.Lancamentos->Tabela(); }
  conciliacao::MemoryLogSink& Registro() { return sink_; }
  // Every log line so far, one text a line.
  std::string TextoLog() const {
    std::string t;
    for (const auto& linha : sink_.Texts()) t += linha + "\n";
    return t;
  }

 private:
  DemoServer servidor_;
  conciliacao::MemoryLogSink sink_;
  conciliacao::TLog log_;
  conciliacao::TSQLConnection conexao_;
  conciliacao::TControladores controladores_;
};

inline const std::string kExtratoExemplo = CONCILIACAO_SOURCE_DIR "/examples/extrato-237-exemplo.ofx";

}  // namespace teste

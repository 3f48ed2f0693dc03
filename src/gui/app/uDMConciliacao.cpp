/*
 * Finds the connection INI file and owns the application-server connection. The INI path comes
 * from, in order, the value set by DefineArquivoIni, the CONCILIACAO_INI environment variable,
 * then the program's usual locations. The data module's constructor registers itself as the
 * global, configures DBDATASNAP and routes its connect and disconnect events to the handlers
 * below. It then builds the controllers, whose objects the global controller pointers and the cds
 * pointers point into until DataModuleDestroy clears them.
 */
#include "app/uDMConciliacao.h"

#include <QApplication>
#include <QCoreApplication>
#include <cstdlib>
#include <exception>

#include "data/proxy/uBaseProxy.h"
#include "log/uClassesUtil.h"
#include "support/IniFile.h"
#include "support/LocaisArquivos.h"

namespace conciliacao::gui {

TDm_Conciliacao* Dm_Conciliacao = nullptr;
TCOR_CONTAController* COR_CONTAController = nullptr;
TCOR_PLCONTASController* COR_PLCONTASController = nullptr;
TCOR_CCUSTOController* COR_CCUSTOController = nullptr;
TCOR_MOVCONTController* COR_MOVCONTController = nullptr;
TCAD_TPLANCController* CAD_TPLANCController = nullptr;
TCAD_HISTORICController* CAD_HISTORICController = nullptr;

namespace {

std::string g_arquivo_ini;

}  // namespace

namespace {

std::string IniDefinido() {
  // An explicit path wins over the environment variable. When neither is set, the empty result
  // tells callers to fall back to the program's own locations.
  if (!g_arquivo_ini.empty()) return g_arquivo_ini;
  if (const char* env = std::getenv("CONCILIACAO_INI"); env && *env) return env;
  return std::string();
}

}  // namespace

std::string ArquivoIni() {
  if (std::string definido = IniDefinido(); !definido.empty()) return definido;
  return LocaisDoPrograma().IniLeitura;
}

std::string ArquivoIniGravacao(bool preparar) {
  // With an override, the given file is returned as it stands, and no copy of the administrator's
  // file is ever prepared for it.
  if (std::string definido = IniDefinido(); !definido.empty()) return definido;
  const TLocaisArquivos locais = LocaisDoPrograma();
  if (preparar) PreparaIniGravacao(locais);
  return locais.IniGravacao;
}

void DefineArquivoIni(const std::string& arquivo) { g_arquivo_ini = arquivo; }

TDm_Conciliacao::TDm_Conciliacao() {
  Dm_Conciliacao = this;
  cdsCad_Empresas.Name = "cdsCad_Empresas";
  cdsRec_TpCart.Name = "cdsRec_TpCart";
  cdsCad_TpPagto.Name = "cdsCad_TpPagto";
  DBDATASNAP.ConnectionName = "DBDATASNAP";
  DBDATASNAP.DriverName = "DataSnap";
  DBDATASNAP.LoginPrompt = false;
  DBDATASNAP.Params().SetValues("drivername", "DataSnap");
  DBDATASNAP.Params().SetValues("HostName", kHostPadrao);
  DBDATASNAP.Params().SetValues("servercharset", "win1252");
  // These lambdas capture this, so the destructor clears them before closing. Otherwise Close
  // would run the disconnect handler while the object is being destroyed.
  DBDATASNAP.AfterConnect = [this](TSQLConnection&) { DBDATASNAPAfterConnect(); };
  DBDATASNAP.AfterDisconnect = [this](TSQLConnection&) { DBDATASNAPAfterDisconnect(); };
  DataModuleCreate();
}

TDm_Conciliacao::~TDm_Conciliacao() {
  // At program end the windows and the log are gone: close quietly.
  DBDATASNAP.AfterConnect = nullptr;
  DBDATASNAP.AfterDisconnect = nullptr;
  DBDATASNAP.Close();
  DataModuleDestroy();
  // The global is cleared only when it still points here, so a newer instance that took the global
  // over keeps it.
  if (Dm_Conciliacao == this) Dm_Conciliacao = nullptr;
}

void TDm_Conciliacao::DataModuleCreate() {
  // The global controller pointers and the cds pointers alias objects that controladores_ owns.
  // DataModuleDestroy nulls them before resetting it, so none of them is left dangling.
  controladores_ = std::make_unique<TControladores>();
  TControladores& c = *controladores_;
  COR_CONTAController = c.Contas.get();
  COR_PLCONTASController = c.PlanoContas.get();
  COR_CCUSTOController = c.CentrosCusto.get();
  COR_MOVCONTController = c.Lancamentos.get();
  CAD_TPLANCController = c.TiposLancamento.get();
  CAD_HISTORICController = c.Historicos.get();
  cdsCor_Contas = c.Contas->Tabela();
  cdsCor_PlContas = c.PlanoContas->Tabela();
  cdsCor_CCusto = c.CentrosCusto->Tabela();
  cdsCor_MovCont = c.Lancamentos->Tabela();
}

void TDm_Conciliacao::DataModuleDestroy() {
  ServerMethods.reset();
  cdsCor_Contas = cdsCor_PlContas = cdsCor_CCusto = cdsCor_MovCont = nullptr;
  COR_CONTAController = nullptr;
  COR_PLCONTASController = nullptr;
  COR_CCUSTOController = nullptr;
  COR_MOVCONTController = nullptr;
  CAD_TPLANCController = nullptr;
  CAD_HISTORICController = nullptr;
  controladores_.reset();
}

void TDm_Conciliacao::DBDATASNAPAfterConnect() {
  LogOk("Conectado");
  if (AoMudarConexao) AoMudarConexao(true);

  // Any failure from the INI write onwards is held here, so the completion callback, the log lines
  // and the cursor restore still run before the error is rethrown.
  std::exception_ptr erro;
  bool cursor = false;
  try {
    TIniFile ini(ArquivoIniGravacao());
    ini.WriteString(kSecaoConexao, "hostname", DBDATASNAP.Params().Values("hostname"));
    ini.WriteString(kSecaoConexao, "porta", DBDATASNAP.Params().Values("port"));

    // The old proxy is destroyed before the new one is built on the current DBX connection, so two
    // proxies never exist at once.
    ServerMethods.reset();
    ServerMethods = std::make_unique<TServerMethods1Client>(DBDATASNAP.DBXConnection());

    // The override cursor needs a QApplication. In a console-only core application the cursor step
    // is skipped, and the flag records this so the restore is skipped too.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
      cursor = true;
    }
    LogSimples("Carregando Dados ...");
    CarregaTabelasApoio(*controladores_, AoProgredir);
  } catch (...) {
    erro = std::current_exception();
  }
  if (AoConcluirCarga) AoConcluirCarga();
  LogOk("Dados Carregados");
  LogLinha();
  if (cursor) QApplication::restoreOverrideCursor();
  if (erro) std::rethrow_exception(erro);
}

void TDm_Conciliacao::DBDATASNAPAfterDisconnect() {
  LogAtencao("Desconectado");
  if (AoMudarConexao) AoMudarConexao(false);
  cdsCad_Empresas.Close();
  // The controller datasets are null outside the DataModuleCreate/DataModuleDestroy span, hence
  // the checks. The three lookup members always exist.
  if (cdsCor_Contas) cdsCor_Contas->Close();
  cdsRec_TpCart.Close();
  cdsCad_TpPagto.Close();
  if (cdsCor_PlContas) cdsCor_PlContas->Close();
  if (cdsCor_CCusto) cdsCor_CCusto->Close();
}

}  // namespace conciliacao::gui

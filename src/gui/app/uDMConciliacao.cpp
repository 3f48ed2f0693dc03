#include "app/uDMConciliacao.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QProgressBar>
#include <cstdlib>
#include <exception>

#include "app/uConciliacao.h"
#include "app/uConecta.h"
#include "app/uSplash.h"
#include "data/proxy/uBaseProxy.h"
#include "log/uClassesUtil.h"
#include "support/IniFile.h"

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

// A controller without a dataset of its own takes `nome` as its Tabela.
template <typename T>
T* NovoController(const char* nome, TClientDataSet** tabela) {
  auto* c = new T(false);
  auto ds = std::make_unique<TClientDataSet>();
  ds->Name = nome;
  *tabela = ds.get();
  c->SetTabela(std::move(ds));
  return c;
}

template <typename T>
void Libera(T*& global) {
  T* objeto = global;
  global = nullptr;
  delete objeto;
}

// Both progress bars: the main window's and the splash window's while it exists.
void Progresso(int maximo, int valor) {
  if (frmConciliacao) {
    if (maximo >= 0) frmConciliacao->cxProgBar->setMaximum(maximo);
    frmConciliacao->cxProgBar->setValue(valor);
  }
  if (frmSplash) {
    if (maximo >= 0) frmSplash->cxProgBar->setMaximum(maximo);
    frmSplash->cxProgBar->setValue(valor);
  }
}

}  // namespace

std::string ArquivoIni() {
  if (!g_arquivo_ini.empty()) return g_arquivo_ini;
  if (const char* env = std::getenv("CONCILIACAO_INI"); env && *env) return env;
  const QFileInfo programa(QCoreApplication::applicationFilePath());
  return (programa.absolutePath() + "/" + programa.completeBaseName() + ".ini").toStdString();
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
  if (Dm_Conciliacao == this) Dm_Conciliacao = nullptr;
}

void TDm_Conciliacao::DataModuleCreate() {
  COR_CONTAController = NovoController<TCOR_CONTAController>("cdsCor_Contas", &cdsCor_Contas);
  COR_PLCONTASController =
      NovoController<TCOR_PLCONTASController>("cdsCor_PlContas", &cdsCor_PlContas);
  COR_CCUSTOController = NovoController<TCOR_CCUSTOController>("cdsCor_CCusto", &cdsCor_CCusto);
  COR_MOVCONTController =
      NovoController<TCOR_MOVCONTController>("cdsCor_MovCont", &cdsCor_MovCont);
  CAD_TPLANCController = new TCAD_TPLANCController(true);
  CAD_HISTORICController = new TCAD_HISTORICController(true);
}

void TDm_Conciliacao::DataModuleDestroy() {
  ServerMethods.reset();
  cdsCor_Contas = cdsCor_PlContas = cdsCor_CCusto = cdsCor_MovCont = nullptr;
  Libera(COR_CONTAController);
  Libera(COR_PLCONTASController);
  Libera(COR_CCUSTOController);
  Libera(COR_MOVCONTController);
  Libera(CAD_TPLANCController);
  Libera(CAD_HISTORICController);
}

void TDm_Conciliacao::DBDATASNAPAfterConnect() {
  LogOk("Conectado");
  if (frmConexao) frmConexao->MostraEstado(true);

  std::exception_ptr erro;
  bool cursor = false;
  try {
    TIniFile ini(ArquivoIni());
    ini.WriteString(kSecaoConexao, "hostname", DBDATASNAP.Params().Values("hostname"));
    ini.WriteString(kSecaoConexao, "porta", DBDATASNAP.Params().Values("port"));

    ServerMethods.reset();
    ServerMethods = std::make_unique<TServerMethods1Client>(DBDATASNAP.DBXConnection());

    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
      cursor = true;
    }
    LogSimples("Carregando Dados ...");
    Progresso(6, 0);
    COR_CONTAController->ListarTodos(true);
    Progresso(-1, 1);
    COR_PLCONTASController->ListarTodos(true);
    Progresso(-1, 2);
    COR_CCUSTOController->ListarTodos(true);
    Progresso(-1, 3);
    CAD_TPLANCController->ListarTodos(true);
    Progresso(-1, 4);
    COR_MOVCONTController->CarregaEstruturaTabela();
    Progresso(-1, 5);
    CAD_HISTORICController->ListarTodos(true);
    Progresso(-1, 6);
  } catch (...) {
    erro = std::current_exception();
  }
  if (frmConciliacao) frmConciliacao->cxProgBar->setValue(0);
  LogOk("Dados Carregados");
  LogLinha();
  if (cursor) QApplication::restoreOverrideCursor();
  if (erro) std::rethrow_exception(erro);
}

void TDm_Conciliacao::DBDATASNAPAfterDisconnect() {
  LogAtencao("Desconectado");
  if (frmConexao) frmConexao->MostraEstado(false);
  cdsCad_Empresas.Close();
  if (cdsCor_Contas) cdsCor_Contas->Close();
  cdsRec_TpCart.Close();
  cdsCad_TpPagto.Close();
  if (cdsCor_PlContas) cdsCor_PlContas->Close();
  if (cdsCor_CCusto) cdsCor_CCusto->Close();
}

}  // namespace conciliacao::gui

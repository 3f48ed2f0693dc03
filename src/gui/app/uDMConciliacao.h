// The data module: the connection to the application server (DBDATASNAP),
// the lookup datasets, the table controllers and the grids' row styles.
//
// Every opening of the connection writes the server address to the
// connection INI file, replaces the server-method proxy and loads the lookup
// tables, telling whoever listens how far it got. Every closing closes the
// lookup datasets; the ledger entries keep their rows. The data module knows
// no window: the windows install the callbacks they need.
//
// Single-threaded: everything runs on the user-interface thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "data/controllers/uBaseController.h"
#include "data/dataset/TClientDataSet.h"
#include "data/proxy/DBXConnection.h"
#include "reconciliation/Controladores.h"

namespace conciliacao::gui {

// The connection INI file to read: the program's full path with ".ini" for
// its extension (conciliacao.ini beside conciliacao) when the program's
// folder can be written, else the user's file or, until the user has one,
// the administrator's beside the program (LocaisDoPrograma). DefineArquivoIni
// points it elsewhere (tests); an empty text restores the default. The
// environment variable CONCILIACAO_INI, when set and not empty, also
// overrides it.
std::string ArquivoIni();
// The INI file that changes go to: the same file beside the program, else
// the user's. With `preparar`, a missing user's file is first made as a copy
// of the administrator's, so its other settings are kept (std::runtime_error
// when that fails).
std::string ArquivoIniGravacao(bool preparar = true);
void DefineArquivoIni(const std::string& arquivo);

inline constexpr const char* kSecaoConexao = "CONEXAO";
inline constexpr const char* kHostPadrao = "127.0.0.1";
inline constexpr const char* kPortaPadrao = "211";

class TDm_Conciliacao {
 public:
  // Runs DataModuleCreate and sets the global Dm_Conciliacao.
  TDm_Conciliacao();
  // Closes the connection without its handlers, then DataModuleDestroy.
  ~TDm_Conciliacao();
  TDm_Conciliacao(const TDm_Conciliacao&) = delete;
  TDm_Conciliacao& operator=(const TDm_Conciliacao&) = delete;

  void DataModuleCreate();
  void DataModuleDestroy();
  // Log lines, INI file, new proxy, the six loading steps with progress; the
  // closing work (progress 0, "Dados Carregados", cursor) runs also when a
  // step fails, and the error then goes on to the caller.
  void DBDATASNAPAfterConnect();
  void DBDATASNAPAfterDisconnect();

  TSQLConnection DBDATASNAP;

  // Progress of the loading steps after connecting (steps done, steps in
  // all), then AoConcluirCarga once they are over, also after a failed step.
  TProgresso AoProgredir;
  std::function<void()> AoConcluirCarga;
  // The connection opened (true) or closed (false).
  std::function<void(bool conectado)> AoMudarConexao;

  // The controllers (never null between DataModuleCreate and DataModuleDestroy).
  TControladores* Controladores() const { return controladores_.get(); }

  // Datasets of the controllers (owned by them), null before creation.
  TClientDataSet* cdsCor_Contas = nullptr;
  TClientDataSet* cdsCor_PlContas = nullptr;
  TClientDataSet* cdsCor_CCusto = nullptr;
  TClientDataSet* cdsCor_MovCont = nullptr;
  // Lookups that nothing fills; closed at disconnection.
  TClientDataSet cdsCad_Empresas;
  TClientDataSet cdsRec_TpCart;
  TClientDataSet cdsCad_TpPagto;

 private:
  std::unique_ptr<TControladores> controladores_;
};

extern TDm_Conciliacao* Dm_Conciliacao;

// The table controllers, owned by the data module's TControladores; these
// names only point at them while they exist.
extern TCOR_CONTAController* COR_CONTAController;
extern TCOR_PLCONTASController* COR_PLCONTASController;
extern TCOR_CCUSTOController* COR_CCUSTOController;
extern TCOR_MOVCONTController* COR_MOVCONTController;
extern TCAD_TPLANCController* CAD_TPLANCController;
extern TCAD_HISTORICController* CAD_HISTORICController;

}  // namespace conciliacao::gui

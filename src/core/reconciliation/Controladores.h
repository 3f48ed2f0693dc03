// The table controllers a working session with the server needs, owned in one
// place: bank accounts, chart of accounts, cost centres, ledger entries,
// entry types and standard descriptions. The desktop client's data module and
// the command line each hold one; the datasets carry the names the rest of
// the program knows them by ("cdsCor_Contas", "cdsCor_MovCont", ...).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "data/controllers/uBaseController.h"

namespace conciliacao {

struct TControladores {
  TControladores();
  ~TControladores();
  TControladores(const TControladores&) = delete;
  TControladores& operator=(const TControladores&) = delete;

  std::unique_ptr<TCOR_CONTAController> Contas;
  std::unique_ptr<TCOR_PLCONTASController> PlanoContas;
  std::unique_ptr<TCOR_CCUSTOController> CentrosCusto;
  std::unique_ptr<TCOR_MOVCONTController> Lancamentos;
  std::unique_ptr<TCAD_TPLANCController> TiposLancamento;
  std::unique_ptr<TCAD_HISTORICController> Historicos;
};

// Called with the number of steps done so far (0 before the first) and the
// number of steps in all.
using TProgresso = std::function<void(int feitos, int total)>;

// The lookup data of a connection, in this order: bank accounts, chart of
// accounts, cost centres, entry types (each with the server's structure),
// the ledger's structure (which empties the ledger), standard descriptions.
// `progresso` (optional) runs before the first step and after each one. An
// error ends the load at its step and passes to the caller.
// REQUIRES: a server proxy (ServerMethods).
void CarregaTabelasApoio(TControladores& controladores, const TProgresso& progresso);
inline constexpr int kPassosTabelasApoio = 6;

class TOFXReader;

// What "Atualizar" ends with.
struct TAtualizacao {
  // False only when the statement's account is no longer among the bank
  // accounts: the ledger then keeps what it held, and `Mensagem` says so.
  bool LancamentosAtualizados = true;
  std::string Mensagem;
};

// "Atualizar": the lookup data again and, while a statement is on screen
// (`extrato` not null), the ledger entries of its account and period as the
// server holds them now, with the accounts left on the statement's account.
// The ledger's rows are replaced only once its answer has arrived, so an
// error on the way (passed to the caller) leaves the last ledger, and the
// line colours it gives, whole. Without a statement the ledger is left
// empty with the server's structure. Same steps and progress as
// CarregaTabelasApoio, the ledger's step last.
TAtualizacao AtualizaDados(TControladores& controladores, const TOFXReader* extrato,
                           const TProgresso& progresso);

}  // namespace conciliacao

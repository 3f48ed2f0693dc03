/*
 * Builds the controllers of the support tables and the ledger, each around its own named dataset,
 * and loads them in kPassosTabelasApoio steps, reporting progress. CarregaTabelasApoio lists each
 * support table and gives the ledger only its structure. AtualizaDados, given a statement, first
 * finds the statement's bank account and then loads that account's ledger entries over the
 * statement's dates.
 */
#include "reconciliation/Controladores.h"

#include <cmath>

#include "reconciliation/CarregaExtrato.h"
#include "statement/OFXReader.h"

namespace conciliacao {

namespace {

// A controller whose dataset carries `nome`.
template <typename T>
std::unique_ptr<T> Controlador(const char* nome) {
  auto c = std::make_unique<T>(false);
  auto ds = std::make_unique<TClientDataSet>();
  ds->Name = nome;
  c->SetTabela(std::move(ds));
  return c;
}

// Runs the steps in order, telling `progresso` before the first and after
// each; an error ends the run at its step.
void ExecutaPassos(const std::function<void()> (&passos)[kPassosTabelasApoio], const TProgresso& progresso) {
  // Progress is reported as done out of total: 0 before the first step, then one more after each;
  // an exception from a step leaves it at the steps finished.
  if (progresso) progresso(0, kPassosTabelasApoio);
  int feitos = 0;
  for (const auto& passo : passos) {
    passo();
    if (progresso) progresso(++feitos, kPassosTabelasApoio);
  }
}

}  // namespace

TControladores::TControladores()
    : Contas(Controlador<TCOR_CONTAController>("cdsCor_Contas")),
      PlanoContas(Controlador<TCOR_PLCONTASController>("cdsCor_PlContas")),
      CentrosCusto(Controlador<TCOR_CCUSTOController>("cdsCor_CCusto")),
      Lancamentos(Controlador<TCOR_MOVCONTController>("cdsCor_MovCont")),
      TiposLancamento(Controlador<TCAD_TPLANCController>("cdsCad_TpLanc")),
      Historicos(Controlador<TCAD_HISTORICController>("cdsCad_Historic")) {}

TControladores::~TControladores() = default;

void CarregaTabelasApoio(TControladores& c, const TProgresso& progresso) {
  // The ledger gets only its table structure here, no entries.
  const std::function<void()> passos[kPassosTabelasApoio] = {
      [&] { c.Contas->ListarTodos(true); },
      [&] { c.PlanoContas->ListarTodos(true); },
      [&] { c.CentrosCusto->ListarTodos(true); },
      [&] { c.TiposLancamento->ListarTodos(true); },
      [&] { c.Lancamentos->CarregaEstruturaTabela(); },
      [&] { c.Historicos->ListarTodos(true); },
  };
  ExecutaPassos(passos, progresso);
}

TAtualizacao AtualizaDados(TControladores& c, const TOFXReader* extrato, const TProgresso& progresso) {
  // Without a statement only the support tables are loaded, and the default result is returned.
  if (!extrato) {
    CarregaTabelasApoio(c, progresso);
    return {};
  }
  TAtualizacao resultado;
  std::string conta;
  const std::function<void()> passos[kPassosTabelasApoio] = {
      [&] {
        // The accounts go back to the statement's at once: an entry made
        // from a line takes its account from there, even if a later step
        // fails.
        TClientDataSet& contas = *c.Contas->Tabela();
        c.Contas->ListarTodos(true);
        if (LocalizaConta(contas, extrato->BankID, extrato->AccountID)) {
          conta = contas.FieldByName("Codigo_da_Conta").AsString();
        } else {
          // With the account not found, the last step skips loading entries and the message tells
          // the caller why.
          resultado.LancamentosAtualizados = false;
          resultado.Mensagem = MensagemContaNaoLocalizada(extrato->BankID, extrato->AccountID);
        }
      },
      [&] { c.PlanoContas->ListarTodos(true); },
      [&] { c.CentrosCusto->ListarTodos(true); },
      [&] { c.TiposLancamento->ListarTodos(true); },
      [&] { c.Historicos->ListarTodos(true); },
      [&] {
        if (!resultado.LancamentosAtualizados) return;
        // The dates are floored to whole days, so the query runs from the start day to the end day
        // whatever times the statement carries.
        CarregaDados(*c.Lancamentos->Tabela(),
                     ConsultaLancamentos(conta, std::floor(extrato->DtStart), std::floor(extrato->DtEnd)),
                     false);
      },
  };
  ExecutaPassos(passos, progresso);
  return resultado;
}

}  // namespace conciliacao

#include "GeraPelaLinha.h"

#include <string>

#include "reconciliation/EstadoConciliacao.h"
#include "reconciliation/GeraLancamento.h"
#include "support/Regional.h"

namespace conciliacao {

namespace {

void Print(FILE* f, const std::string& text) { std::fwrite(text.data(), 1, text.size(), f); }

// Asking for the generation on the command line is the operator's yes.
class RespondeSim : public IRespondeMensagens {
 public:
  int Responde(const TPedidoMensagem&) override { return mrYes; }
};

int Recusa(FILE* err, const std::string& motivo) {
  Print(err, motivo + "\n");
  return kSaidaRecusado;
}

}  // namespace

int GeraPelaLinha(const TOpcoesServidor& opcoes, const TExtrato& extrato,
                  TControladores& controladores, FILE* out, FILE* err) {
  const TOFXReader& leitor = *extrato.Leitor;
  const TOFXItem* linha = nullptr;
  for (int i = 0; i < leitor.Count() && !linha; ++i)
    if (leitor.Get(i).ID == opcoes.LinhaID) linha = &leitor.Get(i);
  if (!linha) return Recusa(err, "A linha " + opcoes.LinhaID + " não está no extrato");

  TClientDataSet& lancamentos = *controladores.Lancamentos->Tabela();
  if (EstadoDaLinha(lancamentos, linha->ID, linha->Value) == TEstadoLinha::Conciliado)
    return Recusa(err, "A linha " + linha->ID + " já está conciliada");
  if (opcoes.Plano &&
      !controladores.PlanoContas->Tabela()->Contains("Codigo_Plano_Conta", Variant(*opcoes.Plano)))
    return Recusa(err, "Plano de contas não cadastrado: " + *opcoes.Plano);
  if (opcoes.CCusto &&
      !controladores.CentrosCusto->Tabela()->Contains("Codigo_CCusto", Variant(*opcoes.CCusto)))
    return Recusa(err, "Centro de custo não cadastrado: " + *opcoes.CCusto);

  // Leaving this scope without a save takes the prepared row away again.
  TGeracaoLancamento geracao(controladores, leitor.BankID, *linha);
  geracao.Prepara();
  if (opcoes.Plano) geracao.EscolhePlanoConta(*opcoes.Plano);
  if (opcoes.CCusto) geracao.EscolheCCusto(*opcoes.CCusto);

  auto campo = [&](const char* nome) { return lancamentos.FieldByName(nome).AsString(); };
  std::string falta;
  if (campo("Codigo_Plano_Conta").empty()) falta = "o plano de contas (--plano)";
  if (campo("Codigo_CCusto").empty())
    falta += (falta.empty() ? "" : " e ") + std::string("o centro de custo (--ccusto)");
  if (!falta.empty()) {
    return Recusa(err, "Sem registro para \"" + linha->Desc + "\" do banco " + leitor.BankID +
                           ": falta " + falta);
  }

  RespondeSim sim;
  if (geracao.Salvar(sim) != TResultadoGeracao::Salvo)
    return Recusa(err, "O servidor recusou o lançamento da linha " + linha->ID);

  Print(out, "Lançamento " + campo("Numero_do_Lancamento") + " gerado para a linha " + linha->ID +
                 ": " + DateToStr(geracao.OFXItem().MovDate) + ", " +
                 FormatFloat(",0.00;-,0.00", geracao.OFXItem().Value) + ", conta " +
                 campo("Codigo_da_Conta") + "\n");
  Print(out, "  Plano de contas: " + campo("Codigo_Plano_Conta") + " " +
                 campo("Descricao_Plano_Conta") + "\n");
  Print(out, "  Centro de custo: " + campo("Codigo_CCusto") + " " + campo("Descricao_CCusto") + "\n");
  Print(out, "  Histórico: " +
                 (campo("Codigo_do_Historico").empty() ? "" : campo("Codigo_do_Historico") + " ") +
                 campo("Descricao_do_Historico") + "\n");
  if (geracao.RegistroEncontrado()) {
    Print(out, "  Registro de \"" + linha->Desc + "\" (banco " + leitor.BankID + ") já existia: mantido\n");
  } else if (geracao.RegistroGravado()) {
    Print(out, "  Registro de \"" + linha->Desc + "\" (banco " + leitor.BankID + ") gravado\n");
  } else {
    Print(out, "  Registro de \"" + linha->Desc + "\" (banco " + leitor.BankID + ") não foi gravado\n");
  }
  Print(out, "\n");
  return 0;
}

}  // namespace conciliacao

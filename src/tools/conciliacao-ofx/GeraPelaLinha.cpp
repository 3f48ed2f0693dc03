/*
 * Generates the ledger entry for one statement line from command-line options. It looks the line
 * up by ID and opens a TGeracaoLancamento on it. Confere runs with an answerer built from
 * --mesmo-assim, and any --plano/--ccusto code must exist in its loaded table. Prepara then fills
 * the row, the given codes override it, and the row must end up with both codes before Salvar.
 * Each refusal goes to `err` through Recusa; after a save, the stored row and what happened to the
 * bank-and-text registration are printed to `out`.
 */
#include "GeraPelaLinha.h"

#include <string>

#include "reconciliation/EstadoConciliacao.h"
#include "reconciliation/GeraLancamento.h"
#include "support/Regional.h"

namespace conciliacao {

namespace {

// Writes the string's bytes as they are with fwrite, so nothing in the text is taken as a format
// directive.
void Print(FILE* f, const std::string& text) { std::fwrite(text.data(), 1, text.size(), f); }

// Asking for the generation on the command line is the operator's yes; the
// question of a line whose amount an entry has is answered by --mesmo-assim.
// Refusals are printed from the routine's reason.
class RespondePelasOpcoes : public IRespondeMensagens {
 public:
  explicit RespondePelasOpcoes(bool mesmo_assim) : mesmo_assim_(mesmo_assim) {}
  // Messages that are not confirmations get mrOk. The confirmation about an amount an entry
  // already has follows --mesmo-assim. Every other confirmation gets mrYes.
  int Responde(const TPedidoMensagem& pedido) override {
    if (pedido.Tipo != TTipoMensagem::MsConfirmacao) return mrOk;
    if (pedido.Texto == kPerguntaValorEncontrado) return mesmo_assim_ ? mrYes : mrNo;
    return mrYes;
  }

 private:
  bool mesmo_assim_;
};

// Returns kSaidaRecusado after printing, so each refusal in GeraPelaLinha is a single `return
// Recusa(...)`.
int Recusa(FILE* err, const std::string& motivo) {
  Print(err, motivo + "\n");
  return kSaidaRecusado;
}

}  // namespace

int GeraPelaLinha(const TServerOptions& opcoes, const TExtrato& extrato,
                  TControladores& controladores, FILE* out, FILE* err) {
  const TOFXReader& reader = *extrato.Reader;
  const TOFXItem* linha = nullptr;
  // Stops at the first line whose ID matches, so with repeated IDs the earliest line in the
  // statement is used.
  for (int i = 0; i < reader.Count() && !linha; ++i)
    if (reader.Get(i).ID == opcoes.LinhaID) linha = &reader.Get(i);
  if (!linha) return Recusa(err, "A linha " + opcoes.LinhaID + " não está no extrato");

  TClientDataSet& lancamentos = *controladores.Lancamentos->Tabela();
  RespondePelasOpcoes operador(opcoes.MesmoAssim);
  // Leaving this scope without a save takes the prepared row away again.
  TGeracaoLancamento geracao(controladores, reader.BankID, *linha);
  // Confere runs before Prepara, so a refused or unconfirmed line leaves without any row having
  // been filled.
  switch (geracao.Confere(operador)) {
    case TLiberacaoGeracao::Liberada:
      break;
    case TLiberacaoGeracao::Recusada:
      return Recusa(err, geracao.Motivo());
    case TLiberacaoGeracao::NaoConfirmada:
      return Recusa(err, "Já existe lançamento com o valor da linha " + linha->ID +
                             ": nada foi gerado (--mesmo-assim gera mesmo assim)");
  }
  // The given codes are checked against the loaded tables before Prepara, so an unknown code
  // refuses before any row is filled.
  if (opcoes.Plano &&
      !controladores.PlanoContas->Tabela()->Contains("Codigo_Plano_Conta", Variant(*opcoes.Plano)))
    return Recusa(err, "Plano de contas não cadastrado: " + *opcoes.Plano);
  if (opcoes.CCusto &&
      !controladores.CentrosCusto->Tabela()->Contains("Codigo_CCusto", Variant(*opcoes.CCusto)))
    return Recusa(err, "Centro de custo não cadastrado: " + *opcoes.CCusto);

  geracao.Prepara();
  if (opcoes.Plano) geracao.EscolhePlanoConta(*opcoes.Plano);
  if (opcoes.CCusto) geracao.EscolheCCusto(*opcoes.CCusto);

  // Reads a field of the current ledger row as text; after Salvar it shows what was stored,
  // including Numero_do_Lancamento.
  auto campo = [&](const char* nome) { return lancamentos.FieldByName(nome).AsString(); };
  std::string falta;
  // With both codes empty, falta becomes "o plano de contas (--plano) e o centro de custo
  // (--ccusto)", and the row is not saved.
  if (campo("Codigo_Plano_Conta").empty()) falta = "o plano de contas (--plano)";
  if (campo("Codigo_CCusto").empty())
    falta += (falta.empty() ? "" : " e ") + std::string("o centro de custo (--ccusto)");
  if (!falta.empty()) {
    return Recusa(err, "Sem registro para \"" + linha->Desc + "\" do banco " + geracao.Banco() +
                           ": falta " + falta);
  }

  // JaConciliada and FaltaCodigo carry their own reason; NaoConfirmado and Recusado get one fixed
  // message naming the line.
  switch (geracao.Salvar(operador)) {
    case TResultadoGeracao::Salvo:
      break;
    case TResultadoGeracao::JaConciliada:
    case TResultadoGeracao::FaltaCodigo:
      return Recusa(err, geracao.Motivo());
    case TResultadoGeracao::NaoConfirmado:
    case TResultadoGeracao::Recusado:
      return Recusa(err, "O servidor recusou o lançamento da linha " + linha->ID);
  }

  Print(out, "Lançamento " + campo("Numero_do_Lancamento") + " gerado para a linha " + linha->ID +
                 ": " + DateToStr(geracao.OFXItem().MovDate) + ", " +
                 FormatFloat(",0.00;-,0.00", lancamentos.FieldByName("Valor").AsFloat()) + ", conta " +
                 campo("Codigo_da_Conta") + "\n");
  Print(out, "  Movimento: " + campo("Tipo_Movimento") + ", operação " + campo("Tipo_de_Operacao") +
                 " " + campo("Descricao_Operacao") + ", tipo " + campo("Tipo_do_Lancamento") + " " +
                 campo("Descricao_do_Lancamento") + "\n");
  Print(out, "  Plano de contas: " + campo("Codigo_Plano_Conta") + " " +
                 campo("Descricao_Plano_Conta") + "\n");
  Print(out, "  Centro de custo: " + campo("Codigo_CCusto") + " " + campo("Descricao_CCusto") + "\n");
  // The history code and its trailing space appear only when the code is not empty.
  Print(out, "  Histórico: " +
                 (campo("Codigo_do_Historico").empty() ? "" : campo("Codigo_do_Historico") + " ") +
                 campo("Descricao_do_Historico") + "\n");
  // The registration outcomes are tested in this order, so an update is reported even if the
  // registration was also found.
  if (geracao.RegistroAtualizado()) {
    Print(out, "  Registro de \"" + linha->Desc + "\" (banco " + geracao.Banco() + ") atualizado\n");
  } else if (geracao.RegistroEncontrado()) {
    Print(out, "  Registro de \"" + linha->Desc + "\" (banco " + geracao.Banco() + ") já existia: mantido\n");
  } else if (geracao.RegistroGravado()) {
    Print(out, "  Registro de \"" + linha->Desc + "\" (banco " + geracao.Banco() + ") gravado\n");
  } else {
    Print(out, "  Registro de \"" + linha->Desc + "\" (banco " + geracao.Banco() + ") não foi gravado\n");
  }
  Print(out, "\n");
  return 0;
}

}  // namespace conciliacao

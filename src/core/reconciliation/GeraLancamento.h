// Generating the ledger entry of a statement line that no entry carries
// (typically a bank fee), already reconciled with it.
//
// The new entry is a row appended to the ledger dataset, filled from the
// line and from the statement's bank account. Its direction is the line's:
// money out is an outgoing bank fee (operation "13" "TARIFA BANCARIA", kind
// "S", entry type "H" "CHQ. E OUTROS", the line's amount made positive);
// money in is a credit (operation "01" "CREDITO EM CONTA", kind "E", the
// entry type that the entry types table gives for that operation, the
// line's amount with its sign reversed, as money-in entries carry it). A
// credit is refused when the entry types hold none for that operation: an
// outgoing entry is never written for money in. System "MA", the line's
// date and id in both.
//
// The operator chooses the chart-of-accounts entry and the cost centre, both
// required; the standard description follows the chart-of-accounts entry.
// Per bank and statement text a registration (COR_REG_OFX) remembers the
// choice: the next line of that bank with the same text starts with it, and
// a later different choice replaces it.
//
// Before anything is prepared, Confere refuses a line that an entry carries
// already and asks before generating for a line whose amount an entry has
// ("Valor encontrado"). Saving checks again, against the local rows and the
// server, just before the entry is sent: the ledger is shared, and another
// workstation may have reconciled the line since the window was painted.
//
// Saving sends the entry first and the registration only after the entry
// was stored. A row that was never stored does not outlive the generation:
// whatever way it ends other than a successful save (cancel, closing the
// window, an error), the row is removed from the ledger dataset, or the line
// would show as reconciled with nothing on the server.
//
// The desktop dialog and the command line run the same routine.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "data/controllers/uBaseController.h"
#include "reconciliation/Controladores.h"
#include "statement/OFXReader.h"
#include "support/Regional.h"
#include "support/TiposMensagem.h"

namespace conciliacao {

inline constexpr const char* kPerguntaSalvarLancamento = "Confirma salvar registro ?";
inline constexpr const char* kPerguntaValorEncontrado =
    "Já existe lançamento com este valor. Gerar mesmo assim?";

// Whether a generation may begin (Confere).
enum class TLiberacaoGeracao {
  Liberada,
  NaoConfirmada,  // "Valor encontrado" and the operator said no
  Recusada,       // the reason is in Motivo()
};

// What a save came to.
enum class TResultadoGeracao {
  NaoConfirmado,  // the operator said no: nothing changed
  Recusado,       // the server refused the entry: the row stays, unsent
  Salvo,          // the entry is stored (the registration's fate is in the log)
  FaltaCodigo,    // a box is empty (Motivo() names it): nothing sent, the row stays
  JaConciliada,   // an entry carries the line by now (Motivo()): nothing sent, the row is gone
};

// What the new entry is, by the line's direction.
struct TOperacaoGerada {
  std::string Movimento;            // "Tipo_Movimento": "S" money out, "E" money in
  std::string Operacao;             // "Tipo_de_Operacao"
  std::string DescricaoOperacao;    // "Descricao_Operacao"
  std::string TipoLancamento;       // "Tipo_do_Lancamento"
  std::string DescricaoLancamento;  // "Descricao_do_Lancamento"
};

class TGeracaoLancamento {
 public:
  // `banco` is the statement header's bank id. The accounts table must stand
  // on the statement's account, the ledger table must be open. Installs the
  // change rules on the ledger's "Codigo_Plano_Conta" and "Codigo_CCusto".
  TGeracaoLancamento(TControladores& controladores, std::string banco, TOFXItem item);
  // Takes the change rules off again and removes the row unless it was saved.
  ~TGeracaoLancamento();
  TGeracaoLancamento(const TGeracaoLancamento&) = delete;
  TGeracaoLancamento& operator=(const TGeracaoLancamento&) = delete;

  const std::string& Banco() const { return FBanco; }
  // The line; Prepara makes a debit's amount positive, a credit's stays.
  const TOFXItem& OFXItem() const { return FOFXItem; }

  // Before Prepara: refuses (AvisaErro, and the reason in Motivo()) a line
  // that an entry of the ledger dataset carries, a line of amount zero and
  // a credit that the entry types cannot book; asks kPerguntaValorEncontrado,
  // Não by default, on a line whose amount an entry has.
  TLiberacaoGeracao Confere(IRespondeMensagens& operador);
  // The reason of the last refusal (Confere or Salvar); empty otherwise.
  const std::string& Motivo() const { return FMotivo; }

  // The entry's kind, operation and entry type for this line; none for a
  // credit when no entry type is given for the credit operation.
  std::optional<TOperacaoGerada> OperacaoDaLinha() const;

  // Appends and fills the new row, looks up the registration of this bank
  // and text (filling the codes from it when there is one) and posts the
  // row: it then stands in the ledger dataset, not yet on the server. The
  // clock is read once, for both "Data_Inclusao" and "Hora_Inclusao". An
  // error (the connection lost while loading the registration, a credit
  // that cannot be booked) removes the row again and passes to the caller.
  void Prepara();
  void Prepara(TDateTime agora);

  // Whether a registration for this bank and text was found.
  bool RegistroEncontrado() const;
  TCOR_REG_OFXController& Registros() { return *FRegistros; }

  // What a lookup box does: writes the code into the new row (the change
  // rules fill the descriptions) and posts it.
  void EscolhePlanoConta(const std::string& codigo);
  void EscolheCCusto(const std::string& codigo);

  // Refuses an empty "Codigo_Plano_Conta" ("Informe o Pl. Contas") or
  // "Codigo_CCusto" ("Informe o C. Custo") before asking anything; asks
  // kPerguntaSalvarLancamento; puts the line's text as the description when
  // none is set; looks again, in the ledger dataset and on the server, for
  // an entry carrying the line (JaConciliada: the row goes, and an entry
  // found on the server takes its place locally, so the line shows as it
  // is); sends the entry ("Registro Cor_MovCont salvo com sucesso", or "O
  // registro Cor_MovCont não foi salvo" and Recusado), then the
  // registration: a new one when none was found ("Registro Cor_Reg_OFX
  // salvo com sucesso" or "O registro Cor_Reg_OFX não foi salvo"), the found
  // one updated when the codes differ ("Registro Cor_Reg_OFX atualizado com
  // sucesso" or "O registro Cor_Reg_OFX não foi atualizado"). An error while
  // sending the entry passes to the caller with the row unsent; once the
  // entry is stored, an error of the registration is logged and the save
  // still counts, so the entry is never sent twice.
  TResultadoGeracao Salvar(IRespondeMensagens& operador);

  // Removes the unsent row (cancel, any close other than a save). Nothing
  // after a successful save, nor a second time.
  void Descarta();
  bool Salvo() const { return FSalvo; }
  // Whether this save stored a new registration.
  bool RegistroGravado() const { return FRegistroGravado; }
  // Whether this save replaced the codes of the registration found.
  bool RegistroAtualizado() const { return FRegistroAtualizado; }
  // Whether the new row exists in the ledger dataset (prepared, not removed).
  bool TemLinha() const { return FLinha != 0; }

  // The change rules of the new row (run by the fields' change handlers).
  void PlanoContaChange();
  void CCustoChange();

 private:
  TClientDataSet& Lancamentos() const;
  // Makes the new row the current one of the ledger dataset.
  void VaiParaLinha();
  void CarregaRegistro();
  void PreencheDoRegistro();
  void SalvaRegistro();
  void AtualizaRegistro();
  TLiberacaoGeracao Recusa(IRespondeMensagens& operador, std::string motivo);
  // The entries of the statement's account that carry the line on the
  // server now (none for a line without id).
  std::unique_ptr<TClientDataSet> ConciliadosNoServidor() const;
  // The first row of `achado` gets its local copy: the ledger row of that
  // entry takes its values, or, when the entry was not loaded, the new row
  // does and stays.
  void AdotaLancamento(const TClientDataSet& achado);

  TControladores& FControladores;
  std::string FBanco;
  std::string FBancoAntigo;
  TOFXItem FOFXItem;
  std::unique_ptr<TCOR_REG_OFXController> FRegistros;
  TClientDataSet::TBookmark FLinha = 0;
  bool FSalvo = false;
  bool FRegistroGravado = false;
  bool FRegistroAtualizado = false;
  std::string FMotivo;
};

}  // namespace conciliacao

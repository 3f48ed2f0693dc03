// Generating the ledger entry of a statement line that no entry carries
// (typically a bank fee), already reconciled with it.
//
// The new entry is a row appended to the ledger dataset, filled from the
// line and from the statement's bank account as an outgoing bank fee
// (operation "13" "TARIFA BANCARIA", kind "S", system "MA", entry type "H"
// "CHQ. E OUTROS", the line's date, positive amount and id). The operator
// chooses the chart-of-accounts entry and the cost centre; the standard
// description follows the chart-of-accounts entry. Per bank and statement
// text a registration (COR_REG_OFX) remembers the choice: the next line of
// that bank with the same text starts with it.
//
// Saving sends the entry first and the registration only after the entry
// was stored, and only when none existed for that bank and text (one that
// exists is left as it is, whatever the operator chose). A row that was
// never stored does not outlive the generation: whatever way it ends other
// than a successful save (cancel, closing the window, an error), the row is
// removed from the ledger dataset, or the line would show as reconciled with
// nothing on the server.
//
// The desktop dialog and the command line run the same routine.
#pragma once

#include <memory>
#include <string>

#include "data/controllers/uBaseController.h"
#include "reconciliation/Controladores.h"
#include "statement/OFXReader.h"
#include "support/Regional.h"
#include "support/TiposMensagem.h"

namespace conciliacao {

inline constexpr const char* kPerguntaSalvarLancamento = "Confirma salvar registro ?";

// What a save came to.
enum class TResultadoGeracao {
  NaoConfirmado,  // the operator said no: nothing changed
  Recusado,       // the server refused the entry: the row stays, unsent
  Salvo,          // the entry is stored (the registration's fate is in the log)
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
  // The line; its amount is made positive by Prepara.
  const TOFXItem& OFXItem() const { return FOFXItem; }

  // Appends and fills the new row, looks up the registration of this bank
  // and text (filling the codes from it when there is one) and posts the
  // row: it then stands in the ledger dataset, not yet on the server. The
  // clock is read once, for both "Data_Inclusao" and "Hora_Inclusao". An
  // error (the connection lost while loading the registration) removes the
  // row again and passes to the caller.
  void Prepara();
  void Prepara(TDateTime agora);

  // Whether a registration for this bank and text was found.
  bool RegistroEncontrado() const;
  TCOR_REG_OFXController& Registros() { return *FRegistros; }

  // What a lookup box does: writes the code into the new row (the change
  // rules fill the descriptions) and posts it.
  void EscolhePlanoConta(const std::string& codigo);
  void EscolheCCusto(const std::string& codigo);

  // Asks kPerguntaSalvarLancamento; puts the line's text as the description
  // when none is set; sends the entry ("Registro Cor_MovCont salvo com
  // sucesso", or "O registro Cor_MovCont não foi salvo" and Recusado), then
  // the registration when none was found ("Registro Cor_Reg_OFX salvo com
  // sucesso" or "O registro Cor_Reg_OFX não foi salvo"). An error while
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

  TControladores& FControladores;
  std::string FBanco;
  TOFXItem FOFXItem;
  std::unique_ptr<TCOR_REG_OFXController> FRegistros;
  TClientDataSet::TBookmark FLinha = 0;
  bool FSalvo = false;
  bool FRegistroGravado = false;
};

}  // namespace conciliacao

// Reconciling ledger entries with one statement line, and undoing it.
//
// The work runs over the ledger dataset as the caller filtered it (the
// entries of the line's direction within a few days of its date,
// TFiltroConferencia): the
// operator ticks entries ("Selecao", a local column never sent to the
// server), the selection total follows the ticks, and a pass writes the
// line's id (and, for cheque operations, its date) into every ticked entry
// that has none, or empties them again, sending each changed entry to the
// server at once. The desktop dialog and the command line run the same
// passes; questions go to whoever answers for the operator.
//
// Amounts are compared as currency (a count of ten-thousandths) and by
// magnitude: money-in entries carry negative amounts, so on a credit line
// the ticked total is negative while the line's amount is positive.
#pragma once

#include <string>
#include <vector>

#include "data/controllers/uBaseController.h"
#include "data/dataset/TClientDataSet.h"
#include "support/IniFile.h"
#include "support/Regional.h"
#include "support/TiposMensagem.h"

namespace conciliacao {

// How far from the line's date an entry may be booked and still be listed:
// banks and bookkeepers often put the same payment a day or two apart.
inline constexpr int kDiasConferenciaMaximo = 10;

// "Tipo_Movimento='S' and Data = '31/01/2011'": kind "E" for a line above
// zero, "S" otherwise (zero included); the date in the regional short form.
// With `dias` above zero the day becomes a window of that many days either
// side: "... and Data >= '29/01/2011' and Data <= '02/02/2011'".
std::string FiltroConferencia(double valor_linha, TDateTime data_linha, int dias = 0);

// Filters `lancamentos` to the entries that can match a line for as long as
// it lives; switching the filter off again whatever way the scope is left
// (the filter text stays). `dias` is kept between 0 and the maximum.
class TFiltroConferencia {
 public:
  TFiltroConferencia(TClientDataSet& lancamentos, double valor_linha, TDateTime data_linha,
                     int dias = 0);
  ~TFiltroConferencia();
  TFiltroConferencia(const TFiltroConferencia&) = delete;
  TFiltroConferencia& operator=(const TFiltroConferencia&) = delete;

  int Dias() const { return dias_; }
  // Lists the entries within `dias` days of the line instead.
  void SetDias(int dias);
  // When the window lists nothing, widens it a day at a time (up to the
  // maximum) until it lists an entry, so that a line whose entry was booked
  // a few days off can be opened whatever window was remembered. False when
  // even the widest window is empty (and the window is left as it was).
  bool AlargaAteTerLancamentos();

 private:
  TClientDataSet& lancamentos_;
  double valor_linha_;
  TDateTime data_linha_;
  int dias_ = 0;
};

// The day window kept in the client's INI file (section "CONFERENCIA", key
// "dias"); 0 when missing or unreadable, and within 0 to the maximum.
inline constexpr const char* kSecaoConferencia = "CONFERENCIA";
int LeDiasConferencia(const TIniFile& ini);
void GuardaDiasConferencia(TIniFile& ini, int dias);

// Background of the selection total: none ticked (window colour), equal to
// the line's amount (money green), different (light red).
enum class TCorSelecao { Nenhuma, Igual, Diferente };

// What a pass did. `Confirmado` is false when the operator said no (nothing
// was touched then). Entry numbers in the order the pass met them.
struct TResultadoPasse {
  bool Confirmado = false;
  std::vector<int> Alterados;   // stored by the server
  std::vector<int> Recusados;   // refused by the server, put back as they were
  std::vector<int> Ignorados;   // ticked, but already (reconcile) or not (undo) reconciled
  // Why the server refused entries that changed since they were loaded
  // (they are among Recusados): who changed which, and when. The ledger on
  // screen is stale then, and is to be loaded again.
  std::vector<std::string> Desatualizados;
};

inline constexpr const char* kPerguntaConciliar = "Confirma conciliar registros selecionados ?";
inline constexpr const char* kPerguntaValorDiferente =
    "O Valor da seleção está diferente\r\ndo valor do registro\r\n\r\nConciliar mesmo assim ?";
inline constexpr const char* kPerguntaDesfazer =
    "Confirma desfazer conciliação dos registros selecionados ?";

class TConferencia {
 public:
  TConferencia(TClientDataSet& lancamentos, TCOR_MOVCONTController& controlador);

  // The line's amount; kept as its magnitude.
  void SetValor(Currency valor) { FValor = valor < 0 ? -valor : valor; }
  Currency Valor() const { return FValor; }
  void SetItemID(const std::string& id) { FItemID = id; }
  const std::string& ItemID() const { return FItemID; }
  void SetData(TDateTime data) { FData = data; }
  TDateTime Data() const { return FData; }

  // The sum of "Valor" over the ticked rows, as last counted.
  Currency ValorSelecao() const { return FValorSelecao; }
  bool HaSelecao() const { return FHaSelecao; }
  TCorSelecao CorSelecao() const;
  // Whether an entry's amount is the line's (the entry is drawn in blue).
  bool ValorDaLinha(double valor_lancamento) const;

  // Counts the ticked rows of the filtered view again, without moving the
  // cursor or posting; a row being edited counts with its values in hand.
  void RecontaSelecao();
  // Ticks (or unticks) every row of the filtered view, then recounts.
  void MarcaSelecao(bool marcar);
  // Ticks the rows of the filtered view whose "Numero_do_Lancamento" is one
  // of `numeros` (others stay as they are), then recounts; how many it found.
  int MarcaLancamentos(const std::vector<int>& numeros);
  // Lists the entries within `dias` days of the line through `filtro`. The
  // ticks of entries that stay listed stay; those of entries that leave the
  // list go, since a hidden tick would be left out of the total and of the
  // passes and would outlive the dialog. Then recounts.
  void TrocaDias(TFiltroConferencia& filtro, int dias);

  // Reconcile: asks kPerguntaConciliar, then kPerguntaValorDiferente when
  // the total's magnitude differs from the line's amount; each ticked row
  // without an id gets the line's id (and, with operation "05", or "08" and
  // entry kind "M" or "N", the line's date as cheque date) and is sent to
  // the server. A ticked row that already carries an id is left alone with
  // the warning "Lançamento N já está conciliado com ID" (the id it
  // carries). Logs "Registro N atualizado" for each stored row; a refused
  // row is put back as it was and logged in red, "Registro N não foi
  // atualizado"; "Nenhum registro foi alterado" when none was stored. An
  // error (the connection lost) puts the row in hand back and ends the pass.
  TResultadoPasse Conciliar(IRespondeMensagens& operador);
  // Undo: asks kPerguntaDesfazer; each ticked row with an id loses it (and,
  // under the same cheque rule, its cheque date), as above.
  TResultadoPasse Desfazer(IRespondeMensagens& operador);

 private:
  template <typename Altera>
  TResultadoPasse Passe(bool conciliar, Altera altera);
  // Sets the tick of every row of the filtered view that `escolhe` picks
  // (called on the current row), then recounts; how many rows it set.
  template <typename Escolhe>
  int Marca(bool marcar, Escolhe escolhe);
  bool RegraCheque() const;
  // "Numero_do_Lancamento" of the ticked rows of the filtered view.
  std::vector<int> Marcados();

  TClientDataSet& lancamentos_;
  TCOR_MOVCONTController& controlador_;
  Currency FValor = 0;
  Currency FValorSelecao = 0;
  bool FHaSelecao = false;
  std::string FItemID;
  TDateTime FData = 0;
};

}  // namespace conciliacao

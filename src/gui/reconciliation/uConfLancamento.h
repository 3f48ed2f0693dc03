// The reconcile and undo dialog: the ledger entries of one statement line's
// direction within a few days of its date ("Dias"), ticked by the operator and reconciled with the line (or
// undone), with the running total of the ticked amounts beside the line's
// amount. A thin window over TConferencia, which does the work; the
// entries are the shared ledger dataset as the caller filtered it.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "reconciliation/ConfereLancamentos.h"

class QAction;
class QLabel;
class QLineEdit;
class QSpinBox;
class QToolBar;

namespace conciliacao::gui {

class TDataGrid;
struct TEstiloCelula;

class TfrmConfLancamento : public QDialog {
 public:
  TfrmConfLancamento(QWidget* parent, TClientDataSet& lancamentos,
                     TCOR_MOVCONTController& controlador);
  ~TfrmConfLancamento() override;

  // The line's amount (its magnitude is kept), shown with ",0.00".
  void SetValor(Currency valor);
  Currency Valor() const { return conferencia_.Valor(); }
  // The line's id, appended to the caption after " - Registro: ".
  void SetItemID(const std::string& id);
  const std::string& ItemID() const { return conferencia_.ItemID(); }
  void SetData(TDateTime data) { conferencia_.SetData(data); }
  TDateTime Data() const { return conferencia_.Data(); }
  TConferencia& Conferencia() { return conferencia_; }
  // The entries suggested for the line ("Sugerir" ticks those it shows).
  void SetSugeridos(std::vector<int> numeros);
  // The caller's filter of the ledger, which the "Dias" box widens and
  // narrows; without one the box stays disabled.
  void SetFiltro(TFiltroConferencia& filtro);
  // Called with the new day window each time the operator changes the
  // "Dias" box, so the caller can keep it for the next time (its error goes
  // to the log like any handler's). Empty: nothing is kept.
  std::function<void(int dias)> AoTrocarDias;
  // The statement's account and period, for "Histórico".
  void SetPeriodo(const std::string& conta, TDateTime inicio, TDateTime fim);
  // True once a pass was refused because another workstation changed an
  // entry since it was loaded: the dialog has said so and closed, and the
  // caller is to load the ledger again.
  bool LancamentosDesatualizados() const { return desatualizados_; }

  // ---- Handlers ----
  void FormCreate();
  void FormClose();
  void act_SelectAllExecute();
  void act_UnSelectAllExecute();
  void act_ConciliarExecute();
  void act_DesfConciliarExecute();
  void act_FecharExecute();
  void act_SugerirExecute();
  void act_HistoricoExecute();
  void dsCOR_MOVCONTDataChange();
  void spnDiasChange(int dias);
  void tvLancamentoSelecaoPropertiesEditValueChanged();
  void tvLancamentoCustomDrawCell(int linha, TEstiloCelula& estilo);

  // ---- Components ----
  QAction* act_SelectAll;
  QAction* act_UnSelectAll;
  QAction* act_Conciliar;
  QAction* act_DesfConciliar;
  QAction* act_Fechar;
  QAction* act_Sugerir;
  QAction* act_Historico;
  QToolBar* dxBarMenu;
  TDataGrid* gdLancamento;
  QLineEdit* edtVrLancamento;
  QLineEdit* edtVrSelecao;
  QSpinBox* spnDias;
  QLabel* pnlRegistro;  // status panel 0

  // Background colours of the selection box: equal (money green) and
  // different (light red).
  static QColor CorIgual() { return QColor(192, 220, 192); }
  static QColor CorDiferente() { return QColor(255, 89, 89); }

 public:
  void done(int r) override;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  // Shows the total of the ticks and enables the two passes.
  void AtualizaValorSelecao();
  // Runs a pass with the dialog closed to input: a click between two rows
  // must not start another pass over the same rows.
  void SemEntrada(const std::function<void()>& passe);
  // After a pass: refusals of entries changed meanwhile are told, and the
  // dialog closes so the caller can show the ledger as it is now.
  void DepoisDoPasse(const TResultadoPasse& resultado);

  TClientDataSet& lancamentos_;
  TConferencia conferencia_;
  int coluna_valor_ = -1;
  int coluna_selecao_ = -1;
  int ouvinte_ = -1;
  bool fechado_ = false;
  bool passe_em_curso_ = false;
  bool desatualizados_ = false;
  std::string conta_;
  TDateTime inicio_ = 0, fim_ = 0;
  std::vector<int> sugeridos_;
  TFiltroConferencia* filtro_ = nullptr;
};

// The dialog while it is open (set and cleared by whoever shows it).
extern TfrmConfLancamento* frmConfLancamento;

}  // namespace conciliacao::gui

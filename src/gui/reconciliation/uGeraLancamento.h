// "Gerar Lançamentos": the window over the entry generation of core
// (reconciliation/GeraLancamento.h). It shows the new ledger row, offers the
// chart of accounts and the cost centres in two lookup boxes, and saves or
// cancels. Whatever way it closes other than a successful save, the unsent
// row leaves the ledger dataset.
//
// Created for one use by the main window, which hands it the session's
// controllers (the ledger, the chart of accounts and the cost centres it
// shows) and fills Banco and OFXItem before showing it modally.
#pragma once

#include <QDialog>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "reconciliation/Controladores.h"
#include "reconciliation/GeraLancamento.h"
#include "statement/OFXReader.h"

class QAction;
class QComboBox;
class QLineEdit;
class QStatusBar;
class QToolBar;

namespace conciliacao::gui {

class TfrmGeraLancamentos : public QDialog {
 public:
  // `controladores` may be null (no connection): showing the dialog then
  // fails as with a closed connection.
  TfrmGeraLancamentos(QWidget* owner, TControladores* controladores);
  ~TfrmGeraLancamentos() override;

  // The statement's bank id.
  std::string Banco;
  TOFXItem& OFXItem() { return FOFXItem; }

  // False when the line gets no entry (refused, or the operator said no).
  bool FormShow();
  void act_SalvarExecute();
  void act_CancelarExecute();
  void FormClose();

  // The generation while the window is open (null before it was shown and
  // after it closed).
  TGeracaoLancamento* Geracao() const { return geracao_.get(); }

  QAction* act_Salvar = nullptr;
  QAction* act_Cancelar = nullptr;
  QToolBar* dxBarManager1Bar1 = nullptr;
  QComboBox* lkpPlConta = nullptr;
  QComboBox* lkpCCusto = nullptr;
  QStatusBar* dxStatusBar1 = nullptr;

  // The read-only box of a ledger field (null for none).
  QLineEdit* Caixa(const std::string& campo) const;

 protected:
  void showEvent(QShowEvent* e) override;
  void done(int resultado) override;

 private:
  QLineEdit* NovaCaixa(const char* campo, int largura);
  void PreencheLookup(QComboBox* caixa, const char* tabela_campo_codigo,
                      const char* campo_descricao, bool plano);
  void MostraLinha();

  TControladores* controladores_;
  TOFXItem FOFXItem;
  std::unique_ptr<TGeracaoLancamento> geracao_;
  std::vector<std::pair<std::string, QLineEdit*>> caixas_;
  bool mostrado_ = false;
};

// The dialog while it exists (set by whoever shows it).
extern TfrmGeraLancamentos* frmGeraLancamentos;

}  // namespace conciliacao::gui

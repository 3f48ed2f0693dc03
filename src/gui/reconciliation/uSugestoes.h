// The review of suggested matches: each statement line not reconciled with
// the entries suggested for it, their amounts, dates and texts, and the
// confidence and reason; high-confidence ones come ticked. The operator
// unticks what is wrong and confirms; the ticked ones are reconciled by the
// same batch the command line uses (ConciliaSugestoes).
#pragma once

#include <QDialog>
#include <vector>

#include "reconciliation/ConciliaSugestoes.h"

class QAction;
class QLabel;
class QProgressBar;
class QTableWidget;
class QToolBar;

namespace conciliacao::gui {

class TfrmSugestoes : public QDialog {
 public:
  TfrmSugestoes(QWidget* parent, const TOFXReader& reader, TClientDataSet& lancamentos,
                TCOR_MOVCONTController& controlador);

  // Ticks (or unticks) every suggestion that can be reconciled.
  void act_MarcarTodasExecute();
  void act_DesmarcarTodasExecute();
  // Asks, then reconciles the ticked suggestions and closes (accepted).
  void act_ConciliarExecute();

  // The suggestions on screen, in row order, and which are ticked.
  const std::vector<TRevisaoSugestao>& Revisao() const { return revisao_; }
  std::vector<TSugestao> Marcadas() const;
  void Marca(int linha, bool marcada);
  // What the last confirmation did (empty before it).
  const TResultadoSugestoes& Resultado() const { return resultado_; }

  QAction* act_MarcarTodas;
  QAction* act_DesmarcarTodas;
  QAction* act_Conciliar;
  QAction* act_Fechar;
  QToolBar* dxBarMenu;
  QTableWidget* gdSugestoes;
  QLabel* lbResumo;
  QProgressBar* cxProgBar;

 private:
  void Preenche();
  // Each column as wide as its header and contents; the reason takes the rest.
  void AjustaColunas();
  void AtualizaResumo();

  const TOFXReader& reader_;
  TClientDataSet& lancamentos_;
  TCOR_MOVCONTController& controlador_;
  std::vector<TRevisaoSugestao> revisao_;
  TResultadoSugestoes resultado_;
  bool em_curso_ = false;
};

// The dialog while it is open (set and cleared by whoever shows it).
extern TfrmSugestoes* frmSugestoes;

}  // namespace conciliacao::gui

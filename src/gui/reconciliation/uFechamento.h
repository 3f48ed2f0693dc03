// "Fechamento": the month's bank reconciliation statement of the statement
// on screen (the four figures and the difference, green at 0,00 and red
// otherwise, the outstanding entries and lines with their totals), and its
// close, reopening and PDF (report/ProvaPdf.h). A thin window over reconciliation/Fechamento.h.
#pragma once

#include <QDialog>
#include <string>

#include "reconciliation/Fechamento.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace conciliacao::gui {

class TfrmFechamento : public QDialog {
 public:
  // `calcula` asks the server for the proof again (after a close or a
  // reopening); `arquivo_extrato` is the statement file, whose digest goes
  // with the close.
  TfrmFechamento(QWidget* parent, std::function<TProvaFechamento()> calcula);

  void act_FecharMesExecute();
  void act_ReabrirExecute();
  void act_GerarPdfExecute();
  const TProvaFechamento& Prova() const { return prova_; }

  QLabel* lblSaldoExtrato;
  QLabel* lblSaldoSistema;
  QLabel* lblPendentesSistema;
  QLabel* lblPendentesExtrato;
  QLabel* lblDiferenca;
  QLabel* lblSituacao;
  QTableWidget* tbPendentesSistema;
  QTableWidget* tbPendentesExtrato;
  QPushButton* btnFecharMes;
  QPushButton* btnReabrir;
  QPushButton* btnGerarPdf;

 private:
  void Mostra();

  std::function<TProvaFechamento()> calcula_;
  TProvaFechamento prova_;
};

}  // namespace conciliacao::gui

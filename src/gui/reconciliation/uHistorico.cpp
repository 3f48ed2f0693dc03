/*
 * Builds and runs a modal dialog with a change history: a label with the count of changes, a
 * read-only table with one row per TAlteracao in the order received, and a Fechar button. The
 * dialog and its widgets live on the stack of the call, so everything is gone once exec returns.
 */
#include "reconciliation/uHistorico.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "ui/Aparencia.h"

namespace conciliacao::gui {

namespace {

QString Texto(const std::string& s) { return QString::fromStdString(s); }
// A value that is absent shows as "(vazio)"; a present value is shown as its text.
QString Valor(const std::optional<std::string>& v) { return v ? Texto(*v) : QStringLiteral("(vazio)"); }

}  // namespace

void MostraHistorico(QWidget* parent, const std::string& linha, const std::vector<TAlteracao>& historico) {
  QDialog dialogo(parent);
  dialogo.setObjectName("frmHistorico");
  dialogo.setWindowTitle(QString::fromUtf8("Histórico - Registro: ") + Texto(linha));
  dialogo.setFont(Tahoma());
  auto* coluna = new QVBoxLayout(&dialogo);
  auto* resumo = new QLabel(&dialogo);
  resumo->setObjectName("lblResumo");
  // An empty history still opens the dialog, with a zero-row table and the "nothing recorded"
  // summary.
  resumo->setText(historico.empty()
                      ? QString::fromUtf8("Nenhuma alteração registrada para esta linha e seus lançamentos")
                      : QString::fromUtf8("%1 alteração(ões) registrada(s) no servidor").arg(historico.size()));
  coluna->addWidget(resumo);

  const QStringList titulos = {"Quando", "Operador", "Estação", "Operação", "Lançto", "Campo", "Antes",
                               "Depois", "Linha"};
  // The row count is set up front from the vector's size, and `r` walks the rows in step with the
  // loop.
  auto* tabela = new QTableWidget(static_cast<int>(historico.size()), titulos.size(), &dialogo);
  tabela->setObjectName("tbHistorico");
  tabela->setHorizontalHeaderLabels(titulos);
  tabela->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tabela->setSelectionBehavior(QAbstractItemView::SelectRows);
  tabela->verticalHeader()->setVisible(false);
  int r = 0;
  for (const TAlteracao& a : historico) {
    const QStringList celulas = {Texto(MomentoLegivel(a.Momento)), Texto(a.Operador), Texto(a.Estacao),
                                 Texto(a.Operacao), Texto(a.Lancamento), Texto(a.Campo), Valor(a.Antes),
                                 Valor(a.Depois), Texto(a.Linha)};
    for (int c = 0; c < celulas.size(); ++c) tabela->setItem(r, c, new QTableWidgetItem(celulas[c]));
    ++r;
  }
  tabela->resizeColumnsToContents();
  // The last column takes the room left over once the others have been sized to their contents.
  tabela->horizontalHeader()->setStretchLastSection(true);
  coluna->addWidget(tabela);
  auto* botoes = new QDialogButtonBox(QDialogButtonBox::Close, &dialogo);
  botoes->button(QDialogButtonBox::Close)->setText("Fechar");
  // Only rejected is connected: the Close button and Esc both end the dialog through reject.
  QObject::connect(botoes, &QDialogButtonBox::rejected, &dialogo, &QDialog::reject);
  coluna->addWidget(botoes);
  dialogo.resize(900, 360);
  tabela->setFocus();
  dialogo.exec();
}

}  // namespace conciliacao::gui

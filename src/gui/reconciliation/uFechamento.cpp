/*
 * Shows a month-end proof produced by the caller's calcula function: the statement and system
 * balances, the pending items on each side, and the difference between them. From it the operator
 * can close the month, reopen it with a reason, or write the proof to a PDF. The constructor
 * builds the widgets and computes the first proof. After closing or reopening, the proof is
 * computed again and redrawn by Mostra, so the screen shows what was read back, not an edit made
 * in memory. The three action buttons run their handlers inside Protegido.
 */
#include "reconciliation/uFechamento.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <array>
#include <functional>
#include <stdexcept>

#include "data/proxy/DBXConnection.h"
#include "log/uClassesUtil.h"
#include "report/ProvaPdf.h"
#include "ui/Aparencia.h"
#include "ui/Protegido.h"
#include "ui/uMensagensQuor.h"

namespace conciliacao::gui {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

const QColor kVerde(0, 128, 0);
const QColor kVermelho(200, 0, 0);

// setRowCount resets the row count and every cell gets a new item, so a second call fully replaces
// the first. Column 2 holds the amounts and is right-aligned.
void PreencheTabela(QTableWidget* t, const std::vector<std::array<std::string, 4>>& linhas) {
  t->setRowCount(static_cast<int>(linhas.size()));
  for (int r = 0; r < static_cast<int>(linhas.size()); ++r)
    for (int c = 0; c < 4; ++c) {
      auto* item = new QTableWidgetItem(Q(linhas[r][c]));
      if (c == 2) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      t->setItem(r, c, item);
    }
  t->resizeColumnsToContents();
  t->horizontalHeader()->setStretchLastSection(true);
}

// Builds a read-only table that selects whole rows and shows no row numbers. Only the first header
// differs between the two tables ("Lançto" or "ID").
QTableWidget* Tabela(QWidget* pai, const char* nome, const QString& primeira) {
  auto* t = new QTableWidget(0, 4, pai);
  t->setObjectName(nome);
  t->setHorizontalHeaderLabels({primeira, "Data", "Valor", QString::fromUtf8("Descrição")});
  t->setEditTriggers(QAbstractItemView::NoEditTriggers);
  t->setSelectionBehavior(QAbstractItemView::SelectRows);
  t->verticalHeader()->setVisible(false);
  return t;
}

}  // namespace

TfrmFechamento::TfrmFechamento(QWidget* parent, std::function<TProvaFechamento()> calcula)
    : QDialog(parent), calcula_(std::move(calcula)) {
  setObjectName("frmFechamento");
  setFont(Tahoma());
  auto* coluna = new QVBoxLayout(this);
  auto* figuras = new QGroupBox(QString::fromUtf8("Conciliação do mês"), this);
  auto* grade = new QGridLayout(figuras);
  // Puts a caption in column 0 and a right-aligned value label in column 1, and returns the label
  // for Mostra to fill.
  auto figura = [&](int linha, const char* rotulo, const char* nome) {
    grade->addWidget(new QLabel(QString::fromUtf8(rotulo), figuras), linha, 0);
    auto* valor = new QLabel(figuras);
    valor->setObjectName(nome);
    valor->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grade->addWidget(valor, linha, 1);
    return valor;
  };
  lblSaldoExtrato = figura(0, "Saldo do extrato", "lblSaldoExtrato");
  lblSaldoSistema = figura(1, "Saldo do sistema", "lblSaldoSistema");
  lblPendentesSistema = figura(2, "(-) Lançamentos pendentes no sistema", "lblPendentesSistema");
  lblPendentesExtrato = figura(3, "(+) Linhas do extrato sem lançamento", "lblPendentesExtrato");
  lblDiferenca = figura(4, "Diferença", "lblDiferenca");
  lblDiferenca->setFont(Tahoma(true));
  coluna->addWidget(figuras);
  coluna->addWidget(new QLabel(QString::fromUtf8("Lançamentos pendentes no sistema"), this));
  tbPendentesSistema = Tabela(this, "tbPendentesSistema", QString::fromUtf8("Lançto"));
  coluna->addWidget(tbPendentesSistema);
  coluna->addWidget(new QLabel(QString::fromUtf8("Linhas do extrato sem lançamento"), this));
  tbPendentesExtrato = Tabela(this, "tbPendentesExtrato", "ID");
  coluna->addWidget(tbPendentesExtrato);
  lblSituacao = new QLabel(this);
  lblSituacao->setObjectName("lblSituacao");
  coluna->addWidget(lblSituacao);
  auto* botoes = new QHBoxLayout;
  btnFecharMes = new QPushButton(QString::fromUtf8("Fechar &Mês"), this);
  btnFecharMes->setObjectName("btnFecharMes");
  btnReabrir = new QPushButton(QString::fromUtf8("&Reabrir"), this);
  btnReabrir->setObjectName("btnReabrir");
  btnGerarPdf = new QPushButton(QString::fromUtf8("Gerar &PDF"), this);
  btnGerarPdf->setObjectName("btnGerarPdf");
  auto* fechar = new QPushButton(QString::fromUtf8("Fechar"), this);
  botoes->addWidget(btnFecharMes);
  botoes->addWidget(btnReabrir);
  botoes->addWidget(btnGerarPdf);
  botoes->addStretch();
  botoes->addWidget(fechar);
  coluna->addLayout(botoes);
  connect(btnFecharMes, &QPushButton::clicked, this, [this] { Protegido([this] { act_FecharMesExecute(); }); });
  connect(btnReabrir, &QPushButton::clicked, this, [this] { Protegido([this] { act_ReabrirExecute(); }); });
  connect(btnGerarPdf, &QPushButton::clicked, this, [this] { Protegido([this] { act_GerarPdfExecute(); }); });
  connect(fechar, &QPushButton::clicked, this, &QDialog::reject);
  resize(760, 600);
  // calcula_ runs here, outside Protegido, before the dialog is ever shown.
  prova_ = calcula_();
  Mostra();
}

void TfrmFechamento::Mostra() {
  const TProvaFechamento& p = prova_;
  setWindowTitle(QString::fromUtf8("Fechamento - Conta ") + Q(p.Conta) + " - " + Q(DateToStr(p.Inicio)) + " a " +
                 Q(DateToStr(p.Fim)));
  // A statement without a balance shows a notice, and the difference shows "-" in red.
  lblSaldoExtrato->setText(p.TemSaldo ? Q(Reais(p.SaldoExtrato)) : QString::fromUtf8("o extrato não traz saldo"));
  lblSaldoSistema->setText(Q(Reais(p.SaldoSistema)));
  lblPendentesSistema->setText(Q(Reais(p.SomaPendentesSistema)));
  lblPendentesExtrato->setText(Q(Reais(p.SomaPendentesExtrato)));
  lblDiferenca->setText(p.TemSaldo ? Q(Reais(p.Diferenca)) : QString("-"));
  QPalette cor = lblDiferenca->palette();
  // Green only when a balance exists and the difference is exactly zero. Every other case is red.
  cor.setColor(QPalette::WindowText, p.TemSaldo && p.Diferenca == 0 ? kVerde : kVermelho);
  lblDiferenca->setPalette(cor);
  std::vector<std::array<std::string, 4>> sistema, extrato;
  for (const TPendenteSistema& s : p.PendentesSistema)
    sistema.push_back({s.Lancamento, DateToStr(s.Data), Reais(s.Centavos), s.Descricao});
  for (const TPendenteExtrato& e : p.PendentesExtrato)
    extrato.push_back({e.ID, DateToStr(e.Data), Reais(e.Centavos), e.Descricao});
  PreencheTabela(tbPendentesSistema, sistema);
  PreencheTabela(tbPendentesExtrato, extrato);
  lblSituacao->setText(Q(SituacaoDoFechamento(p)));
  // Closing is offered only when a balance exists and no closing is recorded yet. Reopening is
  // offered only when a closing is recorded.
  btnFecharMes->setEnabled(!p.Fechamento && p.TemSaldo);
  btnReabrir->setEnabled(p.Fechamento.has_value());
}

void TfrmFechamento::act_FecharMesExecute() {
  bool mesmo_assim = false;
  // A non-zero difference needs the default-no confirmation and is passed on as mesmo_assim; a
  // zero difference needs only the general confirmation.
  if (prova_.Diferenca != 0) {
    // A difference is closed only on purpose: the default answer is no.
    if (!ConfirmaPadraoNao(TMensagens::Operador(), "Diferença de " + Reais(prova_.Diferenca) +
                                                        " não explicada.\r\nFechar o mês assim mesmo ?"))
      return;
    mesmo_assim = true;
  } else if (!ConfirmaGeral(TMensagens::Operador(),
                            "Confirma fechar o mês até " + DateToStr(prova_.Fim) + " ?")) {
    return;
  }
  try {
    FechaMes(prova_, mesmo_assim);
  } catch (const EEscritaRecusada& e) {
    // A refused write is shown to the operator and the proof is still recomputed. Any other
    // exception skips the recompute and reaches Protegido.
    AvisaErro(TMensagens::Operador(), e.what());
  }
  prova_ = calcula_();
  Mostra();
}

void TfrmFechamento::act_ReabrirExecute() {
  bool ok = false;
  const QString motivo = QInputDialog::getText(this, QString::fromUtf8("Reabrir"),
                                               QString::fromUtf8("Motivo da reabertura:"), QLineEdit::Normal, {}, &ok);
  // Cancelling the input leaves everything as it was.
  if (!ok) return;
  // A reason made only of blanks counts as none.
  if (motivo.trimmed().isEmpty()) {
    AvisaErro(TMensagens::Operador(), "Informe o motivo da reabertura");
    return;
  }
  ReabreMes(prova_.CodigoConta, motivo.toStdString());
  prova_ = calcula_();
  Mostra();
}

void TfrmFechamento::act_GerarPdfExecute() {
  const QString arquivo = QFileDialog::getSaveFileName(
      this, "Gerar PDF", Q("conciliacao-" + prova_.CodigoConta + "-" + DateToISO(DateOf(prova_.Fim)) + ".pdf"),
      "PDF (*.pdf)");
  // An empty name means the operator cancelled the save dialog.
  if (arquivo.isEmpty()) return;
  EscreveProvaPdf(prova_, arquivo.toStdString());
  LogOk("PDF gravado em " + arquivo.toStdString());
}

}  // namespace conciliacao::gui

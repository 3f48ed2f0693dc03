/*
 * Shows the suggested matches for a statement's unreconciled lines and reconciles the ticked ones.
 * The constructor builds the actions, grid and footer, asks RevisaSugestoes once for the review
 * list and has Preenche draw it. revisao_ then holds the tick state, kept in step with the grid by
 * Marca, the Space action and the grid's itemChanged handler, each of which ends in
 * AtualizaResumo. act_ConciliarExecute hands the ticked suggestions to ConciliaSugestoes and keeps
 * em_curso_ set while it runs, so every action ignores input; it accepts the dialog when the batch
 * returns.
 */
#include "reconciliation/uSugestoes.h"

#include <QAction>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <algorithm>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include "support/Regional.h"
#include "ui/Acoes.h"
#include "ui/Aparencia.h"
#include "ui/Figuras.h"
#include "ui/Protegido.h"
#include "ui/uMensagensQuor.h"
#include "widgets/TDataGrid.h"

namespace conciliacao::gui {

TfrmSugestoes* frmSugestoes = nullptr;

namespace {

// Grid column indices in display order. cColunas is their count, used for the column total and
// loop bounds, and cMotivo, the last, is the column AjustaColunas leaves to stretch.
enum Coluna { cOk, cLinha, cData, cValor, cDescricao, cLancamentos, cDatas, cValores, cTextos, cConfianca, cMotivo, cColunas };

QString Dinheiro(double v) { return QString::fromStdString(FormatFloat(",0.00;-,0.00", v)); }
// A zero date is shown as an empty cell rather than formatted.
QString Data(TDateTime d) { return d == 0 ? QString() : QString::fromStdString(DateToStr(d)); }

// Exact text compare: "alta" is green, "média" blue, and any other value, empty or unknown, dark
// red.
QColor CorConfianca(const std::string& c) {
  if (c == "alta") return QColor(0, 128, 0);
  if (c == "média") return QColor(0, 0, 160);
  return QColor(128, 0, 0);
}

}  // namespace

// The dialog keeps references to reader, lancamentos and controlador, so all three must outlive
// it; they are used again when the ticked suggestions are reconciled.
TfrmSugestoes::TfrmSugestoes(QWidget* parent, const TOFXReader& reader, TClientDataSet& lancamentos,
                             TCOR_MOVCONTController& controlador)
    : QDialog(parent), reader_(reader), lancamentos_(lancamentos), controlador_(controlador) {
  setObjectName("frmSugestoes");
  setWindowTitle(QString::fromUtf8("Sugestões de Conciliação"));
  setFont(Tahoma());
  resize(1000, 560);
  // Centred over the main window, within the screen it is on.
  if (parent) {
    // Without a screen the area stays invalid, and the window is only centred on the parent, not
    // clamped.
    QRect area = parent->screen() ? parent->screen()->availableGeometry() : QRect();
    QRect r(QPoint(0, 0), size());
    r.moveCenter(parent->geometry().center());
    if (area.isValid()) {
      // The upper bound is never below the lower one, so std::clamp gets a valid range even when
      // the dialog is wider than the screen; in that case the dialog sits at the left edge.
      // Example: an area from 0 to 1279 and a width of 1000 allow a left edge from 0 to 279, so a
      // centred left of -100 becomes 0.
      r.moveLeft(std::clamp(r.left(), area.left(), std::max(area.left(), area.right() - r.width())));
      r.moveTop(std::clamp(r.top(), area.top(), std::max(area.top(), area.bottom() - r.height())));
    }
    move(r.topLeft());
  }
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);

  // Builds a toolbar action whose handler is run through Protegido and dropped while a reconcile
  // is running. Its tooltip is the action's text without the '&' marker, followed by the shortcut
  // as the platform writes it.
  auto acao = [this](const char* nome, const char* titulo, int glifo, QKeySequence atalho,
                     void (TfrmSugestoes::*tratador)()) {
    // Nothing runs while a reconcile of the marked lines is under way.
    auto livre = [this](const std::function<void()>& f) {
      if (!em_curso_) Protegido(f);
    };
    QAction* a = NovaAcao(this, nome, GlifoConferencia(glifo), titulo, true, tratador, livre);
    a->setShortcut(atalho);
    a->setToolTip(a->text().remove('&') + " (" + atalho.toString(QKeySequence::NativeText) + ")");
    addAction(a);
    return a;
  };
  act_MarcarTodas = acao("act_MarcarTodas", "Marcar Todas", 3, QKeySequence(Qt::ALT | Qt::Key_S),
                         &TfrmSugestoes::act_MarcarTodasExecute);
  act_DesmarcarTodas = acao("act_DesmarcarTodas", "Desmarcar Todas", 4, QKeySequence(Qt::ALT | Qt::Key_D),
                            &TfrmSugestoes::act_DesmarcarTodasExecute);
  act_Conciliar = acao("act_Conciliar", "Conciliar Marcadas", 2, QKeySequence(Qt::ALT | Qt::Key_C),
                       &TfrmSugestoes::act_ConciliarExecute);
  // Closing is built apart from the other actions: it calls reject directly, not through
  // Protegido, and checks em_curso_ itself.
  act_Fechar = new QAction(GlifoConferencia(5), "Fechar", this);
  act_Fechar->setObjectName("act_Fechar");
  act_Fechar->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
  act_Fechar->setToolTip("Fechar (Esc)");
  connect(act_Fechar, &QAction::triggered, this, [this] {
    if (!em_curso_) reject();
  });
  addAction(act_Fechar);

  // Zero margins and spacing let the toolbar, grid and footer sit edge to edge; the grid's stretch
  // factor of 1 gives it all spare height.
  auto* coluna = new QVBoxLayout(this);
  coluna->setContentsMargins(0, 0, 0, 0);
  coluna->setSpacing(0);
  dxBarMenu = BarraDialogo(this);
  dxBarMenu->addAction(act_MarcarTodas);
  dxBarMenu->addAction(act_DesmarcarTodas);
  dxBarMenu->addSeparator();
  dxBarMenu->addAction(act_Conciliar);
  dxBarMenu->addSeparator();
  dxBarMenu->addAction(act_Fechar);
  coluna->addWidget(dxBarMenu);

  gdSugestoes = new QTableWidget(this);
  gdSugestoes->setObjectName("gdSugestoes");
  gdSugestoes->setColumnCount(cColunas);
  gdSugestoes->setHorizontalHeaderLabels({"Ok", "Linha", "Data", "Valor", QString::fromUtf8("Descrição da linha"),
                                          QString::fromUtf8("Lançto"), "Data", "Valor",
                                          QString::fromUtf8("Descrição do lançamento"),
                                          QString::fromUtf8("Confiança"), "Motivo"});
  // No cell is editable; ticking works through the Ok column's check state, not through editing.
  gdSugestoes->setEditTriggers(QAbstractItemView::NoEditTriggers);
  gdSugestoes->setSelectionBehavior(QAbstractItemView::SelectRows);
  gdSugestoes->setSelectionMode(QAbstractItemView::SingleSelection);
  gdSugestoes->setAlternatingRowColors(true);
  gdSugestoes->setWordWrap(false);
  gdSugestoes->verticalHeader()->setVisible(false);
  gdSugestoes->horizontalHeader()->setStretchLastSection(true);
  gdSugestoes->setStyleSheet(EstiloGrade());
  gdSugestoes->horizontalHeaderItem(cValores)
      ->setToolTip(QString::fromUtf8("Valor do lançamento, com o sinal da linha do extrato"));
  coluna->addWidget(gdSugestoes, 1);

  // The summary label takes the spare width, and the progress bar stays hidden until a reconcile
  // runs.
  auto* rodape = new QWidget(this);
  auto* h = new QHBoxLayout(rodape);
  h->setContentsMargins(6, 3, 6, 3);
  lbResumo = new QLabel(rodape);
  lbResumo->setObjectName("lbResumo");
  cxProgBar = new QProgressBar(rodape);
  cxProgBar->setObjectName("cxProgBar");
  cxProgBar->setFixedWidth(220);
  cxProgBar->setTextVisible(false);
  cxProgBar->setValue(0);
  cxProgBar->setVisible(false);
  h->addWidget(lbResumo, 1);
  h->addWidget(cxProgBar);
  coluna->addWidget(rodape);

  // Space ticks the current row, as in the reconcile dialog's grid.
  auto* espaco = new QAction(this);
  espaco->setShortcut(QKeySequence(Qt::Key_Space));
  // With WidgetShortcut, Space acts only while the grid has focus.
  espaco->setShortcutContext(Qt::WidgetShortcut);
  gdSugestoes->addAction(espaco);
  connect(espaco, &QAction::triggered, this, [this] {
    const int r = gdSugestoes->currentRow();
    // revisao_[r] is valid for any current row because Preenche gives the grid exactly one row per
    // review entry; Marca itself refuses rows with an impediment.
    if (r >= 0 && !em_curso_) Marca(r, !revisao_[r].Marcada);
  });
  // Mouse ticks land here and copy the check state into revisao_. Preenche blocks this signal
  // while it builds items. Marca does not, so its setCheckState passes through here too and writes
  // the same value that Marca then writes.
  connect(gdSugestoes, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (item->column() != cOk) return;
    const int r = item->row();
    if (r < 0 || r >= static_cast<int>(revisao_.size())) return;
    revisao_[r].Marcada = item->checkState() == Qt::Checked;
    AtualizaResumo();
  });

  // The review is computed once, here; nothing in this file recomputes it after a reconcile.
  revisao_ = RevisaSugestoes(reader_, lancamentos_);
  Preenche();
  gdSugestoes->setFocus();
  // Having a current row from the start lets Space tick a row without a prior click on the grid.
  if (gdSugestoes->rowCount() > 0) gdSugestoes->setCurrentCell(0, cOk);
}

void TfrmSugestoes::Preenche() {
  // The blocker keeps item creation and setCheckState from reaching the itemChanged handler, and
  // stays in force until the function returns.
  QSignalBlocker bloqueio(gdSugestoes);
  gdSugestoes->setRowCount(static_cast<int>(revisao_.size()));
  for (int r = 0; r < static_cast<int>(revisao_.size()); ++r) {
    const TRevisaoSugestao& s = revisao_[r];
    // Every cell is read-only and not checkable by default; the item is returned so the caller can
    // add a tooltip, colour or flags.
    auto celula = [&](int c, const QString& texto, Qt::Alignment alinha = Qt::AlignLeft | Qt::AlignVCenter) {
      auto* item = new QTableWidgetItem(texto);
      item->setTextAlignment(alinha);
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      gdSugestoes->setItem(r, c, item);
      return item;
    };
    // A suggestion may pair a line with several entries. Each column gets one text per entry,
    // joined by newlines in the same order, so the nth line of each column belongs to the same
    // entry; resizeRowsToContents later makes the row tall enough.
    QStringList numeros, datas, valores, textos;
    for (const TLancamentoSugerido& l : s.Lancamentos) {
      numeros << QString::number(l.Numero);
      datas << Data(l.Data);
      // An entry carries the line's amount with the opposite sign (money out
      // of the bank is money into the account's entry): shown as the line
      // reads, a matching pair shows the same amount.
      valores << Dinheiro(-l.Valor);
      textos << QString::fromStdString(l.Descricao);
    }
    auto* ok = celula(cOk, QString(), Qt::AlignCenter);
    // A suggestion with an impediment loses ItemIsEnabled and ItemIsUserCheckable, so its box
    // cannot be clicked; its initial check state still follows Marcada.
    ok->setFlags(s.Impedimento.empty() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable
                                       : Qt::ItemIsSelectable);
    ok->setCheckState(s.Marcada ? Qt::Checked : Qt::Unchecked);
    // Linha is zero-based and shown from one: Linha 0 reads "1".
    celula(cLinha, QString::number(s.Sugestao.Linha + 1), Qt::AlignRight | Qt::AlignVCenter);
    celula(cData, Data(s.DataLinha), Qt::AlignCenter);
    celula(cValor, Dinheiro(s.ValorLinha), Qt::AlignRight | Qt::AlignVCenter);
    celula(cDescricao, QString::fromStdString(s.DescricaoLinha))->setToolTip(QString::fromStdString(s.IdLinha));
    celula(cLancamentos, numeros.join('\n'), Qt::AlignRight | Qt::AlignVCenter);
    celula(cDatas, datas.join('\n'), Qt::AlignCenter);
    celula(cValores, valores.join('\n'), Qt::AlignRight | Qt::AlignVCenter);
    celula(cTextos, textos.join('\n'))->setToolTip(textos.join('\n'));
    auto* confianca = celula(cConfianca, QString::fromStdString(s.Sugestao.Confianca), Qt::AlignCenter);
    confianca->setForeground(CorConfianca(s.Sugestao.Confianca));
    QString motivo = QString::fromStdString(s.Sugestao.Motivo);
    // The impediment is added to the reason only when its text differs, so a row never states the
    // same cause twice.
    if (!s.Impedimento.empty() && s.Impedimento != s.Sugestao.Motivo)
      motivo += QString::fromUtf8(" — não pode ser conciliada: ") + QString::fromStdString(s.Impedimento);
    celula(cMotivo, motivo)->setToolTip(motivo);
    // Greys every column but Ok (index 0) for rows that cannot be reconciled.
    if (!s.Impedimento.empty())
      for (int c = 1; c < cColunas; ++c) gdSugestoes->item(r, c)->setForeground(QColor(128, 128, 128));
  }
  // Row heights, column widths and the summary are set after all texts are in, since each is
  // measured from them.
  gdSugestoes->resizeRowsToContents();
  AjustaColunas();
  AtualizaResumo();
}

void TfrmSugestoes::AjustaColunas() {
  // The headers are bold by the style sheet, which the header's own size
  // hint may not know of: their width is measured here, with the padding.
  QFont negrito = gdSugestoes->horizontalHeader()->font();
  negrito.setBold(true);
  const QFontMetrics medida(negrito);
  constexpr int kFolgaTitulo = 14;
  // Long texts stop here and show whole in their hint, so that the reason
  // keeps room on screen.
  constexpr int kMaximoTexto = 200;
  // The loop stops before cMotivo, the last column, which the header stretches over the remaining
  // width.
  for (int c = 0; c < cColunas - 1; ++c) {
    gdSugestoes->resizeColumnToContents(c);
    const int titulo = medida.horizontalAdvance(gdSugestoes->horizontalHeaderItem(c)->text()) + kFolgaTitulo;
    int largura = std::max(gdSugestoes->columnWidth(c), titulo);
    // Descriptions are capped at 200 pixels, or at their header's width when that is wider.
    // Example: a content width of 350 and a header of 120 give min(350, max(120, 200)) = 200.
    if (c == cDescricao || c == cTextos) largura = std::min(largura, std::max(titulo, kMaximoTexto));
    gdSugestoes->setColumnWidth(c, largura);
  }
}

// Counts ticks by scanning revisao_, so the count stays right however a tick changed. Conciliar is
// enabled only with at least one tick and no reconcile running.
void TfrmSugestoes::AtualizaResumo() {
  int marcadas = 0;
  for (const TRevisaoSugestao& s : revisao_) marcadas += s.Marcada ? 1 : 0;
  const int total = static_cast<int>(revisao_.size());
  lbResumo->setText(total == 0 ? QString::fromUtf8("Nenhuma sugestão para as linhas não conciliadas")
                               : QString::fromUtf8("%1 sugestão(ões), %2 marcada(s)").arg(total).arg(marcadas));
  act_Conciliar->setEnabled(marcadas > 0 && !em_curso_);
}

// Out-of-range rows are ignored, and rows with an impediment always end unticked, whatever is
// asked. The grid is updated before revisao_, and its itemChanged handler writes the same state
// first.
void TfrmSugestoes::Marca(int linha, bool marcada) {
  if (linha < 0 || linha >= static_cast<int>(revisao_.size())) return;
  if (!revisao_[linha].Impedimento.empty()) marcada = false;
  gdSugestoes->item(linha, cOk)->setCheckState(marcada ? Qt::Checked : Qt::Unchecked);
  revisao_[linha].Marcada = marcada;
  AtualizaResumo();
}

void TfrmSugestoes::act_MarcarTodasExecute() {
  // Goes through Marca, so rows with an impediment stay unticked; the summary is refreshed once
  // per row.
  for (int r = 0; r < static_cast<int>(revisao_.size()); ++r) Marca(r, true);
}

void TfrmSugestoes::act_DesmarcarTodasExecute() {
  for (int r = 0; r < static_cast<int>(revisao_.size()); ++r) Marca(r, false);
}

// Copies of the ticked suggestions, in row order.
std::vector<TSugestao> TfrmSugestoes::Marcadas() const {
  std::vector<TSugestao> m;
  for (const TRevisaoSugestao& s : revisao_)
    if (s.Marcada) m.push_back(s.Sugestao);
  return m;
}

void TfrmSugestoes::act_ConciliarExecute() {
  const std::vector<TSugestao> marcadas = Marcadas();
  if (marcadas.empty()) return;
  // Singular or plural wording: 1 gives "Confirma conciliar 1 sugestão marcada ?" and 3 gives
  // "Confirma conciliar 3 sugestões marcadas ?".
  const std::string pergunta = "Confirma conciliar " + std::to_string(marcadas.size()) +
                               (marcadas.size() == 1 ? " sugestão marcada ?" : " sugestões marcadas ?");
  if (!ConfirmaGeral(TMensagens::Operador(), pergunta)) return;
  // Closed to input while the batch runs; repaints go on so the bar moves.
  em_curso_ = true;
  cxProgBar->setVisible(true);
  // Its destructor restores the idle state, so em_curso_ is cleared and the bar hidden whether
  // ConciliaSugestoes returns or throws; on success this runs after accept().
  struct Fim {
    TfrmSugestoes* d;
    ~Fim() {
      d->em_curso_ = false;
      d->cxProgBar->setValue(0);
      d->cxProgBar->setVisible(false);
    }
  } fim{this};
  // Called after em_curso_ is set, so Conciliar stays disabled for the whole batch.
  AtualizaResumo();
  resultado_ = ConciliaSugestoes(reader_, lancamentos_, controlador_, marcadas, [this](int feitos, int total) {
    // A maximum of at least 1 keeps a total of 0 from making min and max both 0, which
    // QProgressBar shows as a busy indicator. Processing events without user input lets the bar
    // repaint while clicks and keys wait.
    cxProgBar->setMaximum(std::max(total, 1));
    cxProgBar->setValue(feitos);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  });
  // Reached only when the batch returns. If it throws, resultado_ keeps its previous value, the
  // dialog stays open, and Fim restores input.
  accept();
}

}  // namespace conciliacao::gui

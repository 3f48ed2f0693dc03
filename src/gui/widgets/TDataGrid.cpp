/*
 * A table widget over a TDataSetModel, with three extra parts: a filter row of per-column operator
 * buttons and editable value lists laid over the lower part of the header, a footer of per-column
 * summaries, and a navigator bar of tool buttons. Filtering hides view rows and never removes
 * model rows. AplicaFiltro recomputes visibility for every row, renumbers the shading order, moves
 * the dataset cursor off a hidden row and refreshes the footer. The dataset cursor and the view's
 * current row are kept in step both ways, with sincronizando_ breaking the loop. SetColunas must
 * come first, because it sizes condicoes_ and rebuilds celulas_. preenchendo_filtro_ stops widget
 * changes made by code from being read back as the operator's edits.
 */
#include "widgets/TDataGrid.h"

#include <QComboBox>
#include <algorithm>
#include <functional>
#include <QEvent>
#include <QKeyEvent>
#include <QStyle>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "support/Regional.h"
#include "support/uResorceStringsPortugues.h"
#include "ui/Figuras.h"
#include "widgets/TDelegadoGrade.h"

namespace conciliacao::gui {

// The #LinhaFiltro and #Navegador selectors match the object names the constructor gives to the
// filter row and the navigator.
QString EstiloGrade() {
  return "QHeaderView::section { font-weight: bold; color: #000000; padding: 2px 4px;"
         " border: none; border-right: 1px solid #9ebbe4; border-bottom: 1px solid #6593cf;"
         " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #e3efff, stop:1 #afd2ff); }"
         "QTableView { gridline-color: #c5d7ef; selection-background-color: #316ac5;"
         " selection-color: #ffffff; }"
         "#LinhaFiltro { background: #f2f7ff; }"
         "#Navegador { background: #ddecfe; }";
}

namespace {

constexpr int kAlturaFiltro = 22;
constexpr int kAlturaRodape = 20;

// Maps an operator to the key of its display text. The final return covers only values outside the
// enumeration.
TextoEntrada EntradaDoOperador(TOperadorFiltro op) {
  switch (op) {
    case TOperadorFiltro::Igual: return TextoEntrada::OpIgual;
    case TOperadorFiltro::Diferente: return TextoEntrada::OpDiferente;
    case TOperadorFiltro::Menor: return TextoEntrada::OpMenor;
    case TOperadorFiltro::MenorIgual: return TextoEntrada::OpMenorIgual;
    case TOperadorFiltro::Maior: return TextoEntrada::OpMaior;
    case TOperadorFiltro::MaiorIgual: return TextoEntrada::OpMaiorIgual;
    case TOperadorFiltro::Parece: return TextoEntrada::OpParece;
    case TOperadorFiltro::NaoParece: return TextoEntrada::OpNaoParece;
    case TOperadorFiltro::ComecaCom: return TextoEntrada::OpComecaCom;
    case TOperadorFiltro::NaoComecaCom: return TextoEntrada::OpNaoComecaCom;
    case TOperadorFiltro::TerminaCom: return TextoEntrada::OpTerminaCom;
    case TOperadorFiltro::NaoTerminaCom: return TextoEntrada::OpNaoTerminaCom;
    case TOperadorFiltro::Contem: return TextoEntrada::OpContem;
    case TOperadorFiltro::NaoContem: return TextoEntrada::OpNaoContem;
    case TOperadorFiltro::Branco: return TextoEntrada::OpEBranco;
    case TOperadorFiltro::NaoBranco: return TextoEntrada::OpNaoEBranco;
  }
  return TextoEntrada::OpIgual;
}

// The short symbol shown on a cell's operator button; the full text goes in its tooltip.
const char* SimboloOperador(TOperadorFiltro op) {
  switch (op) {
    case TOperadorFiltro::Igual: return "=";
    case TOperadorFiltro::Diferente: return "<>";
    case TOperadorFiltro::Menor: return "<";
    case TOperadorFiltro::MenorIgual: return "<=";
    case TOperadorFiltro::Maior: return ">";
    case TOperadorFiltro::MaiorIgual: return ">=";
    case TOperadorFiltro::Parece: return "~";
    case TOperadorFiltro::NaoParece: return "!~";
    case TOperadorFiltro::ComecaCom: return "a*";
    case TOperadorFiltro::NaoComecaCom: return "!a*";
    case TOperadorFiltro::TerminaCom: return "*a";
    case TOperadorFiltro::NaoTerminaCom: return "!*a";
    case TOperadorFiltro::Contem: return "*a*";
    case TOperadorFiltro::NaoContem: return "!*a*";
    case TOperadorFiltro::Branco: return "ø";
    case TOperadorFiltro::NaoBranco: return "!ø";
  }
  return "=";
}

// Fields of these types compare as numbers in LinhaVisivel. OperadoresDaColuna also does not offer
// them the text-only operators.
bool Numerico(TFieldType t) {
  return t == TFieldType::ftSmallint || t == TFieldType::ftInteger || t == TFieldType::ftLargeint ||
         t == TFieldType::ftFloat || t == TFieldType::ftCurrency;
}

bool DataOuHora(TFieldType t) { return t == TFieldType::ftDate || t == TFieldType::ftDateTime; }

// "like": % any series of characters, _ any one character; letter case ignored.
bool Parece(const QString& texto, const QString& padrao) {
  // Every character other than % and _ is escaped, so regex symbols in the pattern match
  // literally. The anchors require the whole text to match. For example, "10%" becomes ^10.*$,
  // which matches "100" but not "a10". DotMatchesEverything lets % also span line breaks.
  QString re;
  for (QChar c : padrao) {
    if (c == '%') re += ".*";
    else if (c == '_') re += '.';
    else re += QRegularExpression::escape(QString(c));
  }
  return QRegularExpression("^" + re + "$", QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::DotMatchesEverythingOption)
      .match(texto)
      .hasMatch();
}

// The header grows by the filter row's height and draws its sections in the
// upper part; the filter row is laid over the lower part. The view then
// sizes its viewport, scroll bars and stretched last column from the real
// row area, whenever a scroll bar comes or goes.
class TCabecalhoComFiltro : public QHeaderView {
 public:
  explicit TCabecalhoComFiltro(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsClickable(true);
  }
  // updateGeometry makes the layout ask sizeHint again, so the header takes its new height.
  void DefineAlturaFiltro(int altura) {
    altura_filtro_ = altura;
    updateGeometry();
  }
  int AlturaFiltro() const { return altura_filtro_; }
  // The header's height is the normal header height plus the filter row's height, so the view's
  // rows start below the filter row.
  QSize sizeHint() const override {
    QSize s = QHeaderView::sizeHint();
    s.rheight() += altura_filtro_;
    return s;
  }

 protected:
  // Sections are drawn only in the upper part; the bottom altura_filtro_ pixels are left for the
  // filter row widget.
  void paintSection(QPainter* painter, const QRect& rect, int secao) const override {
    QHeaderView::paintSection(painter, rect.adjusted(0, 0, 0, -altura_filtro_), secao);
  }

 private:
  int altura_filtro_ = 0;
};

class TVisaoComFiltro : public QTableView {
 public:
  explicit TVisaoComFiltro(QWidget* parent) : QTableView(parent) {
    cabecalho_ = new TCabecalhoComFiltro(this);
    setHorizontalHeader(cabecalho_);
  }
  void DefineAlturaFiltro(int altura) {
    cabecalho_->DefineAlturaFiltro(altura);
    updateGeometries();
  }
  int AlturaFiltro() const { return cabecalho_->AlturaFiltro(); }
  std::function<void()> AoDispor;

 protected:
  // Runs after the base class has placed the header, viewport and scroll bars, so the filter row
  // follows every one of those changes.
  void updateGeometries() override {
    QTableView::updateGeometries();
    if (AoDispor) AoDispor();
  }

  // Tab and Shift+Tab leave the grid for the window's next area; Ctrl+Tab
  // and Ctrl+Shift+Tab walk its cells instead.
  void keyPressEvent(QKeyEvent* e) override {
    const bool tab = e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab;
    if (tab && (e->modifiers() & Qt::ControlModifier)) {
      const bool volta = e->key() == Qt::Key_Backtab || (e->modifiers() & Qt::ShiftModifier);
      const QModelIndex destino =
          moveCursor(volta ? QAbstractItemView::MovePrevious : QAbstractItemView::MoveNext,
                     e->modifiers());
      if (destino.isValid())
        selectionModel()->setCurrentIndex(
            destino, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      e->accept();
      return;
    }
    // The current row is compared before and after the base handling, to tell whether the key
    // moved the current line.
    const QModelIndex antes = currentIndex();
    QTableView::keyPressEvent(e);
    // With several lines selectable, Ctrl + a move key moves the current
    // line and leaves the highlight behind, where the operator then reads
    // a line other than the one the commands work on: the highlight
    // follows, unless Shift is widening a selection.
    const QModelIndex depois = currentIndex();
    if (depois.isValid() && (!antes.isValid() || antes.row() != depois.row()) &&
        !(e->modifiers() & Qt::ShiftModifier))
      selectionModel()->setCurrentIndex(depois, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }

 private:
  TCabecalhoComFiltro* cabecalho_;
};

// The value list of a filter cell: filled with the column's current values
// each time it opens, by mouse or keyboard, and as wide as its longest entry.
class TListaFiltro : public QComboBox {
 public:
  explicit TListaFiltro(QWidget* parent) : QComboBox(parent) {}
  std::function<void()> AoAbrir;
  // AoAbrir refills the list before measuring, so the width fits the values the list is about to
  // show.
  void showPopup() override {
    if (AoAbrir) AoAbrir();
    int largura = 0;
    const QFontMetrics fm(view()->font());
    for (int i = 0; i < count(); ++i) largura = std::max(largura, fm.horizontalAdvance(itemText(i)));
    // Room for the item's margins, the frame and a scroll bar when the list scrolls.
    largura += 4 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view()) + 16 +
               2 * view()->frameWidth();
    // A scroll bar appears only when there are more items than maxVisibleItems, so its width is
    // added only then.
    if (count() > maxVisibleItems())
      largura += style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view());
    view()->setMinimumWidth(largura);
    QComboBox::showPopup();
  }
};

// Footer strip that draws each column's summary in a white box aligned under that column's header
// section.
class TRodape : public QWidget {
 public:
  TRodape(TDataGrid* grade, QWidget* parent) : QWidget(parent), grade_(grade) {
    setFixedHeight(kAlturaRodape);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(221, 236, 254));
    p.setPen(QColor(158, 190, 236));
    p.drawLine(0, 0, width(), 0);
    QHeaderView* cab = grade_->Visao()->horizontalHeader();
    // Section positions are relative to the viewport, so the vertical header's width (when shown)
    // and the frame are added to line the boxes up with the columns.
    const int desloc = grade_->Visao()->verticalHeader()->isVisible()
                           ? grade_->Visao()->verticalHeader()->width()
                           : 0;
    QFont f = font();
    f.setBold(true);
    p.setFont(f);
    for (int c = 0; c < grade_->Modelo()->columnCount(); ++c) {
      const QString texto = grade_->TextoResumo(c);
      if (texto.isEmpty()) continue;
      const int x = cab->sectionViewportPosition(c) + desloc + grade_->Visao()->frameWidth();
      const QRect caixa(x + 2, 2, cab->sectionSize(c) - 4, height() - 4);
      p.setPen(QColor(158, 190, 236));
      p.setBrush(Qt::white);
      p.drawRect(caixa.adjusted(0, 0, -1, -1));
      p.setPen(Qt::black);
      p.drawText(caixa.adjusted(2, 0, -3, 0), Qt::AlignRight | Qt::AlignVCenter, texto);
    }
  }

 private:
  TDataGrid* grade_;
};

}  // namespace

std::string TextoOperador(TOperadorFiltro op) { return TextoControle(EntradaDoOperador(op)); }

TDataGrid::TDataGrid(QWidget* parent) : QWidget(parent) {
  modelo_ = new TDataSetModel(this);
  auto* visao = new TVisaoComFiltro(this);
  visao_ = visao;
  visao_->setModel(modelo_);
  // Installs TDelegadoGrade, a class not shown here, as the item delegate for the view's cells.
  visao_->setItemDelegate(new TDelegadoGrade(modelo_, visao_));
  visao_->setSelectionBehavior(QAbstractItemView::SelectRows);
  visao_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Editing is off until SetEdicao turns it on.
  visao_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  visao_->verticalHeader()->setVisible(true);
  visao_->verticalHeader()->setDefaultSectionSize(18);
  visao_->verticalHeader()->setFixedWidth(14);
  visao_->horizontalHeader()->setHighlightSections(false);
  visao_->horizontalHeader()->setDefaultSectionSize(100);
  visao_->setWordWrap(false);
  visao_->setCornerButtonEnabled(false);
  // Tab key navigation is off so that Tab leaves the grid; TVisaoComFiltro's keyPressEvent gives
  // Ctrl+Tab the cell walk instead.
  visao_->setTabKeyNavigation(false);
  visao_->setObjectName("visao");

  linha_filtro_ = new QWidget(this);
  linha_filtro_->setObjectName("LinhaFiltro");
  linha_filtro_->setFixedHeight(kAlturaFiltro);
  linha_filtro_->setAutoFillBackground(true);

  rodape_ = new TRodape(this, this);
  rodape_->setObjectName("Rodape");

  navegador_ = new QWidget(this);
  navegador_->setObjectName("Navegador");
  auto* nav = new QHBoxLayout(navegador_);
  nav->setContentsMargins(2, 1, 2, 1);
  nav->setSpacing(1);
  // Indexed by TBotaoNavegador, in the same order as the buttons created below.
  static const char* const kDicas[kQuantidadeBotoesNavegador] = {
      "Primeiro registro", "Página anterior", "Registro anterior", "Próximo registro",
      "Próxima página",    "Último registro", "Salvar marca",      "Ir para marca",
      "Filtrar"};
  for (int i = 0; i < kQuantidadeBotoesNavegador; ++i) {
    auto* b = new QToolButton(navegador_);
    b->setIcon(GlifoNavegador(i));
    b->setToolTip(QString::fromUtf8(kDicas[i]));
    b->setAutoRaise(true);
    b->setFixedSize(20, 18);
    // The grid's own keys move the line; Tab goes past these buttons.
    b->setFocusPolicy(Qt::NoFocus);
    const auto qual = static_cast<TBotaoNavegador>(i);
    // The checked state of Filtrar is what LinhaVisivel reads; a click toggles it and Navega
    // reapplies the filter.
    if (qual == TBotaoNavegador::Filtrar) b->setCheckable(true);
    connect(b, &QToolButton::clicked, this, [this, qual] { Navega(qual); });
    nav->addWidget(b);
    botoes_nav_.push_back(b);
  }
  nav->addStretch(1);
  navegador_->setFixedHeight(20);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(linha_filtro_);
  layout->addWidget(visao_, 1);
  layout->addWidget(rodape_);
  layout->addWidget(navegador_);
  // The filter row sits between header and rows: it is laid over the table
  // below its header, so keep it as a child placed by hand.
  layout->removeWidget(linha_filtro_);
  // As a child of the view, the filter row is positioned in the view's own coordinates by
  // PosicionaLinhaFiltro.
  linha_filtro_->setParent(visao_);
  visao->DefineAlturaFiltro(kAlturaFiltro);
  visao->AoDispor = [this] { PosicionaLinhaFiltro(); };
  // Filtering starts switched on.
  botoes_nav_[static_cast<int>(TBotaoNavegador::Filtrar)]->setChecked(true);

  connect(modelo_, &TDataSetModel::CursorMudou, this, &TDataGrid::AoCursorMudar);
  // After a reset, the new rows take their hidden state and shading from the current conditions
  // again.
  connect(modelo_, &QAbstractItemModel::modelReset, this, [this] {
    AplicaFiltro();
    AtualizaRodape();
  });
  connect(modelo_, &QAbstractItemModel::dataChanged, this, [this] { AtualizaRodape(); });
  // While AoCursorMudar is moving the view, sincronizando_ stops this connection from moving the
  // cursor back.
  connect(visao_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& atual) {
            if (sincronizando_ || !atual.isValid()) return;
            modelo_->MoveCursor(atual.row());
          });
  // Keeps the filter cells and footer boxes aligned when a column is resized or the table scrolls
  // sideways.
  connect(visao_->horizontalHeader(), &QHeaderView::sectionResized, this, [this] {
    PosicionaLinhaFiltro();
    rodape_->update();
  });
  connect(visao_->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    PosicionaLinhaFiltro();
    rodape_->update();
  });
  visao_->installEventFilter(this);
  // Re-reads every localised text whenever the control texts change.
  connect(&AvisoTextosControle(), &TAvisoTextos::Mudaram, this, &TDataGrid::AplicaTextos);
  AplicaTextos();
}

TDataGrid::~TDataGrid() {
  // The view and its header still signal while Qt hides and deletes them,
  // after this grid's members are gone: nothing may reach the grid by then.
  static_cast<TVisaoComFiltro*>(visao_)->AoDispor = nullptr;
  visao_->removeEventFilter(this);
  disconnect(visao_->horizontalHeader(), nullptr, this, nullptr);
  disconnect(visao_->horizontalScrollBar(), nullptr, this, nullptr);
  disconnect(visao_->selectionModel(), nullptr, this, nullptr);
  disconnect(modelo_, nullptr, this, nullptr);
}

// Each menu action stores its operator in data(), so its text can be rebuilt from that operator.
void TDataGrid::AplicaTextos() {
  linha_filtro_->setToolTip(QString::fromStdString(TextoControle(TextoEntrada::GradeDicaLinhaFiltro)));
  for (CelulaFiltro& cel : celulas_) {
    cel.Operador->setToolTip(QString::fromStdString(TextoOperador(cel.Op)));
    for (QAction* a : cel.Operador->menu()->actions())
      a->setText(QString::fromStdString(TextoOperador(static_cast<TOperadorFiltro>(a->data().toInt()))));
  }
}

bool TDataGrid::eventFilter(QObject* watched, QEvent* event) {
  if (watched == visao_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
    PosicionaLinhaFiltro();
  // The Enter check applies only when the view itself has focus. The key is consumed even when no
  // line is confirmed, so it never reaches the view.
  if (watched == visao_ && event->type() == QEvent::KeyPress) {
    auto* tecla = static_cast<QKeyEvent*>(event);
    const bool enter = tecla->key() == Qt::Key_Return || tecla->key() == Qt::Key_Enter;
    // An open cell editor has the focus and its own Enter; this one is the
    // line's. A filter box lets its Enter go on to the grid it lies in:
    // there it has applied the filter, and that is all it does.
    if (enter && tecla->modifiers() == Qt::NoModifier && visao_->hasFocus()) {
      // Uses the dataset's current line, not the view's index, and emits only when that line is
      // shown.
      const int linha = modelo_->LinhaAtual();
      if (linha >= 0 && !visao_->isRowHidden(linha)) emit LinhaConfirmada(linha);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// A width of 0 or less keeps the default of 100. Every column's condition is cleared, so filters
// set before this call are dropped.
void TDataGrid::SetColunas(std::vector<TColunaGrade> colunas) {
  modelo_->SetColunas(colunas);
  for (int i = 0; i < static_cast<int>(colunas.size()); ++i) {
    if (colunas[i].Largura > 0) visao_->setColumnWidth(i, colunas[i].Largura);
  }
  condicoes_.assign(colunas.size(), std::nullopt);
  CriaLinhaFiltro();
  AtualizaTudo();
}

void TDataGrid::SetResumos(std::vector<TResumoRodape> resumos) {
  resumos_ = std::move(resumos);
  AtualizaRodape();
}

void TDataGrid::SetMultiSelecao(bool multi) {
  visao_->setSelectionMode(multi ? QAbstractItemView::ExtendedSelection
                                 : QAbstractItemView::SingleSelection);
}

// AnyKeyPressed means typing on a cell starts editing it.
void TDataGrid::SetEdicao(bool permitida) {
  modelo_->SetEdicaoPermitida(permitida);
  visao_->setEditTriggers(permitida ? QAbstractItemView::DoubleClicked |
                                          QAbstractItemView::EditKeyPressed |
                                          QAbstractItemView::AnyKeyPressed
                                    : QAbstractItemView::NoEditTriggers);
}

// Deleting a cell's Caixa also deletes its child button, menu, actions and list, together with the
// connections made through them. The captured column index therefore never outlives its cell.
void TDataGrid::CriaLinhaFiltro() {
  for (auto& c : celulas_) delete c.Caixa;
  celulas_.clear();
  const int n = modelo_->columnCount();
  for (int i = 0; i < n; ++i) {
    CelulaFiltro cel;
    cel.Caixa = new QWidget(linha_filtro_);
    auto* h = new QHBoxLayout(cel.Caixa);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    cel.Operador = new QToolButton(cel.Caixa);
    cel.Operador->setFixedWidth(22);
    cel.Operador->setAutoRaise(true);
    // Tab stops at the value field only; Alt+Down there opens the values.
    cel.Operador->setFocusPolicy(Qt::NoFocus);
    cel.Operador->setPopupMode(QToolButton::InstantPopup);
    cel.Operador->setText(SimboloOperador(TOperadorFiltro::Igual));
    cel.Operador->setToolTip(QString::fromStdString(TextoOperador(TOperadorFiltro::Igual)));
    auto* menu = new QMenu(cel.Operador);
    // Each column's menu offers only the operators that OperadoresDaColuna allows for its field
    // type.
    for (TOperadorFiltro op : OperadoresDaColuna(i)) {
      QAction* a = menu->addAction(QString::fromStdString(TextoOperador(op)));
      a->setData(static_cast<int>(op));
      // Choosing an operator re-reads the current value at once, so the filter applies with the
      // new operator.
      connect(a, &QAction::triggered, this, [this, i, op] {
        celulas_[i].Op = op;
        celulas_[i].Operador->setText(SimboloOperador(op));
        celulas_[i].Operador->setToolTip(QString::fromStdString(TextoOperador(op)));
        AoValorFiltroMudar(i);
      });
    }
    cel.Operador->setMenu(menu);
    auto* lista = new TListaFiltro(cel.Caixa);
    lista->AoAbrir = [this, i] { PreencheLista(i); };
    cel.Valor = lista;
    // Editable with NoInsert, so typed text filters without being added to the list.
    cel.Valor->setEditable(true);
    cel.Valor->setInsertPolicy(QComboBox::NoInsert);
    cel.Valor->lineEdit()->setPlaceholderText("");
    // Picking an item from the list, or finishing typing with Enter or by leaving the field,
    // applies the value.
    connect(cel.Valor, &QComboBox::textActivated, this, [this, i] { AoValorFiltroMudar(i); });
    connect(cel.Valor->lineEdit(), &QLineEdit::editingFinished, this,
            [this, i] { AoValorFiltroMudar(i); });
    h->addWidget(cel.Operador);
    h->addWidget(cel.Valor, 1);
    celulas_.push_back(cel);
  }
  // Tab reaches the filter row before the rows, as they read top to bottom.
  for (size_t i = 1; i < celulas_.size(); ++i)
    QWidget::setTabOrder(celulas_[i - 1].Valor, celulas_[i].Valor);
  // The last filter field hands Tab on to the rows.
  if (!celulas_.empty()) QWidget::setTabOrder(celulas_.back().Valor, visao_);
  PosicionaLinhaFiltro();
}

// The typed text survives the clear and refill. The flag makes AoValorFiltroMudar ignore anything
// these calls set off.
void TDataGrid::PreencheLista(int coluna) {
  QComboBox* valor = celulas_[coluna].Valor;
  preenchendo_filtro_ = true;
  const QString texto = valor->currentText();
  valor->clear();
  valor->addItems(ListaValores(coluna));
  valor->setEditText(texto);
  preenchendo_filtro_ = false;
}

// The filter row sits in the lower 22 pixels of the header. For example, a header 45 pixels high
// with a 1-pixel frame gives a top of 45-22+1 = 24. Cells follow their sections' scrolled
// positions, offset by the vertical header's width because the row starts at the frame, not at the
// viewport.
void TDataGrid::PosicionaLinhaFiltro() {
  const int desloc = visao_->verticalHeader()->isVisible() ? visao_->verticalHeader()->width() : 0;
  const int topo = visao_->horizontalHeader()->height() - kAlturaFiltro + visao_->frameWidth();
  linha_filtro_->setGeometry(visao_->frameWidth(), topo,
                             visao_->width() - 2 * visao_->frameWidth(), kAlturaFiltro);
  QHeaderView* cab = visao_->horizontalHeader();
  for (int i = 0; i < static_cast<int>(celulas_.size()); ++i) {
    celulas_[i].Caixa->setGeometry(cab->sectionViewportPosition(i) + desloc, 0,
                                   cab->sectionSize(i), kAlturaFiltro);
  }
}

// Every column gets the six comparisons plus the two blank tests. Text columns, and columns
// without a field, also get the eight pattern operators. For example, ftInteger offers 8 operators
// and a text field 16.
std::vector<TOperadorFiltro> TDataGrid::OperadoresDaColuna(int coluna) const {
  using O = TOperadorFiltro;
  std::vector<O> ops = {O::Igual, O::Diferente, O::Menor, O::MenorIgual, O::Maior, O::MaiorIgual};
  TField* campo = modelo_->CampoDaColuna(coluna);
  const bool texto = !campo || (!Numerico(campo->DataType()) && !DataOuHora(campo->DataType()) &&
                                campo->DataType() != TFieldType::ftBoolean);
  if (texto) {
    for (O op : {O::Parece, O::NaoParece, O::ComecaCom, O::NaoComecaCom, O::TerminaCom,
                 O::NaoTerminaCom, O::Contem, O::NaoContem})
      ops.push_back(op);
  }
  ops.push_back(O::Branco);
  ops.push_back(O::NaoBranco);
  return ops;
}

// The three fixed entries come first, followed by the distinct non-empty texts of all rows,
// including hidden ones, sorted without regard to case. The distinctness test is case-sensitive,
// so "abc" and "ABC" are both listed.
QStringList TDataGrid::ListaValores(int coluna) const {
  QStringList lista;
  lista << QString::fromStdString(TextoControle(TextoEntrada::ListaTudo))
        << QString::fromStdString(TextoControle(TextoEntrada::ListaBrancos))
        << QString::fromStdString(TextoControle(TextoEntrada::ListaNaoBrancos));
  QStringList valores;
  for (int r = 0; r < modelo_->rowCount(); ++r) {
    const QString t = modelo_->Texto(r, coluna);
    if (!t.isEmpty() && !valores.contains(t)) valores << t;
  }
  valores.sort(Qt::CaseInsensitive);
  return lista + valores;
}

// The text is mapped to a condition. The "all" entry empties the field and removes the condition.
// The blank entries set Branco or NaoBranco. Any other non-empty text uses the cell's operator.
// Empty text removes the condition unless the operator is itself a blank test.
void TDataGrid::AoValorFiltroMudar(int coluna) {
  if (preenchendo_filtro_ || coluna >= static_cast<int>(celulas_.size())) return;
  CelulaFiltro& cel = celulas_[coluna];
  const QString texto = cel.Valor->currentText();
  std::optional<TCondicaoFiltro> cond;
  if (texto == QString::fromStdString(TextoControle(TextoEntrada::ListaTudo))) {
    preenchendo_filtro_ = true;
    cel.Valor->setEditText(QString());
    preenchendo_filtro_ = false;
  } else if (texto == QString::fromStdString(TextoControle(TextoEntrada::ListaBrancos))) {
    cond = TCondicaoFiltro{TOperadorFiltro::Branco, QString()};
  } else if (texto == QString::fromStdString(TextoControle(TextoEntrada::ListaNaoBrancos))) {
    cond = TCondicaoFiltro{TOperadorFiltro::NaoBranco, QString()};
  } else if (!texto.isEmpty() || cel.Op == TOperadorFiltro::Branco ||
             cel.Op == TOperadorFiltro::NaoBranco) {
    cond = TCondicaoFiltro{cel.Op, texto};
  }
  condicoes_[coluna] = cond;
  AplicaFiltro();
}

// An out-of-range column is ignored. The cell's widgets are updated under the flag so they do not
// call back. nullopt resets the operator to Igual and empties the field.
void TDataGrid::SetCondicao(int coluna, std::optional<TCondicaoFiltro> condicao) {
  if (coluna < 0 || coluna >= static_cast<int>(condicoes_.size())) return;
  condicoes_[coluna] = condicao;
  if (coluna < static_cast<int>(celulas_.size())) {
    preenchendo_filtro_ = true;
    CelulaFiltro& cel = celulas_[coluna];
    cel.Op = condicao ? condicao->Operador : TOperadorFiltro::Igual;
    cel.Operador->setText(SimboloOperador(cel.Op));
    cel.Operador->setToolTip(QString::fromStdString(TextoOperador(cel.Op)));
    cel.Valor->setEditText(condicao ? condicao->Valor : QString());
    preenchendo_filtro_ = false;
  }
  AplicaFiltro();
}

std::optional<TCondicaoFiltro> TDataGrid::Condicao(int coluna) const {
  if (coluna < 0 || coluna >= static_cast<int>(condicoes_.size())) return std::nullopt;
  return condicoes_[coluna];
}

// When Filtrar is unchecked every row is shown, though the conditions are kept. Otherwise a row
// must pass every column's condition.
bool TDataGrid::LinhaVisivel(int linha) const {
  const bool filtrando = botoes_nav_[static_cast<int>(TBotaoNavegador::Filtrar)]->isChecked();
  if (!filtrando) return true;
  for (int c = 0; c < static_cast<int>(condicoes_.size()); ++c) {
    if (!condicoes_[c]) continue;
    const TCondicaoFiltro& cond = *condicoes_[c];
    const Variant valor = modelo_->Valor(linha, c);
    const QString texto = modelo_->Texto(linha, c);
    using O = TOperadorFiltro;
    if (cond.Operador == O::Branco) {
      // Blank means a null value or text made only of spaces.
      if (!(valor.IsNull() || texto.trimmed().isEmpty())) return false;
      continue;
    }
    if (cond.Operador == O::NaoBranco) {
      if (valor.IsNull() || texto.trimmed().isEmpty()) return false;
      continue;
    }
    // Compare by the field's kind: numbers and dates by value, text ignoring case.
    int comparacao = 0;
    bool comparavel = true;
    TField* campo = modelo_->CampoDaColuna(c);
    const std::string alvo = cond.Valor.trimmed().toStdString();
    // Dots are removed before parsing, so "1.234" is read as 1234. If the value does not parse, or
    // the field is null, the row is not comparable: Igual and the ordering operators then fail and
    // Diferente passes.
    if (campo && Numerico(campo->DataType())) {
      std::string limpo = alvo;
      limpo.erase(std::remove(limpo.begin(), limpo.end(), '.'), limpo.end());
      const auto n = TryStrToFloat(limpo);
      if (!n || valor.IsNull()) comparavel = false;
      else comparacao = valor.AsFloat() < *n ? -1 : (valor.AsFloat() > *n ? 1 : 0);
    } else if (campo && DataOuHora(campo->DataType())) {
      const auto d = TryStrToDateTime(alvo);
      if (!d || valor.IsNull()) comparavel = false;
      else {
        // For an ftDate field only the date part of the stored value is compared.
        const double v = campo->DataType() == TFieldType::ftDate ? DateOf(valor.AsDateTime())
                                                                   : valor.AsDateTime();
        comparacao = v < *d ? -1 : (v > *d ? 1 : 0);
      }
    } else {
      // Text compares the shown text with the value as typed, not trimmed. For the pattern
      // operators this result is not used.
      comparacao = QString::compare(texto, cond.Valor, Qt::CaseInsensitive);
    }
    bool passa = true;
    switch (cond.Operador) {
      case O::Igual: passa = comparavel && comparacao == 0; break;
      case O::Diferente: passa = !comparavel || comparacao != 0; break;
      case O::Menor: passa = comparavel && comparacao < 0; break;
      case O::MenorIgual: passa = comparavel && comparacao <= 0; break;
      case O::Maior: passa = comparavel && comparacao > 0; break;
      case O::MaiorIgual: passa = comparavel && comparacao >= 0; break;
      case O::Parece: passa = Parece(texto, cond.Valor); break;
      case O::NaoParece: passa = !Parece(texto, cond.Valor); break;
      case O::ComecaCom: passa = texto.startsWith(cond.Valor, Qt::CaseInsensitive); break;
      case O::NaoComecaCom: passa = !texto.startsWith(cond.Valor, Qt::CaseInsensitive); break;
      case O::TerminaCom: passa = texto.endsWith(cond.Valor, Qt::CaseInsensitive); break;
      case O::NaoTerminaCom: passa = !texto.endsWith(cond.Valor, Qt::CaseInsensitive); break;
      case O::Contem: passa = texto.contains(cond.Valor, Qt::CaseInsensitive); break;
      case O::NaoContem: passa = !texto.contains(cond.Valor, Qt::CaseInsensitive); break;
      // Reached only by Branco and NaoBranco, which were already handled above.
      default: break;
    }
    if (!passa) return false;
  }
  return true;
}

// 1-based position among the shown rows; hidden or out-of-range rows give 0. For example, with
// rows 0, 2 and 3 shown, row 3 gives 3.
int TDataGrid::PosicaoVisivel(int linha) const {
  if (linha < 0 || linha >= modelo_->rowCount() || visao_->isRowHidden(linha)) return 0;
  int n = 0;
  for (int r = 0; r <= linha; ++r)
    if (!visao_->isRowHidden(r)) ++n;
  return n;
}

int TDataGrid::LinhasVisiveis() const {
  int n = 0;
  for (int r = 0; r < modelo_->rowCount(); ++r)
    if (!visao_->isRowHidden(r)) ++n;
  return n;
}

void TDataGrid::AplicaFiltro() {
  // Rows are shaded by their place among the rows shown, so two neighbours
  // on screen never share a shade.
  std::vector<int> ordem(modelo_->rowCount(), 0);
  int mostradas = 0;
  for (int r = 0; r < modelo_->rowCount(); ++r) {
    const bool visivel = LinhaVisivel(r);
    visao_->setRowHidden(r, !visivel);
    // For example, with five rows and row 1 hidden, the order is 0,1,1,2,3. A hidden row keeps its
    // own index, which is never drawn.
    ordem[r] = visivel ? mostradas++ : r;
  }
  modelo_->SetOrdemLinhas(std::move(ordem));
  // The commands work on the dataset's current line: once the filter hides
  // it, the first line still shown becomes current.
  const int atual = modelo_->LinhaAtual();
  if (atual >= 0 && visao_->isRowHidden(atual)) {
    // If no row is shown at all, the cursor stays where it is.
    const int destino = LinhaVisivelAPartir(0, 1, 0);
    if (destino >= 0) modelo_->MoveCursor(destino);
  }
  AtualizaRodape();
  emit FiltroAplicado();
}

void TDataGrid::AtualizaTudo() {
  AplicaFiltro();
  AoCursorMudar(modelo_->LinhaAtual());
  PosicionaLinhaFiltro();
}

// Summaries are matched by field name, and the first summary for a field wins. Only shown rows
// count. Contagem counts non-null values. A sum adds non-null values of the rows accepted by
// linhas_da_soma_ when that is set. An empty result draws no box.
QString TDataGrid::TextoResumo(int coluna) const {
  if (coluna < 0 || coluna >= modelo_->columnCount()) return QString();
  const std::string& campo = modelo_->Colunas()[coluna].Campo;
  for (const auto& r : resumos_) {
    if (r.Campo != campo) continue;
    double total = 0;
    for (int l = 0; l < modelo_->rowCount(); ++l) {
      if (visao_->isRowHidden(l)) continue;
      const Variant v = modelo_->Valor(l, coluna);
      if (r.Tipo == TTipoResumo::Contagem) {
        if (!v.IsNull()) total += 1;
      } else if (!v.IsNull() && (!linhas_da_soma_ || linhas_da_soma_(l))) {
        total += v.AsFloat();
      }
    }
    return QString::fromStdString(FormatFloat(r.Formato, total));
  }
  return QString();
}

void TDataGrid::AtualizaRodape() {
  rodape_->update();
  emit ResumosMudaram();
}

// The header also drops its extra height, so with the row hidden the header returns to its normal
// size.
void TDataGrid::SetLinhaFiltroVisivel(bool visivel) {
  linha_filtro_->setVisible(visivel);
  static_cast<TVisaoComFiltro*>(visao_)->DefineAlturaFiltro(visivel ? kAlturaFiltro : 0);
  PosicionaLinhaFiltro();
}

// Measured against the view, this reports the row's own visibility even while the grid itself is
// hidden.
bool TDataGrid::LinhaFiltroVisivel() const { return linha_filtro_->isVisibleTo(visao_); }

void TDataGrid::SetRodapeVisivel(bool visivel) { rodape_->setVisible(visivel); }

void TDataGrid::SetNavegadorVisivel(bool visivel) { navegador_->setVisible(visivel); }

QToolButton* TDataGrid::BotaoNavegador(TBotaoNavegador b) const {
  return botoes_nav_[static_cast<int>(b)];
}

// Keeps the current column when only the line changes. With linha < 0 the view is left with no
// current index.
void TDataGrid::AoCursorMudar(int linha) {
  sincronizando_ = true;
  if (linha < 0) {
    visao_->selectionModel()->clearCurrentIndex();
  } else {
    const QModelIndex atual = visao_->currentIndex();
    if (!atual.isValid() || atual.row() != linha) {
      const int coluna = atual.isValid() ? atual.column() : 0;
      visao_->selectionModel()->setCurrentIndex(
          modelo_->index(linha, coluna),
          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    visao_->scrollTo(modelo_->index(linha, 0));
  }
  sincronizando_ = false;
}

// One less than the number of rows that fit, and never less than 1. For example, a 200-pixel
// viewport with 18-pixel rows gives 200/18 - 1 = 10.
int TDataGrid::PassoPagina() const {
  const int altura = visao_->verticalHeader()->defaultSectionSize();
  return std::max(1, visao_->viewport()->height() / std::max(1, altura) - 1);
}

// Hidden rows do not count. For example, from row 5 forward with pulos 2 and row 6 hidden, the
// walk visits 5, 7 and 8 and returns 8. A start outside the rows returns -1.
int TDataGrid::LinhaVisivelAPartir(int linha, int direcao, int pulos) const {
  // Walks from `linha` in `direcao`, passing `pulos` shown rows; stops at the
  // last shown row found when the rows run out.
  const int n = modelo_->rowCount();
  int resultado = -1;
  for (int r = linha; r >= 0 && r < n; r += direcao) {
    if (visao_->isRowHidden(r)) continue;
    resultado = r;
    if (pulos-- == 0) break;
  }
  return resultado;
}

void TDataGrid::Navega(TBotaoNavegador b) {
  const int n = modelo_->rowCount();
  if (b == TBotaoNavegador::Filtrar) {
    AplicaFiltro();
    return;
  }
  TClientDataSet* ds = modelo_->DataSet();
  if (!ds || !ds->Active() || n == 0) return;
  // With no current line, moves are counted from row 0.
  const int atual = std::max(0, modelo_->LinhaAtual());
  int destino = -1;
  switch (b) {
    case TBotaoNavegador::Primeiro: destino = LinhaVisivelAPartir(0, 1, 0); break;
    case TBotaoNavegador::Ultimo: destino = LinhaVisivelAPartir(n - 1, -1, 0); break;
    case TBotaoNavegador::Anterior: destino = LinhaVisivelAPartir(atual - 1, -1, 0); break;
    case TBotaoNavegador::Proximo: destino = LinhaVisivelAPartir(atual + 1, 1, 0); break;
    case TBotaoNavegador::PaginaAnterior:
      // The walk starts at the neighbouring row and passes PassoPagina()-1 shown rows, so a page
      // moves PassoPagina shown rows, or stops at the last shown row.
      destino = LinhaVisivelAPartir(atual - 1, -1, PassoPagina() - 1);
      break;
    case TBotaoNavegador::ProximaPagina:
      destino = LinhaVisivelAPartir(atual + 1, 1, PassoPagina() - 1);
      break;
    case TBotaoNavegador::SalvarMarca:
      marca_ = ds->GetBookmark();
      return;
    case TBotaoNavegador::IrParaMarca:
      if (marca_ && ds->BookmarkValid(*marca_)) ds->GotoBookmark(*marca_);
      return;
    default:
      return;
  }
  if (destino >= 0) modelo_->MoveCursor(destino);
}

// Model row numbers of the selected rows, in ascending order.
std::vector<int> TDataGrid::LinhasSelecionadas() const {
  std::vector<int> linhas;
  for (const QModelIndex& i : visao_->selectionModel()->selectedRows()) linhas.push_back(i.row());
  std::sort(linhas.begin(), linhas.end());
  return linhas;
}

}  // namespace conciliacao::gui

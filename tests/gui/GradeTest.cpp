/*
 * Exercises TDataGrid and the TDataSetModel it exposes over a TClientDataSet in both directions.
 * Dataset changes are checked in the model, view, footer and filter row, and view or navigator
 * moves are checked in the dataset cursor. The Grade fixture adds five fields, creates the
 * dataset, sets columns, footer summaries and row colours, and binds the dataset last; every test
 * starts from that state. Rows are added with Preenche, which keeps the year and month fixed and
 * varies only the day. The filter tests use SetCondicao per column index, and std::nullopt clears
 * a condition.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QDate>
#include <QDateEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QStyleOptionViewItem>
#include <memory>
#include "widgets/TDelegadoGrade.h"
#include <QToolButton>
#include <QComboBox>
#include <QMenu>
#include <QScrollBar>
#include <algorithm>

#include "gui/AmbienteGui.h"
#include "support/Regional.h"
#include "support/uResorceStringsPortugues.h"
#include "widgets/TDataGrid.h"

namespace conciliacao::gui {
namespace {

// A null desc leaves the Desc field null, which the count summary and the blank filter both rely
// on.
struct Linha {
  const char* id;
  int dia;
  double valor;
  const char* desc;
};

// Each row is appended and posted on its own, so the grid is notified once per record.
void Preenche(TClientDataSet& ds, std::initializer_list<Linha> linhas) {
  for (const Linha& l : linhas) {
    ds.Append();
    ds.FieldByName("ID").SetValue(Variant(l.id));
    ds.FieldByName("MovDate").SetValue(Variant::FromDate(EncodeDate(2024, 3, l.dia)));
    ds.FieldByName("Value").SetValue(Variant(l.valor));
    if (l.desc) ds.FieldByName("Desc").SetValue(Variant(l.desc));
    ds.Post();
  }
}

class Grade : public ::testing::Test {
 protected:
  void SetUp() override {
    AplicaTextosPortugues();
    // Fields must exist before CreateDataSet, and the column list below refers to them by name.
    ds.AddField("ID", TFieldType::ftString, 20);
    ds.AddField("MovDate", TFieldType::ftDate);
    ds.AddField("Value", TFieldType::ftFloat);
    ds.AddField("Desc", TFieldType::ftString, 40);
    ds.AddField("Marcado", TFieldType::ftBoolean);
    ds.CreateDataSet();
    grade.resize(600, 300);
    // An empty title falls back to the field name, as the model test checks for column 0; only the
    // check-box column passes true.
    grade.SetColunas({
        {"colID", "ID", "", 125, TTipoEditor::Texto, "", false, {}},
        {"colData", "MovDate", "Data", 0, TTipoEditor::Data, "", false, {}},
        {"colValor", "Value", "Valor", 0, TTipoEditor::Calculadora, ",0.00;-,0.00", false, {}},
        {"colDesc", "Desc", "Descrição", 0, TTipoEditor::Texto, "", false, {}},
        {"colMarca", "Marcado", "", 40, TTipoEditor::CaixaMarcar, "", true, {}},
    });
    // The footer sums Value and counts non-null Desc entries; columns without a summary, such as
    // ID, show an empty text.
    grade.SetResumos({{"Value", TTipoResumo::Soma, ",0.00;-,0.00"},
                      {"Desc", TTipoResumo::Contagem, "Qtd:0"}});
    // Row 0 takes the second colour and row 1 takes the first, as the model test checks.
    grade.Modelo()->SetEstilosLinha(Qt::white, QColor(166, 202, 240));
    grade.SetDataSet(&ds);
  }
  // Declared first because members are built in declaration order, so the application exists
  // before ds and grade.
  QApplication& app_ = teste::Aplicacao();  // before any widget
  TClientDataSet ds;
  TDataGrid grade;
};

TEST_F(Grade, ModelFollowsTheDatasetUnderTheModelTester) {
  // In Fatal mode the tester aborts on any model contract breach during every change made below.
  QAbstractItemModelTester tester(grade.Modelo(),
                                  QAbstractItemModelTester::FailureReportingMode::Fatal);
  Preenche(ds, {{"A1", 1, 1234.5, "Tarifa"}, {"A2", 2, -10, "Saque"}, {"A3", 3, 0.005, nullptr}});
  TDataSetModel* m = grade.Modelo();
  ASSERT_EQ(m->rowCount(), 3);
  ASSERT_EQ(m->columnCount(), 5);
  EXPECT_EQ(m->headerData(0, Qt::Horizontal).toString(), "ID");  // the field's name
  EXPECT_EQ(m->headerData(2, Qt::Horizontal).toString(), "Valor");
  EXPECT_EQ(m->data(m->index(0, 1)).toString(), "01/03/2024");
  // The format ",0.00" together with the Portuguese separators turns 1234.5 into "1.234,50".
  EXPECT_EQ(m->data(m->index(0, 2)).toString(), "1.234,50");
  EXPECT_EQ(m->data(m->index(1, 2)).toString(), "-10,00");
  EXPECT_EQ(m->data(m->index(0, 2), Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
  // A null Marcado field reads as unchecked.
  EXPECT_EQ(m->data(m->index(0, 4), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
  // Alternating styles: rows 0 and 2 take the even style.
  EXPECT_EQ(m->data(m->index(0, 0), Qt::BackgroundRole).value<QColor>(), QColor(166, 202, 240));
  EXPECT_EQ(m->data(m->index(1, 0), Qt::BackgroundRole).value<QColor>(), QColor(Qt::white));

  // Editing, deleting and emptying go through the notifications.
  ds.First();
  ds.Edit();
  ds.FieldByName("Value").SetValue(Variant(99.0));
  ds.Post();
  EXPECT_EQ(m->data(m->index(0, 2)).toString(), "99,00");
  // Deleting the last record leaves rows A1 and A2.
  ds.Last();
  ds.Delete();
  EXPECT_EQ(m->rowCount(), 2);
  // Close empties the model, and Open brings back the two records the dataset still holds.
  ds.Close();
  EXPECT_EQ(m->rowCount(), 0);
  ds.Open();
  EXPECT_EQ(m->rowCount(), 2);
  ds.EmptyDataSet();
  EXPECT_EQ(m->rowCount(), 0);
}

TEST_F(Grade, CursorAndCurrentRowMoveTogether) {
  Preenche(ds, {{"A1", 1, 1, "a"}, {"A2", 2, 2, "b"}, {"A3", 3, 3, "c"}});
  ds.First();
  // View rows are 0-based and RecNo is 1-based, so row 1 corresponds to RecNo 2.
  EXPECT_EQ(grade.Visao()->currentIndex().row(), 0);
  ds.Last();
  EXPECT_EQ(grade.Visao()->currentIndex().row(), 2);
  grade.Visao()->setCurrentIndex(grade.Modelo()->index(1, 0));
  EXPECT_EQ(ds.RecNo(), 2);
  grade.Navega(TBotaoNavegador::Primeiro);
  EXPECT_EQ(ds.RecNo(), 1);
  grade.Navega(TBotaoNavegador::Proximo);
  EXPECT_EQ(ds.RecNo(), 2);
  // The mark is saved on record 2; the test later returns to it after moving to the last row.
  grade.Navega(TBotaoNavegador::SalvarMarca);
  grade.Navega(TBotaoNavegador::Ultimo);
  EXPECT_EQ(ds.RecNo(), 3);
  grade.Navega(TBotaoNavegador::Proximo);  // stays on the last row
  EXPECT_EQ(ds.RecNo(), 3);
  grade.Navega(TBotaoNavegador::IrParaMarca);
  EXPECT_EQ(ds.RecNo(), 2);
  grade.Navega(TBotaoNavegador::Anterior);
  EXPECT_EQ(ds.RecNo(), 1);
  EXPECT_EQ(grade.Visao()->currentIndex().row(), 0);
}

TEST_F(Grade, NavigatorHasThePortugueseHints) {
  const std::pair<TBotaoNavegador, const char*> dicas[] = {
      {TBotaoNavegador::Primeiro, "Primeiro registro"},
      {TBotaoNavegador::PaginaAnterior, "Página anterior"},
      {TBotaoNavegador::Anterior, "Registro anterior"},
      {TBotaoNavegador::Proximo, "Próximo registro"},
      {TBotaoNavegador::ProximaPagina, "Próxima página"},
      {TBotaoNavegador::Ultimo, "Último registro"},
      {TBotaoNavegador::SalvarMarca, "Salvar marca"},
      {TBotaoNavegador::IrParaMarca, "Ir para marca"},
      {TBotaoNavegador::Filtrar, "Filtrar"},
  };
  // The hints are Portuguese because SetUp applied the Portuguese texts before building the
  // navigator.
  for (const auto& [botao, dica] : dicas) EXPECT_EQ(grade.BotaoNavegador(botao)->toolTip(), dica);
}

TEST_F(Grade, FilterRowHidesRowsAndTheFooterCountsWhatIsShown) {
  Preenche(ds, {{"A1", 1, 100, "Tarifa DOC"}, {"A2", 2, -30.5, "Saque"},
                {"A3", 3, 20, "Tarifa TED"}, {"A4", 4, 5, nullptr}});
  // The sum is 100 − 30.5 + 20 + 5 = 94.5, shown as "94,50".
  EXPECT_EQ(grade.TextoResumo(2), "94,50");
  EXPECT_EQ(grade.TextoResumo(3), "Qtd:3");  // a null description is not counted
  EXPECT_EQ(grade.TextoResumo(0), "");

  const struct {
    const char* nome;
    int coluna;
    TCondicaoFiltro condicao;
    int linhas;
    const char* soma;
  } casos[] = {
      {"text starts", 3, {TOperadorFiltro::ComecaCom, "tarifa"}, 2, "120,00"},
      {"text contains", 3, {TOperadorFiltro::Contem, "TED"}, 1, "20,00"},
      {"text like", 3, {TOperadorFiltro::Parece, "%DOC"}, 1, "100,00"},
      {"blank", 3, {TOperadorFiltro::Branco, ""}, 1, "5,00"},
      {"number greater", 2, {TOperadorFiltro::Maior, "10"}, 2, "120,00"},
      {"number with comma", 2, {TOperadorFiltro::Igual, "-30,5"}, 1, "-30,50"},
      {"date up to", 1, {TOperadorFiltro::MenorIgual, "02/03/2024"}, 2, "69,50"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    grade.SetCondicao(c.coluna, c.condicao);
    EXPECT_EQ(grade.LinhasVisiveis(), c.linhas);
    EXPECT_EQ(grade.TextoResumo(2), c.soma);
    grade.SetCondicao(c.coluna, std::nullopt);
  }
  EXPECT_EQ(grade.LinhasVisiveis(), 4);

  // The navigator skips hidden rows.
  grade.SetCondicao(3, TCondicaoFiltro{TOperadorFiltro::ComecaCom, "Tarifa"});
  ds.First();
  grade.Navega(TBotaoNavegador::Proximo);
  EXPECT_EQ(ds.RecNo(), 3);
  // Switching the filter off shows every row again, conditions kept.
  grade.BotaoNavegador(TBotaoNavegador::Filtrar)->click();
  EXPECT_EQ(grade.LinhasVisiveis(), 4);
  grade.BotaoNavegador(TBotaoNavegador::Filtrar)->click();
  EXPECT_EQ(grade.LinhasVisiveis(), 2);
}

// A filter that hides the current line must not leave the commands working on
// a line the operator can no longer see: the cursor goes to the first line
// shown, and the grid's current row with it.
TEST_F(Grade, FilterHidingTheCurrentLineMovesTheCursorToAShownLine) {
  Preenche(ds, {{"A1", 1, 100, "Saque"}, {"A2", 2, -30.5, "Tarifa DOC"},
                {"A3", 3, 20, "Saque"}, {"A4", 4, 5, "Tarifa TED"}});
  // A3 ("Saque") is current; the filter below shows only A2 and A4, so the cursor moves to A2,
  // which is RecNo 2 and view row 1.
  ds.SetRecNo(3);
  ASSERT_EQ(grade.Visao()->currentIndex().row(), 2);

  grade.SetCondicao(3, TCondicaoFiltro{TOperadorFiltro::ComecaCom, "Tarifa"});
  EXPECT_EQ(ds.RecNo(), 2);
  EXPECT_EQ(grade.Visao()->currentIndex().row(), 1);
  EXPECT_FALSE(grade.Visao()->isRowHidden(grade.Visao()->currentIndex().row()));

  // A line still shown keeps its place when the filter changes again.
  ds.SetRecNo(4);
  // Only A4 matches "TED", and it is already current, so the cursor does not move.
  grade.SetCondicao(3, TCondicaoFiltro{TOperadorFiltro::Contem, "TED"});
  EXPECT_EQ(ds.RecNo(), 4);
  EXPECT_EQ(grade.Visao()->currentIndex().row(), 3);

  // A statement loaded under a kept filter starts on its first shown line.
  ds.EmptyDataSet();
  // With controls disabled the grid is not told about each append; EnableControls resyncs it. The
  // "TED" filter is still set, so B1 is hidden and the cursor moves to B2.
  ds.DisableControls();
  Preenche(ds, {{"B1", 1, 1, "Saque"}, {"B2", 2, 2, "Tarifa TED"}});
  ds.First();
  ds.EnableControls();
  EXPECT_EQ(ds.RecNo(), 2);
  EXPECT_EQ(grade.Visao()->currentIndex().row(), 1);
}

TEST_F(Grade, CheckBoxColumnWritesTheDatasetOnlyWhenEditingIsOn) {
  Preenche(ds, {{"A1", 1, 1, "a"}, {"A2", 2, 2, "b"}});
  TDataSetModel* m = grade.Modelo();
  const QModelIndex celula = m->index(1, 4);
  // Until SetEdicao(true) the check column is not checkable, and setData refuses the change by
  // returning false.
  EXPECT_FALSE(m->flags(celula) & Qt::ItemIsUserCheckable);
  EXPECT_FALSE(m->setData(celula, Qt::Checked, Qt::CheckStateRole));
  grade.SetEdicao(true);
  EXPECT_TRUE(m->flags(celula) & Qt::ItemIsUserCheckable);
  // Column 0 stays non-editable because its column definition has the editable flag false.
  EXPECT_FALSE(m->flags(m->index(1, 0)) & Qt::ItemIsEditable);
  EXPECT_TRUE(m->setData(celula, Qt::Checked, Qt::CheckStateRole));
  // The check is written into record 2 and posted, leaving the dataset in browse mode on that
  // record.
  EXPECT_EQ(ds.RecNo(), 2);
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
  EXPECT_TRUE(ds.FieldByName("Marcado").AsBoolean());
  EXPECT_EQ(m->data(celula, Qt::CheckStateRole).toInt(), int(Qt::Checked));
}

TEST_F(Grade, CellStyleCallbackColoursAndBoldsCells) {
  Preenche(ds, {{"A1", 1, 1, "a"}, {"A2", 2, 2, "b"}});
  // The callback receives the row, the column and a style to change; only row 1 is changed here.
  grade.Modelo()->SetDesenhoCelula([](int linha, int, TEstiloCelula& e) {
    if (linha == 1) {
      e.CorFonte = QColor(0, 128, 0);
      e.Negrito = true;
    }
  });
  TDataSetModel* m = grade.Modelo();
  EXPECT_FALSE(m->data(m->index(0, 0), Qt::ForegroundRole).isValid());
  EXPECT_EQ(m->data(m->index(1, 0), Qt::ForegroundRole).value<QColor>(), QColor(0, 128, 0));
  EXPECT_TRUE(m->data(m->index(1, 0), Qt::FontRole).value<QFont>().bold());
  // Passing nullptr removes the callback, so no foreground role is returned again.
  grade.Modelo()->SetDesenhoCelula(nullptr);
  EXPECT_FALSE(m->data(m->index(1, 0), Qt::ForegroundRole).isValid());
}

}  // namespace
}  // namespace conciliacao::gui

namespace conciliacao::gui {
namespace {

TEST_F(Grade, EditorsWriteDatesAmountsAndTextsThroughTheModel) {
  Preenche(ds, {{"A1", 1, 1, "a"}});
  // The columns are copied, marked editable and set back, because SetUp defined them all as not
  // editable.
  auto colunas = grade.Modelo()->Colunas();
  for (auto& c : colunas) c.Editavel = true;
  grade.SetColunas(colunas);
  grade.SetEdicao(true);
  TDataSetModel* m = grade.Modelo();
  QAbstractItemDelegate* d = grade.Visao()->itemDelegate();
  QStyleOptionViewItem opcao;

  // Date editor: its buttons read the control texts; "Apagar" leaves no date.
  std::unique_ptr<QWidget> w(d->createEditor(grade.Visao()->viewport(), opcao, m->index(0, 1)));
  auto* data = dynamic_cast<TEditorData*>(w.get());
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->BotaoHoje()->text(), "hoje");
  EXPECT_EQ(data->BotaoApagar()->text(), "Apagar");
  d->setEditorData(data, m->index(0, 1));
  EXPECT_EQ(data->Data(), QDate(2024, 3, 1));
  // A leap day is accepted and written through setModelData.
  data->DefineData(QDate(2024, 2, 29));
  d->setModelData(data, m, m->index(0, 1));
  EXPECT_EQ(DateToStr(ds.FieldByName("MovDate").AsDateTime()), "29/02/2024");
  // After Apagar, setModelData writes a null date, not a default one.
  data->BotaoApagar()->click();
  d->setModelData(data, m, m->index(0, 1));
  EXPECT_TRUE(ds.FieldByName("MovDate").IsNull());
  data->BotaoHoje()->click();
  EXPECT_EQ(data->Data(), QDate::currentDate());

  // Amount editor: regional text in, invalid text refused.
  std::unique_ptr<QWidget> v(d->createEditor(grade.Visao()->viewport(), opcao, m->index(0, 2)));
  auto* valor = qobject_cast<QLineEdit*>(v.get());
  ASSERT_NE(valor, nullptr);
  valor->setText("1.234,56");
  d->setModelData(valor, m, m->index(0, 2));
  EXPECT_DOUBLE_EQ(ds.FieldByName("Value").AsFloat(), 1234.56);
  // The editor shows the stored value without the thousands separator, so 1234.56 reads "1234,56".
  d->setEditorData(valor, m->index(0, 2));
  EXPECT_EQ(valor->text(), "1234,56");
  // Text that does not parse is refused, and the field keeps 1234.56.
  valor->setText("doze");
  d->setModelData(valor, m, m->index(0, 2));
  EXPECT_DOUBLE_EQ(ds.FieldByName("Value").AsFloat(), 1234.56);
}

}  // namespace
}  // namespace conciliacao::gui

namespace conciliacao::gui {
namespace {

// The filter row's widgets of kind W, left to right.
template <typename W>
QList<W*> DaLinhaFiltro(TDataGrid& grade) {
  // findChildren does not return the widgets in screen order, so they are sorted by their x
  // position in window coordinates, making index n the widget of column n.
  QList<W*> lista = grade.Visao()->findChild<QWidget*>("LinhaFiltro")->findChildren<W*>();
  auto x = [](QWidget* w) { return w->mapTo(w->window(), QPoint()).x(); };
  std::sort(lista.begin(), lista.end(), [&](W* a, W* b) { return x(a) < x(b); });
  return lista;
}
QToolButton* BotaoOperador(TDataGrid& grade, int coluna) {
  return DaLinhaFiltro<QToolButton>(grade).at(coluna);
}
QComboBox* ListaDaColuna(TDataGrid& grade, int coluna) {
  return DaLinhaFiltro<QComboBox>(grade).at(coluna);
}

// The grid is built before the program sets its Portuguese texts: every text
// it shows follows the table whenever the table changes.
TEST_F(Grade, FilterRowTextsFollowTheTableWhenItChangesLater) {
  // The grid is shown so the filter row is laid out and the x order used by BotaoOperador is real.
  grade.show();
  QToolButton* operador = BotaoOperador(grade, 3);
  auto* linha = grade.Visao()->findChild<QWidget*>("LinhaFiltro");
  // These calls reset three entries to their original English texts after SetUp set them to
  // Portuguese; the tooltips must follow back to English before following forward to Portuguese
  // again.
  DefineTextoControle(TextoEntrada::OpIgual, TextoOriginal(TextoEntrada::OpIgual));
  DefineTextoControle(TextoEntrada::OpContem, TextoOriginal(TextoEntrada::OpContem));
  DefineTextoControle(TextoEntrada::GradeDicaLinhaFiltro, TextoOriginal(TextoEntrada::GradeDicaLinhaFiltro));
  EXPECT_EQ(operador->toolTip(), "equals");
  EXPECT_EQ(linha->toolTip(), "Click here to define a filter");

  AplicaTextosPortugues();
  EXPECT_EQ(operador->toolTip(), "igual");
  EXPECT_EQ(linha->toolTip(), "Clique aqui para definir um filtro");
  QStringList menu;
  for (QAction* a : operador->menu()->actions()) menu << a->text();
  EXPECT_EQ(menu.first(), "igual");
  EXPECT_TRUE(menu.contains("contém"));
  EXPECT_TRUE(menu.contains("não contém"));
  EXPECT_TRUE(menu.contains("não é branco"));
  for (const QString& t : menu) EXPECT_FALSE(t.startsWith("is ") || t == "equals") << t.toStdString();
  // A chosen operator keeps its Portuguese hint.
  operador->menu()->actions().at(1)->trigger();
  EXPECT_EQ(operador->toolTip(), "não é igual");
}

// A list as narrow as its cell shows "01…17": it opens as wide as its longest
// entry, also when opened from the keyboard.
TEST_F(Grade, ValueListsOpenAsWideAsTheirLongestEntry) {
  Preenche(ds, {{"A1", 1, 1, "Pagamento de boleto bancário"}, {"A2", 17, 2, "Saque"}});
  // Both columns are 40 pixels wide, too narrow for the entries the lists hold.
  grade.SetColunas({
      {"colData", "MovDate", "Data", 40, TTipoEditor::Data, "", false, {}},
      {"colDesc", "Desc", "Descrição", 40, TTipoEditor::Texto, "", false, {}},
  });
  grade.show();
  for (int coluna : {0, 1}) {
    SCOPED_TRACE(coluna);
    QComboBox* lista = ListaDaColuna(grade, coluna);
    lista->setFocus();
    lista->showPopup();
    // The check uses the view's own font metrics, so the popup must be wider than the widest entry
    // text as it is drawn.
    ASSERT_GT(lista->count(), 3);
    const QFontMetrics fm(lista->view()->font());
    int maior = 0;
    for (int i = 0; i < lista->count(); ++i) maior = std::max(maior, fm.horizontalAdvance(lista->itemText(i)));
    EXPECT_GT(lista->view()->viewport()->width(), maior);
    EXPECT_TRUE(lista->findText(coluna == 0 ? "17/03/2024" : "Pagamento de boleto bancário") >= 0);
    lista->hidePopup();
  }
}

// Shades follow the rows shown: after filtering, neighbours on screen still
// alternate, so no run of rows looks selected.
TEST_F(Grade, FilteredRowsAreShadedByTheirPlaceOnScreen) {
  Preenche(ds, {{"A1", 1, 1, "Tarifa"}, {"A2", 2, 2, "Saque"}, {"A3", 3, 3, "Saque"},
                {"A4", 4, 4, "Tarifa"}, {"A5", 5, 5, "Tarifa"}});
  TDataSetModel* m = grade.Modelo();
  auto fundo = [&](int linha) { return m->data(m->index(linha, 0), Qt::BackgroundRole).value<QColor>(); };
  const QColor par(166, 202, 240);
  // Rows 0, 3 and 4 remain; on screen they sit at places 0, 1 and 2, so they shade even, odd and
  // even.
  grade.SetCondicao(3, TCondicaoFiltro{TOperadorFiltro::Igual, "Tarifa"});
  EXPECT_EQ(fundo(0), par);
  EXPECT_EQ(fundo(3), QColor(Qt::white));
  EXPECT_EQ(fundo(4), par);
  grade.SetCondicao(3, std::nullopt);
  for (int r = 0; r < 5; ++r) EXPECT_EQ(fundo(r), r % 2 == 0 ? par : QColor(Qt::white)) << r;
}

// Whenever the vertical scroll bar comes or goes, the columns fit the rows'
// area: an amount at the right edge is never under the bar, and the last row
// scrolled to the end is not under the filter row.
TEST_F(Grade, ColumnsFitTheViewportAndTheLastRowShowsWhole) {
  // The last section stretches, so the zero-width Value column takes whatever room ID and Desc
  // leave.
  grade.Visao()->horizontalHeader()->setStretchLastSection(true);
  grade.SetColunas({
      {"colID", "ID", "", 200, TTipoEditor::Texto, "", false, {}},
      {"colDesc", "Desc", "Descrição", 250, TTipoEditor::Texto, "", false, {}},
      {"colValor", "Value", "Valor", 0, TTipoEditor::Calculadora, ",0.00;-,0.00", false, {}},
  });
  grade.show();
  QApplication::processEvents();
  QTableView* tv = grade.Visao();
  QHeaderView* cab = tv->horizontalHeader();
  auto borda_direita = [&] { return cab->sectionViewportPosition(2) + cab->sectionSize(2); };
  const int sem_barra = borda_direita();
  EXPECT_EQ(sem_barra, tv->viewport()->width());

  // Forty rows force the vertical bar to appear; i % 28 keeps each day valid for the month.
  for (int i = 0; i < 40; ++i) Preenche(ds, {{"L", 1 + i % 28, 413.29, "Linha"}});
  QApplication::processEvents();
  ASSERT_TRUE(tv->verticalScrollBar()->isVisible());
  EXPECT_EQ(borda_direita(), tv->viewport()->width());
  // The bar takes width from the viewport, so the right edge moves left while it still meets the
  // viewport edge.
  EXPECT_LT(borda_direita(), sem_barra);
  const int texto = tv->fontMetrics().horizontalAdvance("413,29");
  // The 6 pixels are a margin for cell padding beyond the width of the amount text.
  EXPECT_GT(cab->sectionSize(2), texto + 6);

  tv->scrollToBottom();
  QApplication::processEvents();
  // Row 39 is the last of the forty appended rows.
  const QRect ultima = tv->visualRect(grade.Modelo()->index(39, 0));
  EXPECT_LE(ultima.bottom(), tv->viewport()->height()) << ultima.bottom();
  // The filter row lies over the header's lower part, above the rows.
  auto* linha = tv->findChild<QWidget*>("LinhaFiltro");
  EXPECT_LE(linha->geometry().bottom(), tv->viewport()->geometry().top());
  EXPECT_GE(linha->geometry().top(), cab->geometry().top());

  ds.EmptyDataSet();
  // Several passes let the deferred relayout run, so the scroll bar is hidden and the columns
  // widen back.
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  EXPECT_EQ(grade.Modelo()->rowCount(), 0);
  EXPECT_EQ(tv->verticalScrollBar()->maximum(), 0);
  EXPECT_FALSE(tv->verticalScrollBar()->isVisible());
  EXPECT_EQ(borda_direita(), sem_barra);
}

}  // namespace
}  // namespace conciliacao::gui

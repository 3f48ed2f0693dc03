/*
 * Tests the main reconciliation window with no server behind it: its frame, the toolbar and grid
 * menu, the header edits and the transaction grid bound to the statement datasets, type words and
 * filtering, the legend and status bar, the splash on first showing, the directory label, and
 * where errors go. Most tests build a fresh window in SetUp and then fill cdsOFXCabeca or
 * cdsOFXDetalhe directly, so that the bound controls, footer and record counter react to those
 * rows. The globals frmConciliacao, Log and frmSplash are checked as state that the window sets on
 * creation, showing and closing. A subclass whose ConectaServidor throws shows how a first showing
 * behaves when no connection can be made.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <stdexcept>

#include "app/Imagens.h"
#include "app/TAplicacao.h"
#include "app/uConciliacao.h"
#include "app/uSplash.h"
#include "gui/AmbienteGui.h"
#include "ui/uMensagensQuor.h"
#include "log/uClassesUtil.h"
#include "support/Regional.h"
#include "support/uBibliot.h"
#include "support/uResorceStringsPortugues.h"
#include "ui/TPainelLog.h"
#include "widgets/TDataGrid.h"

namespace conciliacao::gui {
namespace {

class JanelaPrincipal : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pause is set through the class, not the object, so it outlives a test; the splash tests
    // set 30 and 20, and resetting it here stops a longer pause from carrying into the next test.
    TfrmConciliacao::DefinePausaSplash(0);
    janela = std::make_unique<TfrmConciliacao>();
  }
  // Destroys the window before the next test builds its own, so no two main windows exist at once.
  void TearDown() override { janela.reset(); }

  QStringList LinhasLog() const { return janela->reLog->Linhas(); }

  // Initialised with the fixture, before SetUp runs, so a QApplication exists before any widget is
  // constructed.
  QApplication& app_ = teste::Aplicacao();
  std::unique_ptr<TfrmConciliacao> janela;
};

TEST_F(JanelaPrincipal, FrameAndCreateHandler) {
  EXPECT_EQ(janela->windowTitle(), "Conciliação Bancária");
  // Opens at the size it was laid out for; it may grow.
  EXPECT_EQ(janela->size(), QSize(794, 539));
  // Different minimum and maximum sizes mean the window can be resized.
  EXPECT_NE(janela->minimumSize(), janela->maximumSize());
  // Constructing the window sets the global frmConciliacao to it.
  EXPECT_EQ(frmConciliacao, janela.get());
  // FormCreate applied the control texts and created the log on the pane.
  EXPECT_EQ(TextoControle(TextoEntrada::OpIgual), "igual");
  ASSERT_NE(Log, nullptr);
  Log->Texto().Simples("teste");
  // A fresh log holds no lines, so one Simples call leaves exactly one.
  EXPECT_EQ(LinhasLog().size(), 1);
}

TEST_F(JanelaPrincipal, ToolBarCarriesTheCommandsInOrder) {
  QToolBar* barra = janela->dxBarOpcoes;
  EXPECT_EQ(barra->windowTitle(), "Opções");
  EXPECT_FALSE(barra->isMovable());
  QStringList vistos;
  // Separators are recorded as "|", so the expected list also fixes where the command groups
  // break.
  for (QAction* a : barra->actions()) vistos << (a->isSeparator() ? "|" : a->objectName());
  EXPECT_EQ(vistos, (QStringList{"act_CarregarArquivo", "|", "act_ConferirLancamentos",
                                 "act_GeraLancamentos", "act_Sugestoes", "|", "act_Atualizar", "act_Fechamento",
                                 "|", "act_Conexao", "|", "act_Importar", "act_Fechar"}));
  // One row per action: text, tooltip, the "glifo" property, whether it starts enabled, and the
  // object name of the toolbar button made for it. The glyph numbers do not follow toolbar order
  // (Sugestoes is 6, Atualizar is 5).
  const struct {
    QAction* acao;
    const char* titulo;
    const char* dica;
    int glifo;
    bool habilitada;
    const char* botao;
  } casos[] = {
      {janela->act_Fechar, "Fechar", "Fechar o programa", 0, true, "dxbtnFechar"},
      {janela->act_CarregarArquivo, "Carregar arquivo", "Carregar arquivo", 1, true,
       "dxbtnConsultarRemessao"},
      {janela->act_Conexao, "Conexão", "Conexão", 2, true, "dxbtnConexao"},
      {janela->act_ConferirLancamentos, "Conferir Lancamentos", "Verificar lançamentos", 3, false,
       "dxbtnConferirLancamentos"},
      {janela->act_GeraLancamentos, "Gerar Lançamentos", "Gerar Lançamentos", 4, false,
       "dxbtnGerarLancamento"},
      {janela->act_Sugestoes, "Sugestões", "Sugestões de conciliação (F6)", 6, false, "dxbtnSugestoes"},
      {janela->act_Atualizar, "Atualizar", "Atualizar", 5, true, "dxbtnAtualizar"},
      {janela->act_Importar, "Importar",
       "Importar de um arquivo contas, plano de contas, centros de custo, tipos, históricos ou lançamentos (Ctrl+I)", 7,
       true, "dxbtnImportar"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.titulo);
    EXPECT_EQ(c.acao->text(), c.titulo);
    EXPECT_EQ(c.acao->toolTip(), c.dica);
    EXPECT_EQ(c.acao->property("glifo").toInt(), c.glifo);
    EXPECT_FALSE(c.acao->icon().isNull());
    EXPECT_EQ(c.acao->isEnabled(), c.habilitada);
    // qobject_cast returns null if the toolbar's widget for the action is not a QToolButton; the
    // ASSERT stops the test before objectName is read through a null pointer.
    auto* botao = qobject_cast<QToolButton*>(barra->widgetForAction(c.acao));
    ASSERT_NE(botao, nullptr);
    EXPECT_EQ(botao->objectName(), c.botao);
    EXPECT_EQ(botao->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
  }
  EXPECT_EQ(janela->act_Atualizar->shortcut(), QKeySequence(Qt::Key_F5));
  EXPECT_EQ(janela->act_Importar->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_I));
  EXPECT_TRUE(janela->act_Fechar->shortcut().isEmpty());
  // The grid's pop-up menu holds the reconciliation commands and the line's history.
  QList<QAction*> menu;
  // Separators are skipped so that only the commands are compared.
  for (QAction* a : janela->popgrid->actions())
    if (!a->isSeparator()) menu << a;
  EXPECT_EQ(menu, (QList<QAction*>{janela->act_ConferirLancamentos, janela->act_GeraLancamentos,
                                   janela->act_Sugestoes, janela->act_Historico}));
  // Both need a statement of an account of the system.
  EXPECT_FALSE(janela->act_Historico->isEnabled());
  EXPECT_FALSE(janela->act_Fechamento->isEnabled());
}

TEST_F(JanelaPrincipal, HeaderFieldsShowTheStatementHeader) {
  const struct {
    QLineEdit* campo;
    int largura;
  } campos[] = {{janela->edtBankID, 32},      {janela->edtAccountID, 49},
                {janela->edtAccountType, 121}, {janela->edtDtStart, 73},
                {janela->edtDtEnd, 73},        {janela->edtInitialBalance, 92},
                {janela->edtFinalBalance, 96}};
  for (const auto& c : campos) {
    EXPECT_EQ(c.campo->width(), c.largura) << c.campo->objectName().toStdString();
    EXPECT_TRUE(c.campo->isReadOnly());
    EXPECT_TRUE(c.campo->text().isEmpty());
  }
  EXPECT_EQ(janela->findChild<QGroupBox*>("gbPeriodo")->title(), "Período");
  EXPECT_EQ(janela->findChild<QGroupBox*>("gbBalanco")->title(), "Balanço");
  QStringList rotulos;
  for (QLabel* l : janela->pnlReader->findChildren<QLabel*>()) rotulos << l->text();
  for (const char* r : {"Banco", "Conta", "Tipo", "Inicial", "Final"})
    EXPECT_TRUE(rotulos.contains(QString::fromUtf8(r))) << r;
  EXPECT_EQ(janela->pnlReader->height(), 48);

  TClientDataSet& cab = janela->cdsOFXCabeca;
  cab.CreateDataSet();
  cab.Append();
  cab.FieldByName("BankID").SetValue(Variant("0237"));  // cut to 3 characters
  cab.FieldByName("AccountID").SetValue(Variant("12345-6"));
  cab.FieldByName("AccountType").SetValue(Variant("CHECKING"));
  cab.FieldByName("InitialBalance").SetValue(Variant(1234.5));
  cab.FieldByName("FinalBalance").SetValue(Variant(-20.0));
  cab.FieldByName("DtStart").SetValue(Variant::FromDate(EncodeDate(2024, 3, 1)));
  cab.FieldByName("DtEnd").SetValue(Variant::FromDate(EncodeDate(2024, 3, 31)));
  cab.Post();
  EXPECT_EQ(janela->edtBankID->text(), "023");
  EXPECT_EQ(janela->edtAccountID->text(), "12345-6");
  // Shown in Portuguese; the dataset keeps the statement's code.
  EXPECT_EQ(janela->edtAccountType->text(), "Conta corrente");
  EXPECT_EQ(cab.FieldByName("AccountType").AsString(), "CHECKING");
  // 1234.5 shows as "1.234,50": a dot between thousands, a comma before the decimals, and always
  // two decimals.
  EXPECT_EQ(janela->edtInitialBalance->text(), "1.234,50");
  EXPECT_EQ(janela->edtFinalBalance->text(), "-20,00");
  EXPECT_EQ(janela->edtDtStart->text(), "01/03/2024");
  EXPECT_EQ(janela->edtDtEnd->text(), "31/03/2024");
  // Closing the header dataset empties the bound edits again.
  cab.Close();
  EXPECT_TRUE(janela->edtBankID->text().isEmpty());
}

TEST_F(JanelaPrincipal, GridShowsTheTransactionsWithFooterAndCounter) {
  TDataGrid* grade = janela->gdConciliacao;
  QTableView* tv = grade->Visao();
  EXPECT_EQ(tv->objectName(), "tvConciliacao");
  TDataSetModel* m = grade->Modelo();
  const char* titulos[] = {"ID", "Tipo", "Data", "Descrição", "Documento", "Valor"};
  ASSERT_EQ(m->columnCount(), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(m->headerData(i, Qt::Horizontal).toString(), titulos[i]);
  EXPECT_EQ(tv->columnWidth(0), 125);
  EXPECT_EQ(tv->columnWidth(1), 60);
  EXPECT_EQ(tv->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_EQ(tv->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_TRUE(grade->LinhaFiltroVisivel());
  // With no rows the footer still shows a zero sum under Valor (column 5) and a zero count under
  // Descrição (column 3).
  EXPECT_EQ(grade->TextoResumo(5), "0,00");
  EXPECT_EQ(grade->TextoResumo(3), "Qtd:0");
  EXPECT_TRUE(janela->pnlRegistro->text().isEmpty());

  TClientDataSet& det = janela->cdsOFXDetalhe;
  det.CreateDataSet();
  const struct {
    const char* tipo;
    int dia;
    double valor;
    const char* id;
    const char* desc;
  } linhas[] = {{"DEBIT", 2, -1500.75, "20240302001", "Tarifa pacote"},
                {"CREDIT", 5, 3200, "20240305001", "TED recebida"},
                {"DEBIT", 9, -45.1, "20240309001", "Pagamento boleto"}};
  for (const auto& l : linhas) {
    det.Append();
    det.FieldByName("MovType").SetValue(Variant(l.tipo));
    det.FieldByName("MovDate").SetValue(Variant::FromDate(EncodeDate(2024, 3, l.dia)));
    det.FieldByName("Value").SetValue(Variant(l.valor));
    det.FieldByName("ID").SetValue(Variant(l.id));
    det.FieldByName("Document").SetValue(Variant("000123"));
    det.FieldByName("Desc").SetValue(Variant(l.desc));
    det.Post();
  }
  // Moving to the first record makes the counter read "1 de 3"; the record counter follows the
  // dataset's cursor.
  det.First();
  EXPECT_EQ(m->rowCount(), 3);
  EXPECT_EQ(m->data(m->index(0, 5)).toString(), "-1.500,75");
  EXPECT_EQ(m->data(m->index(1, 2)).toString(), "05/03/2024");
  EXPECT_EQ(m->data(m->index(0, 1)).toString(), QString::fromUtf8("Débito"));
  EXPECT_EQ(m->data(m->index(1, 1)).toString(), QString::fromUtf8("Crédito"));
  // -1500.75 + 3200 - 45.1 = 1654.15, formatted as "1.654,15".
  EXPECT_EQ(grade->TextoResumo(5), "1.654,15");
  EXPECT_EQ(grade->TextoResumo(3), "Qtd:3");
  EXPECT_EQ(janela->pnlRegistro->text(), "1 de 3");
  det.Last();
  EXPECT_EQ(janela->pnlRegistro->text(), "3 de 3");
  // The view's current row follows the dataset cursor: Last puts it on row 2.
  EXPECT_EQ(tv->currentIndex().row(), 2);
  // Rows alternate colours: row 0 takes the even colour, row 1 the odd one.
  EXPECT_EQ(m->data(m->index(0, 0), Qt::BackgroundRole).value<QColor>(), StyleContentEven());
  EXPECT_EQ(m->data(m->index(1, 0), Qt::BackgroundRole).value<QColor>(), StyleContentOdd());
  EXPECT_EQ(StyleContentEven(), QColor(166, 202, 240));
}

// The grid reads the statement's type codes in Portuguese, and its filter row
// works on those words; the codes stay in the dataset.
TEST_F(JanelaPrincipal, GridShowsTypesInPortugueseAndFiltersByThem) {
  TDataGrid* grade = janela->gdConciliacao;
  TDataSetModel* m = grade->Modelo();
  TClientDataSet& det = janela->cdsOFXDetalhe;
  det.CreateDataSet();
  // dia is incremented before use, so the rows get days 1 to 4, values -10 to -40 and IDs
  // "20240301" to "20240304".
  int dia = 0;
  for (const char* tipo : {"CREDIT", "DEBIT", "XFER", "TED"}) {
    det.Append();
    det.FieldByName("MovType").SetValue(Variant(tipo));
    det.FieldByName("MovDate").SetValue(Variant::FromDate(EncodeDate(2024, 3, ++dia)));
    det.FieldByName("Value").SetValue(Variant(-10.0 * dia));
    det.FieldByName("ID").SetValue(Variant("2024030" + std::to_string(dia)));
    det.Post();
  }
  det.First();
  const char* vistos[] = {"Crédito", "Débito", "Transferência", "TED"};
  // TED is shown unchanged, while the other codes are translated.
  for (int r = 0; r < 4; ++r) EXPECT_EQ(m->data(m->index(r, 1)).toString(), QString::fromUtf8(vistos[r]));
  EXPECT_EQ(det.FieldByName("MovType").AsString(), "CREDIT");
  // The longest word widens its column instead of being cut.
  QTableView* tv = grade->Visao();
  // Column 1 must be at least as wide as the pixel advance of "Transferência" in the view's font.
  EXPECT_GE(tv->columnWidth(1), QFontMetrics(tv->font()).horizontalAdvance(QString::fromUtf8("Transferência")));

  // The filter's value list offers the shown words, not the stored codes.
  const QStringList lista = grade->ListaValores(1);
  EXPECT_TRUE(lista.contains(QString::fromUtf8("Crédito")));
  EXPECT_FALSE(lista.contains("CREDIT"));
  const struct {
    TOperadorFiltro op;
    const char* valor;
    int linhas;
  } casos[] = {{TOperadorFiltro::Igual, "crédito", 1},
               {TOperadorFiltro::Diferente, "Débito", 3},
               {TOperadorFiltro::ComecaCom, "Transf", 1},
               {TOperadorFiltro::Contem, "ébito", 1},
               {TOperadorFiltro::Igual, "CREDIT", 0}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.valor);
    grade->SetCondicao(1, TCondicaoFiltro{c.op, QString::fromUtf8(c.valor)});
    EXPECT_EQ(grade->LinhasVisiveis(), c.linhas);
  }
  // Clearing the condition with nullopt shows all four rows again.
  grade->SetCondicao(1, std::nullopt);
  EXPECT_EQ(grade->LinhasVisiveis(), 4);
}

// Dates read dd/mm/yyyy in the grid and the header, and the fonts they are
// drawn with leave no blank after a slash (a bold face that did showed
// "01/ 03/ 2024").
TEST_F(JanelaPrincipal, DatesShowWithoutBlanks) {
  TClientDataSet& cab = janela->cdsOFXCabeca;
  cab.CreateDataSet();
  cab.Append();
  cab.FieldByName("DtStart").SetValue(Variant::FromDate(EncodeDate(2024, 3, 1)));
  cab.Post();
  TClientDataSet& det = janela->cdsOFXDetalhe;
  det.CreateDataSet();
  det.Append();
  det.FieldByName("MovDate").SetValue(Variant::FromDate(EncodeDate(2024, 3, 1)));
  det.Post();
  TDataSetModel* m = janela->gdConciliacao->Modelo();
  EXPECT_EQ(m->data(m->index(0, 2)).toString(), "01/03/2024");
  EXPECT_EQ(janela->edtDtStart->text(), "01/03/2024");
  for (const QFont& fonte : {janela->gdConciliacao->Visao()->font(), janela->edtDtStart->font()}) {
    SCOPED_TRACE(fonte.toString().toStdString());
    // A right bearing above one pixel on '/' is what leaves the visible blank after a slash.
    EXPECT_LE(QFontMetricsF(fonte).rightBearing('/'), 1.0);
  }
}

TEST_F(JanelaPrincipal, LegendSplitterLogAndStatusBar) {
  auto* legenda = janela->findChild<QWidget*>("Panel1");
  auto* divisor = janela->findChild<QSplitter*>("cxSplitter1");
  ASSERT_NE(legenda, nullptr);
  ASSERT_NE(divisor, nullptr);
  struct Quadro {
    const char* nome;
    QColor cor;
  };
  for (const Quadro& q : {Quadro{"shpConciliado", QColor(0, 128, 0)},
                          Quadro{"shpEncontrado", QColor(0, 0, 255)},
                          Quadro{"shpNaoEncontrado", QColor(128, 0, 0)},
                          Quadro{"shpInformativo", QColor(128, 128, 128)}}) {
    auto* w = legenda->findChild<QWidget*>(q.nome);
    ASSERT_NE(w, nullptr) << q.nome;
    EXPECT_EQ(w->size(), QSize(21, 17));
    // QColor::name() gives the "#rrggbb" form, which the swatch's style sheet is expected to
    // contain.
    EXPECT_TRUE(w->styleSheet().contains(q.cor.name())) << q.nome;
  }
  QStringList legendas;
  for (QLabel* l : legenda->findChildren<QLabel*>()) {
    legendas << l->text();
    EXPECT_TRUE(l->font().bold());
  }
  // Compared in the order findChildren returns the labels.
  EXPECT_EQ(legendas, (QStringList{"Legenda:", "Já conciliado", "Valor encontrado",
                                   "Valor não encontrado", "Informativo"}));
  EXPECT_EQ(legenda->height(), 20);
  EXPECT_EQ(divisor->handleWidth(), 8);
  // The log is the splitter's second pane.
  EXPECT_EQ(divisor->widget(1), janela->reLog);

  EXPECT_EQ(janela->dxStatusBar->height(), 23);
  EXPECT_EQ(janela->pnlRegistro->width(), 75);
  EXPECT_EQ(janela->pnlVersao->width(), 100);
  EXPECT_EQ(janela->lbDiretorio->width(), 200);
  EXPECT_EQ(janela->lbDiretorio->text(), "lbDiretorio");
  EXPECT_EQ(janela->lbDiretorio->alignment(), Qt::AlignCenter);
  EXPECT_EQ(janela->cxProgBar->value(), 0);
  EXPECT_TRUE(janela->cxProgBar->styleSheet().contains("rgb(40, 211, 0)"));
}

TEST_F(JanelaPrincipal, FirstShowingShowsTheSplashAndTheVersion) {
  bool splash_visto = false;
  QString titulo;
  QString versao;
  QString sistema;
  // The splash exists only inside FormShow; look at it from its first paint.
  QTimer::singleShot(0, [&] {
    if (frmSplash) {
      splash_visto = true;
      titulo = frmSplash->lbTitulo->text();
      versao = frmSplash->cxlbVersao->text();
      if (const QLabel* l = frmSplash->findChild<QLabel*>("cxLabel2")) sistema = l->text();
    }
  });
  TfrmConciliacao::DefinePausaSplash(30);
  janela->show();
  EXPECT_TRUE(splash_visto);
  EXPECT_EQ(titulo, "Quor - Conciliação");
  EXPECT_EQ(versao, QString::fromStdString("Versão: " + VersaoExecutavel()));
  EXPECT_EQ(sistema, "Linux");
  // Once the showing ends, the splash is gone and the global is null again.
  EXPECT_EQ(frmSplash, nullptr);
  EXPECT_EQ(janela->pnlVersao->text(), QString::fromStdString("Versão: " + VersaoExecutavel()));
  // No connection: the directory label keeps its design text.
  EXPECT_EQ(janela->lbDiretorio->text(), "lbDiretorio");
}

TEST_F(JanelaPrincipal, DirectoryLabelColourDependsOnAnUpperCaseV) {
  const struct {
    const char* diretorio;
    QColor cor;
  } casos[] = {{"Vendas", QColor(36, 166, 150)},
               {"vendas", QColor(226, 104, 73)},
               {"", QColor(226, 104, 73)},
               {"C:\\Dados", QColor(226, 104, 73)}};
  for (const auto& c : casos) {
    // Of these cases only "Vendas" has an upper-case V, and only it gets the colour (36, 166,
    // 150); lower case, empty and a path without V all get (226, 104, 73).
    janela->MostraDiretorio(c.diretorio);
    EXPECT_EQ(janela->lbDiretorio->text(), QString("Diretório: ") + c.diretorio);
    EXPECT_EQ(janela->lbDiretorio->palette().color(QPalette::Window), c.cor) << c.diretorio;
  }
}

// The panel is 200 wide: a short directory shows centred; a long one keeps
// "Diretório: " and the start of the path in view and shows in full as a hint.
TEST_F(JanelaPrincipal, LongDirectoryKeepsItsStartInViewAndShowsInFullAsAHint) {
  const std::string longo = "V:\\Servidor\\Sistemas\\Quor\\Conciliacao\\Dados\\2024\\Filial 01";
  janela->MostraDiretorio(longo);
  const QString texto = QString::fromStdString("Diretório: " + longo);
  EXPECT_EQ(janela->lbDiretorio->text(), texto);
  // The mask drops the vertical flags, so only the horizontal alignment is compared; left
  // alignment keeps the start of a long path in view.
  EXPECT_EQ(janela->lbDiretorio->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
  EXPECT_EQ(janela->lbDiretorio->toolTip(), texto);

  // A short directory goes back to centred, and the hint still carries the full text.
  janela->MostraDiretorio("VENDAS\\2024");
  EXPECT_EQ(janela->lbDiretorio->alignment(), Qt::AlignCenter);
  EXPECT_EQ(janela->lbDiretorio->toolTip(), "Diretório: VENDAS\\2024");
}

// Throws out of its event handler when sent a User event, so the exception passes through the
// application's event dispatch.
class Levanta : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) throw std::runtime_error("Falha inesperada");
    return QObject::event(e);
  }
};

TEST_F(JanelaPrincipal, AnErrorThatNoHandlerCaughtBecomesOneRedLine) {
  const int antes = LinhasLog().size();
  // An exception thrown inside Protegido is expected to become one log line.
  Protegido([] { throw std::runtime_error("Connection refused"); });
  // Through the application object too: an event handler that throws.
  Levanta alvo;
  QEvent evento(QEvent::User);
  QCoreApplication::sendEvent(&alvo, &evento);
  const QStringList linhas = LinhasLog();
  ASSERT_EQ(linhas.size(), antes + 2);
  // Each error line starts with "|Erro   : " and the message, followed by more text.
  EXPECT_TRUE(linhas[antes].startsWith("|Erro   : Connection refused "));
  EXPECT_TRUE(linhas[antes + 1].startsWith("|Erro   : Falha inesperada "));
  // Column 1 of the first new line is drawn in red.
  EXPECT_EQ(janela->reLog->CorEm(antes, 1), QColor(255, 0, 0));
  // The window goes on; a command that needs the server says in a box
  // that there is none.
  struct Guarda : IRespondeMensagens {
    // Answers every message box with mrOk and keeps its text, so no modal box waits for a click
    // during the test.
    int Responde(const TPedidoMensagem& p) override {
      Textos.push_back(p.Texto);
      return mrOk;
    }
    std::vector<std::string> Textos;
  } guarda;
  TMensagens::DefineRespondedor(&guarda);
  janela->act_Atualizar->trigger();
  // The responder is removed right after the trigger, so it is in effect only for that command.
  TMensagens::DefineRespondedor(nullptr);
  EXPECT_TRUE(LinhasLog().back().startsWith("|Erro   : Servidor desconectado "));
  ASSERT_EQ(guarda.Textos.size(), 1u);
  // rfind with position 0 only finds a match at the start, so comparing to 0 checks that the text
  // begins with the prefix.
  EXPECT_EQ(guarda.Textos[0].rfind("Sem conexão com o servidor 127.0.0.1:211: ", 0), 0u) << guarda.Textos[0];
}

TEST_F(JanelaPrincipal, ClosingDestroysTheLog) {
  janela->show();
  ASSERT_NE(Log, nullptr);
  // Closing hides the window and sets the global Log to null.
  janela->act_Fechar->trigger();
  EXPECT_FALSE(janela->isVisible());
  EXPECT_EQ(Log, nullptr);
  // Errors after closing have no log to go to and do not crash.
  Protegido([] { throw std::runtime_error("depois"); });
}

// No fixture here, so Aplicacao is called directly to make sure a QApplication exists.
TEST(Splash, ShowsWithoutPicturesWhenTheFolderIsMissing) {
  teste::Aplicacao();
  // A base folder that does not exist makes the images fail to load; it is set back to "" only
  // after the splash is destroyed at the end of the inner block.
  DefinePastaBase("/nonexistent-folder/");
  {
    TfrmSplash splash;
    splash.SetTitulo("Conciliação");
    splash.SetImagem("conciliacao.png");
    splash.show();
    EXPECT_EQ(splash.size(), QSize(494, 293));
    for (const char* figura : {"cxImage1", "cxImage2"}) {
      const QLabel* caixa = splash.findChild<QLabel*>(figura);
      EXPECT_TRUE(caixa && caixa->pixmap().isNull()) << figura;
    }
    // The splash progress bar runs from 0 to 6.
    EXPECT_EQ(splash.cxProgBar->maximum(), 6);
  }
  DefinePastaBase("");
}

}  // namespace
}  // namespace conciliacao::gui

namespace conciliacao::gui {
namespace {

// A window whose server does not answer.
class JanelaSemServidor : public TfrmConciliacao {
 public:
  // Counts each call and records whether the splash existed at that moment, then throws as a
  // failed connection would.
  void ConectaServidor() override {
    tentativas++;
    splash_existia = frmSplash != nullptr;
    throw std::runtime_error("Unable to connect to 127.0.0.1:211");
  }
  int tentativas = 0;
  bool splash_existia = false;
};

TEST(JanelaPrincipalSemServidor, OpensWithOneRedLineAndTheDesignDirectoryLabel) {
  teste::Aplicacao();
  TfrmConciliacao::DefinePausaSplash(20);
  JanelaSemServidor janela;
  janela.show();
  EXPECT_EQ(janela.tentativas, 1);
  // The connection is tried exactly once, while the splash is still up.
  EXPECT_TRUE(janela.splash_existia);
  EXPECT_EQ(frmSplash, nullptr);
  const QStringList linhas = janela.reLog->Linhas();
  ASSERT_EQ(linhas.size(), 1);
  EXPECT_TRUE(linhas[0].startsWith("|Erro   : Unable to connect to 127.0.0.1:211 "));
  EXPECT_EQ(janela.reLog->CorEm(0, 1), QColor(255, 0, 0));
  EXPECT_EQ(janela.lbDiretorio->text(), "lbDiretorio");
  EXPECT_EQ(janela.pnlVersao->text(), QString::fromStdString("Versão: " + VersaoExecutavel()));
  EXPECT_TRUE(janela.isVisible());
  // Conexao stays enabled after the failed connection.
  EXPECT_TRUE(janela.act_Conexao->isEnabled());
  // Showing again is not a first showing.
  janela.hide();
  // A second show after hide does not try to connect again; the count stays at 1.
  janela.show();
  EXPECT_EQ(janela.tentativas, 1);
}

}  // namespace
}  // namespace conciliacao::gui

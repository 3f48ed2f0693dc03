// The main window as an operator uses it: keyboard, the current line, the
// filtered grid, the file dialog, fonts and frame.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QElapsedTimer>
#include <QLibraryInfo>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/PastaExtrato.h"
#include "app/TAplicacao.h"
#include "app/uConciliacao.h"
#include "app/uDMConciliacao.h"
#include "gui/AmbienteGui.h"
#include "reconciliation/DadosExtrato.h"
#include "statement/OFXReader.h"
#include "support/ExtratoSaldos.h"
#include "support/Regional.h"
#include "ui/TPainelLog.h"
#include "ui/uMensagensQuor.h"
#include "widgets/TDataGrid.h"
#include "widgets/TDelegadoGrade.h"

namespace conciliacao::gui {
namespace {

class Guardadas : public IRespondeMensagens {
 public:
  int Responde(const TPedidoMensagem& pedido) override {
    Textos.push_back(pedido.Texto);
    return mrOk;
  }
  std::vector<std::string> Textos;
};

// Waits for what a timer or an animated click does.
template <typename F>
bool Espera(F condicao, int ms = 2000) {
  QElapsedTimer relogio;
  relogio.start();
  while (!condicao() && relogio.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return condicao();
}

class UsoJanela : public ::testing::Test {
 protected:
  void SetUp() override {
    TfrmConciliacao::DefinePausaSplash(0);
    TMensagens::DefineRespondedor(&mensagens);
    ASSERT_TRUE(pasta.isValid());
    DefineArquivoIni(pasta.filePath("conciliacao.ini").toStdString());
    janela = std::make_unique<TfrmConciliacao>();
  }
  void TearDown() override {
    janela.reset();
    TMensagens::DefineRespondedor(nullptr);
    DefineArquivoIni(teste::IniDoTeste());
  }

  // A statement of `n` lines straight into the window's dataset.
  void Extrato(int n) {
    TClientDataSet& det = janela->cdsOFXDetalhe;
    det.CreateDataSet();
    det.DisableControls();
    for (int i = 0; i < n; ++i) {
      det.Append();
      det.FieldByName("MovType").SetValue(Variant(i % 3 ? "DEBIT" : "CREDIT"));
      det.FieldByName("MovDate").SetValue(Variant::FromDate(EncodeDate(2024, 3, 1 + i % 28)));
      det.FieldByName("Value").SetValue(Variant(i % 2 ? 1.0 : -413.29));
      det.FieldByName("ID").SetValue(Variant("2024030" + std::to_string(1000 + i)));
      det.FieldByName("Desc").SetValue(Variant(i % 2 ? "Tarifa" : "Saque"));
      det.Post();
    }
    det.First();
    det.EnableControls();
    janela->dsOFXDetalheDataChange();
  }

  QStringList Log() const { return janela->reLog->Linhas(); }

  QApplication& app_ = teste::Aplicacao();
  QTemporaryDir pasta;
  Guardadas mensagens;
  std::unique_ptr<TfrmConciliacao> janela;
};

// Tab and Shift+Tab walk the window's areas without moving the current line;
// Ctrl+Tab walks the grid's cells; Enter on a line opens "Conferir
// Lancamentos"; Alt + the underlined letter runs a tool-bar command.
TEST_F(UsoJanela, KeyboardReachesEveryAreaAndTheCommands) {
  Extrato(5);
  janela->show();
  QApplication::processEvents();
  QTableView* tv = janela->gdConciliacao->Visao();
  janela->cdsOFXDetalhe.SetRecNo(2);
  tv->setFocus();
  ASSERT_TRUE(Espera([&] { return tv->hasFocus(); }));

  QTest::keyClick(tv, Qt::Key_Tab);
  EXPECT_FALSE(tv->hasFocus());
  EXPECT_EQ(janela->cdsOFXDetalhe.RecNo(), 2);

  // From the first tool-bar button, Tab reaches the header fields, the
  // filter row and the grid.
  QWidget* primeiro = janela->dxBarOpcoes->widgetForAction(janela->act_CarregarArquivo);
  primeiro->setFocus();
  ASSERT_TRUE(Espera([&] { return primeiro->hasFocus(); }));
  QSet<QWidget*> visitados;
  for (int i = 0; i < 40 && !visitados.contains(tv); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    visitados.insert(QApplication::focusWidget());
  }
  EXPECT_TRUE(visitados.contains(janela->dxBarOpcoes->widgetForAction(janela->act_Conexao)));
  EXPECT_TRUE(visitados.contains(janela->edtAccountID));
  EXPECT_TRUE(visitados.contains(janela->edtFinalBalance));
  EXPECT_TRUE(visitados.contains(tv));
  bool filtro = false;
  for (QWidget* w : visitados) filtro = filtro || qobject_cast<QComboBox*>(w) || qobject_cast<QComboBox*>(w->parentWidget());
  EXPECT_TRUE(filtro);
  EXPECT_EQ(janela->cdsOFXDetalhe.RecNo(), 2);
  QTest::keyClick(tv, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_FALSE(tv->hasFocus());

  // Ctrl+Tab inside the grid: the next cell, wrapping to the next line.
  tv->setFocus();
  tv->setCurrentIndex(janela->gdConciliacao->Modelo()->index(1, 4));
  QTest::keyClick(tv, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(tv->currentIndex().column(), 5);
  QTest::keyClick(tv, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(tv->currentIndex().row(), 2);
  EXPECT_EQ(tv->currentIndex().column(), 0);
  EXPECT_TRUE(tv->hasFocus());

  // Enter: "Conferir Lancamentos" (without a ledger it says so).
  ASSERT_TRUE(janela->act_ConferirLancamentos->isEnabled());
  QTest::keyClick(tv, Qt::Key_Return);
  ASSERT_EQ(mensagens.Textos.size(), 1u);
  EXPECT_EQ(mensagens.Textos[0], "Sem registros de movimentação para essa conta");

  // Every tool-bar button has its own Alt+letter, taken from its caption.
  QSet<QChar> letras;
  for (QAction* a : janela->dxBarOpcoes->actions()) {
    if (a->isSeparator()) continue;
    const QString rotulo = a->iconText();
    const int e = rotulo.indexOf('&');
    ASSERT_GE(e, 0) << a->objectName().toStdString();
    EXPECT_EQ(QString(rotulo).remove('&'), a->text());
    letras.insert(rotulo.at(e + 1).toLower());
    auto* botao = qobject_cast<QToolButton*>(janela->dxBarOpcoes->widgetForAction(a));
    EXPECT_EQ(botao->text(), rotulo);
  }
  EXPECT_EQ(letras.size(), 9);
  const int antes = Log().size();
  QTest::keyClick(janela.get(), Qt::Key_A, Qt::AltModifier);
  ASSERT_TRUE(Espera([&] { return Log().size() > antes; }));
  EXPECT_TRUE(Log().back().startsWith("|Erro   : Servidor desconectado "));
}

// The current line keeps its state colour on a light highlight instead of
// white on dark blue.
TEST_F(UsoJanela, CurrentLineKeepsItsColour) {
  Extrato(3);
  janela->show();
  QApplication::processEvents();
  QTableView* tv = janela->gdConciliacao->Visao();
  janela->cdsOFXDetalhe.SetRecNo(2);
  QApplication::processEvents();
  TDataSetModel* m = janela->gdConciliacao->Modelo();
  const QColor estado = m->data(m->index(1, 3), Qt::ForegroundRole).value<QColor>();
  ASSERT_TRUE(estado.isValid());
  const QImage imagem = tv->viewport()->grab().toImage();
  const QRect linha = tv->visualRect(m->index(1, 3));
  int do_estado = 0, realce = 0, azul_escuro = 0, branco = 0;
  for (int y = linha.top() + 1; y < linha.bottom(); ++y)
    for (int x = linha.left() + 1; x < linha.right(); ++x) {
      const QColor c = imagem.pixelColor(x, y);
      // The glyphs' edges blend into the background; their strokes keep the colour.
      if (std::abs(c.red() - estado.red()) + std::abs(c.green() - estado.green()) +
              std::abs(c.blue() - estado.blue()) < 60)
        ++do_estado;
      if (c == TDelegadoGrade::CorRealce()) ++realce;
      if (c == QColor(0x31, 0x6a, 0xc5)) ++azul_escuro;
      if (c == QColor(Qt::white)) ++branco;
    }
  EXPECT_GT(do_estado, 3);
  EXPECT_GT(realce, linha.width() * linha.height() / 3);
  EXPECT_EQ(azul_escuro, 0);
  EXPECT_EQ(branco, 0);
}

// A bank's balance lines (Itaú's, with the balance as their amount) show
// grey with their amounts, stay out of the grid's sum and offer nothing to
// reconcile or generate; the type reads as a word.
TEST_F(UsoJanela, BalanceLinesShowGreyOutOfTheSum) {
  TOFXReader reader;
  ASSERT_TRUE(reader.ProcessText(::teste::ExtratoComSaldos()));
  CopiaExtrato(reader, janela->cdsOFXCabeca, janela->cdsOFXDetalhe);
  janela->dsOFXDetalheDataChange();
  TDataSetModel* m = janela->gdConciliacao->Modelo();
  ASSERT_EQ(m->rowCount(), 7);
  const bool informativas[] = {true, false, false, true, false, true, true};
  for (int r = 0; r < 7; ++r)
    EXPECT_EQ(m->data(m->index(r, 3), Qt::ForegroundRole).value<QColor>(),
              informativas[r] ? QColor(128, 128, 128) : QColor(128, 0, 0))
        << r;
  EXPECT_EQ(m->data(m->index(3, 5), Qt::DisplayRole).toString(), "725.075,56");
  EXPECT_EQ(m->data(m->index(3, 1), Qt::DisplayRole).toString(), QString::fromUtf8("Crédito"));
  EXPECT_EQ(m->data(m->index(2, 1), Qt::DisplayRole).toString(), QString::fromUtf8("Débito"));
  EXPECT_EQ(janela->gdConciliacao->TextoResumo(5), "25,56");
  EXPECT_FALSE(janela->act_ConferirLancamentos->isEnabled());
  EXPECT_FALSE(janela->act_GeraLancamentos->isEnabled());
  janela->cdsOFXDetalhe.SetRecNo(2);
  EXPECT_TRUE(janela->act_ConferirLancamentos->isEnabled());
  EXPECT_TRUE(janela->act_GeraLancamentos->isEnabled());
  janela->cdsOFXDetalhe.SetRecNo(7);
  EXPECT_FALSE(janela->act_ConferirLancamentos->isEnabled());
}

// A filter that shows no line: nothing to count and no line to work on.
TEST_F(UsoJanela, FilterShowingNoLineEmptiesTheCounterAndDisablesTheCommands) {
  Extrato(12);
  EXPECT_EQ(janela->pnlRegistro->text(), "1 de 12");
  ASSERT_TRUE(janela->act_ConferirLancamentos->isEnabled());
  janela->gdConciliacao->SetCondicao(3, TCondicaoFiltro{TOperadorFiltro::Igual, "Nenhuma"});
  EXPECT_EQ(janela->pnlRegistro->text(), "0 de 0");
  EXPECT_FALSE(janela->act_ConferirLancamentos->isEnabled());
  EXPECT_FALSE(janela->act_GeraLancamentos->isEnabled());
  janela->gdConciliacao->SetCondicao(3, TCondicaoFiltro{TOperadorFiltro::Igual, "Tarifa"});
  // Counted over the lines shown.
  EXPECT_LT(janela->gdConciliacao->LinhasVisiveis(), 12);
  EXPECT_EQ(janela->pnlRegistro->text(), "1 de " + QString::number(janela->gdConciliacao->LinhasVisiveis()));
  EXPECT_TRUE(janela->act_ConferirLancamentos->isEnabled());
  EXPECT_TRUE(janela->act_GeraLancamentos->isEnabled());
}

// The file dialog speaks Portuguese and opens where the last statement came
// from, remembered in the INI file across runs.
TEST_F(UsoJanela, FileDialogIsPortugueseAndOpensInTheLastFolder) {
  EXPECT_EQ(PastaUltimoExtrato(), QDir::homePath());
  QDir(pasta.path()).mkpath("extratos");
  const QString arquivo = pasta.filePath("extratos/marco.ofx");
  std::ofstream(arquivo.toStdString()) << "nada";

  QString pasta_vista;
  QStringList botoes;
  auto escolhe = [&](const QString& nome) {
    QTimer relogio;
    relogio.setInterval(50);
    QObject::connect(&relogio, &QTimer::timeout, [&, nome] {
      QFileDialog* d = nullptr;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<QFileDialog*>(w); f && f->isVisible()) d = f;
      if (!d) return;
      relogio.stop();
      pasta_vista = d->directory().absolutePath();
      for (QPushButton* b : d->findChildren<QPushButton*>()) botoes << b->text();
      if (nome.isEmpty()) d->reject();
      else {
        // Typed in the name field, as the operator does.
        d->findChild<QLineEdit*>("fileNameEdit")->setText(nome);
        QMetaObject::invokeMethod(d, "accept");
      }
    });
    relogio.start();
    janela->act_CarregarArquivo->trigger();
  };
  escolhe(arquivo);
  EXPECT_EQ(pasta_vista, QDir::homePath());
  EXPECT_EQ(mensagens.Textos, std::vector<std::string>{"Arquivo Inválido"});
  EXPECT_EQ(PastaUltimoExtrato(), QFileInfo(arquivo).absolutePath());

  botoes.clear();
  escolhe(QString());
  EXPECT_EQ(pasta_vista, QFileInfo(arquivo).absolutePath());
  if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_pt_BR.qm"))
    GTEST_SKIP() << "Qt's Portuguese translations are not installed";
  EXPECT_TRUE(botoes.contains("&Abrir") || botoes.contains("Abrir")) << botoes.join(",").toStdString();
  EXPECT_TRUE(botoes.contains("Cancelar")) << botoes.join(",").toStdString();

  // A folder that went away: the home folder again.
  QDir(pasta.filePath("extratos")).removeRecursively();
  EXPECT_EQ(PastaUltimoExtrato(), QDir::homePath());
}

// A window that may be maximised; Tahoma is what it asks for, and with it
// the account fits its field.
TEST_F(UsoJanela, TahomaIsUsedAndTheAccountFitsItsField) {
  // A normal frame: the window manager offers maximize with the rest.
  EXPECT_FALSE(janela->windowFlags() & Qt::CustomizeWindowHint);
  if (!QFontDatabase::families().contains("Tahoma"))
    GTEST_SKIP() << "no Tahoma installed (Debian package fonts-wine)";
  QLineEdit* conta = janela->edtAccountID;
  EXPECT_EQ(QFontInfo(conta->font()).family(), "Tahoma");
  janela->show();
  QApplication::processEvents();
  // The text is drawn past the frame and Qt's own margin of 2 on each side.
  const QMargins m = conta->textMargins();
  const int espaco = conta->contentsRect().width() - m.left() - m.right() - 2 * 2;
  EXPECT_LE(conta->fontMetrics().horizontalAdvance("655000-2"), espaco);
  // The status panels share the window's font.
  for (QLabel* painel : {janela->pnlRegistro, janela->pnlVersao}) {
    EXPECT_EQ(QFontInfo(painel->font()).family(), "Tahoma") << painel->objectName().toStdString();
    EXPECT_EQ(QFontInfo(painel->font()).pixelSize(), 11) << painel->objectName().toStdString();
  }
}

}  // namespace
}  // namespace conciliacao::gui

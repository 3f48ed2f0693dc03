// The statement grid under the keyboard against the demo server: Enter in a
// filter box, the highlight after Ctrl + a move key, the counter of the lines
// shown, and the window's size kept between runs.
#include <QComboBox>
#include <QLabel>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTableView>
#include <QtTest/QTest>

#include "e2e/AmbienteCliente.h"
#include "reconciliation/uConfLancamento.h"
#include "support/IniFile.h"

namespace conciliacao::gui::teste {
namespace {

class GradeTeclas : public ClienteConectado {
 protected:
  void SetUp() override {
    ClienteConectado::SetUp();
    if (Parou()) return;
    janela->CarregaArquivo(Exemplo());
    ASSERT_EQ(janela->cdsOFXDetalhe.RecordCount(), 12);
    // Any reconcile dialog that opens is counted and closed.
    QObject::connect(&vigia_, &QTimer::timeout, [this] {
      if (frmConfLancamento && frmConfLancamento->isVisible()) {
        titulos.push_back(frmConfLancamento->windowTitle());
        frmConfLancamento->close();
      }
    });
    vigia_.start(10);
  }
  void TearDown() override {
    vigia_.stop();
    ClienteConectado::TearDown();
  }

  QComboBox* CaixaFiltro(int coluna) const {
    auto* linha = janela->gdConciliacao->Visao()->findChild<QWidget*>("LinhaFiltro");
    return linha->findChildren<QComboBox*>()[coluna];
  }
  QList<int> Realcadas() const {
    QList<int> linhas;
    for (const QModelIndex& i : janela->gdConciliacao->Visao()->selectionModel()->selectedRows()) linhas << i.row();
    return linhas;
  }

  QStringList titulos;

 private:
  QTimer vigia_;
};

// Enter in a filter box applies the filter and nothing else, also when it
// clears one.
TEST_F(GradeTeclas, EnterInAFilterBoxOnlyFilters) {
  QComboBox* descricao = CaixaFiltro(3);
  descricao->setFocus();
  descricao->lineEdit()->setText("TARIFA TED");
  QTest::keyClick(descricao->lineEdit(), Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(janela->gdConciliacao->LinhasVisiveis(), 1);
  EXPECT_EQ(janela->pnlRegistro->text(), "1 de 1");
  descricao->lineEdit()->clear();
  QTest::keyClick(descricao->lineEdit(), Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(janela->gdConciliacao->LinhasVisiveis(), 12);
  EXPECT_TRUE(titulos.isEmpty()) << titulos.join(", ").toStdString();
  EXPECT_TRUE(mensagens.Textos.empty());
  EXPECT_EQ(LinhasCom("Erro   : "), 0);

  // In the grid itself Enter is still "Conferir Lancamentos".
  janela->gdConciliacao->Visao()->setFocus();
  janela->cdsOFXDetalhe.SetRecNo(4);
  QTest::keyClick(janela->gdConciliacao->Visao(), Qt::Key_Return);
  ASSERT_EQ(titulos.size(), 1);
  EXPECT_TRUE(titulos[0].endsWith(QString::fromStdString(janela->cdsOFXDetalhe.FieldByName("ID").AsString())));
}

// Every cursor move takes the highlight along: what is highlighted is what
// Enter and "Gerar Lançamentos" work on.
TEST_F(GradeTeclas, TheHighlightFollowsTheCurrentLine) {
  janela->show();
  QTableView* tv = janela->gdConciliacao->Visao();
  tv->setFocus();
  struct Caso {
    Qt::Key tecla;
    Qt::KeyboardModifiers mod;
    int linha;
  } casos[] = {{Qt::Key_End, Qt::ControlModifier, 11}, {Qt::Key_Home, Qt::ControlModifier, 0},
               {Qt::Key_Down, Qt::ControlModifier, 1}, {Qt::Key_PageDown, Qt::ControlModifier, 11},
               {Qt::Key_Up, Qt::NoModifier, 10}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(QKeySequence(c.tecla | c.mod).toString().toStdString());
    QTest::keyClick(tv, c.tecla, c.mod);
    EXPECT_EQ(janela->cdsOFXDetalhe.RecNo() - 1, c.linha);
    EXPECT_EQ(Realcadas(), QList<int>{c.linha});
  }
  // Shift still widens the highlight.
  QTest::keyClick(tv, Qt::Key_Up, Qt::ShiftModifier);
  EXPECT_EQ(Realcadas().size(), 2);
  // F3 at the last line still to reconcile says so.
  janela->cdsOFXDetalhe.SetRecNo(12);
  QTest::keyClick(tv, Qt::Key_F3);
  EXPECT_EQ(janela->cdsOFXDetalhe.RecNo(), 12);
  EXPECT_EQ(janela->dxStatusBar->currentMessage(), QString::fromUtf8("Nenhuma linha a conciliar depois desta"));
}

// The window grows, and opens the next time as it was left.
TEST_F(GradeTeclas, TheWindowGrowsAndIsRememberedWhereItWasLeft) {
  janela->show();
  QApplication::processEvents();
  const int grade_antes = janela->gdConciliacao->height();
  const int log_antes = janela->reLog->height();
  janela->resize(1100, 800);
  QApplication::processEvents();
  EXPECT_GT(janela->gdConciliacao->height(), grade_antes + 150);
  EXPECT_GT(janela->reLog->height(), log_antes);
  janela->close();
  const TIniFile guardado(ini.string());
  EXPECT_EQ(guardado.ReadString("JANELA", "largura", ""), "1100");
  EXPECT_EQ(guardado.ReadString("JANELA", "altura", ""), "800");

  janela.reset();
  dados.reset();
  Inicia();
  EXPECT_EQ(janela->size(), QSize(1100, 800));
}

}  // namespace
}  // namespace conciliacao::gui::teste

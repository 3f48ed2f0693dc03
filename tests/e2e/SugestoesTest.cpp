// "Sugestões" against the demo server: the review of the statement's
// suggestions, high-confidence ones ticked, the operator's unticking, and
// the ticked ones reconciled on confirming.
#include <QAction>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMenu>
#include <QLabel>
#include <QTableWidget>
#include <QToolBar>
#include <deque>

#include "e2e/AmbienteCliente.h"
#include "reconciliation/EstadoConciliacao.h"
#include "reconciliation/uSugestoes.h"
#include "support/LancamentosDemo.h"

namespace conciliacao::gui::teste {
namespace {

using Respostas = RespostasEmFila;

class Sugestoes : public ClienteConectado {
 protected:
  void SetUp() override {
    ClienteConectado::SetUp();
    if (Parou()) return;
    TMensagens::DefineRespondedor(&respostas);
    banco = std::make_unique<::teste::BancoDemo>(servidor->Pasta());
  }
  void TearDown() override {
    banco.reset();
    ClienteComServidor::TearDown();
  }
  // Opens the review, runs `dentro` while it is up, closes it if it is
  // still open.
  void NaRevisao(const std::function<void(TfrmSugestoes&)>& dentro) {
    NoDialogoAberto(janela->act_Sugestoes, frmSugestoes, dentro);
  }
  int Linha(const TfrmSugestoes& d, const std::string& id) {
    for (size_t i = 0; i < d.Revisao().size(); ++i)
      if (d.Revisao()[i].IdLinha == id) return static_cast<int>(i);
    return -1;
  }

  Respostas respostas;
  std::unique_ptr<::teste::BancoDemo> banco;
};

TEST_F(Sugestoes, TheTickedSuggestionsAreReconciledAndTheUntickedLeftAlone) {
  // Disabled until a statement with a ledger is on screen.
  EXPECT_FALSE(janela->act_Sugestoes->isEnabled());
  janela->CarregaArquivo(Exemplo());
  ASSERT_TRUE(janela->act_Sugestoes->isEnabled());
  // On the tool bar right after "Gerar Lançamentos", in the grid's menu, on F6.
  const QList<QAction*> barra = janela->dxBarOpcoes->actions();
  const int gerar = barra.indexOf(janela->act_GeraLancamentos);
  ASSERT_GE(gerar, 0);
  EXPECT_EQ(barra.value(gerar + 1), janela->act_Sugestoes);
  EXPECT_TRUE(janela->popgrid->actions().contains(janela->act_Sugestoes));
  EXPECT_EQ(janela->act_Sugestoes->shortcut(), QKeySequence(Qt::Key_F6));

  NaRevisao([&](TfrmSugestoes& d) {
    // Entries 3, 4 and 5 carry their lines' amounts on the lines' days.
    const int aluguel = Linha(d, "240311000005");
    const int pix = Linha(d, "240308000004");
    ASSERT_GE(aluguel, 0);
    ASSERT_GE(pix, 0);
    EXPECT_EQ(d.gdSugestoes->rowCount(), static_cast<int>(d.Revisao().size()));
    for (const TRevisaoSugestao& s : d.Revisao()) EXPECT_EQ(s.Marcada, s.Sugestao.Confianca == "alta");
    EXPECT_EQ(d.gdSugestoes->item(aluguel, 0)->checkState(), Qt::Checked);
    EXPECT_EQ(d.gdSugestoes->item(aluguel, 5)->text(), "4");
    EXPECT_EQ(d.gdSugestoes->item(aluguel, 9)->text(), "alta");
    // The entry (3.200,00 out of the account) reads as the line does.
    EXPECT_EQ(d.gdSugestoes->item(aluguel, 3)->text(), "-3.200,00");
    EXPECT_EQ(d.gdSugestoes->item(aluguel, 7)->text(), "-3.200,00");
    EXPECT_EQ(d.gdSugestoes->item(pix, 7)->text(), d.gdSugestoes->item(pix, 3)->text());
    // No header is cut: each column is as wide as its bold title, and the
    // short columns as their contents.
    QFont negrito = d.gdSugestoes->horizontalHeader()->font();
    negrito.setBold(true);
    const QFontMetrics medida(negrito);
    for (int c = 0; c + 1 < d.gdSugestoes->columnCount(); ++c) {
      const QString titulo = d.gdSugestoes->horizontalHeaderItem(c)->text();
      SCOPED_TRACE(titulo.toStdString());
      EXPECT_GE(d.gdSugestoes->columnWidth(c), medida.horizontalAdvance(titulo) + 8);
    }
    const QFontMetrics celulas(d.gdSugestoes->font());
    for (int c : {1, 2, 3, 5, 6, 7, 9})
      for (int r = 0; r < d.gdSugestoes->rowCount(); ++r)
        for (const QString& linha : d.gdSugestoes->item(r, c)->text().split('\n'))
          EXPECT_GE(d.gdSugestoes->columnWidth(c), celulas.horizontalAdvance(linha)) << linha.toStdString();
    // The operator unticks one, by clicking its box.
    d.gdSugestoes->item(pix, 0)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(d.Revisao()[pix].Marcada);
    EXPECT_TRUE(d.lbResumo->text().contains("marcada"));
    d.act_Conciliar->trigger();
  });
  ASSERT_FALSE(respostas.Textos.empty());
  EXPECT_EQ(respostas.Textos.back().rfind("Confirma conciliar", 0), 0u) << respostas.Textos.back();
  EXPECT_EQ(banco->Coluna(4, "Codigo_Transacao_Banco"), "240311000005");
  EXPECT_EQ(banco->Coluna(5, "Codigo_Transacao_Banco"), "240315000007");
  EXPECT_EQ(banco->Coluna(3, "Codigo_Transacao_Banco"), "");
  // The window's ledger follows, with nothing left ticked or filtered, and
  // the colours are back.
  EXPECT_EQ(EstadoDaLinha(*janela->Lancamentos(), "240311000005", -3200), TEstadoLinha::Conciliado);
  EXPECT_FALSE(janela->Lancamentos()->Filtered());
  EXPECT_TRUE(janela->CoresLinhasLigadas());
  EXPECT_TRUE(janela->reLog->Linhas().join("\n").contains(QString::fromUtf8("Sugestões conciliadas: 2 de 2 linha(s)")))
      << janela->reLog->Linhas().join("\n").toStdString();
}

TEST_F(Sugestoes, SayingNoOrClosingChangesNothing) {
  janela->CarregaArquivo(Exemplo());
  respostas.Fila = {false};
  NaRevisao([&](TfrmSugestoes& d) {
    d.act_Conciliar->trigger();
    // Still open after the no.
    EXPECT_TRUE(d.isVisible());
  });
  NaRevisao([&](TfrmSugestoes& d) { d.act_MarcarTodas->trigger(); });
  for (int n : {3, 4, 5}) EXPECT_EQ(banco->Coluna(n, "Codigo_Transacao_Banco"), "") << n;
  EXPECT_TRUE(janela->CoresLinhasLigadas());
}

}  // namespace
}  // namespace conciliacao::gui::teste

// "Importar" on the main window against the real demo server: the preview
// of a small ledger file with a bad row, the simulation, the import and its
// summary in the log, a column changed by the operator, and the errors said
// in the dialog without closing it.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "app/uConciliacao.h"
#include "e2e/AmbienteCliente.h"
#include "reconciliation/uImportar.h"

namespace conciliacao::gui::teste {
namespace {

class ImportarNaJanela : public ClienteConectado {
 protected:
  void SetUp() override {
    ClienteConectado::SetUp();
    if (Parou()) return;
    TMensagens::DefineRespondedor(&respostas);
  }
  RespostasEmFila respostas;
};

// The text of every cell of a preview row.
QStringList Linha(QTableWidget* t, int r) {
  QStringList s;
  for (int c = 0; c < t->columnCount(); ++c) s << (t->item(r, c) ? t->item(r, c)->text() : QString());
  return s;
}

int ColunaChamada(QTableWidget* t, const QString& titulo) {
  for (int c = 0; c < t->columnCount(); ++c)
    if (t->horizontalHeaderItem(c)->text() == titulo) return c;
  return -1;
}

TEST_F(ImportarNaJanela, PreviewSimulateImportAndChangeAColumn) {
  if (Parou()) return;
  janela->CarregaArquivo(Exemplo());
  ASSERT_TRUE(janela->cdsOFXDetalhe.Active());
  const int antes = janela->Lancamentos()->RecordCount();
  const std::filesystem::path csv = servidor->Pasta() / "razao.csv";
  EscreveArquivo(csv,
                 "Data;Histórico;Valor;Obs\n"
                 "12/03/2024;Importado pela janela;12,34;nota 1\n"
                 "31/02/2024;Data ruim;10,00;nota 2\n");

  NoDialogoAberto<TfrmImportar>(janela->act_Importar, frmImportar, [&](TfrmImportar& d) {
    // The account on screen is offered; the ledger is the kind at first.
    EXPECT_FALSE(d.edtConta->text().isEmpty());
    QStringList tipos;
    for (int i = 0; i < d.cbTipo->count(); ++i) tipos << d.cbTipo->itemText(i);
    EXPECT_EQ(tipos, (QStringList{"Contas bancárias", "Plano de contas", "Centros de custo", "Tipos de lançamento",
                                  "Históricos", "Lançamentos"}));
    d.cbTipo->setCurrentIndex(0);
    d.cbTipo->setCurrentIndex(5);
    d.SetArquivo(QString::fromStdString(csv.string()));

    // The bad row in red with its reason, the good one as it will be stored.
    QTableWidget* t = d.tbPrevia;
    ASSERT_EQ(t->rowCount(), 2);
    const int motivo = ColunaChamada(t, "Motivo"), historico = ColunaChamada(t, "Histórico"),
              valor = ColunaChamada(t, "Valor"), data = ColunaChamada(t, "Data");
    ASSERT_GE(motivo, 0);
    ASSERT_GE(historico, 0);
    EXPECT_EQ(Linha(t, 0)[data], "12/03/2024");
    EXPECT_EQ(Linha(t, 0)[valor], "-12,34");
    EXPECT_EQ(Linha(t, 0)[motivo], "");
    EXPECT_EQ(Linha(t, 1)[0], "3");
    EXPECT_EQ(Linha(t, 1)[data], "31/02/2024");
    EXPECT_EQ(Linha(t, 1)[motivo], "Data: \"31/02/2024\" não é uma data");
    EXPECT_EQ(t->item(1, motivo)->toolTip(), "Data: \"31/02/2024\" não é uma data");
    EXPECT_EQ(t->item(1, historico)->foreground().color(), QColor(200, 0, 0));
    EXPECT_NE(t->item(0, historico)->foreground().color(), QColor(200, 0, 0));
    EXPECT_EQ(d.lblContagens->text(), "2 linhas lidas, 1 boa, 1 recusada");
    ASSERT_NE(d.CaixaDaColuna("historico"), nullptr);
    EXPECT_EQ(d.CaixaDaColuna("historico")->currentText(), "Histórico");
    EXPECT_EQ(d.CaixaDaColuna("documento")->currentText(), "(nenhuma)");

    // Enter in a field presses no button; Tab goes from the kind to the file.
    for (QPushButton* b : {d.btnProcurar, d.btnSimular, d.btnImportar, d.btnFechar}) EXPECT_FALSE(b->autoDefault());
    QTest::keyClick(d.edtConta, Qt::Key_Return);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.lblResultado->text(), "");
    EXPECT_TRUE(respostas.Textos.empty());
    // Tab visits every control, in the order they are read.
    QList<QWidget*> ordem{d.cbTipo};
    for (QWidget* w = d.cbTipo->nextInFocusChain(); w != d.cbTipo && ordem.size() < 40; w = w->nextInFocusChain())
      if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled() && w->window() == &d) ordem << w;
    ASSERT_GE(ordem.size(), 5);
    EXPECT_EQ(ordem.mid(0, 5), (QList<QWidget*>{d.cbTipo, d.edtArquivo, d.btnProcurar, d.edtConta,
                                                d.CaixaDaColuna("data")}));
    EXPECT_EQ(ordem.mid(ordem.size() - 4), (QList<QWidget*>{d.tbPrevia, d.btnSimular, d.btnImportar, d.btnFechar}));
    for (const std::string& campo : d.Importacao().Campos()) EXPECT_TRUE(ordem.contains(d.CaixaDaColuna(campo))) << campo;

    // Simulating stores nothing: importing afterwards still finds the row new.
    d.btnSimular->click();
    EXPECT_EQ(d.lblResultado->text(), "Simulação: 1 novos, 0 já existiam, 0 alterados, 1 recusados");
    EXPECT_EQ(janela->Lancamentos()->RecordCount(), antes);

    // With a refused row, importing asks first; no leaves everything as it was.
    respostas.Fila = {false, true};
    d.btnImportar->click();
    EXPECT_EQ(LinhasCom("Importação de razao.csv"), 0);
    ASSERT_FALSE(respostas.Textos.empty());
    EXPECT_EQ(respostas.Textos.back(), "1 linha do arquivo foi recusada.\r\nImportar só as 1 linha boa ?");
    d.btnImportar->click();
    EXPECT_EQ(d.lblResultado->text(), "Importado: 1 novos, 0 já existiam, 0 alterados, 1 recusados");
    EXPECT_EQ(LinhasCom("Importação de razao.csv (Lançamentos): 1 novos, 0 já existiam, 0"), 1)
        << Log().join("\n").toStdString();
    EXPECT_EQ(LinhasCom("linha 3, coluna Data: \"31/02/2024\" não é uma data"), 1);
    // The statement's account got an entry: its ledger on screen is loaded again.
    EXPECT_EQ(janela->Lancamentos()->RecordCount(), antes + 1);
    respostas.Fila = {true};
    d.btnImportar->click();
    EXPECT_EQ(d.lblResultado->text(), "Importado: 0 novos, 1 já existiam, 0 alterados, 1 recusados");

    // Another column for the description: the preview follows.
    QComboBox* caixa = d.CaixaDaColuna("historico");
    caixa->setCurrentIndex(caixa->findText("Obs"));
    emit caixa->activated(caixa->currentIndex());
    ASSERT_EQ(d.tbPrevia->rowCount(), 2);
    EXPECT_EQ(Linha(d.tbPrevia, 0)[ColunaChamada(d.tbPrevia, "Histórico")], "nota 1");
    EXPECT_EQ(d.CaixaDaColuna("historico")->currentText(), "Obs");
    // None: the file cannot be imported so, and the dialog says why in its words.
    caixa = d.CaixaDaColuna("historico");
    caixa->setCurrentIndex(0);
    emit caixa->activated(0);
    EXPECT_EQ(d.tbPrevia->rowCount(), 0);
    EXPECT_TRUE(d.lblErro->text().startsWith("Falta a coluna historico; o cabeçalho do arquivo tem"))
        << d.lblErro->text().toStdString();
    EXPECT_TRUE(d.lblErro->text().endsWith(": escolha-a em Colunas")) << d.lblErro->text().toStdString();
    EXPECT_FALSE(d.btnImportar->isEnabled());
    EXPECT_EQ(d.CaixaDaColuna("data")->currentText(), "Data");

    // A file that cannot be read, and then the server gone: said in the
    // dialog, which keeps what was chosen.
    d.SetArquivo(QString::fromStdString((servidor->Pasta() / "nao-existe.csv").string()));
    EXPECT_TRUE(d.lblErro->text().startsWith("O arquivo não pôde ser lido")) << d.lblErro->text().toStdString();
    d.SetArquivo(QString::fromStdString(csv.string()));
    EXPECT_TRUE(d.btnSimular->isEnabled());
    servidor->Parar();
    d.btnSimular->click();
    EXPECT_TRUE(d.lblErro->text().startsWith("Sem conexão com o servidor")) << d.lblErro->text().toStdString();
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.edtArquivo->text().toStdString(), csv.string());
    EXPECT_EQ(d.cbTipo->currentText(), "Lançamentos");
  });
}

// A code the server does not know: the simulation shows that row refused in
// the preview, with the server's reason.
TEST_F(ImportarNaJanela, TheSimulationMarksTheRowsTheServerWouldRefuse) {
  if (Parou()) return;
  const std::filesystem::path csv = servidor->Pasta() / "plano-desconhecido.csv";
  EscreveArquivo(csv,
                 "Data;Histórico;Valor;Plano de contas\n"
                 "12/03/2024;Conta conhecida;12,34;1.1.02.001\n"
                 "13/03/2024;Conta que não existe;10,00;9.9.99.999\n");
  NoDialogoAberto<TfrmImportar>(janela->act_Importar, frmImportar, [&](TfrmImportar& d) {
    d.edtConta->setText("0003");
    d.SetArquivo(QString::fromStdString(csv.string()));
    QTableWidget* t = d.tbPrevia;
    ASSERT_EQ(t->rowCount(), 2);
    const int motivo = ColunaChamada(t, "Motivo");
    EXPECT_EQ(Linha(t, 1)[motivo], "");
    d.btnSimular->click();
    EXPECT_EQ(d.lblResultado->text(), "Simulação: 1 novos, 0 já existiam, 0 alterados, 1 recusados");
    EXPECT_EQ(Linha(t, 0)[motivo], "");
    EXPECT_TRUE(Linha(t, 1)[motivo].contains("9.9.99.999")) << Linha(t, 1)[motivo].toStdString();
    EXPECT_TRUE(Linha(t, 1)[motivo].contains("não está no plano de contas")) << Linha(t, 1)[motivo].toStdString();
    EXPECT_EQ(t->item(1, 0)->foreground().color(), QColor(200, 0, 0));
  });
}

}  // namespace
}  // namespace conciliacao::gui::teste

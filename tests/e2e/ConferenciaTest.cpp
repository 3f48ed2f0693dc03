// "Conferir Lancamentos" and its dialog against the demo server: the
// entries of the line's direction and day (or days, "Dias"), ticks and their
// total, reconcile, undo, the amounts question, a refused update and closing.
#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <cstdlib>
#include <deque>
#include <regex>

#include "e2e/AmbienteCliente.h"
#include "reconciliation/uConfLancamento.h"
#include "support/IniFile.h"
#include "support/ExecutaFerramenta.h"
#include "support/LancamentosDemo.h"

namespace conciliacao::gui::teste {
namespace {

using Respostas = RespostasEmFila;

constexpr int kLinhaAluguel = 5;  // 11/03/2024, -3.200,00, 240311000005
constexpr int kLinhaPix = 11;     // 28/03/2024, 950,00, 240328000011

class Conferencia : public ClienteConectado {
 protected:
  void SetUp() override {
    ClienteConectado::SetUp();
    if (Parou()) return;
    TMensagens::DefineRespondedor(&respostas);
    janela->CarregaArquivo(Exemplo());
    banco = std::make_unique<::teste::BancoDemo>(servidor->Pasta());
  }
  void TearDown() override {
    banco.reset();
    ClienteComServidor::TearDown();
  }

  int Novo(const ::teste::NovoLancamento& n) {
    const int numero = ::teste::InsereLancamento(*COR_MOVCONTController, n);
    return numero;
  }
  // Loads the statement again (the new entries come with the ledger) and
  // makes line `recno` current.
  void Recarrega(int recno) {
    janela->CarregaArquivo(Exemplo());
    janela->cdsOFXDetalhe.SetRecNo(recno);
  }
  // Ticks the dialog's row of entry `numero` through the grid, as a click does.
  static void Marca(TfrmConfLancamento& d, int numero, bool marcado = true) {
    TDataSetModel* m = d.gdLancamento->Modelo();
    for (int r = 0; r < m->rowCount(); ++r) {
      if (m->Valor(r, 0).AsInteger() == numero) {
        ASSERT_TRUE(m->setData(m->index(r, 7), marcado ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole));
        return;
      }
    }
    FAIL() << "entry " << numero << " not in the dialog";
  }
  static QColor CorDoValor(TfrmConfLancamento& d, int numero) {
    TDataSetModel* m = d.gdLancamento->Modelo();
    for (int r = 0; r < m->rowCount(); ++r)
      if (m->Valor(r, 0).AsInteger() == numero) return m->data(m->index(r, 5), Qt::ForegroundRole).value<QColor>();
    return QColor();
  }
  // Opens the dialog on the current line, runs `dentro` while it is up,
  // then closes it as the operator would.
  void NoDialogo(const std::function<void(TfrmConfLancamento&)>& dentro) {
    NoDialogoAberto(janela->act_ConferirLancamentos, frmConfLancamento, dentro);
  }
  int Marcados() {
    TClientDataSet& l = *dados->cdsCor_MovCont;
    int n = 0;
    for (int i = 0; i < l.RecordCount(); ++i) {
      const Variant v = l.ValueAt(i, l.FieldByName("Selecao").Index());
      n += !v.IsNull() && v.AsBoolean();
    }
    return n;
  }

  Respostas respostas;
  std::unique_ptr<::teste::BancoDemo> banco;
};

TEST_F(Conferencia, TwoEntriesThatAddUpToADebitLineAreReconciledAndTheLineTurnsGreen) {
  const int a = Novo({"S", 2000.00, 2024, 3, 11, "05", "B"});
  const int b = Novo({"S", 1200.00, 2024, 3, 11, "08", "N"});
  const int c = Novo({"E", -3200.00, 2024, 3, 11});
  Recarrega(kLinhaAluguel);
  ASSERT_EQ(CoresLinhas()[kLinhaAluguel - 1], kAzul);

  NoDialogo([&](TfrmConfLancamento& d) {
    EXPECT_EQ(d.windowTitle(), "Relação de Movimentos Caixa/Banco - Registro: 240311000005");
    EXPECT_EQ(d.size(), QSize(784, 568));
    EXPECT_EQ(d.edtVrLancamento->text(), "3.200,00");
    QString rotulo;
    for (QLabel* l : d.findChildren<QLabel*>())
      if (l->buddy() == d.edtVrLancamento) rotulo = l->text();
    EXPECT_EQ(rotulo, QString::fromUtf8("Valor do lançamento:"));
    // Money out of that day only: entry 4 (3.200,00) and the two new ones.
    EXPECT_EQ(d.gdLancamento->Modelo()->rowCount(), 3);
    EXPECT_EQ(d.pnlRegistro->text(), "1 de 3");
    EXPECT_EQ(CorDoValor(d, 4), QColor(0, 0, 255));
    EXPECT_NE(CorDoValor(d, a), QColor(0, 0, 255));
    EXPECT_FALSE(d.act_Conciliar->isEnabled());
    Marca(d, a);
    EXPECT_EQ(d.edtVrSelecao->text(), "2.000,00");
    EXPECT_EQ(d.edtVrSelecao->palette().color(QPalette::Base), TfrmConfLancamento::CorDiferente());
    EXPECT_TRUE(d.act_Conciliar->isEnabled());
    // A different total: answering no to the second question changes nothing.
    const int linhas_log = static_cast<int>(Log().size());
    respostas.Fila = {true, false};
    d.act_Conciliar->trigger();
    EXPECT_EQ(static_cast<int>(Log().size()), linhas_log);
    EXPECT_EQ(banco->Coluna(a, "Codigo_Transacao_Banco"), "");

    Marca(d, b);
    EXPECT_EQ(d.edtVrSelecao->text(), "3.200,00");
    EXPECT_EQ(d.edtVrSelecao->palette().color(QPalette::Base), TfrmConfLancamento::CorIgual());
    respostas.Textos.clear();
    d.act_Conciliar->trigger();
    EXPECT_EQ(respostas.Textos, std::vector<std::string>{kPerguntaConciliar});
  });
  EXPECT_EQ(banco->Coluna(a, "Codigo_Transacao_Banco"), "240311000005");
  EXPECT_EQ(banco->Coluna(b, "Codigo_Transacao_Banco"), "240311000005");
  EXPECT_NE(banco->Coluna(a, "Data Cheque Descontado"), "");
  EXPECT_NE(banco->Coluna(b, "Data Cheque Descontado"), "");
  EXPECT_EQ(banco->Coluna(c, "Codigo_Transacao_Banco"), "");
  EXPECT_EQ(LinhasCom(QString("Registro %1 atualizado").arg(a)), 1);
  EXPECT_EQ(LinhasCom(QString("Registro %1 atualizado").arg(b)), 1);
  // The dialog let go: no filter, no tick, colours back and the line green.
  EXPECT_FALSE(dados->cdsCor_MovCont->Filtered());
  EXPECT_EQ(Marcados(), 0);
  EXPECT_TRUE(janela->CoresLinhasLigadas());
  EXPECT_EQ(CoresLinhas()[kLinhaAluguel - 1], kVerde);
  EXPECT_FALSE(janela->act_GeraLancamentos->isEnabled());

  // Undo: ids and cheque dates empty on the server, the line blue again.
  NoDialogo([&](TfrmConfLancamento& d) {
    Marca(d, a);
    Marca(d, b);
    d.act_DesfConciliar->trigger();
  });
  for (int n : {a, b}) {
    EXPECT_EQ(banco->Coluna(n, "Codigo_Transacao_Banco"), "") << n;
    EXPECT_EQ(banco->Coluna(n, "Data Cheque Descontado"), "") << n;
  }
  EXPECT_EQ(CoresLinhas()[kLinhaAluguel - 1], kAzul);
}

TEST_F(Conferencia, CreditLineEntriesAddUpByMagnitude) {
  const int a = Novo({"E", -600.00, 2024, 3, 28, "01", "D"});
  const int b = Novo({"E", -350.00, 2024, 3, 28, "01", "D"});
  Recarrega(kLinhaPix);
  NoDialogo([&](TfrmConfLancamento& d) {
    EXPECT_EQ(d.edtVrLancamento->text(), "950,00");
    Marca(d, a);
    Marca(d, b);
    EXPECT_EQ(d.edtVrSelecao->palette().color(QPalette::Base), TfrmConfLancamento::CorIgual());
    d.act_Conciliar->trigger();
  });
  EXPECT_EQ(banco->Coluna(a, "Codigo_Transacao_Banco"), "240328000011");
  EXPECT_EQ(CoresLinhas()[kLinhaPix - 1], kVerde);
}

TEST_F(Conferencia, ARefusedUpdateIsToldAndTheLedgerIsLoadedAgain) {
  Recarrega(kLinhaAluguel);
  NoDialogo([&](TfrmConfLancamento& d) {
    Marca(d, 4);
    banco->Executa("DELETE FROM \"COR_MOVCONT\" WHERE \"Numero do Lancamento\" = 4");
    d.act_Conciliar->trigger();
  });
  EXPECT_EQ(LinhasCom("Registro 4 não foi atualizado"), 1);
  EXPECT_EQ(LinhasCom("Nenhum registro foi alterado"), 1);
  EXPECT_EQ(respostas.Textos.back(), "Lançamento 4 não está mais no servidor: a tela foi atualizada");
  // The entry is gone from the server, and from the screen with the reload.
  EXPECT_EQ(CoresLinhas()[kLinhaAluguel - 1], kMarrom);
}

// Two clients on one server: the second, with its ledger loaded before the
// first reconciled entry 4, tries the same entry and is told who took it.
TEST_F(Conferencia, AnEntryReconciledByAnotherWorkstationIsToldAndTheGridRefreshed) {
  Recarrega(kLinhaAluguel);
  ASSERT_EQ(CoresLinhas()[kLinhaAluguel - 1], kAzul);
  // The other workstation: the command-line client, a program of its own.
  const ::teste::Execucao outra = ::teste::ConciliacaoOfx(
      servidor->Porta(), Exemplo(), "--conciliar 240311000005 4", servidor->Pasta());
  ASSERT_EQ(outra.status, 0) << outra.err;

  NoDialogo([&](TfrmConfLancamento& d) {
    // This screen still shows entry 4 free.
    Marca(d, 4);
    respostas.Textos.clear();
    d.act_Conciliar->trigger();
  });
  ASSERT_GE(respostas.Textos.size(), 2u);
  const std::string aviso = respostas.Textos[1];
  EXPECT_TRUE(std::regex_match(aviso, std::regex("Lançamento 4 foi alterado por [^ ]+ \\(estação [^)]+\\) em "
                                                   "\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d: a tela foi atualizada")))
      << aviso;
  EXPECT_EQ(LinhasCom("Registro 4 não foi atualizado"), 1);
  // The grid was refreshed: the line the other workstation reconciled is green.
  EXPECT_EQ(CoresLinhas()[kLinhaAluguel - 1], kVerde);
  EXPECT_FALSE(janela->act_GeraLancamentos->isEnabled());
  EXPECT_EQ(banco->Coluna(4, "Codigo_Transacao_Banco"), "240311000005");
}

TEST_F(Conferencia, SugerirTicksTheSuggestedEntry) {
  const int outro = Novo({"S", 1000.00, 2024, 3, 11});
  Recarrega(kLinhaAluguel);
  NoDialogo([&](TfrmConfLancamento& d) {
    ASSERT_TRUE(d.act_Sugerir->isEnabled());
    d.act_Sugerir->trigger();
    EXPECT_EQ(Marcados(), 1);
    EXPECT_EQ(d.edtVrSelecao->text(), "3.200,00");
    EXPECT_EQ(d.edtVrSelecao->palette().color(QPalette::Base), TfrmConfLancamento::CorIgual());
  });
  EXPECT_EQ(Marcados(), 0);
  EXPECT_EQ(banco->Coluna(outro, "Codigo_Transacao_Banco"), "");
}

TEST_F(Conferencia, ClosingUnticksEverythingWhicheverWay) {
  Recarrega(kLinhaAluguel);
  NoDialogo([&](TfrmConfLancamento& d) {
    d.act_SelectAll->trigger();
    EXPECT_EQ(Marcados(), 1);
    EXPECT_TRUE(d.act_DesfConciliar->isEnabled());
  });
  EXPECT_EQ(Marcados(), 0);
  NoDialogo([&](TfrmConfLancamento& d) {
    d.act_SelectAll->trigger();
    d.reject();  // Escape
  });
  EXPECT_EQ(Marcados(), 0);
}

TEST_F(Conferencia, EnterAtTheAmountsQuestionDoesNotReconcile) {
  const int a = Novo({"S", 2000.00, 2024, 3, 11});
  Recarrega(kLinhaAluguel);
  QStringList perguntas;
  NoDialogo([&](TfrmConfLancamento& d) {
    Marca(d, a);  // 2.000,00 against the line's 3.200,00
    // The real message windows this time, answered with Enter as they come.
    TMensagens::DefineRespondedor(nullptr);
    QTimer enter;
    enter.setInterval(5);
    QObject::connect(&enter, &QTimer::timeout, [&] {
      auto* m = dynamic_cast<TMensagens*>(QApplication::activeModalWidget());
      if (!m || !m->isVisible()) return;
      perguntas << m->findChild<QLabel*>("lbl_Texto_Mensagem")->text();
      QTest::keyClick(m->focusWidget() ? m->focusWidget() : m, Qt::Key_Return);
    });
    enter.start();
    d.act_Conciliar->trigger();
    enter.stop();
    TMensagens::DefineRespondedor(&respostas);
  });
  // Enter said yes to the first question and no to the second.
  ASSERT_EQ(perguntas.size(), 2) << perguntas.join(" | ").toStdString();
  EXPECT_EQ(perguntas[1].toStdString(), kPerguntaValorDiferente);
  EXPECT_EQ(banco->Coluna(a, "Codigo_Transacao_Banco"), "");
  EXPECT_EQ(LinhasCom(QString("Registro %1 atualizado").arg(a)), 0);
  EXPECT_EQ(CoresLinhas()[kLinhaAluguel - 1], kAzul);
}

TEST_F(Conferencia, DiasListsAnEntryBookedDaysOffAndIsRemembered) {
  // The rent (entry 4) booked two days after its line of 11/03, and another
  // payment the day after the line.
  banco->Executa("UPDATE \"COR_MOVCONT\" SET \"Data\" = date(\"Data\", '+2 day') WHERE \"Numero do Lancamento\" = 4");
  const int perto = Novo({"S", 100.00, 2024, 3, 12});
  Recarrega(kLinhaAluguel);
  // The line's own day is empty, yet the dialog opens: on the nearest window
  // that lists an entry, not on the remembered 0.
  NoDialogo([&](TfrmConfLancamento& d) {
    ASSERT_TRUE(d.spnDias->isEnabled());
    EXPECT_EQ(d.spnDias->value(), 1);
    EXPECT_EQ(d.gdLancamento->Modelo()->rowCount(), 1);
    d.spnDias->setValue(2);
    TDataSetModel* m = d.gdLancamento->Modelo();
    ASSERT_EQ(m->rowCount(), 2);
    EXPECT_EQ(d.pnlRegistro->text(), "1 de 2");
    // "Descrição" is the entry's history text.
    EXPECT_EQ(m->headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(), QString::fromUtf8("Descrição"));
    QStringList descricoes;
    for (int r = 0; r < m->rowCount(); ++r) descricoes << m->data(m->index(r, 3), Qt::DisplayRole).toString();
    EXPECT_TRUE(descricoes.contains("ALUGUEL MARCO/2024")) << descricoes.join(", ").toStdString();

    Marca(d, 4);
    Marca(d, perto);
    EXPECT_EQ(d.edtVrSelecao->text(), "3.300,00");
    // Narrowed, the rent leaves the list and the total; widened, it comes
    // back unticked.
    d.spnDias->setValue(1);
    EXPECT_EQ(m->rowCount(), 1);
    EXPECT_EQ(d.edtVrSelecao->text(), "100,00");
    d.spnDias->setValue(2);
    EXPECT_EQ(Marcados(), 1);
    Marca(d, perto, false);
    Marca(d, 4);
    EXPECT_EQ(d.edtVrSelecao->palette().color(QPalette::Base), TfrmConfLancamento::CorIgual());
    d.act_Conciliar->trigger();
  });
  EXPECT_EQ(banco->Coluna(4, "Codigo_Transacao_Banco"), "240311000005");
  EXPECT_EQ(banco->Coluna(perto, "Codigo_Transacao_Banco"), "");
  EXPECT_EQ(CoresLinhas()[kLinhaAluguel - 1], kVerde);
  EXPECT_EQ(Marcados(), 0);
  EXPECT_FALSE(dados->cdsCor_MovCont->Filtered());
  EXPECT_EQ(TIniFile(ini.string()).ReadString("CONFERENCIA", "dias", ""), "2");

  // The next line opens on the remembered window: the PIX of 28/03 lists a
  // credit of 26/03, not the one of 18/03.
  const int pix = Novo({"E", -950.00, 2024, 3, 26});
  Recarrega(kLinhaPix);
  NoDialogo([&](TfrmConfLancamento& d) {
    EXPECT_EQ(d.spnDias->value(), 2);
    ASSERT_EQ(d.gdLancamento->Modelo()->rowCount(), 1);
    EXPECT_EQ(d.gdLancamento->Modelo()->Valor(0, 0).AsInteger(), pix);
  });
}

// A picture of the dialog, only when asked:
//   CONCILIACAO_CAPTURA=<folder> ./test_e2e --gtest_filter='Conferencia.Captura*'
TEST_F(Conferencia, CapturaDoDialogo) {
  const char* pasta = std::getenv("CONCILIACAO_CAPTURA");
  if (!pasta || !*pasta) GTEST_SKIP() << "CONCILIACAO_CAPTURA not set";
  const int a = Novo({"S", 2000.00, 2024, 3, 11, "05", "B"});
  const int b = Novo({"S", 1200.00, 2024, 3, 11, "08", "N"});
  Recarrega(kLinhaAluguel);
  NoDialogo([&](TfrmConfLancamento& d) {
    Marca(d, a);
    Marca(d, b);
    d.gdLancamento->Visao()->clearSelection();
    for (int i = 0; i < 10; ++i) QApplication::processEvents();
    QDir().mkpath(pasta);
    EXPECT_TRUE(d.grab().save(QDir(pasta).filePath("conferir-lancamentos.png")));
  });
}

}  // namespace
}  // namespace conciliacao::gui::teste

namespace conciliacao::gui::teste {
namespace {

// F3 and Shift+F3 go from one line still to reconcile to the next; the
// example's reconciled lines are 1, 2 and 8.
TEST_F(Conferencia, F3AndShiftF3SkipTheReconciledLines) {
  janela->cdsOFXDetalhe.SetRecNo(1);
  const std::vector<int> adiante = {3, 4, 5, 6, 7, 9, 10, 11, 12, 12};
  for (int esperada : adiante) {
    janela->act_ProximaPendente->trigger();
    EXPECT_EQ(janela->cdsOFXDetalhe.RecNo(), esperada);
  }
  janela->cdsOFXDetalhe.SetRecNo(9);
  janela->act_PendenteAnterior->trigger();
  EXPECT_EQ(janela->cdsOFXDetalhe.RecNo(), 7);
  janela->cdsOFXDetalhe.SetRecNo(3);
  janela->act_PendenteAnterior->trigger();
  EXPECT_EQ(janela->cdsOFXDetalhe.RecNo(), 3);
}

}  // namespace
}  // namespace conciliacao::gui::teste

// "Gerar Lançamentos" in the client against the demo server: the dialog's
// values, saving the entry and its registration, the remembered choice, the
// ways of closing without a save, and the line's colour afterwards.
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <cstdlib>
#include <functional>

#include "e2e/AmbienteCliente.h"
#include "reconciliation/uGeraLancamento.h"
#include "support/LancamentosDemo.h"
#include "support/Regional.h"

namespace conciliacao::gui::teste {
namespace {

// Says yes to every question and keeps the texts of all messages, and
// whether Não was the default button.
class DizSim : public IRespondeMensagens {
 public:
  // Each message is recorded, with whether Não is its default button. Confirmations are answered
  // Yes or No according to Sim, and every other message, such as "Informe o Pl. Contas", gets
  // mrOk. So only a confirmation can be refused.
  int Responde(const TPedidoMensagem& p) override {
    Textos.push_back(p.Texto);
    PadraoNao.push_back(p.Padrao == TBotoesMensagem::BtNao);
    return p.Tipo == TTipoMensagem::MsConfirmacao ? (Sim ? mrYes : mrNo) : mrOk;
  }
  // A test sets this to false to refuse the next confirmations. It stays false until the test sets
  // it back.
  bool Sim = true;
  // Textos and PadraoNao grow together, so index i of each belongs to the same message.
  std::vector<std::string> Textos;
  std::vector<bool> PadraoNao;
};

// Statement lines (1-based, file order) of the statement these tests load:
// the example, with line 10's text made the same as line 3's.
constexpr int kPacote = 3;      // -12,90 TARIFA PACOTE SERVICOS, 240305000003
constexpr int kTed = 6;         // -4,50 TARIFA TED, registered in the demo
constexpr int kIof = 9;         // -38,72 IOF
constexpr int kPacoteDeNovo = 10;  // -25,00 TARIFA PACOTE SERVICOS, 240325000010
// Being blue, this line makes Gerar ask a question before any dialog opens.
constexpr int kAluguel = 5;     // -3.200,00 PAGTO ALUGUEL, entry 4 has 3.200,00 (blue)
constexpr int kPix = 11;        // +950,00 PIX RECEBIDO CLIENTE EPSILON, 240328000011

class Geracao : public ClienteConectado {
 protected:
  // The responder is installed before the statement is loaded, so any message raised during
  // loading is answered and recorded too. When Parou() is true the rest of the set-up is skipped.
  void SetUp() override {
    ClienteConectado::SetUp();
    if (Parou()) return;
    TMensagens::DefineRespondedor(&respostas);
    std::string texto = LeArquivo(Exemplo());
    const std::string de = "TARIFA MANUTENCAO CONTA";
    // The replaced text gives kPacoteDeNovo the same text as kPacote. Saving kPacote therefore
    // creates the registration that kPacoteDeNovo later opens with.
    texto.replace(texto.find(de), de.size(), "TARIFA PACOTE SERVICOS");
    const auto arquivo = servidor->Pasta() / "extrato.ofx";
    EscreveArquivo(arquivo, texto);
    janela->CarregaArquivo(arquivo.string());
    ASSERT_EQ(janela->pnlRegistro->text(), "1 de 12");
    // The database handle is opened only after the load, on the server's own folder.
    banco = std::make_unique<::teste::BancoDemo>(servidor->Pasta());
  }
  void TearDown() override {
    // The handle is destroyed before the base teardown runs.
    banco.reset();
    ClienteComServidor::TearDown();
  }

  // Opens the dialog on line `recno` and runs `passo` while it is open; a
  // dialog still open afterwards is closed by its title bar.
  void ComDialogo(int recno, const std::function<void(TfrmGeraLancamentos&)>& passo) {
    // The current line decides what the dialog is built from. A disabled action would open
    // nothing, so the test stops there.
    janela->cdsOFXDetalhe.SetRecNo(recno);
    ASSERT_TRUE(janela->act_GeraLancamentos->isEnabled()) << recno;
    bool rodou = false;
    int esperas = 0;
    // The log lets timers run while the dialog loads its registration: the
    // step waits until the new row stands.
    std::function<void()> quando_pronto = [&] {
      ASSERT_NE(frmGeraLancamentos, nullptr);
      TGeracaoLancamento* g = frmGeraLancamentos->Geracao();
      // The check is retried every 10 ms while the dialog has no generation or no row. The counter
      // allows at most 199 retries, roughly two seconds, and then falls through to the failure
      // branch.
      if ((!g || !g->TemLinha()) && ++esperas < 200) {
        QTimer::singleShot(10, quando_pronto);
        return;
      }
      EXPECT_FALSE(janela->CoresLinhasLigadas());
      if (g && g->TemLinha()) {
        passo(*frmGeraLancamentos);
        rodou = true;
      } else {
        ADD_FAILURE() << "the dialog did not prepare its row\n" << Log().join("\n").toStdString();
      }
      // The step may already have closed the dialog through Salvar or Cancelar. Otherwise close()
      // plays the part of the title bar.
      if (frmGeraLancamentos && frmGeraLancamentos->isVisible()) frmGeraLancamentos->close();
    };
    QTimer::singleShot(0, quando_pronto);
    janela->act_GeraLancamentos->trigger();
    EXPECT_TRUE(rodou);
    EXPECT_EQ(frmGeraLancamentos, nullptr);
    EXPECT_TRUE(janela->CoresLinhasLigadas());
  }

  // Reads the text shown in the dialog box named by its field.
  static QString Texto(TfrmGeraLancamentos& d, const char* campo) { return d.Caixa(campo)->text(); }
  // The item is found by its data, the code, not by its visible text. activated is emitted by hand
  // because setCurrentIndex alone only emits currentIndexChanged, and the dialog's reaction hangs
  // on activated.
  static void Escolhe(QComboBox* caixa, const char* codigo) {
    const int i = caixa->findData(QString(codigo));
    ASSERT_GE(i, 0) << codigo;
    caixa->setCurrentIndex(i);
    emit caixa->activated(i);
  }

  // Counts entries on the server that carry this bank transaction code. Zero means nothing was
  // saved; 1 means exactly one entry was saved.
  int NoServidor(const std::string& id) {
    return banco->Conta("SELECT COUNT(*) FROM COR_MOVCONT WHERE Codigo_Transacao_Banco = '" + id + "'");
  }
  // Gives the entry number used below to read single saved columns through banco->Coluna.
  int Numero(const std::string& id) {
    return banco->Conta("SELECT \"Numero do Lancamento\" FROM COR_MOVCONT WHERE Codigo_Transacao_Banco = '" +
                        id + "'");
  }
  // Counts bank 237 registrations whose Ocorrencia is the line's text. A second save with the same
  // text must keep this at 1.
  int Registros(const std::string& texto) {
    return banco->Conta("SELECT COUNT(*) FROM COR_REG_OFX WHERE Codigo_do_Banco = '237' AND Ocorrencia = '" +
                        texto + "'");
  }

  DizSim respostas;
  std::unique_ptr<::teste::BancoDemo> banco;
};

TEST_F(Geracao, FreshLineOpensWithItsValuesSavesEntryAndRegistrationAndTheNextLineStartsFromIt) {
  ComDialogo(kPacote, [&](TfrmGeraLancamentos& d) {
    EXPECT_EQ(d.windowTitle(), "Gerar Lançamentos");
    const std::pair<const char*, const char*> esperados[] = {
        {"Codigo_da_Conta", "0001"}, {"Tipo_da_Conta", "CC"},
        {"Descricao_da_Conta", "BRADESCO C/C 12345-6"}, {"Codigo_da_Empresa", "0001"},
        {"Nome_Fantasia_Empresa", "CONCILIA DEMO"}, {"Tipo_de_Operacao", "13"},
        {"Descricao_Operacao", "TARIFA BANCARIA"}, {"Tipo_do_Lancamento", "H"},
        {"Descricao_do_Lancamento", "CHQ. E OUTROS"}, {"Descricao_Plano_Conta", ""},
        {"Descricao_CCusto", ""}, {"Codigo_do_Historico", ""},
        {"Descricao_do_Historico", "TARIFA PACOTE SERVICOS"}, {"Data", "05/03/2024"},
        {"Valor", "12,90"}, {"Codigo_Transacao_Banco", "240305000003"}, {"Sistema_Gerador", "MA"},
        {"Tipo_Movimento", "S"}};
    for (const auto& [campo, valor] : esperados) EXPECT_EQ(Texto(d, campo), QString(valor)) << campo;
    // The entry date is today's date, and the time is hours and minutes only.
    EXPECT_EQ(Texto(d, "Data_Inclusao"), QString::fromStdString(DateToStr(Now())));
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d$").match(Texto(d, "Hora_Inclusao")).hasMatch());
    EXPECT_EQ(d.lkpPlConta->currentIndex(), -1);
    EXPECT_EQ(d.lkpCCusto->currentIndex(), -1);
    // The amount comes from the statement line and cannot be edited.
    EXPECT_TRUE(d.Caixa("Valor")->isReadOnly());

    Escolhe(d.lkpPlConta, "3.1.01.001");
    Escolhe(d.lkpCCusto, "003");
    // Picking the plan fills its description and standard history; picking the cost centre fills
    // its description.
    EXPECT_EQ(Texto(d, "Descricao_Plano_Conta"), "TARIFAS BANCARIAS");
    EXPECT_EQ(Texto(d, "Codigo_do_Historico"), "010");
    EXPECT_EQ(Texto(d, "Descricao_do_Historico"), "TARIFA BANCARIA S/ CONTA CORRENTE");
    EXPECT_EQ(Texto(d, "Descricao_CCusto"), "FINANCEIRO");
    d.act_Salvar->trigger();
    EXPECT_FALSE(d.isVisible());
  });
  // Saving raises exactly one box, the confirmation; no other message appears.
  EXPECT_EQ(respostas.Textos, std::vector<std::string>{"Confirma salvar registro ?"});
  EXPECT_EQ(LinhasCom("Erro   : "), 0) << Log().join("\n").toStdString();
  EXPECT_EQ(LinhasCom("Ok     : Registro Cor_MovCont salvo com sucesso"), 1);
  EXPECT_EQ(LinhasCom("Ok     : Registro Cor_Reg_OFX salvo com sucesso"), 1);

  // The dialog shows "12,90" but the column holds "12.9", a dot decimal with no trailing zero.
  const int numero = Numero("240305000003");
  const std::pair<const char*, const char*> gravados[] = {
      {"Codigo da Conta", "0001"}, {"Codigo da Empresa", "0001"},
      {"Nome Fantasia Empresa", "CONCILIA DEMO"}, {"Tipo da Conta", "CC"},
      {"Descricao da Conta", "BRADESCO C/C 12345-6"}, {"Tipo de Operacao", "13"},
      {"Descricao Operacao", "TARIFA BANCARIA"}, {"Tipo Movimento", "S"}, {"Valor", "12.9"},
      {"Sistema Gerador", "MA"}, {"Tipo do Lancamento", "H"},
      {"Descricao do Lancamento", "CHQ. E OUTROS"}, {"Codigo Plano_Conta", "3.1.01.001"},
      {"Descricao Plano_Conta", "TARIFAS BANCARIAS"}, {"Codigo CCusto", "003"},
      {"Descricao CCusto", "FINANCEIRO"}, {"Codigo do Historico", "010"},
      {"Descricao do Historico", "TARIFA BANCARIA S/ CONTA CORRENTE"}};
  for (const auto& [coluna, valor] : gravados) EXPECT_EQ(banco->Coluna(numero, coluna), valor) << coluna;
  // Only the first ten characters are compared, the date part of the stored value.
  EXPECT_EQ(banco->Coluna(numero, "Data").substr(0, 10), "2024-03-05");
  EXPECT_EQ(banco->Coluna(numero, "Data_Inclusao").substr(0, 10),
            FormatDateTime("yyyy-mm-dd", Now()));
  EXPECT_EQ(banco->Coluna(numero, "Hora_Inclusao").size(), 5u);
  EXPECT_EQ(Registros("TARIFA PACOTE SERVICOS"), 1);

  // The line is green now and offers no second generation.
  EXPECT_EQ(CoresLinhas()[kPacote - 1], kVerde);
  // A green line has nothing left to generate, so the action turns off.
  EXPECT_FALSE(janela->act_GeraLancamentos->isEnabled());

  ComDialogo(kPacoteDeNovo, [&](TfrmGeraLancamentos& d) {
    EXPECT_EQ(d.lkpPlConta->currentText(), "3.1.01.001");
    EXPECT_EQ(Texto(d, "Descricao_Plano_Conta"), "TARIFAS BANCARIAS");
    EXPECT_EQ(Texto(d, "Codigo_do_Historico"), "010");
    EXPECT_EQ(d.lkpCCusto->currentText(), "003");
    EXPECT_EQ(Texto(d, "Descricao_CCusto"), "FINANCEIRO");
    EXPECT_EQ(Texto(d, "Valor"), "25,00");
    d.act_Salvar->trigger();
  });
  // The entry is still saved. Because plan and cost centre are unchanged, the registration is
  // neither added nor logged again, so just one Cor_Reg_OFX log line exists.
  EXPECT_EQ(NoServidor("240325000010"), 1);
  EXPECT_EQ(Registros("TARIFA PACOTE SERVICOS"), 1);
  EXPECT_EQ(LinhasCom("Registro Cor_Reg_OFX"), 1);
  EXPECT_EQ(CoresLinhas()[kPacoteDeNovo - 1], kVerde);
}

// The TED line opens already filled from the demo's registration and is cancelled. The IOF line
// shows what happens when a chosen plan has no standard history.
TEST_F(Geracao, ChartEntryWithoutStandardDescriptionSavesTheLinesTextAndTheDemoRegistrationFills) {
  ComDialogo(kTed, [&](TfrmGeraLancamentos& d) {
    EXPECT_EQ(d.lkpPlConta->currentText(), "3.1.01.001");
    EXPECT_EQ(d.lkpCCusto->currentText(), "003");
    EXPECT_EQ(Texto(d, "Descricao_do_Historico"), "TARIFA BANCARIA S/ CONTA CORRENTE");
    d.act_Cancelar->trigger();
  });

  ComDialogo(kIof, [&](TfrmGeraLancamentos& d) {
    Escolhe(d.lkpPlConta, "3.1.01.001");
    EXPECT_EQ(Texto(d, "Codigo_do_Historico"), "010");
    // Switching to a plan without a standard history clears both history boxes. Without a history,
    // the saved entry takes the line's own text, "IOF".
    Escolhe(d.lkpPlConta, "3.1.01.003");
    EXPECT_EQ(Texto(d, "Descricao_Plano_Conta"), "IOF");
    EXPECT_EQ(Texto(d, "Codigo_do_Historico"), "");
    EXPECT_EQ(Texto(d, "Descricao_do_Historico"), "");
    Escolhe(d.lkpCCusto, "001");
    d.act_Salvar->trigger();
  });
  const int numero = Numero("240320000009");
  EXPECT_EQ(banco->Coluna(numero, "Descricao do Historico"), "IOF");
  EXPECT_EQ(banco->Coluna(numero, "Codigo do Historico"), "");
  EXPECT_EQ(banco->Coluna(numero, "Valor"), "38.72");
  EXPECT_EQ(CoresLinhas()[kIof - 1], kVerde);
}

TEST_F(Geracao, CancelTitleBarARefusedQuestionOrEntryAndALostServerLeaveNothingLocallyOrOnTheServer) {
  const int antes = dados->cdsCor_MovCont->RecordCount();
  ComDialogo(kPacote, [&](TfrmGeraLancamentos& d) {
    EXPECT_EQ(dados->cdsCor_MovCont->RecordCount(), antes + 1);
    Escolhe(d.lkpPlConta, "3.1.01.001");
    d.act_Cancelar->trigger();
  });
  EXPECT_EQ(dados->cdsCor_MovCont->RecordCount(), antes);

  // The empty step leaves the dialog open, so ComDialogo closes it as the title bar would.
  ComDialogo(kPacote, [&](TfrmGeraLancamentos&) {});  // closed by the title bar
  EXPECT_EQ(dados->cdsCor_MovCont->RecordCount(), antes);

  // The confirmation is answered No, so Salvar leaves the dialog open and sends nothing.
  respostas.Sim = false;
  ComDialogo(kPacote, [&](TfrmGeraLancamentos& d) {
    d.act_Salvar->trigger();
    EXPECT_TRUE(d.isVisible());
  });
  EXPECT_EQ(dados->cdsCor_MovCont->RecordCount(), antes);

  // The account removed on the server meanwhile: the entry is refused, the
  // dialog stays open with the red line; closing it takes the row away.
  respostas.Sim = true;
  banco->Executa("DELETE FROM COR_CONTA WHERE \"Codigo da Conta\" = '0001'");
  ComDialogo(kPacote, [&](TfrmGeraLancamentos& d) {
    Escolhe(d.lkpPlConta, "3.1.01.001");
    Escolhe(d.lkpCCusto, "003");
    d.act_Salvar->trigger();
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(LinhasCom("Erro   : O registro Cor_MovCont não foi salvo"), 1);
    EXPECT_EQ(dados->cdsCor_MovCont->RecordCount(), antes + 1);
  });
  EXPECT_EQ(dados->cdsCor_MovCont->RecordCount(), antes);
  // A refused entry writes no registration, not even a log line.
  EXPECT_EQ(LinhasCom("Cor_Reg_OFX"), 0);

  // The server stopped meanwhile: the error is in the log, the dialog stays,
  // and its close takes the unsent row away.
  respostas.Sim = true;
  ComDialogo(kPacote, [&](TfrmGeraLancamentos& d) {
    Escolhe(d.lkpPlConta, "3.1.01.001");
    Escolhe(d.lkpCCusto, "003");
    // The server stops after the choices are made and before Salvar, so only the save itself
    // fails.
    servidor->Parar();
    d.act_Salvar->trigger();
    EXPECT_TRUE(d.isVisible());
  });
  // Two red lines: one from the deleted-account attempt and one from the stopped server.
  EXPECT_EQ(LinhasCom("Erro   : "), 2) << Log().join("\n").toStdString();
  EXPECT_EQ(dados->cdsCor_MovCont->RecordCount(), antes);
  EXPECT_EQ(CoresLinhas()[kPacote - 1], kMarrom);
  EXPECT_TRUE(janela->act_GeraLancamentos->isEnabled());
  // The server is restarted only so the database can be queried, confirming nothing reached it.
  servidor->Iniciar();
  EXPECT_EQ(NoServidor("240305000003"), 0);
  EXPECT_EQ(Registros("TARIFA PACOTE SERVICOS"), 0);
}

// A credit of +950,00 opens as movement E with Valor -950,00, the sign reversed, and is stored as
// "-950.0".
TEST_F(Geracao, ACreditLineOpensAsMoneyInWithTheSignReversedAndTurnsGreen) {
  EXPECT_EQ(CoresLinhas()[kPix - 1], kMarrom);
  ComDialogo(kPix, [&](TfrmGeraLancamentos& d) {
    const std::pair<const char*, const char*> esperados[] = {
        {"Tipo_Movimento", "E"}, {"Valor", "-950,00"}, {"Tipo_de_Operacao", "01"},
        {"Descricao_Operacao", "CREDITO EM CONTA"}, {"Tipo_do_Lancamento", "D"},
        {"Descricao_do_Lancamento", "DEPOSITO"}, {"Codigo_Transacao_Banco", "240328000011"}};
    for (const auto& [campo, valor] : esperados) EXPECT_EQ(Texto(d, campo), QString(valor)) << campo;
    Escolhe(d.lkpPlConta, "1.1.02.001");
    Escolhe(d.lkpCCusto, "002");
    d.act_Salvar->trigger();
    EXPECT_FALSE(d.isVisible());
  });
  const int numero = Numero("240328000011");
  EXPECT_EQ(banco->Coluna(numero, "Tipo Movimento"), "E");
  EXPECT_EQ(banco->Coluna(numero, "Valor"), "-950.0");
  EXPECT_EQ(banco->Coluna(numero, "Tipo de Operacao"), "01");
  EXPECT_EQ(CoresLinhas()[kPix - 1], kVerde);
}

TEST_F(Geracao, EmptyCodesAreRefusedByTheirBoxAndAnotherChoiceReplacesTheRememberedOne) {
  ComDialogo(kIof, [&](TfrmGeraLancamentos& d) {
    // The first Salvar, with no plan, gets "Informe o Pl. Contas"; the second, with no cost
    // centre, gets "Informe o C. Custo". Both are answered mrOk, and only the third reaches the
    // confirmation.
    d.act_Salvar->trigger();
    EXPECT_TRUE(d.isVisible());
    Escolhe(d.lkpPlConta, "3.1.01.003");
    d.act_Salvar->trigger();
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(NoServidor("240320000009"), 0);
    Escolhe(d.lkpCCusto, "003");
    d.act_Salvar->trigger();
    EXPECT_FALSE(d.isVisible());
  });
  EXPECT_EQ(respostas.Textos, (std::vector<std::string>{"Informe o Pl. Contas", "Informe o C. Custo",
                                                        "Confirma salvar registro ?"}));
  EXPECT_EQ(NoServidor("240320000009"), 1);
  // The new registration keeps the codes chosen in this dialog.
  EXPECT_EQ(banco->Conta("SELECT COUNT(*) FROM COR_REG_OFX WHERE Ocorrencia = 'IOF' AND "
                         "Codigo_Plano_Conta = '3.1.01.003' AND Codigo_CCusto = '003'"), 1);

  // TARIFA TED is remembered with cost centre 003; the operator picks 001.
  ComDialogo(kTed, [&](TfrmGeraLancamentos& d) {
    EXPECT_EQ(d.lkpCCusto->currentText(), "003");
    Escolhe(d.lkpCCusto, "001");
    // Choosing a different cost centre updates the existing registration instead of adding one, so
    // the count stays 1, now with 001, and the log says "atualizado".
    d.act_Salvar->trigger();
  });
  EXPECT_EQ(NoServidor("240312000006"), 1);
  EXPECT_EQ(Registros("TARIFA TED"), 1);
  EXPECT_EQ(banco->Conta("SELECT COUNT(*) FROM COR_REG_OFX WHERE Ocorrencia = 'TARIFA TED' AND "
                         "Codigo_CCusto = '001'"), 1);
  EXPECT_EQ(LinhasCom("Ok     : Registro Cor_Reg_OFX atualizado com sucesso"), 1);
}

TEST_F(Geracao, ABlueLineAsksWithNaoByDefaultAndALineReconciledElsewhereIsRefusedAtSave) {
  const int antes = dados->cdsCor_MovCont->RecordCount();
  const int no_servidor = banco->Conta("SELECT COUNT(*) FROM COR_MOVCONT");
  ASSERT_EQ(CoresLinhas()[kAluguel - 1], kAzul);
  respostas.Sim = false;
  // The action is triggered directly, not through ComDialogo, because a refused question opens no
  // dialog at all.
  janela->cdsOFXDetalhe.SetRecNo(kAluguel);
  ASSERT_TRUE(janela->act_GeraLancamentos->isEnabled());
  janela->act_GeraLancamentos->trigger();
  EXPECT_EQ(frmGeraLancamentos, nullptr);
  EXPECT_EQ(respostas.Textos,
            std::vector<std::string>{"Já existe lançamento com este valor. Gerar mesmo assim?"});
  // Não is the default button of this question.
  EXPECT_EQ(respostas.PadraoNao, std::vector<bool>{true});
  EXPECT_EQ(dados->cdsCor_MovCont->RecordCount(), antes);
  EXPECT_EQ(CoresLinhas()[kAluguel - 1], kAzul);

  // Another workstation reconciles the IOF line with entry 7 while this
  // window still paints it maroon.
  respostas.Sim = true;
  respostas.Textos.clear();
  // The server now links the IOF line to entry 7, while this window still shows the line as
  // maroon.
  banco->Executa("UPDATE COR_MOVCONT SET Codigo_Transacao_Banco = '240320000009' "
                 "WHERE \"Numero do Lancamento\" = '7'");
  ComDialogo(kIof, [&](TfrmGeraLancamentos& d) {
    Escolhe(d.lkpPlConta, "3.1.01.003");
    Escolhe(d.lkpCCusto, "003");
    d.act_Salvar->trigger();
    EXPECT_FALSE(d.isVisible());
  });
  // The confirmation is accepted, and the save is then refused with a message naming entry 7. The
  // dialog still closes, nothing is written on either side, and the line turns green with Gerar
  // off.
  EXPECT_EQ(respostas.Textos, (std::vector<std::string>{
                                  "Confirma salvar registro ?",
                                  "A linha 240320000009 já está conciliada (lançamento 7)"}));
  EXPECT_EQ(banco->Conta("SELECT COUNT(*) FROM COR_MOVCONT"), no_servidor);
  EXPECT_EQ(Registros("IOF"), 0);
  EXPECT_EQ(dados->cdsCor_MovCont->RecordCount(), antes);
  EXPECT_EQ(CoresLinhas()[kIof - 1], kVerde);
  EXPECT_FALSE(janela->act_GeraLancamentos->isEnabled());
}

// The dialog's picture for the documentation, taken only when asked:
//   CONCILIACAO_CAPTURA=<folder> ./test_e2e --gtest_filter='Geracao.Captura*'
TEST_F(Geracao, CapturaDialogo) {
  // The test is skipped unless the variable is set and non-empty, so normal runs never write a
  // picture.
  const char* pasta = std::getenv("CONCILIACAO_CAPTURA");
  if (!pasta || !*pasta) GTEST_SKIP() << "CONCILIACAO_CAPTURA not set";
  bool salvo = false;
  ComDialogo(kTed, [&](TfrmGeraLancamentos& d) {
    // Pending events run first so the dialog is laid out and painted before grab() takes its
    // picture.
    for (int i = 0; i < 10; ++i) QApplication::processEvents();
    QDir().mkpath(pasta);
    // mkpath creates the folder if it is missing. salvo stays false if the PNG cannot be written.
    salvo = d.grab().save(QDir(pasta).filePath("gera-lancamento.png"));
    d.act_Cancelar->trigger();
  });
  EXPECT_TRUE(salvo);
}

}  // namespace
}  // namespace conciliacao::gui::teste

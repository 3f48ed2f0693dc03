// Loading a statement file in the client against the demo server: header,
// counter, line colours, command states, "Atualizar", and the files that
// cannot be loaded.
#include <QAction>
#include <QLabel>
#include <QLineEdit>

#include <QProgressBar>
#include <QtTest/QTest>

#include "e2e/AmbienteCliente.h"
#include "support/ExtratoCnab.h"
#include "support/LancamentosDemo.h"
#include "support/Regional.h"
#include "widgets/TDataGrid.h"

namespace conciliacao::gui::teste {
namespace {

// The example statement's lines in file order, as the demo ledger marks them.
const std::vector<QColor> kCoresExemplo = {kVerde, kVerde, kMarrom, kAzul,   kAzul,   kMarrom,
                                           kAzul,  kVerde, kMarrom, kMarrom, kMarrom, kMarrom};

// The example statement with `de` replaced by `para`.
std::string ExemploCom(const std::string& de, const std::string& para) {
  std::string texto = LeArquivo(Exemplo());
  const size_t p = texto.find(de);
  EXPECT_NE(p, std::string::npos) << de;
  if (p != std::string::npos) texto.replace(p, de.size(), para);
  return texto;
}

class Extrato : public ClienteConectado {
 protected:
  std::string Arquivo(const std::string& nome, const std::string& texto) {
    const auto arquivo = servidor->Pasta() / nome;
    EscreveArquivo(arquivo, texto);
    return arquivo.string();
  }

  void EsperaExemploNaTela() {
    EXPECT_EQ(janela->edtBankID->text(), "237");
    EXPECT_EQ(janela->edtDtStart->text(), "01/03/2024");
    EXPECT_EQ(janela->pnlRegistro->text(), "1 de 12");
    EXPECT_EQ(CoresLinhas(), kCoresExemplo);
  }
};

TEST_F(Extrato, ExampleShowsHeaderCounterColoursAndCommandStates) {
  janela->CarregaArquivo(Exemplo());
  EXPECT_TRUE(mensagens.Textos.empty());
  EXPECT_EQ(LinhasCom("Erro   : "), 0) << Log().join("\n").toStdString();
  EXPECT_EQ(LinhasCom("Aguarde Carregando COR_MOVCONT"), 2);  // structure, then rows
  EXPECT_EQ(LinhasCom("COR_MOVCONT carregado"), 2);

  EXPECT_EQ(janela->edtBankID->text(), "237");
  EXPECT_EQ(janela->edtAccountID->text(), "12345-6");
  EXPECT_EQ(janela->edtAccountType->text(), QString::fromUtf8("Conta corrente"));
  EXPECT_EQ(janela->edtDtStart->text(), "01/03/2024");
  EXPECT_EQ(janela->edtDtEnd->text(), "31/03/2024");
  EXPECT_EQ(janela->edtInitialBalance->text(), "10.000,00");
  EXPECT_EQ(janela->edtFinalBalance->text(), "14.956,53");

  EXPECT_EQ(janela->cdsOFXDetalhe.RecNo(), 1);
  EXPECT_EQ(janela->pnlRegistro->text(), "1 de 12");
  const TDataSetModel* grade = janela->gdConciliacao->Modelo();
  EXPECT_EQ(grade->data(grade->index(0, 1)).toString(), QString::fromUtf8("Crédito"));
  EXPECT_EQ(grade->data(grade->index(1, 1)).toString(), QString::fromUtf8("Débito"));
  EXPECT_EQ(grade->data(grade->index(0, 2)).toString(), "01/03/2024");
  EXPECT_EQ(CoresLinhas(), kCoresExemplo);
  EXPECT_EQ(dados->cdsCor_MovCont->RecordCount(), 7);
  // The account found is the current bank account.
  EXPECT_EQ(dados->cdsCor_Contas->FieldByName("Numero_da_Conta").AsString(), "12345-6");

  // First line reconciled: nothing to generate; a blue and a maroon line can.
  EXPECT_TRUE(janela->act_ConferirLancamentos->isEnabled());
  EXPECT_FALSE(janela->act_GeraLancamentos->isEnabled());
  for (int recno : {3, 4, 12}) {
    janela->cdsOFXDetalhe.SetRecNo(recno);
    EXPECT_TRUE(janela->act_GeraLancamentos->isEnabled()) << recno;
  }
  EXPECT_EQ(janela->pnlRegistro->text(), "12 de 12");
  janela->cdsOFXDetalhe.SetRecNo(8);
  EXPECT_FALSE(janela->act_GeraLancamentos->isEnabled());
  EXPECT_EQ(janela->pnlRegistro->text(), "8 de 12");

  // The colour lookups leave the ledger's current row where it was.
  dados->cdsCor_MovCont->SetRecNo(3);
  CoresLinhas();
  EXPECT_EQ(dados->cdsCor_MovCont->RecNo(), 3);

  // Detached, the grid paints without line colours.
  janela->LigaCoresLinhas(false);
  EXPECT_FALSE(CoresLinhas()[0].isValid());
  janela->LigaCoresLinhas(true);
  EXPECT_EQ(CoresLinhas()[0], kVerde);

  // Conferir with entries opens its dialog, and no message.
  QTimer fecha;
  QObject::connect(&fecha, &QTimer::timeout, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "frmConfLancamento" && w->isVisible()) w->close();
  });
  fecha.start(10);
  janela->act_ConferirLancamentos->trigger();
  fecha.stop();
  EXPECT_TRUE(mensagens.Textos.empty());

  // Loading the same file again gives the same result.
  janela->CarregaArquivo(Exemplo());
  EsperaExemploNaTela();
  EXPECT_EQ(dados->cdsCor_MovCont->RecordCount(), 7);
}

// F5 shows the ledger as the server holds it: green stays green, blue stays
// blue, the current line stays, and what another workstation did shows. With
// the server gone, the last ledger and its colours stay and a box says why.
TEST_F(Extrato, AtualizarReloadsTheLedgerAndKeepsItWhenTheServerIsGone) {
  janela->CarregaArquivo(Exemplo());
  janela->cdsOFXDetalhe.SetRecNo(3);
  const std::string id3 = janela->cdsOFXDetalhe.FieldByName("ID").AsString();
  ASSERT_EQ(CoresLinhas()[2], kMarrom);
  // Meanwhile another workstation books the third line's entry.
  {
    ::teste::BancoDemo banco(servidor->Pasta());
    banco.Executa("UPDATE \"COR_MOVCONT\" SET \"Codigo_Transacao_Banco\" = '" + id3 +
                  "' WHERE \"Numero do Lancamento\" = (SELECT MIN(\"Numero do Lancamento\") FROM \"COR_MOVCONT\""
                  " WHERE \"Codigo da Conta\" = '0001' AND \"Data\" LIKE '2024-03-%' AND"
                  " (\"Codigo_Transacao_Banco\" IS NULL OR \"Codigo_Transacao_Banco\" = ''))");
  }
  std::vector<int> progresso;
  QObject::connect(janela->cxProgBar, &QProgressBar::valueChanged,
                   [&](int v) { progresso.push_back(v); });
  QTest::keyClick(janela->gdConciliacao->Visao(), Qt::Key_F5);

  EXPECT_EQ(LinhasCom("Atenção: Aguarde atualizando dados"), 1);
  EXPECT_EQ(LinhasCom("Ok     : Dados atualizados com sucesso"), 1);
  EXPECT_EQ(progresso, (std::vector<int>{1, 2, 3, 4, 5, 6, 0}));
  EXPECT_EQ(dados->cdsCor_MovCont->RecordCount(), 7);
  // The entry it took was the one the fourth line's amount found: that
  // line has nothing left to reconcile with.
  std::vector<QColor> esperadas = kCoresExemplo;
  esperadas[2] = kVerde;
  esperadas[3] = kMarrom;
  EXPECT_EQ(CoresLinhas(), esperadas);
  EXPECT_EQ(janela->cdsOFXDetalhe.RecNo(), 3);
  EXPECT_EQ(janela->pnlRegistro->text(), "3 de 12");
  EXPECT_FALSE(janela->act_GeraLancamentos->isEnabled());  // now reconciled
  EXPECT_EQ(dados->cdsCor_Contas->FieldByName("Numero_da_Conta").AsString(), "12345-6");
  EXPECT_TRUE(mensagens.Textos.empty());

  // The server goes away: F5 keeps what is on screen and says so in a box.
  servidor->Parar();
  const int erros = LinhasCom("Erro   : ");
  janela->act_Atualizar->trigger();
  EXPECT_EQ(CoresLinhas(), esperadas);
  EXPECT_EQ(dados->cdsCor_MovCont->RecordCount(), 7);
  ASSERT_EQ(mensagens.Textos.size(), 1u);
  const std::string esperado = "Sem conexão com o servidor 127.0.0.1:" + std::to_string(servidor->Porta()) + ": ";
  EXPECT_EQ(mensagens.Textos[0].rfind(esperado, 0), 0u) << mensagens.Textos[0];
  EXPECT_NE(mensagens.Textos[0].find(". Verifique o servidor ou a Conexão."), std::string::npos);
  EXPECT_EQ(mensagens.Tipos[0], TTipoMensagem::MsErro);
  // The same when a statement is loaded, and the one on screen stays.
  janela->ComandoServidor([&] { janela->CarregaArquivo(Exemplo()); });
  EXPECT_EQ(CoresLinhas(), esperadas);
  ASSERT_EQ(mensagens.Textos.size(), 2u);
  EXPECT_EQ(mensagens.Textos[1].rfind(esperado, 0), 0u) << mensagens.Textos[1];
  // The log keeps each error, in full over as many lines as it takes.
  EXPECT_EQ(LinhasCom("Erro   : "), erros + 2) << Log().join("\n").toStdString();
}

TEST_F(Extrato, FilesThatCannotBeLoadedLeaveThePreviousStatement) {
  janela->CarregaArquivo(Exemplo());
  const std::string conta_desconhecida = ExemploCom("<ACCTID>12345-6", "<ACCTID>99999-9");
  std::string sem_transacoes = LeArquivo(Exemplo());
  sem_transacoes.erase(sem_transacoes.find("<STMTTRN>"),
                       sem_transacoes.rfind("</STMTTRN>") + 10 - sem_transacoes.find("<STMTTRN>"));
  const struct {
    const char* nome;
    std::string texto;  // empty: no such file
    const char* mensagem;  // nullptr: a red log line instead of a dialog...
    const char* linha = nullptr;  // ...that starts so, in the operator's words
  } casos[] = {
      {"inexistente.ofx", "", "Arquivo Inválido"},
      {"sem-ofx.ofx", "OFXHEADER:100\nnada aqui\n", "Arquivo Inválido"},
      {"sem-transacoes.ofx", sem_transacoes, "Arquivo sem registros"},
      {"outra-conta.ofx", conta_desconhecida,
       "Conta não localizada no sistema\r\nBanco: 237\r\nConta:99999-9"},
      {"conta-minuscula.ofx", ExemploCom("<ACCTID>12345-6", "<ACCTID> 12345-6"),
       "Conta não localizada no sistema\r\nBanco: 237\r\nConta: 12345-6"},
      {"data-ruim.ofx", ExemploCom("<DTPOSTED>20240305", "<DTPOSTED>2024AB05"), nullptr,
       "Data inválida \"2024AB05\" na linha 57 (DTPOSTED)"},
      {"banco-texto.ofx", ExemploCom("<BANKID>237", "<BANKID>XYZ"), nullptr,
       "'XYZ' não é um número inteiro válido: confira o arquivo"},
  };
  int erros = 0;
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    mensagens.Textos.clear();
    const std::string arquivo = caso.texto.empty() ? (servidor->Pasta() / caso.nome).string()
                                                   : Arquivo(caso.nome, caso.texto);
    Protegido([&] { janela->CarregaArquivo(arquivo); });
    if (caso.mensagem) {
      ASSERT_EQ(mensagens.Textos.size(), 1u);
      EXPECT_EQ(mensagens.Textos[0], caso.mensagem);
      EXPECT_EQ(LinhasCom("Erro   : "), erros);
    } else {
      EXPECT_TRUE(mensagens.Textos.empty());
      EXPECT_EQ(LinhasCom("Erro   : "), ++erros) << Log().join("\n").toStdString();
      EXPECT_EQ(LinhasCom(QString("Erro   : ") + QString::fromUtf8(caso.linha)), 1)
          << Log().join("\n").toStdString();
    }
    EsperaExemploNaTela();
    EXPECT_EQ(dados->cdsCor_MovCont->RecordCount(), 7);
  }
}

TEST_F(Extrato, FourDigitBankIdFindsTheAccountAndShowsTheBanksNumber) {
  // Itaú writes 0341: the box showed its first three digits.
  janela->CarregaArquivo(Arquivo("0237.ofx", ExemploCom("<BANKID>237", "<BANKID>0237")));
  EXPECT_TRUE(mensagens.Textos.empty());
  EXPECT_EQ(janela->edtBankID->text(), "237");
  EXPECT_EQ(CoresLinhas(), kCoresExemplo);
}

TEST_F(Extrato, LongTextsAreCutToTheirFieldsAndOneLineCounts) {
  std::string texto = LeArquivo(Exemplo());
  const size_t inicio = texto.find("<STMTTRN>");
  const size_t fim = texto.rfind("</STMTTRN>") + 10;
  const std::string uma =
      "<STMTTRN>\n<TRNTYPE>DEBIT\n<DTPOSTED>20240310\n<TRNAMT>-9.99\n"
      "<FITID>1234567890123456789012345\n<MEMO>" + std::string(60, 'M') + "\n</STMTTRN>";
  texto.replace(inicio, fim - inicio, uma);
  janela->CarregaArquivo(Arquivo("uma.ofx", texto));
  EXPECT_EQ(janela->pnlRegistro->text(), "1 de 1");
  EXPECT_EQ(janela->cdsOFXDetalhe.FieldByName("ID").AsString(), "12345678901234567890");
  EXPECT_EQ(janela->cdsOFXDetalhe.FieldByName("Desc").AsString(), std::string(40, 'M'));
  EXPECT_EQ(CoresLinhas(), std::vector<QColor>{kMarrom});
}

TEST_F(Extrato, LedgerFailureLeavesThePreviousStatementWhole) {
  janela->CarregaArquivo(Exemplo());
  const int lancamentos = COR_MOVCONTController->Tabela()->RecordCount();
  ASSERT_GT(lancamentos, 0);
  // The bank accounts are already loaded; the link under the proxy goes, so
  // the ledger query fails.
  dados->DBDATASNAP.DBXConnection()->Close();
  const std::string outro =
      Arquivo("outro-periodo.ofx", ExemploCom("<DTSTART>20240301", "<DTSTART>20240302"));
  Protegido([&] { janela->CarregaArquivo(outro); });
  EXPECT_EQ(LinhasCom("Erro   : "), 1) << Log().join("\n").toStdString();
  EXPECT_TRUE(mensagens.Textos.empty());
  // Not the new header over the old lines: the old statement stays whole.
  EXPECT_EQ(janela->edtDtStart->text(), "01/03/2024");
  EXPECT_EQ(janela->pnlRegistro->text(), "1 de 12");
  // ...with its ledger entries, so its lines keep their colours.
  EXPECT_EQ(COR_MOVCONTController->Tabela()->RecordCount(), lancamentos);
}

// A CNAB file of two accounts asks which one to load, showing each with
// its bank, account and line count, and loads only that one; a line of
// amount zero is grey "Informativo" with nothing to reconcile or generate.
TEST_F(Extrato, CnabOfTwoAccountsAsksWhichAndShowsInformationLinesGrey) {
  ::teste::LoteCnab conta, outra;
  conta.saldo_inicial = 1000000;
  conta.lancamentos = {{"01032024", 0, "SALDO ANTERIOR"}, {"11032024", -320000, "PAGTO ALUGUEL", "000451"}};
  outra.conta = "000000099999";
  outra.dv = "9";
  outra.lancamentos = {{"05032024", 5000, "DEPOSITO"}};
  const std::string arquivo = Arquivo("duas-contas.ret", ::teste::ArquivoCnab({outra, conta}));

  std::vector<TContaExtrato> perguntadas;
  janela->EscolheConta = [&](const std::vector<TContaExtrato>& contas) -> std::optional<std::string> {
    perguntadas = contas;
    return std::nullopt;
  };
  janela->CarregaArquivo(Exemplo());
  janela->CarregaArquivo(arquivo);
  ASSERT_EQ(perguntadas.size(), 2u);
  EXPECT_EQ(perguntadas[0].AccountID, "99999-9");
  EXPECT_EQ(perguntadas[1].BankID, "237");
  EXPECT_EQ(perguntadas[1].AccountID, "12345-6");
  EXPECT_EQ(perguntadas[1].Linhas, 2);
  EsperaExemploNaTela();  // cancelled: nothing changes

  janela->EscolheConta = [](const std::vector<TContaExtrato>&) { return std::optional<std::string>("12345-6"); };
  janela->CarregaArquivo(arquivo);
  EXPECT_TRUE(mensagens.Textos.empty());
  EXPECT_EQ(janela->edtAccountID->text(), "12345-6");
  EXPECT_EQ(janela->edtInitialBalance->text(), "10.000,00");
  EXPECT_EQ(janela->edtFinalBalance->text(), "6.800,00");
  EXPECT_EQ(janela->pnlRegistro->text(), "1 de 2");
  EXPECT_EQ(CoresLinhas(), (std::vector<QColor>{QColor(128, 128, 128), kAzul}));
  EXPECT_FALSE(janela->act_ConferirLancamentos->isEnabled());
  EXPECT_FALSE(janela->act_GeraLancamentos->isEnabled());
  janela->cdsOFXDetalhe.SetRecNo(2);
  EXPECT_TRUE(janela->act_ConferirLancamentos->isEnabled());
  EXPECT_TRUE(janela->act_GeraLancamentos->isEnabled());
}

// A balance the bank left as a placeholder (dated 00000000) is no balance:
// the boxes stay empty instead of showing a made-up one.
TEST_F(Extrato, PlaceholderBalanceLeavesTheBoxesEmpty) {
  std::string texto = ExemploCom("<BALAMT>14956.53", "<BALAMT>0,00");
  texto.replace(texto.find("<DTASOF>20240331"), 16, "<DTASOF>00000000");
  janela->CarregaArquivo(Arquivo("sem-saldo.ofx", texto));
  EXPECT_TRUE(mensagens.Textos.empty());
  EXPECT_EQ(janela->pnlRegistro->text(), "1 de 12");
  EXPECT_EQ(janela->edtInitialBalance->text(), "");
  EXPECT_EQ(janela->edtFinalBalance->text(), "");
}

}  // namespace
}  // namespace conciliacao::gui::teste

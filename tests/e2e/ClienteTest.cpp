// The desktop client on the real application server: start-up, the
// connection dialog, loading a statement, line colours and "Atualizar".
#include <QAction>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <functional>

#include "app/uConecta.h"
#include "data/proxy/uBaseProxy.h"
#include "e2e/AmbienteCliente.h"
#include "support/DemoServer.h"
#include "widgets/TDataGrid.h"

namespace conciliacao::gui::teste {
namespace {

// The connection dialog's address and port fields, found by their names.
QLineEdit* CampoIP(TfrmConexao& d) { return d.findChild<QLineEdit*>("cxMaskEdit1"); }
QSpinBox* CampoPorta(TfrmConexao& d) { return d.findChild<QSpinBox*>("cxSpinEdit1"); }

// Runs `passos` inside the connection dialog while it is shown modally, then
// closes it.
void NoDialogoConexao(TfrmConciliacao& janela, const std::function<void(TfrmConexao&)>& passos) {
  bool rodou = false;
  QTimer::singleShot(0, [&] {
    ASSERT_NE(frmConexao, nullptr);
    ASSERT_NE(CampoIP(*frmConexao), nullptr);
    ASSERT_NE(CampoPorta(*frmConexao), nullptr);
    passos(*frmConexao);
    rodou = true;
    frmConexao->act_Fechar->trigger();
  });
  janela.act_Conexao->trigger();
  EXPECT_TRUE(rodou);
  EXPECT_EQ(frmConexao, nullptr);
}

QColor FundoDiretorio(const TfrmConciliacao& janela) {
  return janela.lbDiretorio->palette().color(QPalette::Window);
}

using Cliente = ClienteComServidor;

TEST_F(Cliente, StartUpConnectsLoadsTheLookupsAndRecordsTheAddress) {
  IniApontaServidor();
  EscreveArquivo(ini, LeArquivo(ini) + "[OUTRA]\r\nchave=valor\r\n");
  std::vector<int> progresso;
  janela = std::make_unique<TfrmConciliacao>();
  QObject::connect(janela->cxProgBar, &QProgressBar::valueChanged,
                   [&](int v) { progresso.push_back(v); });
  dados = std::make_unique<TDm_Conciliacao>();
  janela->show();
  QApplication::processEvents();

  EXPECT_TRUE(dados->DBDATASNAP.Connected());
  ASSERT_NE(ServerMethods, nullptr);
  EXPECT_EQ(LinhasCom("Ok     : Conectado com sucesso"), 1) << Log().join("\n").toStdString();
  EXPECT_EQ(LinhasCom("Carregando Dados ..."), 1);
  for (const char* tabela : {"COR_CONTA", "COR_PLCONTAS", "COR_CCUSTO", "CAD_TPLANC", "CAD_HISTORIC"})
    EXPECT_EQ(LinhasCom(QString("%1 carregado").arg(tabela)), 1) << tabela;
  EXPECT_EQ(LinhasCom("Ok     : Dados Carregados com sucesso"), 1);
  EXPECT_EQ(LinhasCom("Erro   : "), 0);
  EXPECT_EQ(progresso, (std::vector<int>{1, 2, 3, 4, 5, 6, 0}));
  EXPECT_EQ(janela->cxProgBar->maximum(), 6);

  // The lookups hold their tables; the ledger has its structure and no rows.
  EXPECT_GT(dados->cdsCor_Contas->RecordCount(), 0);
  EXPECT_GT(dados->cdsCor_PlContas->RecordCount(), 0);
  EXPECT_GT(dados->cdsCor_CCusto->RecordCount(), 0);
  ASSERT_TRUE(dados->cdsCor_MovCont->Active());
  EXPECT_TRUE(dados->cdsCor_MovCont->IsEmpty());
  EXPECT_NE(dados->cdsCor_MovCont->FindField("Codigo_Transacao_Banco"), nullptr);

  // The INI keeps the address used, and the lines it had.
  const std::string texto = LeArquivo(ini);
  EXPECT_NE(texto.find("hostname=127.0.0.1"), std::string::npos) << texto;
  EXPECT_NE(texto.find("porta=" + std::to_string(servidor->Porta())), std::string::npos) << texto;
  EXPECT_NE(texto.find("chave=valor"), std::string::npos) << texto;

  // The server's directory, coloured by its first character.
  const QString rotulo = janela->lbDiretorio->text();
  ASSERT_TRUE(rotulo.startsWith("Diretório: ")) << rotulo.toStdString();
  const QString diretorio = rotulo.mid(11);
  EXPECT_EQ(diretorio.toStdString(), ServerMethods->GetDiretorio());
  EXPECT_EQ(FundoDiretorio(*janela),
            diretorio.startsWith('V') ? QColor(36, 166, 150) : QColor(226, 104, 73));
  EXPECT_EQ(janela->pnlVersao->text().left(8), "Versão: ");

  // Closing the window closes the connection with one "Desconectado" line.
  janela->FormClose();
  EXPECT_FALSE(dados->DBDATASNAP.Connected());
}

TEST_F(Cliente, ServerDownAtStartUpLeavesOneRedLineThenTheDialogConnects) {
  IniApontaServidor();
  const std::string antes = LeArquivo(ini);
  servidor->Parar();
  Inicia();

  EXPECT_FALSE(dados->DBDATASNAP.Connected());
  EXPECT_EQ(LinhasCom("Erro   : "), 1) << Log().join("\n").toStdString();
  EXPECT_EQ(LinhasCom(QString("127.0.0.1:%1").arg(servidor->Porta())), 1);
  EXPECT_EQ(janela->lbDiretorio->text(), "lbDiretorio");
  EXPECT_EQ(LeArquivo(ini), antes);
  EXPECT_TRUE(janela->isVisible());
  EXPECT_TRUE(janela->act_CarregarArquivo->isEnabled());

  // Still usable: "Atualizar" says there is no server, F5 included, in a
  // box that gives the address and why the connection failed.
  janela->act_Atualizar->trigger();
  EXPECT_EQ(LinhasCom("Erro   : Servidor desconectado"), 1);
  EXPECT_EQ(janela->act_Atualizar->shortcut(), QKeySequence(Qt::Key_F5));
  const std::string sem_conexao = "Sem conexão com o servidor 127.0.0.1:" + std::to_string(servidor->Porta()) + ": ";
  ASSERT_EQ(mensagens.Textos.size(), 1u);
  EXPECT_EQ(mensagens.Textos[0].rfind(sem_conexao, 0), 0u) << mensagens.Textos[0];
  EXPECT_NE(mensagens.Textos[0].find("recusada"), std::string::npos) << mensagens.Textos[0];

  // A statement cannot find its account without the server: a red line that
  // says so.
  Protegido([&] { janela->CarregaArquivo(Exemplo()); });
  EXPECT_EQ(LinhasCom("Erro   : "), 3);
  EXPECT_EQ(LinhasCom(QString::fromStdString("Erro   : " + sem_conexao)), 1) << Log().join("\n").toStdString();

  // The connection dialog shows the stored address and connects.
  servidor->Iniciar();
  NoDialogoConexao(*janela, [&](TfrmConexao& d) {
    EXPECT_EQ(d.windowTitle(), "Dados da Conexão");
    EXPECT_EQ(CampoIP(d)->text(), "127.0.0.1");
    EXPECT_EQ(d.EditMask(), "");
    EXPECT_EQ(CampoPorta(d)->value(), servidor->Porta());
    EXPECT_EQ(d.AcaoBotaoConecta(), d.act_Conectar);
    EXPECT_EQ(d.btnConecta->text(), "&Conectar");
    EXPECT_EQ(d.ImagemEstado(), "connect_no48.png");
    d.btnConecta->click();
    EXPECT_EQ(d.AcaoBotaoConecta(), d.act_Desconectar);
    EXPECT_EQ(d.btnConecta->text(), "&Desconectar");
    EXPECT_EQ(d.ImagemEstado(), "connect_established48.png");
  });
  EXPECT_TRUE(dados->DBDATASNAP.Connected());
  EXPECT_EQ(LinhasCom("Conectado com sucesso"), 1);
  EXPECT_EQ(LinhasCom("Dados Carregados"), 1);
  EXPECT_GT(dados->cdsCor_Contas->RecordCount(), 0);
}

TEST_F(Cliente, WithoutIniTheDefaultAddressIsTriedAndNothingIsWritten) {
  ASSERT_FALSE(std::filesystem::exists(ini));
  // Port 211 needs privileges to listen on; nothing of ours is there.
  if (::teste::PortaAberta(211)) GTEST_SKIP() << "something listens on port 211";
  Inicia();
  EXPECT_EQ(LinhasCom("Erro   : "), 1);
  EXPECT_EQ(LinhasCom("127.0.0.1:211"), 1) << Log().join("\n").toStdString();
  EXPECT_FALSE(std::filesystem::exists(ini));
  NoDialogoConexao(*janela, [&](TfrmConexao& d) {
    EXPECT_EQ(CampoIP(d)->text(), "127.0.0.1");
    EXPECT_EQ(CampoPorta(d)->value(), 211);
    CampoPorta(d)->setValue(servidor->Porta());
    d.act_Conectar->trigger();
  });
  EXPECT_TRUE(dados->DBDATASNAP.Connected());
  const std::string texto = LeArquivo(ini);
  EXPECT_EQ(texto, "[CONEXAO]\r\nhostname=127.0.0.1\r\nporta=" +
                       std::to_string(servidor->Porta()) + "\r\n");
}

TEST_F(Cliente, DialogDisconnectsAndReconnectsAndAFailedAddressChangesNothing) {
  IniApontaServidor();
  Inicia();
  janela->CarregaArquivo(Exemplo());
  ASSERT_EQ(dados->cdsCor_MovCont->RecordCount(), 7);
  const std::string antes = LeArquivo(ini);

  NoDialogoConexao(*janela, [&](TfrmConexao& d) {
    EXPECT_EQ(d.AcaoBotaoConecta(), d.act_Desconectar);
    d.btnConecta->click();  // disconnect
    EXPECT_EQ(d.AcaoBotaoConecta(), d.act_Conectar);
  });
  EXPECT_FALSE(dados->DBDATASNAP.Connected());
  EXPECT_EQ(LinhasCom("Atenção: Desconectado"), 1) << Log().join("\n").toStdString();
  EXPECT_FALSE(dados->cdsCor_Contas->Active());
  EXPECT_FALSE(dados->cdsCor_PlContas->Active());
  EXPECT_FALSE(dados->cdsCor_CCusto->Active());
  EXPECT_EQ(dados->cdsCor_MovCont->RecordCount(), 7);  // the ledger keeps its rows

  // An address that does not answer: a red line, the INI as it was, and the
  // dialog shows the old address again.
  const int morta = ::teste::PortaLivre();
  NoDialogoConexao(*janela, [&](TfrmConexao& d) {
    CampoPorta(d)->setValue(morta);
    d.btnConecta->click();
    EXPECT_EQ(d.AcaoBotaoConecta(), d.act_Conectar);
  });
  EXPECT_FALSE(dados->DBDATASNAP.Connected());
  EXPECT_EQ(LinhasCom(QString("127.0.0.1:%1").arg(morta)), 1);
  EXPECT_EQ(LeArquivo(ini), antes);
  NoDialogoConexao(*janela, [&](TfrmConexao& d) {
    EXPECT_EQ(CampoPorta(d)->value(), servidor->Porta());
    d.btnConecta->click();
  });
  EXPECT_TRUE(dados->DBDATASNAP.Connected());
  EXPECT_EQ(LinhasCom("Conectado com sucesso"), 2);
  EXPECT_TRUE(dados->cdsCor_Contas->Active());
}

TEST_F(Cliente, IniThatCannotBeWrittenStopsTheLoadingButClosesItsWork) {
  IniApontaServidor();
  // Read from a file, written to a folder that does not exist.
  const auto lido = ini;
  janela = std::make_unique<TfrmConciliacao>();
  dados = std::make_unique<TDm_Conciliacao>();
  ini = servidor->Pasta() / "sem-pasta" / "conciliacao.ini";
  dados->DBDATASNAP.Params().SetValues("hostname", "127.0.0.1");
  dados->DBDATASNAP.Params().SetValues("port", std::to_string(servidor->Porta()));
  DefineArquivoIni(ini.string());
  Protegido([&] { dados->DBDATASNAP.Open(); });

  EXPECT_TRUE(dados->DBDATASNAP.Connected());
  EXPECT_EQ(ServerMethods, nullptr);
  // The message goes on over the lines it needs.
  QString log;
  for (const QString& linha : Log()) log += linha.mid(10, 69).trimmed();
  EXPECT_EQ(LinhasCom("Erro   : Não foi possível gravar o arquivo"), 1) << Log().join("\n").toStdString();
  EXPECT_TRUE(log.contains(QString::fromStdString(ini.string()))) << log.toStdString();
  EXPECT_EQ(LinhasCom("Dados Carregados com sucesso"), 1);
  EXPECT_EQ(LinhasCom("Carregando Dados"), 0);
  EXPECT_EQ(janela->cxProgBar->value(), 0);
  EXPECT_FALSE(std::filesystem::exists(ini));
  EXPECT_TRUE(std::filesystem::exists(lido));
}

// The recovery path after the server was down at start-up: the IP field has
// the focus, the operator leaves it (Tab, a click on "Conectar") any number
// of times, and the address stays as written, host names included.
TEST_F(Cliente, LeavingTheIpFieldKeepsTheAddressAndTheDialogReconnects) {
  for (const char* host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    EscreveArquivo(ini, std::string("[CONEXAO]\r\nhostname=") + host + "\r\nporta=" +
                            std::to_string(servidor->Porta()) + "\r\n");
    servidor->Parar();
    Inicia();
    ASSERT_FALSE(dados->DBDATASNAP.Connected());
    servidor->Iniciar();
    NoDialogoConexao(*janela, [&](TfrmConexao& d) {
      EXPECT_EQ(CampoIP(d)->text(), host);
      for (int i = 0; i < 3; ++i) {
        QFocusEvent entra(QEvent::FocusIn, Qt::TabFocusReason);
        QApplication::sendEvent(CampoIP(d), &entra);
        QFocusEvent sai(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(CampoIP(d), &sai);
      }
      EXPECT_EQ(CampoIP(d)->text(), host);
      EXPECT_EQ(d.EditMask(), "");
      d.btnConecta->click();
      EXPECT_EQ(d.AcaoBotaoConecta(), d.act_Desconectar);
    });
    EXPECT_TRUE(dados->DBDATASNAP.Connected()) << Log().join("\n").toStdString();
    EXPECT_NE(LeArquivo(ini).find(std::string("hostname=") + host), std::string::npos);
    janela.reset();
    dados.reset();
  }
}

// Enter connects while the address is still under the mask: the blanks of
// short groups do not reach the connection.
TEST_F(Cliente, ConnectingFromUnderTheMaskUsesThePlainAddress) {
  IniApontaServidor();
  servidor->Parar();
  Inicia();
  servidor->Iniciar();
  NoDialogoConexao(*janela, [&](TfrmConexao& d) {
    d.AplicaMascaraIP();
    ASSERT_EQ(d.EditMask(), kMascaraIP);
    d.act_Conectar->trigger();
    EXPECT_EQ(CampoIP(d)->text(), "127.0.0.1");
  });
  EXPECT_TRUE(dados->DBDATASNAP.Connected()) << Log().join("\n").toStdString();
}

TEST_F(Cliente, IpFieldMaskRoundTrip) {
  Inicia();
  NoDialogoConexao(*janela, [&](TfrmConexao& d) {
    // The blank mask goes back under the mask on entry and leaves three dots.
    CampoIP(d)->setInputMask("000.000.000.000;_");
    CampoIP(d)->clear();
    EXPECT_EQ(d.TextoIP(), kMascaraIPVazia);
    d.cxMaskEdit1Enter();
    EXPECT_EQ(d.EditMask(), kMascaraIP);
    EXPECT_EQ(d.TextoIP(), kMascaraIPVazia);
    d.cxMaskEdit1Exit();
    EXPECT_EQ(d.EditMask(), "");
    EXPECT_EQ(CampoIP(d)->text(), "...");
    // Short groups under the mask lose their blanks.
    CampoIP(d)->setText("10.0.0.254");
    d.AplicaMascaraIP();
    EXPECT_EQ(d.TextoIP(), "10 .0  .0  .254");
    d.RemoveMascaraIP();
    EXPECT_EQ(CampoIP(d)->text(), "10.0.0.254");
    // A plain text is left alone on entry.
    d.cxMaskEdit1Enter();
    EXPECT_EQ(d.EditMask(), "");
  });
}

}  // namespace
}  // namespace conciliacao::gui::teste

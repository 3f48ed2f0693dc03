// The update check of the main window against a real HTTP server on
// 127.0.0.1 that publishes the version file, and the dialog it opens.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QDesktopServices>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/uConciliacao.h"
#include "app/uUpdate.h"
#include "app/uDMConciliacao.h"
#include "gui/AmbienteGui.h"
#include "ui/TPainelLog.h"
#include "ui/uMensagensQuor.h"

namespace conciliacao::gui {
namespace {

const std::string kFixtures = CONCILIACAO_SOURCE_DIR "/tests/gui/fixtures/";

// The maker's update web server: answers every GET with the file it
// publishes now, and keeps the paths asked for.
class UpdateServerStandIn {
 public:
  // With a certificate and key it speaks HTTPS.
  explicit UpdateServerStandIn(const std::string& certificado = "", const std::string& chave = "")
      : https_(!certificado.empty()) {
    if (https_)
      servidor_ = std::make_unique<httplib::SSLServer>(certificado.c_str(), chave.c_str());
    else
      servidor_ = std::make_unique<httplib::Server>();
    // One request per connection, so stopping never waits on an idle
    // keep-alive connection of the client.
    servidor_->set_keep_alive_max_count(1);
    servidor_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      Publicacao p;
      {
        std::lock_guard<std::mutex> trava(mutex_);
        caminhos_.push_back(req.path);
        p = publicacao_;
      }
      if (p.atraso.count() > 0) std::this_thread::sleep_for(p.atraso);
      res.status = p.status;
      res.set_content(p.corpo, p.tipo);
    });
    porta_ = servidor_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { servidor_->listen_after_bind(); });
    while (!servidor_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~UpdateServerStandIn() {
    servidor_->stop();
    thread_.join();
  }

  void Publica(const std::string& corpo, int status = 200, const std::string& tipo = "text/plain",
               std::chrono::milliseconds atraso = {}) {
    std::lock_guard<std::mutex> trava(mutex_);
    publicacao_ = {corpo, status, tipo, atraso};
  }
  std::vector<std::string> Caminhos() const {
    std::lock_guard<std::mutex> trava(mutex_);
    return caminhos_;
  }
  std::string Base() const {
    return std::string(https_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(porta_);
  }

 private:
  struct Publicacao {
    std::string corpo;
    int status = 404;
    std::string tipo = "text/plain";
    std::chrono::milliseconds atraso{};
  };
  bool https_;
  std::unique_ptr<httplib::Server> servidor_;
  std::thread thread_;
  int porta_ = 0;
  mutable std::mutex mutex_;
  Publicacao publicacao_;
  std::vector<std::string> caminhos_;
};

// Stands in for the desktop's browser: QDesktopServices hands it the
// addresses the program asks to open.
class Navegador : public QObject {
  Q_OBJECT

 public:
  Navegador() {
    QDesktopServices::setUrlHandler("http", this, "Abre");
    QDesktopServices::setUrlHandler("https", this, "Abre");
  }
  ~Navegador() override {
    QDesktopServices::unsetUrlHandler("http");
    QDesktopServices::unsetUrlHandler("https");
  }
  std::vector<QUrl> Abertos;
  // Whether the update dialog was still on screen at each opening.
  std::vector<bool> DialogoNaTela;

 public slots:
  void Abre(const QUrl& url) {
    Abertos.push_back(url);
    DialogoNaTela.push_back(frmUpdate != nullptr && frmUpdate->isVisible());
  }
};

class Respostas : public IRespondeMensagens {
 public:
  int Responde(const TPedidoMensagem& pedido) override {
    Textos.push_back(pedido.Texto);
    return mrOk;
  }
  std::vector<std::string> Textos;
};

constexpr const char* kCaminhoPedido = "/suporte/Pacotes de Atualizacao/QuorConciliacao/update.ini";

class Atualizacao : public ::testing::Test {
 protected:
  void SetUp() override {
    teste::Aplicacao();
    ASSERT_TRUE(pasta_.isValid());
    ini_ = pasta_.filePath("conciliacao.ini").toStdString();
    DefineArquivoIni(ini_);
    TfrmConciliacao::DefinePausaSplash(0);
    TMensagens::DefineRespondedor(&respostas_);
  }
  void TearDown() override {
    Fecha();
    TMensagens::DefineRespondedor(nullptr);
    DefineArquivoIni(teste::IniDoTeste());
  }

  void Configura(const std::string& ini) { std::ofstream(ini_, std::ios::binary) << ini; }
  void ApontaPara(const std::string& base) {
    Configura("[CONEXAO]\r\nhostname=127.0.0.1\r\nporta=1\r\n[ATUALIZACAO]\r\nServidor=" + base + "\r\n");
  }

  // Program start without a server connection: the window shows and becomes
  // the active window, which runs the check.
  TVerificaAtualizacao& Inicia(const std::string& versao_atual, int tempo_limite_ms = 5000) {
    janela = std::make_unique<TfrmConciliacao>();
    TVerificaAtualizacao* v = TVerificaAtualizacao::Da(janela.get());
    v->DefineVersaoAtual(versao_atual);
    v->DefineTempoLimite(tempo_limite_ms);
    janela->show();
    Ativa();
    return *v;
  }

  void Ativa() {
    janela->activateWindow();
    QApplication::processEvents();
  }

  // Another dialog of the program opens and closes: the window becomes the
  // active window again.
  void OutroDialogoFecha() {
    QDialog outro(janela.get());
    outro.setWindowModality(Qt::ApplicationModal);
    outro.show();
    outro.activateWindow();
    QApplication::processEvents();
    outro.close();
    Ativa();
  }

  // Waits until `n` requests have ended, answered or not.
  bool EsperaConcluidas(const TVerificaAtualizacao& v, int n) {
    return QTest::qWaitFor([&] { return v.Concluidas() >= n; }, 8000);
  }

  // Closes the dialog (if any) and the window.
  void Fecha() {
    if (frmUpdate) frmUpdate->close();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    janela.reset();
  }

  // Nothing of a check ever reaches the operator: no log line, no message.
  void NadaRelatado() {
    EXPECT_TRUE(janela->reLog->Linhas().isEmpty()) << janela->reLog->Linhas().join("\n").toStdString();
    EXPECT_TRUE(respostas_.Textos.empty());
  }

  QTemporaryDir pasta_;
  std::string ini_;
  Respostas respostas_;
  std::unique_ptr<TfrmConciliacao> janela;
};

TEST_F(Atualizacao, ThePublishedTextDecidesWhetherTheDialogShows) {
  UpdateServerStandIn servidor;
  ApontaPara(servidor.Base());
  struct Caso {
    const char* nome;
    const char* atual;
    int status;
    const char* publicado;
    const char* oferecida;  // null: no dialog
  } casos[] = {
      {"same version", "1.0.0.2", 200, "1.0.0.2", nullptr},
      {"same version and a line break", "1.0.0.2", 200, "1.0.0.2\n", nullptr},
      {"newer", "1.0.0.2", 200, "1.0.0.3", "1.0.0.3"},
      {"older", "1.0.0.2", 200, "1.0.0.1", nullptr},
      {"missing file", "1.0.0.2", 404, "<html><body>Not Found</body></html>", nullptr},
      {"server error carrying a version", "1.0.0.2", 500, "1.0.0.3", nullptr},
      {"numbers, not text", "1.0.0.9", 200, "1.0.0.10", "1.0.0.10"},
      {"CR LF after it", "1.0.0.2", 200, "1.0.0.3\r\n", "1.0.0.3"},
      {"HTML page served with 200", "1.0.0.2", 200,
       "<!DOCTYPE html>\n<html><head><title>1.0.0.9</title></head><body>Manutenção</body></html>\n",
       nullptr},
      {"empty file", "1.0.0.2", 200, "", nullptr},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    servidor.Publica(c.publicado, c.status, c.status == 200 ? "text/plain" : "text/html");
    TVerificaAtualizacao& v = Inicia(c.atual);
    ASSERT_TRUE(EsperaConcluidas(v, 1));
    if (!c.oferecida) {
      EXPECT_EQ(frmUpdate, nullptr);
    } else {
      ASSERT_NE(frmUpdate, nullptr);
      EXPECT_TRUE(frmUpdate->isVisible());
      EXPECT_TRUE(frmUpdate->isModal());
      EXPECT_EQ(frmUpdate->lbVerAtual->text(), QString("Versão Atual: ") + c.atual);
      EXPECT_EQ(frmUpdate->lbNovaVersao->text(), QString("Nova Versão: ") + c.oferecida);
      EXPECT_EQ(frmUpdate->cxlbTitulo->text(), "Conciliação - Atualização");
      EXPECT_EQ(frmUpdate->windowTitle(), "Atualização");
      const QLabel* aviso = frmUpdate->findChild<QLabel*>("cxLabel5");
      EXPECT_EQ(aviso ? aviso->text() : QString("(no cxLabel5)"),
                ">> O programa deverá estar fechado quando executar o update.");
      EXPECT_EQ(frmUpdate->URL_Download, servidor.Base() + kCaminhoAtualizador);
    }
    NadaRelatado();
    Fecha();
  }
  const auto caminhos = servidor.Caminhos();
  ASSERT_EQ(caminhos.size(), std::size(casos));
  for (const auto& caminho : caminhos) EXPECT_EQ(caminho, kCaminhoPedido);
}

// The dialog's own closing activates the window again: the version just
// declined must not come back, while one published later still is offered.
TEST_F(Atualizacao, AVersionIsOfferedOncePerRun) {
  UpdateServerStandIn servidor;
  ApontaPara(servidor.Base());
  servidor.Publica("1.0.0.3");
  TVerificaAtualizacao& v = Inicia("1.0.0.2");
  ASSERT_TRUE(EsperaConcluidas(v, 1));
  ASSERT_NE(frmUpdate, nullptr);

  frmUpdate->cxbtnCancel->click();
  EXPECT_EQ(frmUpdate, nullptr);
  Ativa();
  ASSERT_TRUE(EsperaConcluidas(v, 2)) << "the activation after the dialog asked again";
  EXPECT_EQ(frmUpdate, nullptr);
  OutroDialogoFecha();
  ASSERT_TRUE(EsperaConcluidas(v, 3));
  EXPECT_EQ(frmUpdate, nullptr);

  servidor.Publica("1.0.0.4\r\n");
  OutroDialogoFecha();
  ASSERT_TRUE(EsperaConcluidas(v, 4));
  ASSERT_NE(frmUpdate, nullptr);
  EXPECT_EQ(frmUpdate->lbNovaVersao->text(), "Nova Versão: 1.0.0.4");
  NadaRelatado();
}

// A server that takes the connection and never answers: the activation
// returns at once, further activations do not pile up requests, and the
// time-out ends the request without a word to the operator.
TEST_F(Atualizacao, AServerThatNeverAnswersChangesNothing) {
  QTcpServer mudo;
  ASSERT_TRUE(mudo.listen(QHostAddress::LocalHost));
  std::vector<QTcpSocket*> conexoes;
  QObject::connect(&mudo, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* s = mudo.nextPendingConnection()) conexoes.push_back(s);
  });
  ApontaPara("http://127.0.0.1:" + std::to_string(mudo.serverPort()));

  TVerificaAtualizacao& v = Inicia("1.0.0.2", 400);
  ASSERT_TRUE(v.EmAndamento()) << "the activation came back with the request still open";
  ASSERT_TRUE(QTest::qWaitFor([&] { return !conexoes.empty(); }, 5000));
  for (int i = 0; i < 3; ++i) janela->FormActivate();

  ASSERT_TRUE(EsperaConcluidas(v, 1));
  EXPECT_EQ(conexoes.size(), 1u);
  EXPECT_FALSE(v.EmAndamento());
  EXPECT_EQ(frmUpdate, nullptr);
  NadaRelatado();
}

// The answer comes while another dialog is open: it waits, and the dialog
// shows when the window is active again.
TEST_F(Atualizacao, AnAnswerWhileTheWindowIsBusyWaitsForTheNextActivation) {
  UpdateServerStandIn servidor;
  ApontaPara(servidor.Base());
  servidor.Publica("1.0.0.3", 200, "text/plain", std::chrono::milliseconds(300));
  TVerificaAtualizacao& v = Inicia("1.0.0.2");
  ASSERT_TRUE(v.EmAndamento());

  auto outro = std::make_unique<QDialog>(janela.get());
  outro->setWindowModality(Qt::ApplicationModal);
  outro->show();
  outro->activateWindow();
  QApplication::processEvents();
  ASSERT_TRUE(EsperaConcluidas(v, 1));
  EXPECT_EQ(frmUpdate, nullptr);
  EXPECT_TRUE(v.OfertaPendente());

  outro.reset();
  Ativa();
  ASSERT_NE(frmUpdate, nullptr);
  EXPECT_EQ(frmUpdate->lbNovaVersao->text(), "Nova Versão: 1.0.0.3");
  EXPECT_FALSE(v.OfertaPendente());
  EXPECT_EQ(servidor.Caminhos().size(), 1u);
}

// The address of the updater goes to the desktop's browser only after the
// dialog has gone; "Cancelar" sends nothing.
TEST_F(Atualizacao, DownloadClosesTheDialogBeforeTheBrowserOpensTheUpdater) {
  UpdateServerStandIn servidor;
  ApontaPara(servidor.Base());
  servidor.Publica("1.0.0.3");
  Navegador navegador;

  TVerificaAtualizacao& v = Inicia("1.0.0.2");
  ASSERT_TRUE(EsperaConcluidas(v, 1));
  ASSERT_NE(frmUpdate, nullptr);
  QPointer<TfrmUpdate> dialogo = frmUpdate;
  auto* baixar = dialogo->findChild<QToolButton*>("cxImage3");
  ASSERT_NE(baixar, nullptr);
  baixar->click();
  EXPECT_EQ(frmUpdate, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !navegador.Abertos.empty(); }, 3000));
  EXPECT_EQ(navegador.Abertos, std::vector<QUrl>{QUrl(QString::fromStdString(servidor.Base() + kCaminhoAtualizador))});
  EXPECT_EQ(navegador.DialogoNaTela, std::vector<bool>{false});
  EXPECT_TRUE(dialogo.isNull()) << "the dialog is destroyed once closed";

  servidor.Publica("1.0.0.4");
  OutroDialogoFecha();
  ASSERT_TRUE(EsperaConcluidas(v, 2));
  ASSERT_NE(frmUpdate, nullptr);
  frmUpdate->cxbtnCancel->click();
  EXPECT_EQ(frmUpdate, nullptr);
  QTest::qWait(300);
  EXPECT_EQ(navegador.Abertos.size(), 1u);
}

// Over HTTPS the certificate is checked: one the system does not trust ends
// the check like any other failure, and once it is trusted (as if installed
// in the system's store) the published version is believed.
TEST_F(Atualizacao, HttpsBelievesOnlyATrustedCertificate) {
  UpdateServerStandIn servidor(kFixtures + "autoassinado.crt", kFixtures + "autoassinado.key");
  ApontaPara(servidor.Base());
  servidor.Publica("1.0.0.3");
  TVerificaAtualizacao& v = Inicia("1.0.0.2");
  ASSERT_TRUE(EsperaConcluidas(v, 1));
  EXPECT_EQ(frmUpdate, nullptr);
  EXPECT_TRUE(servidor.Caminhos().empty());
  NadaRelatado();
  Fecha();

  const QSslConfiguration padrao = QSslConfiguration::defaultConfiguration();
  QSslConfiguration confiavel = padrao;
  confiavel.addCaCertificates(QString::fromStdString(kFixtures + "autoassinado.crt"));
  QSslConfiguration::setDefaultConfiguration(confiavel);
  TVerificaAtualizacao& v2 = Inicia("1.0.0.2");
  const bool concluiu = EsperaConcluidas(v2, 1);
  QSslConfiguration::setDefaultConfiguration(padrao);
  ASSERT_TRUE(concluiu);
  ASSERT_NE(frmUpdate, nullptr);
  EXPECT_EQ(frmUpdate->lbNovaVersao->text(), "Nova Versão: 1.0.0.3");
  EXPECT_EQ(frmUpdate->URL_Download, servidor.Base() + kCaminhoAtualizador);
  EXPECT_EQ(servidor.Caminhos().size(), 1u);
}

// Without a usable setting nothing is asked of anybody.
TEST_F(Atualizacao, NoServerSetNoCheck) {
  for (const char* ini : {"", "[CONEXAO]\r\nhostname=127.0.0.1\r\n", "[ATUALIZACAO]\r\nServidor=\r\n",
                          "[ATUALIZACAO]\r\nServidor=atualizacao.exemplo.com.br\r\n"}) {
    SCOPED_TRACE(ini);
    Configura(ini);
    janela = std::make_unique<TfrmConciliacao>();
    janela->show();
    Ativa();
    EXPECT_EQ(janela->findChild<TVerificaAtualizacao*>(), nullptr);
    Fecha();
  }
}

TEST(UpdateServer, ReadsTheBaseAddressFromTheIniFile) {
  QTemporaryDir pasta;
  const std::string ini = pasta.filePath("c.ini").toStdString();
  struct Caso {
    const char* valor;
    const char* base;
  } casos[] = {
      {"https://atualizacao.exemplo.com.br", "https://atualizacao.exemplo.com.br"},
      {" http://127.0.0.1:8080/ ", "http://127.0.0.1:8080"},
      {"HTTPS://Atualizacao.Exemplo.com.br/espelho//", "HTTPS://Atualizacao.Exemplo.com.br/espelho"},
      {"", ""},
      {"atualizacao.exemplo.com.br", ""},
      {"ftp://atualizacao.exemplo.com.br", ""},
      {"file:///srv/atualizacao", ""},
      {"http://", ""},
      {"https://exemplo.com.br/?v=1", ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.valor);
    std::ofstream(ini, std::ios::binary) << "[atualizacao]\r\nservidor=" << c.valor << "\r\n";
    EXPECT_EQ(UpdateServer(ini), c.base);
  }
  EXPECT_EQ(UpdateServer(pasta.filePath("nao-existe.ini").toStdString()), "");
}

}  // namespace
}  // namespace conciliacao::gui

#include "AtualizacaoTest.moc"

#include "app/uUpdate.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QLinearGradient>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include "support/IniFile.h"
#include "support/uBibliot.h"
#include "ui/Aparencia.h"
#include "ui/Figuras.h"

namespace conciliacao::gui {

// Off unless asked for (QT_LOGGING_RULES="conciliacao.atualizacao.debug=true"):
// a failed check is nobody's business at the desk.
Q_LOGGING_CATEGORY(lcAtualizacao, "conciliacao.atualizacao", QtInfoMsg)

TfrmUpdate* frmUpdate = nullptr;

namespace {

constexpr int kLargura = 505;
constexpr int kAltura = 272;
constexpr int kAlturaFaixa = 12;
constexpr int kAlturaStatus = 26;
const QColor kMarinho(0, 0, 128);

// The version file holds a dozen characters; anything much longer is not it,
// and is not read to the end.
constexpr qint64 kMaxCorpo = 4096;

QLabel* Figura(QWidget* pai, const char* nome, int x, int y, int w, int h, const QPixmap& pm) {
  auto* l = new QLabel(pai);
  l->setObjectName(nome);
  l->setGeometry(x, y, w, h);
  l->setAlignment(Qt::AlignCenter);
  l->setPixmap(pm);
  // Decoration only: no clicks, no focus. (A disabled label would grey it.)
  l->setAttribute(Qt::WA_TransparentForMouseEvents);
  return l;
}

}  // namespace

// ---------------------------------------------------------------------------
// The INI setting

std::string UpdateServer(const std::string& arquivo_ini) {
  std::string base;
  try {
    base = TIniFile(arquivo_ini).ReadString(kSecaoAtualizacao, kChaveServidorAtualizacao, "");
  } catch (const std::exception& e) {
    qCDebug(lcAtualizacao) << "INI ilegível:" << e.what();
    return std::string();
  }
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.empty()) return base;
  const QUrl url(QString::fromStdString(base), QUrl::StrictMode);
  const QString esquema = url.scheme().toLower();
  if (!url.isValid() || (esquema != "http" && esquema != "https") || url.host().isEmpty() ||
      url.hasQuery() || url.hasFragment()) {
    qCDebug(lcAtualizacao) << "Servidor de atualização inválido:" << QString::fromStdString(base);
    return std::string();
  }
  return base;
}

// ---------------------------------------------------------------------------
// The dialog

TfrmUpdate::TfrmUpdate(QWidget* parent) : QDialog(parent) {
  setObjectName("frmUpdate");
  setWindowTitle(QString::fromUtf8("Atualização"));
  // A fixed dialog: title and close button, nothing to minimise or maximise.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                 Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(kLargura, kAltura);
  QFont f("Tahoma");
  f.setPointSize(8);
  setFont(f);
  QPalette fundo = palette();
  fundo.setColor(QPalette::Window, Qt::white);
  setPalette(fundo);
  setAutoFillBackground(true);

  cxImage2 = Figura(this, "cxImage2", 1, 17, 129, 91,
                    FiguraDesenho(":/desenhos/conciliacao.svg", QSize(129, 91)));
  cxImage1 = Figura(this, "cxImage1", 347, 97, 143, 134,
                    FiguraDesenho(":/atualizacao/pacote.svg", QSize(143, 134)));
  cxImage4 = Figura(this, "cxImage4", 4, 210, 36, 35,
                    FiguraMensagem(TTipoMensagem::MsInformacao, QSize(30, 30)));

  cxlbTitulo = Rotulo(this, "cxlbTitulo", QString::fromUtf8(" - Atualização"), 126, 17, "Times New Roman", 24, true, kMarinho);
  QFont ft = cxlbTitulo->font();
  ft.setItalic(true);
  cxlbTitulo->setFont(ft);
  // Raised look: a white shadow just below and right of the letters.
  auto* sombra = new QGraphicsDropShadowEffect(cxlbTitulo);
  sombra->setColor(Qt::white);
  sombra->setOffset(1.5, 1.5);
  sombra->setBlurRadius(0);
  cxlbTitulo->setGraphicsEffect(sombra);

  cxLabel3 = Rotulo(this, "cxLabel3", "Uma nova versão está disponível.", 187, 57, "Tahoma", 15,
                    true, kMarinho);
  cxLabel3->setAlignment(Qt::AlignCenter);

  lbVerAtual = Rotulo(this, "lbVerAtual", "Versão Atual: ", 132, 95, "Tahoma", 12, true, kMarinho);
  lbVerAtual->setAlignment(Qt::AlignCenter);
  lbVerAtual->setFixedSize(250, 17);
  lbNovaVersao = Rotulo(this, "lbNovaVersao", "Nova Versão: ", 132, 110, "Tahoma", 12, true, kMarinho);
  lbNovaVersao->setAlignment(Qt::AlignCenter);
  lbNovaVersao->setFixedSize(250, 17);

  cxImage3 = new QToolButton(this);
  cxImage3->setObjectName("cxImage3");
  cxImage3->setGeometry(135, 149, 137, 45);
  cxImage3->setAutoRaise(true);
  cxImage3->setIconSize(QSize(137, 45));
  cxImage3->setIcon(QIcon(FiguraDesenho(":/atualizacao/baixar.svg", QSize(137, 45))));
  cxImage3->setCursor(Qt::PointingHandCursor);
  cxImage3->setToolTip("Baixar a atualização");
  cxImage3->setStyleSheet("QToolButton { border: none; padding: 0; background: transparent; }");
  connect(cxImage3, &QToolButton::clicked, this, [this] { cxImage3Click(); });

  cxLabel5 = Rotulo(this, "cxLabel5", ">> O programa deverá estar fechado quando executar o update.",
                    38, 216, "Tahoma", 9, true, Qt::black);
  cxLabel4 = Rotulo(this, "cxLabel4",
                    ">> Caso o downloado não inicie automaticamente após clicar, baixe pelo site",
                    38, 229, "Tahoma", 9, true, Qt::black);

  // The status bar: an empty text panel 420 wide and the panel of the
  // cancel button.
  dxStatusBar = new QWidget(this);
  dxStatusBar->setObjectName("dxStatusBar");
  dxStatusBar->setGeometry(0, kAltura - kAlturaStatus, kLargura, kAlturaStatus);
  auto* painel = new QLabel(dxStatusBar);
  painel->setObjectName("pnlTexto");
  painel->setGeometry(0, 0, 420, kAlturaStatus);
  painel->setStyleSheet("QLabel { border-right: 1px solid #8fa9d0; }");
  cxbtnCancel = new QPushButton("&Cancelar", dxStatusBar);
  cxbtnCancel->setObjectName("cxbtnCancel");
  cxbtnCancel->setToolTip("Cancelar");
  cxbtnCancel->setGeometry(420 + (kLargura - 420 - 80) / 2, (kAlturaStatus - 23) / 2, 80, 23);
  cxbtnCancel->setAutoDefault(false);
  connect(cxbtnCancel, &QPushButton::clicked, this, [this] { cxbtnCancelClick(); });

  // Centred on the desktop, whatever window it belongs to.
  if (QScreen* tela = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
    const QRect area = tela->availableGeometry();
    move(area.center() - QPoint(kLargura / 2, kAltura / 2));
  }
}

TfrmUpdate::~TfrmUpdate() {
  if (frmUpdate == this) frmUpdate = nullptr;
}

void TfrmUpdate::SetTitulo(const std::string& v) {
  titulo_ = v;
  cxlbTitulo->setText(QString::fromStdString(v + " - Atualização"));
  cxlbTitulo->adjustSize();
}

void TfrmUpdate::SetNovaVersao(const std::string& v) {
  nova_versao_ = v;
  lbNovaVersao->setText(QString::fromStdString("Nova Versão: " + v));
}

void TfrmUpdate::SetVesaoAtual(const std::string& v) {
  versao_atual_ = v;
  lbVerAtual->setText(QString::fromStdString("Versão Atual: " + v));
}

void TfrmUpdate::cxImage3Click() {
  const QUrl endereco(QString::fromStdString(URL_Download));
  close();
  // The desktop's browser fetches the updater; the program itself never
  // downloads or starts anything.
  QTimer::singleShot(100, qApp, [endereco] {
    if (!QDesktopServices::openUrl(endereco))
      qCDebug(lcAtualizacao) << "A área de trabalho não abriu" << endereco.toString();
  });
}

void TfrmUpdate::cxbtnCancelClick() { close(); }

void TfrmUpdate::paintEvent(QPaintEvent* e) {
  QDialog::paintEvent(e);
  QPainter p(this);
  // The decorative ribbon strip at the top, without tabs.
  QLinearGradient faixa(0, 0, 0, kAlturaFaixa);
  faixa.setColorAt(0, QColor(227, 239, 255));
  faixa.setColorAt(1, QColor(175, 210, 255));
  p.fillRect(0, 0, width(), kAlturaFaixa, faixa);
  p.setPen(QColor(101, 147, 207));
  p.drawLine(0, kAlturaFaixa, width(), kAlturaFaixa);
  // The status bar's face.
  const int y = height() - kAlturaStatus;
  QLinearGradient barra(0, y, 0, height());
  barra.setColorAt(0, QColor(221, 234, 250));
  barra.setColorAt(1, QColor(190, 212, 240));
  p.fillRect(0, y, width(), kAlturaStatus, barra);
  p.setPen(QColor(143, 169, 208));
  p.drawLine(0, y, width(), y);
}

// ---------------------------------------------------------------------------
// The check

TVerificaAtualizacao* TVerificaAtualizacao::Da(QWidget* janela) {
  if (auto* existente = janela->findChild<TVerificaAtualizacao*>(QString(), Qt::FindDirectChildrenOnly))
    return existente;
  return new TVerificaAtualizacao(janela);
}

TVerificaAtualizacao::TVerificaAtualizacao(QWidget* janela)
    : QObject(janela),
      janela_(janela),
      rede_(new QNetworkAccessManager(this)),
      versao_atual_(VersaoExecutavel()) {
  // Redirects are followed, but never from https down to http; certificates
  // are checked against the system's store (Qt's default, left as it is).
  rede_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

TVerificaAtualizacao::~TVerificaAtualizacao() {
  if (resposta_) {
    resposta_->disconnect(this);
    resposta_->abort();
  }
}

void TVerificaAtualizacao::DefineVersaoAtual(const std::string& versao) { versao_atual_ = versao; }

void TVerificaAtualizacao::DefineTempoLimite(int ms) { tempo_limite_ms_ = ms; }

void TVerificaAtualizacao::Verifica(const std::string& titulo, const std::string& endereco_versao,
                                    const std::string& endereco_atualizador) {
  titulo_ = titulo;
  endereco_atualizador_ = endereco_atualizador;
  if (pendente_ && MostraSePuder()) return;
  // One request at a time: activations come in bursts (every dialog that
  // closes gives one), and the answer in flight serves them all.
  if (resposta_) return;

  const QUrl url(QString::fromStdString(endereco_versao));
  if (!url.isValid()) {
    qCDebug(lcAtualizacao) << "Endereço da versão inválido:" << url.toString();
    return;
  }
  QNetworkRequest pedido(url);
  pedido.setTransferTimeout(tempo_limite_ms_);
  pedido.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  pedido.setHeader(QNetworkRequest::UserAgentHeader,
                   QString::fromStdString("conciliacao/" + VersaoExecutavel()));
  QNetworkReply* resposta = rede_->get(pedido);
  resposta_ = resposta;
  connect(resposta, &QNetworkReply::readyRead, this, [resposta] {
    if (resposta->bytesAvailable() > kMaxCorpo) resposta->abort();
  });
  connect(resposta, &QNetworkReply::finished, this, [this, resposta] { Recebida(resposta); });
  // The transfer time-out restarts with every byte; this one does not.
  auto* prazo = new QTimer(resposta);
  prazo->setSingleShot(true);
  connect(prazo, &QTimer::timeout, resposta, &QNetworkReply::abort);
  prazo->start(3 * tempo_limite_ms_);
}

void TVerificaAtualizacao::Recebida(QNetworkReply* resposta) {
  resposta->deleteLater();
  if (resposta_ == resposta) resposta_ = nullptr;
  ++concluidas_;

  // Every way out below is silent for the operator: an unreachable or slow
  // server, a missing file, a page that is not a version.
  const int status = resposta->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (resposta->error() != QNetworkReply::NoError || status != 200) {
    qCDebug(lcAtualizacao) << "Verificação de atualização falhou:" << resposta->url().toString()
                           << status << resposta->errorString();
    return;
  }
  const QByteArray corpo = resposta->read(kMaxCorpo + 1);
  const auto publicada = LeVersao(std::string_view(corpo.constData(), corpo.size()));
  const auto atual = LeVersao(versao_atual_);
  if (!publicada || !atual) {
    qCDebug(lcAtualizacao) << "Resposta não é uma versão:" << corpo.left(80);
    return;
  }
  if (!ofertas_.DeveOferecer(*publicada, *atual)) return;
  pendente_ = *publicada;
  MostraSePuder();
}

bool TVerificaAtualizacao::MostraSePuder() {
  // Only over the window the operator is working in, and never on top of
  // another dialog (a question, the connection dialog, this one).
  if (!janela_ || !janela_->isVisible() || !janela_->isActiveWindow() || frmUpdate ||
      QApplication::activeModalWidget() || QApplication::activePopupWidget())
    return false;
  const TVersao versao = *pendente_;
  pendente_.reset();
  ofertas_.RegistraOferta(versao);

  auto* dialogo = new TfrmUpdate(janela_);
  dialogo->SetVesaoAtual(versao_atual_);
  dialogo->SetNovaVersao(versao.Texto());
  dialogo->URL_Download = endereco_atualizador_;
  dialogo->SetTitulo(titulo_);
  dialogo->setWindowModality(Qt::ApplicationModal);
  connect(dialogo, &QDialog::finished, dialogo, [dialogo] {
    if (frmUpdate == dialogo) frmUpdate = nullptr;
    dialogo->deleteLater();
  });
  frmUpdate = dialogo;
  dialogo->show();
  return true;
}

void VerificaAtualizacao(QWidget* janela, const std::string& titulo,
                         const std::string& endereco_versao,
                         const std::string& endereco_atualizador) {
  if (!janela) return;
  TVerificaAtualizacao::Da(janela)->Verifica(titulo, endereco_versao, endereco_atualizador);
}

}  // namespace conciliacao::gui

/*
 * A modal dialog where the operator sets the server's host and port and opens or closes the shared
 * Connection. FormShow fills the fields from the INI file's connection section, and MostraEstado
 * turns the single connect button and the state picture into Connect or Disconnect. An event
 * filter on the IP field applies the dotted mask on focus-in and strips it on focus-out, while
 * DefineTextoIP and TextoIP move text between the mask's fixed three-character groups and plain
 * strings. Every handler runs inside Protegido, and act_ConectarExecute strips the mask before
 * reading the host.
 */
#include "app/uConecta.h"

#include <QAction>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <climits>

#include "app/Imagens.h"
#include "app/TAplicacao.h"
#include "app/uDMConciliacao.h"
#include "support/IniFile.h"
#include "support/Regional.h"
#include "ui/Figuras.h"

namespace conciliacao::gui {

TfrmConexao* frmConexao = nullptr;

namespace {

constexpr const char* kImagemConectado = "connect_established48.png";
constexpr const char* kImagemDesconectado = "connect_no48.png";
// The same mask in Qt's words: four groups of up to three digits, the dots
// kept, "_" for a blank position.
constexpr const char* kMascaraQt = "000.000.000.000;_";

// Four groups of one to three digits, or the blank mask: what the mask can
// show without losing a character.
bool CabeNaMascara(const std::string& texto) {
  if (texto.empty()) return true;
  const QStringList grupos = QString::fromStdString(texto).split('.');
  if (grupos.size() != 4) return false;
  for (const QString& g : grupos) {
    const QString t = g.trimmed();
    if (t.size() > 3) return false;
    for (QChar c : t)
      if (!c.isDigit()) return false;
  }
  return true;
}

QFont Tahoma8() {
  QFont f("Tahoma");
  f.setPointSize(8);
  return f;
}

}  // namespace

// The button layout depends on BotaoConectaAcao at the end of the setup, which binds btnConecta to
// act_Conectar until MostraEstado rebinds it.
TfrmConexao::TfrmConexao(QWidget* parent) : QDialog(parent) {
  setObjectName("frmConexao");
  setWindowTitle("Dados da Conexão");
  setFont(Tahoma8());
  setFixedSize(279, 164);
  setModal(true);

  act_Conectar = new QAction(GlifoAcao(2), "&Conectar", this);
  act_Conectar->setObjectName("act_Conectar");
  act_Desconectar = new QAction(GlifoDesconectar(), "&Desconectar", this);
  act_Desconectar->setObjectName("act_Desconectar");
  act_Fechar = new QAction(GlifoAcao(0), "Fechar", this);
  act_Fechar->setObjectName("act_Fechar");
  act_Fechar->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
  // The shortcut only fires inside this dialog once the action is added to it.
  addAction(act_Fechar);
  connect(act_Conectar, &QAction::triggered, this,
          [this] { Protegido([this] { act_ConectarExecute(); }); });
  connect(act_Desconectar, &QAction::triggered, this,
          [this] { Protegido([this] { act_DesconectarExecute(); }); });
  connect(act_Fechar, &QAction::triggered, this,
          [this] { Protegido([this] { act_FecharExecute(); }); });

  cxLabel1 = new QLabel("IP", this);
  cxLabel1->setObjectName("cxLabel1");
  cxLabel2 = new QLabel("Porta", this);
  cxLabel2->setObjectName("cxLabel2");
  cxMaskEdit1 = new QLineEdit(this);
  cxMaskEdit1->setObjectName("cxMaskEdit1");
  cxMaskEdit1->setFixedWidth(121);
  cxMaskEdit1->setInputMask(kMascaraQt);
  cxMaskEdit1->installEventFilter(this);
  cxSpinEdit1 = new QSpinBox(this);
  cxSpinEdit1->setObjectName("cxSpinEdit1");
  cxSpinEdit1->setFixedWidth(121);
  // The full int range means any port read from the INI file is shown as written, with no
  // clamping.
  cxSpinEdit1->setRange(INT_MIN, INT_MAX);
  cxSpinEdit1->setGroupSeparatorShown(false);
  cxImage1 = new QLabel(this);
  cxImage1->setObjectName("cxImage1");
  cxImage1->setFixedSize(84, 68);
  cxImage1->setAlignment(Qt::AlignCenter);
  // Only shows the state: no focus, no clicks (drawn in full colour).
  cxImage1->setFocusPolicy(Qt::NoFocus);
  cxImage1->setAttribute(Qt::WA_TransparentForMouseEvents);
  cxImage1->setAttribute(Qt::WA_TranslucentBackground);
  Bevel1 = new QFrame(this);
  Bevel1->setObjectName("Bevel1");
  Bevel1->setFrameShape(QFrame::HLine);
  Bevel1->setFrameShadow(QFrame::Sunken);
  btnConecta = new QPushButton(this);
  btnConecta->setObjectName("btnConecta");
  btnConecta->setFixedSize(89, 25);
  connect(btnConecta, &QPushButton::clicked, this, [this] {
    // The button has no action of its own: it triggers whichever action BotaoConectaAcao last
    // bound, so one button serves both Connect and Disconnect.
    if (acao_botao_) acao_botao_->trigger();
  });
  // Cancel shares act_Fechar's icon, text and handler.
  cxBtnCancela = new QPushButton(act_Fechar->icon(), act_Fechar->text(), this);
  cxBtnCancela->setObjectName("cxBtnCancela");
  cxBtnCancela->setFixedSize(75, 25);
  connect(cxBtnCancela, &QPushButton::clicked, act_Fechar, &QAction::trigger);
  BotaoConectaAcao(act_Conectar);

  // The strip at the top and the status strip at the bottom are decoration
  // in the main window's colours.
  auto* faixa = new QWidget(this);
  faixa->setObjectName("dxRibbon1");
  faixa->setFixedHeight(12);
  faixa->setAttribute(Qt::WA_StyledBackground);
  faixa->setStyleSheet(
      "background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ddecfe, stop:1 #81a9e2);"
      " border-bottom: 1px solid #6593cf;");
  auto* rodape = new QWidget(this);
  rodape->setObjectName("dxRibbonStatusBar1");
  rodape->setFixedHeight(10);
  rodape->setAttribute(Qt::WA_StyledBackground);
  rodape->setStyleSheet(
      "background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #dbe8fb, stop:1 #a9c5eb);"
      " border-top: 1px solid #6593cf;");

  auto* fora = new QVBoxLayout(this);
  fora->setContentsMargins(0, 0, 0, 0);
  fora->setSpacing(0);
  fora->addWidget(faixa);
  auto* coluna = new QVBoxLayout;
  coluna->setContentsMargins(8, 6, 8, 6);
  fora->addLayout(coluna, 1);
  fora->addWidget(rodape);
  auto* topo = new QHBoxLayout;
  auto* campos = new QGridLayout;
  campos->addWidget(cxLabel1, 0, 0);
  campos->addWidget(cxMaskEdit1, 0, 1);
  campos->addWidget(cxLabel2, 1, 0);
  campos->addWidget(cxSpinEdit1, 1, 1);
  topo->addLayout(campos);
  topo->addStretch(1);
  topo->addWidget(cxImage1);
  coluna->addLayout(topo);
  coluna->addStretch(1);
  coluna->addWidget(Bevel1);
  auto* botoes = new QHBoxLayout;
  botoes->addStretch(1);
  botoes->addWidget(btnConecta);
  botoes->addWidget(cxBtnCancela);
  coluna->addLayout(botoes);
}

TfrmConexao::~TfrmConexao() {
  // The global is cleared only when it points at this dialog, so destroying another instance
  // leaves it alone.
  if (frmConexao == this) frmConexao = nullptr;
}

void TfrmConexao::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  Protegido([this] { FormShow(); });
}

bool TfrmConexao::eventFilter(QObject* watched, QEvent* event) {
  if (watched == cxMaskEdit1) {
    if (event->type() == QEvent::FocusIn) Protegido([this] { cxMaskEdit1Enter(); });
    if (event->type() == QEvent::FocusOut) Protegido([this] { cxMaskEdit1Exit(); });
  }
  // Focus events are watched but not consumed, so the line edit still gets them.
  return QDialog::eventFilter(watched, event);
}

void TfrmConexao::BotaoConectaAcao(QAction* acao) {
  acao_botao_ = acao;
  btnConecta->setText(acao->text());
  btnConecta->setIcon(acao->icon());
}

void TfrmConexao::MostraImagem(const std::string& nome) {
  // A missing picture leaves the box as it was.
  const std::string arquivo = ArquivoImagem(nome);
  if (arquivo.empty()) return;
  QPixmap figura(QString::fromStdString(arquivo));
  if (figura.isNull()) return;
  cxImage1->setPixmap(figura);
  // The name is recorded only after the picture has loaded, so it always matches what the box
  // shows.
  imagem_estado_ = nome;
}

void TfrmConexao::MostraEstado(bool conectado) {
  BotaoConectaAcao(conectado ? act_Desconectar : act_Conectar);
  MostraImagem(conectado ? kImagemConectado : kImagemDesconectado);
}

std::string TfrmConexao::EditMask() const {
  // The mask's own text (kMascaraIP) is reported, not the Qt form, and an empty string when the
  // field is plain.
  return cxMaskEdit1->inputMask().isEmpty() ? std::string() : std::string(kMascaraIP);
}

std::string TfrmConexao::TextoIP() const {
  if (cxMaskEdit1->inputMask().isEmpty()) return cxMaskEdit1->text().toStdString();
  // displayText keeps the blank positions and the dots that text() drops. Each '_' becomes a
  // space, so "10_.1__.20_.3__" reads as "10 .1  .20 .3  ".
  QString t = cxMaskEdit1->displayText();
  t.replace('_', ' ');
  return t.toStdString();
}

void TfrmConexao::DefineTextoIP(const std::string& texto) {
  if (cxMaskEdit1->inputMask().isEmpty()) {
    cxMaskEdit1->setText(QString::fromStdString(texto));
    return;
  }
  // Under the mask, place each group's digits at the start of its three
  // positions (the layout the mask keeps).
  cxMaskEdit1->clear();
  QString colocado;
  const QString t = QString::fromStdString(texto);
  for (const QString& grupo : t.split('.')) {
    if (!colocado.isEmpty()) colocado += '.';
    QString digitos;
    for (QChar c : grupo)
      if (c.isDigit()) digitos += c;
    colocado += digitos.left(3).leftJustified(3, '_');
  }
  cxMaskEdit1->setText(colocado);
}

void TfrmConexao::FormShow() {
  TIniFile ini(ArquivoIni());
  // A missing Connection counts as disconnected.
  MostraEstado(Connection && Connection->Connected());
  const std::string host = ini.ReadString(kSecaoConexao, "hostname", kHostPadrao);
  // A host name, or an address the mask cannot hold, is shown as written:
  // passing it through the mask would drop its letters.
  if (!CabeNaMascara(host)) {
    cxMaskEdit1->setInputMask(QString());
    cxMaskEdit1->setText(QString::fromStdString(host));
  } else {
    // The mask is put back here because the previous show ended with RemoveMascaraIP, which leaves
    // the field with no mask.
    if (cxMaskEdit1->inputMask().isEmpty()) cxMaskEdit1->setInputMask(kMascaraQt);
    DefineTextoIP(host);
  }
  const std::string porta = ini.ReadString(kSecaoConexao, "porta", kPortaPadrao);
  const auto numero = TryStrToInt(porta);
  // A port that is not a number shows as 0.
  cxSpinEdit1->setValue(numero ? static_cast<int>(*numero) : 0);
  // The field always leaves FormShow as plain text. The mask comes back only on focus-in, when
  // cxMaskEdit1Enter finds the blank mask text.
  RemoveMascaraIP();
}

void TfrmConexao::act_ConectarExecute() {
  // Without a Connection the command does nothing and gives no message.
  if (!Connection) return;
  // Enter connects while the field may still be under the mask.
  RemoveMascaraIP();
  // The connection is closed before its parameters change and then opened again with the new host,
  // port, security and timeouts. The last two are read from the INI file each time.
  Connection->Close();
  Connection->Params().SetValues("port", std::to_string(cxSpinEdit1->value()));
  Connection->Params().SetValues("HostName", cxMaskEdit1->text().toStdString());
  Connection->Security = ConnectionSecurityFromIni(ArquivoIni());
  Connection->Timeouts = ConnectionTimeoutsFromIni(ArquivoIni());
  Connection->Open();
}

void TfrmConexao::act_DesconectarExecute() {
  if (Connection) Connection->Close();
}

void TfrmConexao::act_FecharExecute() { close(); }

void TfrmConexao::cxMaskEdit1Exit() { RemoveMascaraIP(); }

void TfrmConexao::cxMaskEdit1Enter() {
  if (TextoIP() == kMascaraIPVazia) AplicaMascaraIP();
}

void TfrmConexao::RemoveMascaraIP() {
  // Plain text is already what the operator means: stripping it again would
  // read its characters as mask positions and add a dot on every exit.
  if (cxMaskEdit1->inputMask().isEmpty()) return;
  // The text is read while the mask is still set. The mask is then removed and the stripped result
  // written as plain text.
  const std::string resultado = conciliacao::RemoveMascaraIP(TextoIP());
  cxMaskEdit1->clear();
  cxMaskEdit1->setInputMask(QString());
  cxMaskEdit1->setText(QString::fromStdString(resultado));
}

void TfrmConexao::AplicaMascaraIP() {
  const std::string texto = TextoIP();
  // Empty text leaves the field plain.
  if (texto.empty()) return;
  const std::string s = conciliacao::AplicaMascaraIP(texto);
  // The mask is set before DefineTextoIP, which only places the groups when the field is already
  // under the mask.
  cxMaskEdit1->setInputMask(kMascaraQt);
  DefineTextoIP(s);
}

}  // namespace conciliacao::gui

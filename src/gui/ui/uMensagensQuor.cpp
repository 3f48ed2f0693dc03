/*
 * Builds and runs the frameless modal message dialog used by the class-level MSG_ operations.
 * Executa sends each request either to the registered responder or to a new dialog that it deletes
 * once ExibeMensagem returns. ExibeMensagem sets the text first, because ConfiguraTipo sizes and
 * colours the form from that text. It then creates the buttons for this one showing, runs exec
 * and, through a scope guard, deletes the buttons again. Dispoe places every panel by hand from
 * the form's size. The responder pointer and the help opener are module-level state shared by
 * every dialog.
 */
#include "ui/uMensagensQuor.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QToolTip>
#include <cmath>
#include <memory>

#include "ui/Figuras.h"

namespace conciliacao::gui {

namespace {

// Not owned. While it is non-null, Executa hands every request to it and no window opens.
IRespondeMensagens* g_respondedor = nullptr;
std::function<void(int)> g_abridor_ajuda;

// Caption uses & to mark its Alt shortcut letter. ModalResult is the value done() ends the dialog
// with. Ok and the help button carry mrNone because neither ends through done(ModalResult): Ok
// closes through FechaComoCancelado and help never closes.
struct BotaoInfo {
  const char* Caption;
  const char* Name;
  int ModalResult;
};

// Indexed by TBotoesMensagem; the glyph index equals the member's index.
constexpr BotaoInfo kBotoes[kQuantidadeBotoes] = {
    {"&Sim", "Sim", mrYes},           {"&Não", "Nao", mrNo},
    {"&Ok", "Ok", mrNone},            {"&Cancelar", "Cancelar", mrCancel},
    {"&Abortar", "Abortar", mrAbort}, {"&Repetir", "Repetir", mrRetry},
    {"&Ignorar", "Ignorar", mrIgnore}, {"&Todos", "Todos", mrAll},
    {"T&udo Não", "Tudo_Nao", mrNoToAll}, {"Tu&do Sim", "Tudo_Sim", mrYesToAll},
    {"", "Ajuda", mrNone},
};

// Button size and the gap between buttons in the bottom row. kBordaFundo is how far the strips are
// inset inside Pnl_Fundo.
constexpr int kLarguraBotao = 75;
constexpr int kAlturaBotao = 25;
constexpr int kEspacoBotao = 4;
constexpr int kBordaFundo = 4;
// Designed outer size of the form; the sizing rules are stated against it.
constexpr int kLarguraProjeto = 287;
constexpr int kAlturaProjeto = 141;

// Sets a solid background colour for one widget. Without autoFillBackground the palette colour
// would not be painted.
void Pinta(QWidget* w, const QColor& cor) {
  QPalette p = w->palette();
  p.setColor(QPalette::Window, cor);
  w->setPalette(p);
  w->setAutoFillBackground(true);
}

int ArredondaPar(double v) { return static_cast<int>(std::nearbyint(v)); }

}  // namespace

// ---------------------------------------------------------------------------

TGradiente::TGradiente(QWidget* parent) : QWidget(parent) {}

// Band i spans w*i/passos to w*(i+1)/passos. Integer division makes the bands meet with no gaps.
// When the widget is narrower than passos, the minimum width of 1 makes neighbouring bands overlap
// instead of vanishing. For example, w=150 with 100 steps gives bands 1 or 2 pixels wide. Clamping
// Passos to at least 1 avoids dividing by zero.
void TGradiente::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int passos = std::max(1, Passos);
  const int w = width();
  for (int i = 0; i < passos; ++i) {
    const int x0 = w * i / passos;
    const int x1 = w * (i + 1) / passos;
    p.fillRect(x0, 0, std::max(1, x1 - x0), height(),
               TMensagens::CorGradiente(CorInicial, CorFinal, i, passos));
  }
}

// ---------------------------------------------------------------------------

QColor TMensagens::CorGradiente(const QColor& inicial, const QColor& final_, int passo,
                                int passos) {
  // Worked example for MsErro (210,0,0) to white at step 10 of 100. Red is 10*45/100+210 = 214.5,
  // which rounds to 214. Green and blue are 25.5, which round to 26. The colour is (214,26,26).
  auto canal = [&](int a, int b) {
    // nearbyint rounds half to even under the default rounding mode.
    return std::clamp(ArredondaPar(static_cast<double>(passo) * (b - a) / passos + a), 0, 255);
  };
  return QColor(canal(inicial.red(), final_.red()), canal(inicial.green(), final_.green()),
                canal(inicial.blue(), final_.blue()));
}

QColor TMensagens::CorGradiente(const TGradiente& g, int passo) {
  return CorGradiente(g.CorInicial, g.CorFinal, passo, g.Passos);
}

QColor TMensagens::CorDoTipo(TTipoMensagem tipo) {
  switch (tipo) {
    case TTipoMensagem::MsAtencao: return QColor(255, 128, 64);
    case TTipoMensagem::MsErro: return QColor(210, 0, 0);
    case TTipoMensagem::MsInformacao: return QColor(0, 128, 0);
    // The desktop background of the classic Windows scheme.
    case TTipoMensagem::MsConfirmacao: return QColor(58, 110, 165);
    // The 3-D dark shadow of current Windows schemes.
    case TTipoMensagem::MsSimples: return QColor(105, 105, 105);
  }
  // Reached only for a value outside the enumeration; it uses the same grey as MsSimples.
  return QColor(105, 105, 105);
}

void TMensagens::DefineRespondedor(IRespondeMensagens* respondedor) { g_respondedor = respondedor; }

// A function-local static adapter. Because each answer goes through Executa, a responder set with
// DefineRespondedor still takes precedence over the dialog.
IRespondeMensagens& TMensagens::Operador() {
  struct PeloDialogo : IRespondeMensagens {
    int Responde(const TPedidoMensagem& p) override {
      return Executa(p.Texto, p.Tipo, p.Botoes, p.Ajuda, p.PadraoNao);
    }
  };
  static PeloDialogo operador;
  return operador;
}

void TMensagens::DefineAbridorAjuda(std::function<void(int)> abridor) {
  g_abridor_ajuda = std::move(abridor);
}

// Returns an owning raw pointer. Executa passes no owner and wraps the result in a unique_ptr,
// which is then its only owner.
TMensagens* TMensagens::CreateMSG(QWidget* AOwner) { return new TMensagens(AOwner); }

// The panels, labels and gradients are created once here. Buttons are not: ExibeMensagem creates
// them for each showing. The resize to the design size is provisional, and ConfiguraTipo later
// fixes the real size.
TMensagens::TMensagens(QWidget* AOwner) : QDialog(AOwner, Qt::Dialog | Qt::FramelessWindowHint) {
  setObjectName("Mensagens");
  setWindowTitle("Mensagens");
  setModal(true);
  QFont fonte("MS Sans Serif");
  fonte.setPixelSize(11);
  setFont(fonte);
  Pinta(this, Qt::white);

  Pnl_Fundo = new QWidget(this);
  Pnl_Fundo->setObjectName("Pnl_Fundo");
  Pnl_Topo = new QWidget(Pnl_Fundo);
  Pnl_Topo->setObjectName("Pnl_Topo");
  Pinta(Pnl_Topo, Qt::white);
  Grad_Top = new TGradiente(Pnl_Topo);
  Grad_Top->setObjectName("Grad_Top");
  Img_Mensagem = new QLabel(Pnl_Topo);
  Img_Mensagem->setObjectName("Img_Mensagem");
  Img_Mensagem->setAlignment(Qt::AlignCenter);
  Shape1 = new QWidget(Pnl_Fundo);
  Shape1->setObjectName("Shape1");
  Pnl_Central = new QWidget(Pnl_Fundo);
  Pnl_Central->setObjectName("Pnl_Central");
  lbl_Texto_Mensagem = new QLabel(Pnl_Central);
  lbl_Texto_Mensagem->setObjectName("lbl_Texto_Mensagem");
  lbl_Texto_Mensagem->setAlignment(Qt::AlignCenter);
  lbl_Texto_Mensagem->setWordWrap(false);
  lbl_Texto_Mensagem->setTextFormat(Qt::PlainText);
  QFont fonte_texto("Courier New");
  fonte_texto.setPixelSize(16);
  fonte_texto.setBold(true);
  // Full hinting puts the glyphs on whole pixels: 10 pixels a character, the
  // metrics the dialog's sizes are laid out for.
  fonte_texto.setHintingPreference(QFont::PreferFullHinting);
  lbl_Texto_Mensagem->setFont(fonte_texto);
  Shape2 = new QWidget(Pnl_Fundo);
  Shape2->setObjectName("Shape2");
  Pnl_Botao = new QWidget(Pnl_Fundo);
  Pnl_Botao->setObjectName("Pnl_Botao");
  Grad_Botao = new TGradiente(Pnl_Botao);
  Grad_Botao->setObjectName("Grad_Botao");
  // Keeps the bottom gradient beneath the buttons that ExibeMensagem later adds to Pnl_Botao.
  Grad_Botao->lower();

  resize(kLarguraProjeto, kAlturaProjeto);
}

TMensagens::~TMensagens() = default;

void TMensagens::resizeEvent(QResizeEvent*) { Dispoe(); }

// Worked example at the design size 287x141. wf=275, hf=129 and wi=267. The top strip runs from
// y=4 to y=45 and Shape1 sits at 45. y_botao is 129-4-41=84, so Pnl_Central gets 84-1-46=37 pixels
// and Shape2 sits at 83. The picture takes the right 43 pixels of the top strip and the gradient
// takes the rest. The max(0, …) guards keep sizes from going negative when the form is tiny.
void TMensagens::Dispoe() {
  const int wf = width() - 2 * kMargemMensagem;
  const int hf = height() - 2 * kMargemMensagem;
  Pnl_Fundo->setGeometry(kMargemMensagem, kMargemMensagem, wf, hf);
  const int wi = wf - 2 * kBordaFundo;
  int y = kBordaFundo;
  Pnl_Topo->setGeometry(kBordaFundo, y, wi, kAlturaFaixa);
  Img_Mensagem->setGeometry(wi - 43, 0, 43, kAlturaFaixa);
  Grad_Top->setGeometry(0, 0, wi - 43, kAlturaFaixa);
  y += kAlturaFaixa;
  Shape1->setGeometry(kBordaFundo, y, wi, 1);
  y += 1;
  const int y_botao = hf - kBordaFundo - kAlturaFaixa;
  Pnl_Central->setGeometry(kBordaFundo, y, wi, std::max(0, y_botao - 1 - y));
  lbl_Texto_Mensagem->setGeometry(4, 4, std::max(0, Pnl_Central->width() - 8),
                                  std::max(0, Pnl_Central->height() - 8));
  Shape2->setGeometry(kBordaFundo, y_botao - 1, wi, 1);
  Pnl_Botao->setGeometry(kBordaFundo, y_botao, wi, kAlturaFaixa);
  Grad_Botao->setGeometry(0, 0, wi, kAlturaFaixa);
}

// Needs the label text set beforehand, because the form's fixed size is computed from it.
void TMensagens::ConfiguraTipo(TTipoMensagem tipo) {
  FCaracteristicasDaMensagem = tipo;
  Grad_Top->CorInicial = CorDoTipo(tipo);
  if (tipo == TTipoMensagem::MsSimples) {
    Img_Mensagem->clear();
  } else {
    Img_Mensagem->setPixmap(FiguraMensagem(tipo, QSize(43, kAlturaFaixa)));
  }

  // The label takes the size of its text: the longest line by all lines.
  const QFontMetrics fm(lbl_Texto_Mensagem->font());
  const QStringList linhas = lbl_Texto_Mensagem->text().split('\n');
  int largura = 0;
  // Each line is a copy, so removing '\r' leaves the label untouched. The removal stops the CR of
  // CR-LF text from adding width.
  for (QString linha : linhas) {
    linha.remove('\r');
    largura = std::max(largura, fm.horizontalAdvance(linha));
  }
  // Counts every piece produced by the split, so a trailing newline adds one empty line of height.
  const int altura = static_cast<int>(linhas.size()) * fm.height();

  // Height is lines × font height + 114 once the text is taller than 30 pixels; otherwise it is
  // 145. Width is the longest line + 36 once it exceeds 261 pixels; otherwise it is 297. At 10
  // pixels a character, a 20-character line (200 px) gives width 297 and a 30-character line (300
  // px) gives 336.
  const int nova_altura = altura > 30 ? altura + (kAlturaProjeto - 27) : 145;
  const int nova_largura = largura > 261 ? largura + (kLarguraProjeto - 251) : 297;
  setFixedSize(nova_largura, nova_altura);

  // The bottom strip matches the top. The frame is 10% and the central panel 80% of the way from
  // the kind's colour to white, because Passos is 100.
  Grad_Botao->CorInicial = Grad_Top->CorInicial;
  Pinta(Pnl_Fundo, CorGradiente(*Grad_Top, 10));
  Pinta(Pnl_Central, CorGradiente(*Grad_Top, 80));
  Pinta(Shape1, Grad_Top->CorInicial);
  Pinta(Shape2, Grad_Top->CorInicial);
  // Lays the panels out at the new size now, so Pnl_Fundo already has its final width when
  // ExibeMensagem centres the buttons from it.
  Dispoe();
}

int TMensagens::ExibeMensagem(const std::string& texto, TTipoMensagem tipo, TMsgBotoes botoes,
                              int ajuda, bool padrao_nao) {
  lbl_Texto_Mensagem->setText(QString::fromStdString(texto));
  ConfiguraTipo(tipo);
  FHelpContext = ajuda;

  // Vertical centring inside the strip: (41-25)/2 = 8.
  const int topo = (kAlturaFaixa - kAlturaBotao) / 2;
  // The help button is not counted: it is put at the left edge, outside the centred row.
  int quantidade = 0;
  for (int i = 0; i < kQuantidadeBotoes; ++i) {
    const auto b = static_cast<TBotoesMensagem>(i);
    if (b != TBotoesMensagem::BtAjuda && botoes.Contem(b)) ++quantidade;
  }
  // Width of the centred row. For example, two buttons give 2*75+4 = 154.
  const int total = quantidade > 0 ? quantidade * kLarguraBotao + (quantidade - 1) * kEspacoBotao : 0;

  // Ok is preferred as default, then Sim, and padrao_nao moves the default to Não. If neither Ok
  // nor Sim is present, Repetir becomes the default when it is shown.
  TBotoesMensagem padrao = TBotoesMensagem::BtRepetir;
  if (botoes.Contem(TBotoesMensagem::BtOk)) padrao = TBotoesMensagem::BtOk;
  else if (botoes.Contem(TBotoesMensagem::BtSim)) padrao = TBotoesMensagem::BtSim;
  if (padrao_nao && botoes.Contem(TBotoesMensagem::BtNao)) padrao = TBotoesMensagem::BtNao;
  // The button that Esc clicks in keyPressEvent: Cancelar when present, otherwise Não, and none if
  // that button is absent.
  const TBotoesMensagem cancela = botoes.Contem(TBotoesMensagem::BtCancelar)
                                      ? TBotoesMensagem::BtCancelar
                                      : TBotoesMensagem::BtNao;

  // For example, at width 297 Pnl_Fundo is 285 wide, so two buttons start at (285-12-154)/2 = 59.
  int esquerda = (Pnl_Fundo->width() - 2 * kMargemMensagem - total) / 2;
  const QColor cor_botao = CorGradiente(*Grad_Top, 80);
  QPushButton* botao_padrao = nullptr;
  // Buttons are created in enumeration order, so they appear left to right in that order. Help is
  // last in kBotoes, so the advance it takes moves no other button.
  for (int i = 0; i < kQuantidadeBotoes; ++i) {
    const auto b = static_cast<TBotoesMensagem>(i);
    if (!botoes.Contem(b)) continue;
    const BotaoInfo& info = kBotoes[i];
    auto* botao = new QPushButton(Pnl_Botao);
    botao->setObjectName(info.Name);
    botao->setText(QString::fromUtf8(info.Caption));
    botao->setIcon(GlifoBotaoMensagem(i));
    botao->setIconSize(QSize(16, 16));
    botao->setProperty("modalResult", info.ModalResult);
    // With auto-default off, Enter stays with the chosen default button instead of moving to
    // whichever button has focus.
    botao->setAutoDefault(false);
    QPalette pal = botao->palette();
    pal.setColor(QPalette::Button, cor_botao);
    botao->setPalette(pal);
    if (b == padrao) {
      botao->setDefault(true);
      botao_padrao = botao;
    }
    if (b == cancela) botao_cancelar_ = botao;
    botao->setGeometry(esquerda, topo, kLarguraBotao, kAlturaBotao);
    esquerda += kLarguraBotao + kEspacoBotao;
    // Ok ends the dialog with mrCancel, not with a result of its own. The event filter also closes
    // it on mouse press, before release.
    if (b == TBotoesMensagem::BtOk) {
      botao_ok_ = botao;
      botao->installEventFilter(this);
      // Keyboard presses (Enter, Space, Alt+O) close it like the mouse does.
      connect(botao, &QPushButton::clicked, this, [this] { FechaComoCancelado(); });
    } else if (b == TBotoesMensagem::BtAjuda) {
      botao->setGeometry(0, topo, 30, kAlturaBotao);
      botao->setToolTip("Ajuda");
      connect(botao, &QPushButton::clicked, this, [this] { AjudaClick(); });
    } else {
      const int resultado = info.ModalResult;
      connect(botao, &QPushButton::clicked, this, [this, resultado] { done(resultado); });
    }
    botoes_.push_back(botao);
  }
  // Focus goes to the default button, or else to the first button created.
  if (botao_padrao) botao_padrao->setFocus();
  else if (!botoes_.empty()) botoes_.front()->setFocus();

  QApplication::beep();
  // Runs after result() has been read, and also when exec throws. It deletes this showing's
  // buttons and clears the Ok and cancel pointers, so the event filter and keyPressEvent cannot
  // reach a deleted button and the next showing starts empty.
  struct Limpa {
    TMensagens* self;
    ~Limpa() {
      for (auto it = self->botoes_.rbegin(); it != self->botoes_.rend(); ++it) delete *it;
      self->botoes_.clear();
      self->botao_ok_ = nullptr;
      self->botao_cancelar_ = nullptr;
    }
  } limpa{this};
  exec();
  return result();
}

// Because Ok answers mrCancel, callers that test for mrYes read Ok as "not confirmed".
void TMensagens::FechaComoCancelado() { done(mrCancel); }

// Only the Ok button is filtered. A mouse press, Esc or Alt+O on it closes the dialog, and
// returning true stops the button from handling the event itself.
bool TMensagens::eventFilter(QObject* watched, QEvent* event) {
  if (watched == botao_ok_ && botao_ok_ != nullptr) {
    if (event->type() == QEvent::MouseButtonPress) {
      FechaComoCancelado();
      return true;
    }
    if (event->type() == QEvent::KeyPress) {
      auto* k = static_cast<QKeyEvent*>(event);
      if (k->key() == Qt::Key_Escape ||
          (k->key() == Qt::Key_O && k->modifiers() == Qt::AltModifier)) {
        FechaComoCancelado();
        return true;
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Esc clicks the cancel button, which ends with that button's result (mrCancel or mrNo). QDialog's
// own Esc handling is never reached, so reject() is not called. Other keys, including Enter for
// the default button, go to QDialog.
void TMensagens::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    if (botao_cancelar_) botao_cancelar_->click();
    else if (botao_ok_) FechaComoCancelado();
    // Without a cancel button Esc does nothing: the operator must choose.
    return;
  }
  if (e->key() == Qt::Key_O && e->modifiers() == Qt::AltModifier && botao_ok_) {
    FechaComoCancelado();
    return;
  }
  QDialog::keyPressEvent(e);
}

// The help button is found by the object name "Ajuda" given from kBotoes.
void TMensagens::AjudaClick() {
  if (g_abridor_ajuda) {
    g_abridor_ajuda(FHelpContext);
    return;
  }
  QWidget* botao = Pnl_Botao->findChild<QWidget*>("Ajuda");
  const QPoint onde = botao ? botao->mapToGlobal(QPoint(0, 0)) : mapToGlobal(QPoint(0, 0));
  QToolTip::showText(onde, QString("Ajuda não instalada (contexto %1)").arg(FHelpContext), this);
}

// With a responder set, the answer comes from it and no dialog is created. Otherwise a parentless
// dialog is shown and then deleted by the unique_ptr when this function returns.
int TMensagens::Executa(const std::string& texto, TTipoMensagem tipo, TMsgBotoes botoes, int ajuda,
                        bool padrao_nao) {
  if (g_respondedor)
    return g_respondedor->Responde(TPedidoMensagem{texto, tipo, botoes, ajuda, padrao_nao});
  std::unique_ptr<TMensagens> dialogo(CreateMSG(nullptr));
  return dialogo->ExibeMensagem(texto, tipo, botoes, ajuda, padrao_nao);
}

void TMensagens::MSG_Atencao(const std::string& texto) {
  Executa(texto, TTipoMensagem::MsAtencao, {TBotoesMensagem::BtOk}, 0);
}

void TMensagens::MSG_Erro(const std::string& texto) {
  Executa(texto, TTipoMensagem::MsErro, {TBotoesMensagem::BtOk}, 0);
}

void TMensagens::MSG_Informacao(const std::string& texto) {
  Executa(texto, TTipoMensagem::MsInformacao, {TBotoesMensagem::BtOk}, 0);
}

// True only for mrYes. Esc clicks Não, and that answers false.
bool TMensagens::MSG_Confirma() {
  return Executa("Confirma ?", TTipoMensagem::MsConfirmacao,
                 {TBotoesMensagem::BtSim, TBotoesMensagem::BtNao}, 0) == mrYes;
}

bool TMensagens::MSG_Conf_Geral(const std::string& texto, int Ajuda) {
  return Executa(texto, TTipoMensagem::MsConfirmacao,
                 {TBotoesMensagem::BtSim, TBotoesMensagem::BtNao}, Ajuda) == mrYes;
}

// Returns the raw modal result, with the default button never moved to Não.
int TMensagens::MSG_DLG(const std::string& texto, TTipoMensagem tipo, TMsgBotoes botoes, int Ajuda) {
  return Executa(texto, tipo, botoes, Ajuda);
}

}  // namespace conciliacao::gui

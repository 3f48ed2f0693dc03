/*
 * Drives the modal TMensagens dialogs from inside their own event loop. AoAbrir must be armed
 * before each blocking MSG_* call. Its polling timer then finds the visible dialog, records what
 * it shows into a Visto, and lets a lambda answer it with keys or clicks, which closes the dialog
 * and lets the call return. The tests then compare the recorded kind, buttons, default button,
 * size and button geometry with the expected values. Other tests check CorGradiente's rounding and
 * DefineRespondedor, which answers messages through an IRespondeMensagens with no window at all.
 */
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "gui/AmbienteGui.h"
#include "ui/uMensagensQuor.h"

namespace conciliacao::gui {
namespace {

using B = TBotoesMensagem;

// What a shown dialog looked like when the operator answered.
struct Visto {
  // Stays false unless the polling timer actually saw a visible TMensagens.
  bool aberto = false;
  TTipoMensagem tipo = TTipoMensagem::MsSimples;
  QSize tamanho;
  QStringList botoes;  // object names, left to right as created
  QString padrao;
  QString texto;
  // Starts at -1 so that a recorded help context of 0 can be told apart from nothing recorded.
  int ajuda = -1;
  // Kept in the same order as botoes; each rectangle is relative to the button's parent widget.
  std::vector<QRect> geometrias;
  bool temFigura = false;
  QColor corFundo;
};

// Waits for the modal message, records it, then lets `responde` act on it.
void AoAbrir(Visto& visto, std::function<void(TMensagens*)> responde) {
  // The timer is heap-allocated and has no parent because it must outlive this function, which
  // returns before the dialog opens. It deletes itself with deleteLater once the dialog is found.
  auto* relogio = new QTimer;
  relogio->setInterval(5);
  QObject::connect(relogio, &QTimer::timeout, [relogio, &visto, responde] {
    // Ticks also run inside the dialog's modal loop, so once the dialog is shown it is the active
    // modal widget.
    auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    auto* msg = dynamic_cast<TMensagens*>(dlg);
    // Until then (no modal widget, another kind of dialog, or not yet visible) the tick does
    // nothing and polling continues.
    if (!msg || !msg->isVisible()) return;
    // Stopped before responde runs, so that a later tick cannot record or answer the same dialog a
    // second time.
    relogio->stop();
    relogio->deleteLater();
    visto.aberto = true;
    visto.tipo = msg->Caracteristicas();
    visto.tamanho = msg->size();
    visto.ajuda = msg->HelpContextAtual();
    visto.texto = msg->findChild<QLabel*>("lbl_Texto_Mensagem")->text();
    auto* img = msg->findChild<QLabel*>("Img_Mensagem");
    visto.temFigura = !img->pixmap().isNull();
    visto.corFundo = msg->findChild<QWidget*>("Pnl_Fundo")->palette().color(QPalette::Window);
    for (QPushButton* b : msg->findChild<QWidget*>("Pnl_Botao")->findChildren<QPushButton*>()) {
      visto.botoes << b->objectName();
      visto.geometrias.push_back(b->geometry());
      // padrao stays empty when no button is default, as the Tudo and Abortar cases expect.
      if (b->isDefault()) visto.padrao = b->objectName();
    }
    // Runs last, after everything is recorded, because answering closes the dialog.
    responde(msg);
  });
  relogio->start();
}

// The key goes to the dialog itself, not to a button, so the dialog's own Esc and Enter handling
// is exercised.
void Tecla(TMensagens* m, Qt::Key k, Qt::KeyboardModifiers mod = Qt::NoModifier) {
  QTest::keyClick(m, k, mod);
}

QPushButton* Botao(TMensagens* m, const char* nome) { return m->findChild<QPushButton*>(nome); }

class Mensagens : public ::testing::Test {
 protected:
  // A QApplication must exist before any dialog is built.
  void SetUp() override { teste::Aplicacao(); }
};

// The mouse case uses only a right-button press, so a press on Ok with any button is enough to
// close the dialog.
TEST_F(Mensagens, OkMessagesShowTheirKindAndCloseOnEscAltOAndMousePress) {
  const struct {
    const char* nome;
    std::function<void(const std::string&)> operacao;
    TTipoMensagem tipo;
    std::function<void(TMensagens*)> fecha;
  } casos[] = {
      {"Atencao/Esc", TMensagens::MSG_Atencao, TTipoMensagem::MsAtencao,
       [](TMensagens* m) { Tecla(m, Qt::Key_Escape); }},
      {"Erro/Alt+O", TMensagens::MSG_Erro, TTipoMensagem::MsErro,
       [](TMensagens* m) { QTest::keyClick(Botao(m, "Ok"), Qt::Key_O, Qt::AltModifier); }},
      {"Informacao/mouse", TMensagens::MSG_Informacao, TTipoMensagem::MsInformacao,
       [](TMensagens* m) { QTest::mousePress(Botao(m, "Ok"), Qt::RightButton); }},
      {"Erro/Esc on the button", TMensagens::MSG_Erro, TTipoMensagem::MsErro,
       [](TMensagens* m) { QTest::keyClick(Botao(m, "Ok"), Qt::Key_Escape); }},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    Visto visto;
    // Armed before the call, because the operation blocks until the dialog closes.
    AoAbrir(visto, c.fecha);
    c.operacao("Arquivo Inválido");
    ASSERT_TRUE(visto.aberto);
    EXPECT_EQ(visto.tipo, c.tipo);
    EXPECT_EQ(visto.botoes, QStringList{"Ok"});
    EXPECT_EQ(visto.padrao, "Ok");
    EXPECT_EQ(visto.texto, "Arquivo Inválido");
    // 297 x 145 is the minimum size, and a short text stays within it.
    EXPECT_EQ(visto.tamanho, QSize(297, 145));
    EXPECT_TRUE(visto.temFigura);
    // One 75 x 25 button centred: (297 - 12 - 12 - 75) / 2 = 99, top (41 - 25) / 2 = 8.
    ASSERT_EQ(visto.geometrias.size(), 1u);
    EXPECT_EQ(visto.geometrias[0], QRect(99, 8, 75, 25));
  }
  // After all four cases no modal dialog is left open, so every way of answering closed its
  // dialog.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(Mensagens, ConfirmationsAreTrueOnlyForSim) {
  Visto visto;
  AoAbrir(visto, [](TMensagens* m) { Tecla(m, Qt::Key_Return); });
  // With no arguments, the dialog shows "Confirma ?" with Sim as the default, so Enter answers
  // true.
  EXPECT_TRUE(TMensagens::MSG_Confirma());
  EXPECT_EQ(visto.texto, "Confirma ?");
  EXPECT_EQ(visto.tipo, TTipoMensagem::MsConfirmacao);
  EXPECT_EQ(visto.botoes, (QStringList{"Sim", "Nao"}));
  EXPECT_EQ(visto.padrao, "Sim");
  // Two buttons: 2 x 75 + 4 = 154 wide, from (285 - 12 - 154) / 2 = 59.
  EXPECT_EQ(visto.geometrias[0], QRect(59, 8, 75, 25));
  // The second button starts at 59 + 75 + 4 = 138, with a 4-pixel gap between buttons.
  EXPECT_EQ(visto.geometrias[1], QRect(138, 8, 75, 25));

  Visto esc;
  AoAbrir(esc, [](TMensagens* m) { Tecla(m, Qt::Key_Escape); });
  // Esc answers false, and the dialog reports the help context passed as the second argument, 7.
  EXPECT_FALSE(TMensagens::MSG_Conf_Geral("Confirma salvar registro ?", 7));
  EXPECT_EQ(esc.ajuda, 7);

  Visto nao;
  AoAbrir(nao, [](TMensagens* m) { Botao(m, "Nao")->click(); });
  EXPECT_FALSE(TMensagens::MSG_Conf_Geral("Confirma salvar registro ?", 0));

  Visto sim;
  AoAbrir(sim, [](TMensagens* m) { Botao(m, "Sim")->click(); });
  EXPECT_TRUE(TMensagens::MSG_Conf_Geral("Confirma salvar registro ?", 0));

}

TEST_F(Mensagens, AQuestionWithNaoAsDefaultStopsOnEnter) {
  Visto visto;
  AoAbrir(visto, [](TMensagens* m) { Tecla(m, Qt::Key_Return); });
  EXPECT_FALSE(ConfirmaPadraoNao(TMensagens::Operador(), "Gerar mesmo assim?"));
  EXPECT_EQ(visto.botoes, (QStringList{"Sim", "Nao"}));
  EXPECT_EQ(visto.padrao, "Nao");

  Visto sim;
  AoAbrir(sim, [](TMensagens* m) { Botao(m, "Sim")->click(); });
  EXPECT_TRUE(ConfirmaPadraoNao(TMensagens::Operador(), "Gerar mesmo assim?"));
}

// With only Ok, both Esc and Enter give mrCancel. When Cancelar is present, Esc takes it over Nao.
// The Tudo sets and a lone Abortar have no default button.
TEST_F(Mensagens, GeneralDialogReturnsTheModalResultOfItsButtons) {
  const struct {
    const char* nome;
    TMsgBotoes botoes;
    std::function<void(TMensagens*)> responde;
    int esperado;
    const char* padrao;
  } casos[] = {
      {"Ok closed by Esc", {B::BtOk}, [](TMensagens* m) { Tecla(m, Qt::Key_Escape); }, mrCancel, "Ok"},
      {"Ok by Enter", {B::BtOk}, [](TMensagens* m) { Tecla(m, Qt::Key_Return); }, mrCancel, "Ok"},
      {"Esc picks Cancelar over Nao", {B::BtSim, B::BtNao, B::BtCancelar},
       [](TMensagens* m) { Tecla(m, Qt::Key_Escape); }, mrCancel, "Sim"},
      {"Esc picks Nao", {B::BtSim, B::BtNao}, [](TMensagens* m) { Tecla(m, Qt::Key_Escape); }, mrNo, "Sim"},
      {"Repetir is the default otherwise", {B::BtAborte, B::BtRepetir, B::BtIgnorar},
       [](TMensagens* m) { Tecla(m, Qt::Key_Return); }, mrRetry, "Repetir"},
      {"Ignorar", {B::BtAborte, B::BtRepetir, B::BtIgnorar},
       [](TMensagens* m) { Botao(m, "Ignorar")->click(); }, mrIgnore, "Repetir"},
      {"Todos", {B::BtTudo, B::BtTudoNao, B::BtTudoSim},
       [](TMensagens* m) { Botao(m, "Todos")->click(); }, mrAll, ""},
      {"Tudo Nao", {B::BtTudo, B::BtTudoNao, B::BtTudoSim},
       [](TMensagens* m) { Botao(m, "Tudo_Nao")->click(); }, mrNoToAll, ""},
      {"Tudo Sim", {B::BtTudo, B::BtTudoNao, B::BtTudoSim},
       [](TMensagens* m) { Botao(m, "Tudo_Sim")->click(); }, mrYesToAll, ""},
      {"Abortar", {B::BtAborte}, [](TMensagens* m) { Botao(m, "Abortar")->click(); }, mrAbort, ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    Visto visto;
    AoAbrir(visto, c.responde);
    // MSG_DLG returns the modal result of the button used, compared here with the mr constants.
    EXPECT_EQ(TMensagens::MSG_DLG("Texto", TTipoMensagem::MsAtencao, c.botoes, 0), c.esperado);
    EXPECT_EQ(visto.padrao, c.padrao);
  }
}

TEST_F(Mensagens, HelpButtonSitsAtTheLeftEdgeAndDoesNotClose) {
  int contexto = -1;
  // The installed callback receives the help context when Ajuda is clicked, and the dialog stays
  // open.
  TMensagens::DefineAbridorAjuda([&](int c) { contexto = c; });
  Visto visto;
  AoAbrir(visto, [](TMensagens* m) {
    Botao(m, "Ajuda")->click();
    EXPECT_TRUE(m->isVisible());
    Botao(m, "Sim")->click();
  });
  EXPECT_EQ(TMensagens::MSG_DLG("Texto", TTipoMensagem::MsConfirmacao,
                                {B::BtSim, B::BtNao, B::BtAjuda}, 42),
            mrYes);
  // Reset before the ASSERT below, so a failed assertion cannot leave installed a callback that
  // captures the local contexto.
  TMensagens::DefineAbridorAjuda(nullptr);
  EXPECT_EQ(contexto, 42);
  ASSERT_EQ(visto.botoes, (QStringList{"Sim", "Nao", "Ajuda"}));
  // The help button is left out of the centred row.
  EXPECT_EQ(visto.geometrias[0].left(), 59);
  // The help button is 30 wide at x 0, while Sim keeps 59, its position in a centred two-button
  // row.
  EXPECT_EQ(visto.geometrias[2], QRect(0, 8, 30, 25));
}

TEST_F(Mensagens, SizeFollowsTheTextBeyondTheMinimum) {
  QFont fonte("Courier New");
  fonte.setPixelSize(16);
  fonte.setBold(true);
  fonte.setHintingPreference(QFont::PreferFullHinting);
  // Width is the widest line's advance + 36 and height is lines x line height + 114, never below
  // 297 x 145. For example, 26 X give 260 + 36 = 296, which is raised to 297, while 40 X give 400
  // + 36 = 436.
  const QFontMetrics fm(fonte);
  const QString longa(40, 'X');
  const struct {
    const char* nome;
    std::string texto;
    QSize esperado;
  } casos[] = {
      {"26 characters", std::string(26, 'X'), QSize(297, 145)},
      {"long line", longa.toStdString(), QSize(fm.horizontalAdvance(longa) + 36, 145)},
      {"two lines", "O Valor da seleção está diferente\r\ndo valor do registro",
       QSize(std::max(297, fm.horizontalAdvance("O Valor da seleção está diferente") + 36),
             2 * fm.height() + 114)},
      {"four lines",
       "O Valor da seleção está diferente\r\ndo valor do registro\r\n\r\nConciliar mesmo assim ?",
       QSize(std::max(297, fm.horizontalAdvance("O Valor da seleção está diferente") + 36),
             4 * fm.height() + 114)},
  };
  // The message font advances 10 pixels a character here, as the layout assumes.
  EXPECT_EQ(fm.horizontalAdvance(QString(26, 'X')), 260);
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    Visto visto;
    AoAbrir(visto, [](TMensagens* m) { Tecla(m, Qt::Key_Escape); });
    // "\r\n" splits lines, and the blank line in the four-line case counts as a line.
    TMensagens::MSG_Atencao(c.texto);
    EXPECT_EQ(visto.tamanho, c.esperado);
  }
}

TEST_F(Mensagens, PlainKindHasNoPictureAndAGreyFrame) {
  Visto visto;
  AoAbrir(visto, [](TMensagens* m) { Tecla(m, Qt::Key_Escape); });
  TMensagens::MSG_DLG("Simples", TTipoMensagem::MsSimples, {B::BtOk}, 0);
  EXPECT_FALSE(visto.temFigura);
  const QColor g = visto.corFundo;
  EXPECT_EQ(g.red(), g.green());
  // Equal red, green and blue channels are what this test takes as grey.
  EXPECT_EQ(g.green(), g.blue());
}

// Each channel moves step/total of the way from the first colour to the second.
TEST(CorGradiente, RoundsEachChannelHalfToEven) {
  // Dark red to white: step 10 gives 214.5 -> 214 and 25.5 -> 26.
  EXPECT_EQ(TMensagens::CorGradiente(QColor(210, 0, 0), Qt::white, 10, 100), QColor(214, 26, 26));
  // Orange to white at 80: 255, 229.6 -> 230, 216.8 -> 217.
  EXPECT_EQ(TMensagens::CorGradiente(QColor(255, 128, 64), Qt::white, 80, 100), QColor(255, 230, 217));
  // Step 0 keeps the start colour, and step equal to the total reaches the end colour exactly.
  EXPECT_EQ(TMensagens::CorGradiente(QColor(0, 128, 0), Qt::white, 0, 100), QColor(0, 128, 0));
  EXPECT_EQ(TMensagens::CorGradiente(QColor(0, 128, 0), Qt::white, 100, 100), QColor(255, 255, 255));
}

// Records every request and answers the fixed value in resposta, which a test may change between
// calls.
class RespondeSempre : public IRespondeMensagens {
 public:
  explicit RespondeSempre(int r) : resposta(r) {}
  int Responde(const TPedidoMensagem& p) override {
    pedidos.push_back(p);
    return resposta;
  }
  int resposta;
  std::vector<TPedidoMensagem> pedidos;
};

TEST_F(Mensagens, AnAnswerProviderAnswersWithoutAWindow) {
  RespondeSempre sim(mrYes);
  // With a provider installed, messages go to it and no window is shown.
  TMensagens::DefineRespondedor(&sim);
  EXPECT_TRUE(TMensagens::MSG_Conf_Geral("Confirma conciliar registros selecionados ?", 0));
  EXPECT_TRUE(TMensagens::MSG_Confirma());
  TMensagens::MSG_Erro("Arquivo sem registros");
  // Changing the answer mid-sequence flips the result of the next MSG_Confirma.
  sim.resposta = mrNo;
  EXPECT_FALSE(TMensagens::MSG_Confirma());
  // Removed before the assertions, so an early return cannot leave the local provider installed.
  TMensagens::DefineRespondedor(nullptr);
  // MSG_Erro is also handed to the provider even though it returns nothing, which makes four
  // requests.
  ASSERT_EQ(sim.pedidos.size(), 4u);
  EXPECT_EQ(sim.pedidos[0].Texto, "Confirma conciliar registros selecionados ?");
  EXPECT_EQ(sim.pedidos[0].Tipo, TTipoMensagem::MsConfirmacao);
  EXPECT_EQ(sim.pedidos[0].Botoes, (TMsgBotoes{B::BtSim, B::BtNao}));
  EXPECT_EQ(sim.pedidos[2].Tipo, TTipoMensagem::MsErro);
  EXPECT_EQ(sim.pedidos[2].Botoes, TMsgBotoes{B::BtOk});
  // Mascara turns a button set into an integer bit mask, checked against a fixed value for Sim
  // plus Ajuda.
  EXPECT_EQ(TMsgBotoes({B::BtSim, B::BtAjuda}).Mascara(), 0x0401);
}

}  // namespace
}  // namespace conciliacao::gui

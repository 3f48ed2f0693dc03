// The operator's message dialog: warnings, errors, information and yes/no
// questions. Callers use the six class-level operations; each creates a
// dialog, shows it modally, reads the result and destroys it.
//
// The dialog has no title bar. A coloured frame, a top strip with a gradient
// and a picture tell the kind; the text sits in the middle in a large bold
// monospaced font; the buttons form a centred row in the bottom strip.
#pragma once

#include <QColor>
#include <QDialog>
#include <QPushButton>
#include <functional>
#include <string>
#include <vector>

#include "support/TiposMensagem.h"

class QLabel;

namespace conciliacao::gui {

// A left-to-right gradient drawn in `Passos` bands, from `CorInicial` to
// `CorFinal` (white by default).
class TGradiente : public QWidget {
 public:
  explicit TGradiente(QWidget* parent = nullptr);
  QColor CorInicial = Qt::white;
  QColor CorFinal = Qt::white;
  int Passos = 100;

 protected:
  void paintEvent(QPaintEvent*) override;
};

class TMensagens : public QDialog {
 public:
  // ---- Class-level operations ----
  static void MSG_Atencao(const std::string& Texto_Mensagem);
  static void MSG_Erro(const std::string& Texto_Mensagem);
  static void MSG_Informacao(const std::string& Texto_Mensagem);
  static bool MSG_Confirma();
  static bool MSG_Conf_Geral(const std::string& Texto_Mensagem, int Ajuda);
  static int MSG_DLG(const std::string& Texto_Mensagem, TTipoMensagem Tipo_Mensagem,
                     TMsgBotoes Botoes, int Ajuda);

  // While `respondedor` is set (not owned), the operations above ask it and
  // open no window. Pass nullptr to show windows again.
  static void DefineRespondedor(IRespondeMensagens* respondedor);

  // The operator as core's workflows see it: each question becomes this
  // dialog (or goes to the respondedor above while one is set).
  static IRespondeMensagens& Operador();

  // How the help button opens a help context. Without one, the help button
  // says, next to itself, that no help is installed for that context.
  static void DefineAbridorAjuda(std::function<void(int)> abridor);

  // Channel value of a gradient at `passo` of `passos`, rounded half to even.
  static QColor CorGradiente(const QColor& inicial, const QColor& final_, int passo, int passos);
  static QColor CorGradiente(const TGradiente& gradiente, int passo);

  // The start colour of the top strip for each kind.
  static QColor CorDoTipo(TTipoMensagem tipo);

  static TMensagens* CreateMSG(QWidget* AOwner);
  ~TMensagens() override;

  TTipoMensagem Caracteristicas() const { return FCaracteristicasDaMensagem; }
  int HelpContextAtual() const { return FHelpContext; }

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  explicit TMensagens(QWidget* AOwner);
  int ExibeMensagem(const std::string& texto, TTipoMensagem tipo, TMsgBotoes botoes, int ajuda,
                    bool padrao_nao = false);
  void ConfiguraTipo(TTipoMensagem tipo);
  void AjudaClick();
  void Dispoe();
  void FechaComoCancelado();

  static int Executa(const std::string& texto, TTipoMensagem tipo, TMsgBotoes botoes, int ajuda,
                     bool padrao_nao = false);

  TTipoMensagem FCaracteristicasDaMensagem = TTipoMensagem::MsSimples;
  int FHelpContext = 0;

  QWidget* Pnl_Fundo;
  QWidget* Pnl_Topo;
  TGradiente* Grad_Top;
  QLabel* Img_Mensagem;
  QWidget* Shape1;
  QWidget* Pnl_Central;
  QLabel* lbl_Texto_Mensagem;
  QWidget* Shape2;
  QWidget* Pnl_Botao;
  TGradiente* Grad_Botao;
  std::vector<QPushButton*> botoes_;
  QPushButton* botao_ok_ = nullptr;
  QPushButton* botao_cancelar_ = nullptr;
};

// Margin of the form and height of the top and bottom strips.
constexpr int kMargemMensagem = 6;
constexpr int kAlturaFaixa = 41;

}  // namespace conciliacao::gui

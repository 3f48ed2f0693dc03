// The connection dialog "Dados da Conexão": the server's IP address (a masked
// field) and port, connect / disconnect, and a picture of the connection's
// state. It shows the address of the last successful connection, read from
// the connection INI file, not the connection's current parameters.
#pragma once

#include <QDialog>
#include <string>

#include "data/proxy/DBXConnection.h"

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace conciliacao::gui {

class TfrmConexao : public QDialog {
 public:
  explicit TfrmConexao(QWidget* parent = nullptr);
  ~TfrmConexao() override;

  // The connection the dialog works on (not owned); set before showing.
  TSQLConnection* Connection = nullptr;

  // ---- Handlers ----
  void FormShow();
  void act_ConectarExecute();
  void act_DesconectarExecute();
  void act_FecharExecute();
  void cxMaskEdit1Enter();
  void cxMaskEdit1Exit();

  // The IP field without its mask: each three-position group trimmed, joined
  // by dots; the mask is switched off.
  void RemoveMascaraIP();
  // Puts the IP field back under the mask, each group padded to three
  // positions. Nothing happens when the field is empty.
  void AplicaMascaraIP();

  // btnConecta takes "&Desconectar" (connected) or "&Conectar", and the
  // matching status picture shows when its file exists.
  void MostraEstado(bool conectado);

  // The IP field's text: under the mask its 15-position layout, blanks as
  // spaces; without it, the plain text.
  std::string TextoIP() const;
  // "999.999.999.999;1;_" while the mask is on, empty otherwise.
  std::string EditMask() const;
  // The action btnConecta carries now.
  QAction* AcaoBotaoConecta() const { return acao_botao_; }
  // The status picture's file name last shown ("" while none was shown).
  const std::string& ImagemEstado() const { return imagem_estado_; }

  QPushButton* btnConecta;
  QPushButton* cxBtnCancela;
  QAction* act_Conectar;
  QAction* act_Desconectar;
  QAction* act_Fechar;

 protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The fields, their labels, the state picture and the frame; tests find
  // them by object name.
  QLabel* cxLabel1;
  QLabel* cxLabel2;
  QLineEdit* cxMaskEdit1;
  QSpinBox* cxSpinEdit1;
  QLabel* cxImage1;
  QFrame* Bevel1;

  void BotaoConectaAcao(QAction* acao);
  void DefineTextoIP(const std::string& texto);
  void MostraImagem(const std::string& nome);

  QAction* acao_botao_ = nullptr;
  std::string imagem_estado_;
};

// The dialog while it is open, else null.
extern TfrmConexao* frmConexao;

inline constexpr const char* kMascaraIP = "999.999.999.999;1;_";
inline constexpr const char* kMascaraIPVazia = "   .   .   .   ";

}  // namespace conciliacao::gui

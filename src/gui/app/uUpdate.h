// The update check: asks the maker's update web server which version it
// publishes and, when that is newer than the running one, offers the
// updater's download in the dialog "Atualização" (TfrmUpdate).
//
// The program never downloads or runs the updater itself: the dialog's
// download picture hands the updater's address to the desktop, whose browser
// fetches it. The request never holds up the window (Qt's network access
// runs beside the user-interface thread, with time-outs), a version is
// offered once per run, and nothing about a failed check reaches the
// operator: a debug note of the category "conciliacao.atualizacao" is all.
#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <optional>
#include <string>

#include "support/Versao.h"

class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QPushButton;
class QToolButton;

namespace conciliacao::gui {

// The INI file's section and key holding the update server's base address
// ("https://atualizacao.exemplo.com.br", "http://127.0.0.1:8080"). Absent or
// empty: no check at all.
inline constexpr const char* kSecaoAtualizacao = "ATUALIZACAO";
inline constexpr const char* kChaveServidorAtualizacao = "Servidor";

// Where on that server the published version file and the updater are.
inline constexpr const char* kCaminhoVersaoPublicada =
    "/suporte/Pacotes%20de%20Atualizacao/QuorConciliacao/update.ini";
inline constexpr const char* kCaminhoAtualizador =
    "/suporte/Pacotes%20de%20Atualizacao/QuorConciliacao/QuorConciliacaoUpdate.exe";

// The update server's base address from `arquivo_ini`, without a final "/".
// Empty when the key is absent or empty, when the text is not an http or
// https address with a host, or when the file cannot be read.
std::string UpdateServer(const std::string& arquivo_ini);

// The dialog that offers a newer version. Created for one offer, shown
// application-modal, destroyed when it closes (frmUpdate cleared first).
class TfrmUpdate : public QDialog {
 public:
  explicit TfrmUpdate(QWidget* parent = nullptr);
  ~TfrmUpdate() override;

  // cxlbTitulo := v + " - Atualização".
  void SetTitulo(const std::string& v);
  const std::string& Titulo() const { return titulo_; }
  // lbNovaVersao := "Nova Versão: " + v.
  void SetNovaVersao(const std::string& v);
  const std::string& NovaVersao() const { return nova_versao_; }
  // lbVerAtual := "Versão Atual: " + v.
  void SetVesaoAtual(const std::string& v);
  const std::string& VesaoAtual() const { return versao_atual_; }

  // The updater's address, handed to the desktop by the download picture.
  std::string URL_Download;

  // Closes the dialog, then (100 ms later, so it is gone from the screen)
  // asks the desktop to open URL_Download.
  void cxImage3Click();
  void cxbtnCancelClick();

  QLabel* cxlbTitulo;
  QLabel* lbVerAtual;
  QLabel* lbNovaVersao;
  QWidget* dxStatusBar;
  QPushButton* cxbtnCancel;

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  // The pictures, the download button and the fixed labels; tests find them
  // by object name.
  QLabel* cxLabel3;
  QToolButton* cxImage3;
  QLabel* cxLabel5;
  QLabel* cxLabel4;
  QLabel* cxImage1;
  QLabel* cxImage2;
  QLabel* cxImage4;

  std::string titulo_;
  std::string nova_versao_;
  std::string versao_atual_;
};

// The dialog while it exists, else null.
extern TfrmUpdate* frmUpdate;

// The update check of one main window, for the whole run of the program
// (it lives as the window's child). Holds what was offered, the request in
// flight (at most one) and an answer that came while the window was busy.
class TVerificaAtualizacao : public QObject {
  Q_OBJECT

 public:
  // The check of `janela`, created on first use.
  static TVerificaAtualizacao* Da(QWidget* janela);

  explicit TVerificaAtualizacao(QWidget* janela);
  ~TVerificaAtualizacao() override;

  // One activation of the window. An offer that waits is shown now if it
  // can be; otherwise, unless a request is already under way, the published
  // version is asked for, and the answer, when it comes, offers a newer
  // version if the window is then active with no other dialog open (else it
  // waits for the next activation). Returns at once.
  void Verifica(const std::string& titulo, const std::string& endereco_versao,
                const std::string& endereco_atualizador);

  // The running version the published one is compared with;
  // VersaoExecutavel unless set.
  void DefineVersaoAtual(const std::string& versao);
  // A request ends when no byte comes for `ms` milliseconds, and in any
  // case after three times that (a server that trickles). 5000 by default.
  void DefineTempoLimite(int ms);

  bool EmAndamento() const { return resposta_ != nullptr; }
  // Requests finished so far, answered or not.
  int Concluidas() const { return concluidas_; }
  // A newer version that came while the window could not show it.
  bool OfertaPendente() const { return pendente_.has_value(); }

 private:
  void Recebida(QNetworkReply* resposta);
  bool MostraSePuder();

  QPointer<QWidget> janela_;
  QNetworkAccessManager* rede_;
  QNetworkReply* resposta_ = nullptr;
  std::string versao_atual_;
  int tempo_limite_ms_ = 5000;
  int concluidas_ = 0;
  std::string titulo_;
  std::string endereco_atualizador_;
  TOfertasAtualizacao ofertas_;
  std::optional<TVersao> pendente_;
};

// What the main window's activation runs: the check of `janela`.
void VerificaAtualizacao(QWidget* janela, const std::string& titulo,
                         const std::string& endereco_versao,
                         const std::string& endereco_atualizador);

}  // namespace conciliacao::gui

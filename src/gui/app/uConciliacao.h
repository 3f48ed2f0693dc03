// The main window: tool bar, statement header, the statement's transactions
// in a grid, the colour legend, the operation log pane and the status bar.
// Its frame handlers run the program's start-up (splash, version, connection)
// and shut-down, and its application-wide error handler turns every error
// that no handler caught into one red line of the log.
#pragma once

#include <QMainWindow>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/dataset/TClientDataSet.h"
#include "log/uClassesUtil.h"
#include "statement/OFXReader.h"

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QSplitter;
class QStatusBar;
class QToolBar;

namespace conciliacao::gui {

class TDataGrid;
class TPainelLog;
class TfrmSplash;
struct TEstiloCelula;

// Row styles of the grids: odd rows white, even rows a light sky blue.
QColor StyleContentOdd();
QColor StyleContentEven();

class TfrmConciliacao : public QMainWindow {
 public:
  TfrmConciliacao();
  ~TfrmConciliacao() override;

  // ---- Frame handlers ----
  void FormCreate();
  void FormShow();
  void FormActivate();
  void FormClose();
  void ApplicationEvents1Exception(const std::string& mensagem);

  // ---- Commands ----
  void act_FecharExecute();
  void act_CarregarArquivoExecute();
  void act_ConexaoExecute();
  void act_ConferirLancamentosExecute();
  void act_HistoricoExecute();
  void act_FechamentoExecute();
  // "Importar" (Ctrl+I): a company's books from a file, with a preview.
  void act_ImportarExecute();
  // The reconcile dialog on the current line; true when the server refused
  // an entry another workstation had changed (the ledger is stale).
  bool ConfereLinhaAtual();
  // The suggestions' review; true when entries changed meanwhile were
  // refused (`desatualizados` says which, who and when).
  bool RevisaSugestoes(std::string& desatualizados);
  void act_GeraLancamentosExecute();
  // "Sugestões": the review of suggested matches for the whole statement;
  // the ticked ones are reconciled on confirming.
  void act_SugestoesExecute();
  void act_AtualizarExecute();
  // Runs an operator's command that talks to the server: a lost or refused
  // connection is said in a message box besides the log.
  void ComandoServidor(const std::function<void()>& comando);
  // "Sem conexão com o servidor HOST:PORTA: <motivo>. Verifique o servidor
  // ou a Conexão."
  void MostraSemConexao(const std::string& motivo);
  // Raises the connection error of a command run while not connected, with
  // the cause of the last failed connection when there was one.
  void ExigeConexao() const;
  // Host and port the client talks to (or would).
  std::string EnderecoServidor() const;
  // Makes the nearest line after (+1) or before (-1) the current one that
  // is not reconciled the current line; stays when there is none.
  void VaiParaPendente(int direcao);

  // Record handler of the transactions: the record counter of panel 0 and
  // the enabled state of the two reconciliation commands.
  void dsOFXDetalheDataChange();

  // Line colour of grid row `linha` from the ledger entries: green when an
  // entry carries the line's ID, blue when one carries its amount with the
  // sign reversed, maroon otherwise. The lookups leave the ledger's current
  // row alone.
  void tvConciliacaoCustomDrawCell(int linha, TEstiloCelula& estilo);
  // Whether model row `linha` of the grid is a line of information.
  bool LinhaInformativaNaGrade(int linha) const;
  // Attaches (or detaches) tvConciliacaoCustomDrawCell; the grid repaints.
  void LigaCoresLinhas(bool ligado);
  bool CoresLinhasLigadas() const;

  // "Carregar arquivo" after the file dialog: reads `arquivo`, finds its bank
  // account, loads the ledger entries of the period and shows the header and
  // the transactions, positioned on the first. A file that cannot be used
  // gets its error dialog and leaves the statement on screen as it was.
  // A file with the statements of several accounts asks which one to load
  // (EscolheConta); cancelling loads nothing.
  void CarregaArquivo(const std::string& arquivo);

  // Asks the operator which of a file's accounts to load, each shown with
  // its bank, account and line count; the AccountID chosen, or nullopt when
  // cancelled. A list dialog unless replaced.
  std::function<std::optional<std::string>(const std::vector<TContaExtrato>&)> EscolheConta;

  // The ledger entries of the loaded statement (the data module's), or null
  // while there is no data module.
  TClientDataSet* Lancamentos() const;

  // FormShow step 3: reads the INI file and opens the server connection.
  // Nothing to open until the data module exists. An error it raises ends
  // FormShow after the splash pause and goes to the log.
  virtual void ConectaServidor();
  // Whether the server connection is open.
  virtual bool Conectado() const;
  // FormShow step 6: the server directory on the status bar; teal when it
  // starts with an upper-case "V", orange-red otherwise.
  void MostraDiretorio(const std::string& diretorio);

  // The pause that keeps the splash window up after connecting (2000 ms).
  // Tests shorten it.
  static void DefinePausaSplash(int milissegundos);
  static int PausaSplash();

  // ---- Components other code works on ----
  QAction* act_Fechar;
  QAction* act_CarregarArquivo;
  QAction* act_Conexao;
  QAction* act_ConferirLancamentos;
  QAction* act_GeraLancamentos;
  QAction* act_Sugestoes;
  QAction* act_Atualizar;
  QAction* act_Historico;
  QAction* act_Fechamento;
  QAction* act_Importar;
  QAction* act_ProximaPendente;   // F3
  QAction* act_PendenteAnterior;  // Shift+F3
  QToolBar* dxBarOpcoes;
  QWidget* pnlReader;
  QLineEdit* edtBankID;
  QLineEdit* edtAccountID;
  QLineEdit* edtAccountType;
  QLineEdit* edtDtStart;
  QLineEdit* edtDtEnd;
  QLineEdit* edtInitialBalance;
  QLineEdit* edtFinalBalance;
  TDataGrid* gdConciliacao = nullptr;
  TPainelLog* reLog;
  QStatusBar* dxStatusBar;
  QLabel* pnlRegistro;  // status panel 0
  QLabel* pnlVersao;    // status panel 1
  QLabel* lbDiretorio;  // in status panel 2
  QProgressBar* cxProgBar;  // in status panel 3
  QMenu* popgrid;

  TClientDataSet cdsOFXCabeca;
  TClientDataSet cdsOFXDetalhe;

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  // Numbered as the form names them; tests find them by object name.
  QWidget* Panel1;
  QSplitter* cxSplitter1;
  void CriaAcoes();
  void CriaBarra();
  void CriaCabecalho(QWidget* pai);
  void CriaGrade(QWidget* pai);
  void CriaLegenda(QWidget* pai);
  void CriaBarraStatus();
  void AtualizaCabecalho();
  void DefineCamposExtrato();
  // The data module's progress and end of loading go to this window's
  // progress bar (and the splash window's while it is up).
  void OuveDados();
  // Takes the statement off the screen, with its ledger.
  void FechaExtrato();
  void Progresso(int feitos, int total);

  // The log the global Log points at while this window is open.
  std::unique_ptr<TLog> log_;
  std::unique_ptr<TfrmSplash> splash_;
  // The statement on screen; the one before goes when another is loaded.
  std::unique_ptr<TOFXReader> reader_;
  // The loaded statement's account and the period its ledger was asked for.
  std::string conta_extrato_;
  std::string resumo_extrato_;  // the SHA-256 of the statement's bytes as read
  TDateTime inicio_extrato_ = 0, fim_extrato_ = 0;
  // Why the last connection failed, for the message of a command run since.
  std::string motivo_conexao_;
  int coluna_id_ = -1;
  int coluna_valor_ = -1;
  int coluna_desc_ = -1;
  bool exibida_ = false;
  bool fechada_ = false;
  int ouvinte_cabeca_ = -1;
  int ouvinte_detalhe_ = -1;
};

extern TfrmConciliacao* frmConciliacao;

}  // namespace conciliacao::gui

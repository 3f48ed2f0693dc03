// "Importar": a company's books (bank accounts, chart of accounts, cost
// centres, entry types, standard descriptions, ledger entries) from a file,
// with the columns found shown and changeable, the first rows as they will
// be stored (refused ones in red, with why), and the server asked to
// simulate or to store. A thin window over reconciliation/ImportaNaJanela.h.
#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "reconciliation/ImportaNaJanela.h"

class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace conciliacao::gui {

class TfrmImportar : public QDialog {
 public:
  // `conta`: the account on screen, offered for ledger files without an
  // account column.
  TfrmImportar(QWidget* parent, const std::string& conta);

  // Called before the server is asked (the window's connection check, which
  // raises when there is none).
  std::function<void()> AntesDoServidor;
  // After an import stored something.
  std::function<void(const TImportacaoNaJanela&, const TResultadoImportacao&)> AoImportar;

  // The file to import (as if typed in and left); reads it again.
  void SetArquivo(const QString& arquivo);
  void act_ProcurarExecute();
  void act_SimularExecute();
  void act_ImportarExecute();
  // Reads and checks the file again with what is chosen, and shows it.
  void Refaz();

  const TImportacaoNaJanela& Importacao() const { return importacao_; }
  // The column box of a field ("data", "valor"...), null when not shown.
  QComboBox* CaixaDaColuna(const std::string& campo) const;

  QComboBox* cbTipo;
  QLineEdit* edtArquivo;
  QPushButton* btnProcurar;
  QLineEdit* edtConta;
  QComboBox* cbSentido;
  QComboBox* cbPlanilha;
  QGroupBox* gbColunas;
  QLabel* lblErro;
  QTableWidget* tbPrevia;
  QLabel* lblContagens;
  QLabel* lblResultado;
  QPushButton* btnSimular;
  QPushButton* btnImportar;
  QPushButton* btnFechar;

 private:
  void MontaColunas();
  void MostraColunas();
  void MostraPrevia();
  void MostraErro(const std::string& texto);
  // Runs a pass that asks the server; what it raises is said in the dialog,
  // which stays open with everything chosen.
  void PerguntaServidor(const std::function<void()>& passe);

  TImportacaoNaJanela importacao_;
  QGridLayout* grade_colunas_;
  std::map<std::string, QComboBox*> caixas_;
  std::vector<std::string> campos_mostrados_;
  QStringList planilhas_mostradas_;
  std::vector<std::string> cabecalho_mostrado_;
};

// The dialog while it is open (for tests), else null.
extern TfrmImportar* frmImportar;

}  // namespace conciliacao::gui

/*
 * Builds the import dialog and keeps it a view of one importacao_ object. Each change to the type,
 * file, account, D/C direction, sheet or a column choice is written into it, and Refaz prepares it
 * again and redraws the sheet list, the column boxes, the preview, the error, the counts and which
 * controls are enabled. MontaColunas rebuilds the per-field column boxes only when the field list
 * or the file header changes. Simulate and Import go through PerguntaServidor, which calls the
 * AntesDoServidor hook first and reports failures in lblErro; a real import logs its summary and
 * at most twenty refusals, then calls AoImportar.
 */
#include "reconciliation/uImportar.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include "data/proxy/DBXConnection.h"
#include "log/uClassesUtil.h"
#include "ui/Aparencia.h"
#include "ui/Protegido.h"
#include "ui/uMensagensQuor.h"

namespace conciliacao::gui {

TfrmImportar* frmImportar = nullptr;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Red text on a pale red background marks rows refused in the preview.
const QColor kVermelho(200, 0, 0);
const QColor kFundoRecusada(255, 228, 228);

QPushButton* Botao(QWidget* pai, const char* texto, const char* nome) {
  auto* b = new QPushButton(QString::fromUtf8(texto), pai);
  b->setObjectName(nome);
  // Enter in a field never presses a button: importing is asked for.
  b->setAutoDefault(false);
  b->setDefault(false);
  return b;
}

// The buddy makes the label's & shortcut move focus to `amigo`.
QLabel* Rotulo(QWidget* pai, const char* texto, QWidget* amigo) {
  auto* l = new QLabel(QString::fromUtf8(texto), pai);
  l->setBuddy(amigo);
  return l;
}

}  // namespace

// `conta` pre-fills the account box. The constructor ends with Refaz, so the preview, the counts
// and the enabled buttons match the starting values from the outset.
TfrmImportar::TfrmImportar(QWidget* parent, const std::string& conta) : QDialog(parent) {
  setObjectName("frmImportar");
  setWindowTitle("Importar");
  setFont(Tahoma());
  auto* coluna = new QVBoxLayout(this);

  auto* escolhas = new QGridLayout;
  cbTipo = new QComboBox(this);
  cbTipo->setObjectName("cbTipo");
  for (const TTipoNaJanela& t : TiposNaJanela())
    cbTipo->addItem(QString::fromUtf8(t.Rotulo), static_cast<int>(t.Tipo));
  // This runs before the connections below are made, so it does not yet trigger Refaz.
  cbTipo->setCurrentIndex(cbTipo->count() - 1);  // the ledger, the usual import
  escolhas->addWidget(Rotulo(this, "&Tipo:", cbTipo), 0, 0);
  escolhas->addWidget(cbTipo, 0, 1);

  edtArquivo = new QLineEdit(this);
  edtArquivo->setObjectName("edtArquivo");
  btnProcurar = Botao(this, "&Procurar…", "btnProcurar");
  escolhas->addWidget(Rotulo(this, "&Arquivo:", edtArquivo), 0, 2);
  auto* linhaArquivo = new QHBoxLayout;
  linhaArquivo->addWidget(edtArquivo, 1);
  linhaArquivo->addWidget(btnProcurar);
  escolhas->addLayout(linhaArquivo, 0, 3);

  edtConta = new QLineEdit(Q(conta), this);
  edtConta->setObjectName("edtConta");
  edtConta->setToolTip(QString::fromUtf8("A conta bancária dos lançamentos, quando o arquivo não tem coluna de conta"));
  escolhas->addWidget(Rotulo(this, "&Conta:", edtConta), 1, 0);
  escolhas->addWidget(edtConta, 1, 1);
  cbSentido = new QComboBox(this);
  cbSentido->setObjectName("cbSentido");
  // "(escolha)" has no data, so Refaz sees an invalid QVariant and passes no direction at all.
  cbSentido->addItem(QString::fromUtf8("(escolha)"));
  cbSentido->addItem(QString::fromUtf8("Extrato do banco: D é saída"), static_cast<int>(importacao::SentidoDC::Banco));
  cbSentido->addItem(QString::fromUtf8("Razão da conta: D é entrada"), static_cast<int>(importacao::SentidoDC::Contabil));
  cbSentido->setToolTip(QString::fromUtf8("O que D e C querem dizer na coluna D/C do arquivo"));
  escolhas->addWidget(Rotulo(this, "&Sentido D/C:", cbSentido), 1, 2);
  auto* linhaSentido = new QHBoxLayout;
  linhaSentido->addWidget(cbSentido);
  linhaSentido->addStretch();
  escolhas->addLayout(linhaSentido, 1, 3);
  cbPlanilha = new QComboBox(this);
  cbPlanilha->setObjectName("cbPlanilha");
  cbPlanilha->setMinimumContentsLength(20);
  cbPlanilha->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cbPlanilha->setToolTip(QString::fromUtf8("A planilha do arquivo XLSX a importar"));
  escolhas->addWidget(Rotulo(this, "P&lanilha:", cbPlanilha), 2, 0);
  escolhas->addWidget(cbPlanilha, 2, 1);
  escolhas->setColumnStretch(3, 1);
  coluna->addLayout(escolhas);

  gbColunas = new QGroupBox(QString::fromUtf8("Colunas do arquivo"), this);
  gbColunas->setObjectName("gbColunas");
  grade_colunas_ = new QGridLayout(gbColunas);
  coluna->addWidget(gbColunas);

  lblErro = new QLabel(this);
  lblErro->setObjectName("lblErro");
  lblErro->setWordWrap(true);
  QPalette vermelho = lblErro->palette();
  vermelho.setColor(QPalette::WindowText, kVermelho);
  lblErro->setPalette(vermelho);
  lblErro->setTextInteractionFlags(Qt::TextSelectableByMouse);
  coluna->addWidget(lblErro);

  auto* rotuloPrevia = new QLabel(QString::fromUtf8("Pré&via (as primeiras linhas como serão gravadas)"), this);
  coluna->addWidget(rotuloPrevia);
  tbPrevia = new QTableWidget(0, 0, this);
  tbPrevia->setObjectName("tbPrevia");
  tbPrevia->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tbPrevia->setSelectionBehavior(QAbstractItemView::SelectRows);
  tbPrevia->verticalHeader()->setVisible(false);
  tbPrevia->setTabKeyNavigation(false);
  tbPrevia->verticalHeader()->setDefaultSectionSize(tbPrevia->fontMetrics().height() + 6);
  rotuloPrevia->setBuddy(tbPrevia);
  coluna->addWidget(tbPrevia, 1);

  lblContagens = new QLabel(this);
  lblContagens->setObjectName("lblContagens");
  lblResultado = new QLabel(this);
  lblResultado->setObjectName("lblResultado");
  lblResultado->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* contagens = new QHBoxLayout;
  contagens->addWidget(lblContagens);
  contagens->addStretch();
  contagens->addWidget(lblResultado);
  coluna->addLayout(contagens);

  auto* botoes = new QHBoxLayout;
  btnSimular = Botao(this, "Si&mular", "btnSimular");
  btnSimular->setToolTip(QString::fromUtf8("Pergunta ao servidor o que seria importado, sem gravar nada"));
  btnImportar = Botao(this, "&Importar", "btnImportar");
  btnFechar = Botao(this, "&Fechar", "btnFechar");
  botoes->addWidget(btnSimular);
  botoes->addWidget(btnImportar);
  botoes->addStretch();
  botoes->addWidget(btnFechar);
  coluna->addLayout(botoes);

  connect(cbTipo, &QComboBox::currentIndexChanged, this, [this] { Protegido([this] { Refaz(); }); });
  connect(edtArquivo, &QLineEdit::editingFinished, this, [this] {
    // editingFinished fires on Enter and on loss of focus; the comparison skips preparing again
    // when the file name has not changed.
    if (edtArquivo->text().toStdString() != importacao_.Arquivo()) Protegido([this] { Refaz(); });
  });
  connect(edtConta, &QLineEdit::editingFinished, this, [this] { Protegido([this] { Refaz(); }); });
  connect(cbSentido, &QComboBox::currentIndexChanged, this, [this] { Protegido([this] { Refaz(); }); });
  // activated fires only on a choice made by the operator; Refaz never reads this combo, so the
  // chosen sheet reaches importacao_ only through this line.
  connect(cbPlanilha, &QComboBox::activated, this, [this] {
    importacao_.SetPlanilha(cbPlanilha->currentText().toStdString());
    Protegido([this] { Refaz(); });
  });
  connect(btnProcurar, &QPushButton::clicked, this, [this] { Protegido([this] { act_ProcurarExecute(); }); });
  connect(btnSimular, &QPushButton::clicked, this, [this] { Protegido([this] { act_SimularExecute(); }); });
  connect(btnImportar, &QPushButton::clicked, this, [this] { Protegido([this] { act_ImportarExecute(); }); });
  connect(btnFechar, &QPushButton::clicked, this, &QDialog::reject);
  // MontaColunas later inserts the column boxes into this chain after cbSentido and links the rest
  // down to Fechar.
  setTabOrder(cbTipo, edtArquivo);
  setTabOrder(edtArquivo, btnProcurar);
  setTabOrder(btnProcurar, edtConta);
  setTabOrder(edtConta, cbSentido);
  setTabOrder(cbSentido, cbPlanilha);
  resize(980, 640);
  Refaz();
}

QComboBox* TfrmImportar::CaixaDaColuna(const std::string& campo) const {
  auto it = caixas_.find(campo);
  return it == caixas_.end() ? nullptr : it->second;
}

// setText does not emit editingFinished, so Refaz is called directly.
void TfrmImportar::SetArquivo(const QString& arquivo) {
  edtArquivo->setText(arquivo);
  Refaz();
}

void TfrmImportar::act_ProcurarExecute() {
  // The file dialog opens in the folder of the current file, or in its default folder when the box
  // is empty; cancelling returns an empty name and changes nothing.
  const QString inicio = edtArquivo->text().isEmpty() ? QString() : QFileInfo(edtArquivo->text()).absolutePath();
  const QString arquivo = QFileDialog::getOpenFileName(
      this, QString::fromUtf8("Arquivo a importar"), inicio,
      QString::fromUtf8("Planilhas (*.csv *.xlsx);;CSV (*.csv);;XLSX (*.xlsx);;Todos os arquivos (*)"));
  if (!arquivo.isEmpty()) SetArquivo(arquivo);
}

// Every control is read back into importacao_ on each call, so it does not matter which change led
// here.
void TfrmImportar::Refaz() {
  importacao_.SetTipo(static_cast<importacao::TipoImportacao>(cbTipo->currentData().toInt()));
  importacao_.SetArquivo(edtArquivo->text().trimmed().toStdString());
  importacao_.SetConta(edtConta->text().trimmed().toStdString());
  const QVariant sentido = cbSentido->currentData();
  importacao_.SetSentido(sentido.isValid() ? std::optional(static_cast<importacao::SentidoDC>(sentido.toInt()))
                                           : std::nullopt);
  importacao_.Prepara();
  // The workbook's sheets, the one read chosen; none for a CSV file.
  QStringList planilhas;
  for (const std::string& p : importacao_.Planilhas()) planilhas << Q(p);
  // The combo is refilled only when the sheet list changes, so the list is not rebuilt on every
  // edit; the blocker keeps the refill from emitting signals.
  if (planilhas != planilhas_mostradas_) {
    QSignalBlocker quieto(cbPlanilha);
    cbPlanilha->clear();
    cbPlanilha->addItems(planilhas);
    planilhas_mostradas_ = planilhas;
  }
  if (!planilhas.isEmpty()) {
    // The sheet shown is the one chosen, or the first one when none has been chosen.
    const QString lida = importacao_.Planilha().empty() ? planilhas.front() : Q(importacao_.Planilha());
    QSignalBlocker quieto(cbPlanilha);
    cbPlanilha->setCurrentText(lida);
  }
  // The sheet combo is enabled only with two or more sheets; a single sheet or a CSV file leaves
  // nothing to choose.
  cbPlanilha->setEnabled(planilhas.size() > 1);
  MontaColunas();
  MostraColunas();
  MostraPrevia();
  lblErro->setText(Q(importacao_.Erro()));
  lblErro->setVisible(!importacao_.Erro().empty());
  lblContagens->setText(importacao_.Preparada() ? Q(importacao_.Contagens()) : QString());
  lblResultado->clear();
  const bool lancamentos = importacao_.Tipo() == importacao::TipoImportacao::Lancamentos;
  // The account box is enabled only for ledger imports whose file needs an account, and the D/C
  // box only when the file has a D/C column.
  edtConta->setEnabled(lancamentos && importacao_.UsaConta());
  cbSentido->setEnabled(lancamentos && importacao_.TemColunaDC());
  // Both buttons need a prepared import with at least one good row.
  btnSimular->setEnabled(importacao_.Preparada() && importacao_.Boas() > 0);
  btnImportar->setEnabled(importacao_.Preparada() && importacao_.Boas() > 0);
}

void TfrmImportar::MontaColunas() {
  const std::vector<std::string> campos = importacao_.Campos();
  const std::vector<std::string>& cabecalho = importacao_.CabecalhoDoArquivo();
  if (campos == campos_mostrados_ && cabecalho == cabecalho_mostrado_) return;
  // Another kind or another header: the boxes are made again (the one with
  // the focus keeps it when it is made again).
  std::string comFoco;
  for (const auto& [campo, caixa] : caixas_) {
    if (caixa->hasFocus()) comFoco = campo;
  }
  // caixas_ is emptied before the grid, so no lookup finds an old box while the new ones are
  // built.
  caixas_.clear();
  // Later: the box the operator just changed may be the one asking.
  while (QLayoutItem* item = grade_colunas_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->setParent(nullptr);
      w->deleteLater();
    }
    delete item;
  }
  campos_mostrados_ = campos;
  cabecalho_mostrado_ = cabecalho;
  // With three fields to a row, field i goes to grid row i / 3 and column (i % 3) * 2; for
  // example, i = 4 puts its label at row 1, column 2 and its box at row 1, column 3.
  constexpr int kPorLinha = 3;  // label and box, three to a row
  QWidget* anterior = cbSentido;
  for (size_t i = 0; i < campos.size(); ++i) {
    const std::string campo = campos[i];
    auto* caixa = new QComboBox(gbColunas);
    caixa->setObjectName(Q("cbColuna_" + campo));
    // Item 0 is the "no column" entry, and each header name follows with itself as data, so the
    // data is what is handed to EscolheColuna.
    caixa->addItem(QString::fromUtf8(kSemColuna), QString());
    for (const std::string& c : cabecalho) caixa->addItem(Q(c), Q(c));
    caixa->setMinimumContentsLength(14);
    caixa->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    auto* rotulo = new QLabel(Q(RotuloDoCampo(importacao_.Tipo(), campo) + ":"), gbColunas);
    rotulo->setBuddy(caixa);
    const int linha = static_cast<int>(i) / kPorLinha, col = static_cast<int>(i) % kPorLinha * 2;
    grade_colunas_->addWidget(rotulo, linha, col, Qt::AlignRight);
    grade_colunas_->addWidget(caixa, linha, col + 1);
    // Shown now, not at the next turn of the event loop: Tab and the
    // operator's next key find them at once.
    rotulo->show();
    caixa->show();
    // `campo` is captured by value, so each box keeps its own field after the loop moves on.
    connect(caixa, &QComboBox::activated, this, [this, campo, caixa] {
      Protegido([&] {
        importacao_.EscolheColuna(campo, caixa->currentData().toString().toStdString());
        Refaz();
      });
    });
    setTabOrder(anterior, caixa);
    anterior = caixa;
    caixas_[campo] = caixa;
    // Focus is moved back only when the rebuilt field list still has the field that had it.
    if (campo == comFoco) caixa->setFocus();
  }
  // The box columns 1, 3 and 5 share the extra width; the label columns keep their size.
  for (int c = 1; c < kPorLinha * 2; c += 2) grade_colunas_->setColumnStretch(c, 1);
  setTabOrder(anterior, tbPrevia);
  setTabOrder(tbPrevia, btnSimular);
  setTabOrder(btnSimular, btnImportar);
  setTabOrder(btnImportar, btnFechar);
}

void TfrmImportar::MostraColunas() {
  for (const auto& [campo, caixa] : caixas_) {
    // A column that findData does not find selects item 0, the "no column" entry.
    const int i = caixa->findData(Q(importacao_.ColunaDe(campo)));
    caixa->setCurrentIndex(i < 0 ? 0 : i);
  }
}

void TfrmImportar::MostraPrevia() {
  const std::vector<TColunaPrevia> colunas = importacao_.ColunasPrevia();
  const std::vector<TLinhaPrevia> linhas = importacao_.Previa();
  // The table has the line number in column 0, the preview columns in 1 to n and the reason in n +
  // 1; with 3 preview columns, Motivo is column 4 of 5.
  const int motivo = static_cast<int>(colunas.size()) + 1;
  // clear() removes the old items and headers before the counts change, so nothing from an earlier
  // file or kind is left in the table.
  tbPrevia->clear();
  tbPrevia->setColumnCount(motivo + 1);
  tbPrevia->setRowCount(static_cast<int>(linhas.size()));
  QStringList titulos{"Linha"};
  for (const TColunaPrevia& c : colunas) titulos << Q(c.Rotulo);
  titulos << "Motivo";
  tbPrevia->setHorizontalHeaderLabels(titulos);
  for (size_t c = 0; c < colunas.size(); ++c)
    tbPrevia->horizontalHeaderItem(static_cast<int>(c) + 1)->setToolTip(Q(colunas[c].Coluna));
  for (int r = 0; r < static_cast<int>(linhas.size()); ++r) {
    const TLinhaPrevia& l = linhas[r];
    auto poe = [&](int c, const QString& texto, bool direita = false) {
      auto* item = new QTableWidgetItem(texto);
      if (direita) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      // A refused row is coloured in every cell and carries its reason as each cell's tooltip.
      if (l.Recusada()) {
        item->setForeground(kVermelho);
        item->setBackground(kFundoRecusada);
        item->setToolTip(Q(l.Motivo));
      }
      tbPrevia->setItem(r, c, item);
    };
    poe(0, QString::number(l.Linha), true);
    for (size_t c = 0; c < l.Valores.size(); ++c)
      poe(static_cast<int>(c) + 1, Q(l.Valores[c]), colunas[c].Coluna == "Valor");
    poe(motivo, Q(l.Motivo));
  }
  tbPrevia->resizeColumnsToContents();
  // A long text does not push the reason out of sight.
  for (int c = 1; c < motivo; ++c)
    if (tbPrevia->columnWidth(c) > 220) tbPrevia->setColumnWidth(c, 220);
  tbPrevia->horizontalHeader()->setStretchLastSection(true);
}

// Unlike Refaz, this shows the label even when the text is empty.
void TfrmImportar::MostraErro(const std::string& texto) {
  lblErro->setText(Q(texto));
  lblErro->setVisible(true);
}

// AntesDoServidor runs inside the try, so what it throws is handled like the server call itself. A
// connection error is shown and thrown again; any other std::exception is shown, logged and
// reported to the operator, then swallowed, so the dialog stays open with the earlier preview.
void TfrmImportar::PerguntaServidor(const std::function<void()>& passe) {
  try {
    if (AntesDoServidor) AntesDoServidor();
    passe();
  } catch (const EConnectionError& e) {
    MostraErro("Sem conexão com o servidor: " + e.Reason());
    // The window's handler says it in a box and in the log.
    throw;
  } catch (const std::exception& e) {
    const std::string texto = std::string("O servidor não aceitou a importação: ") + e.what();
    MostraErro(texto);
    LogErro(texto);
    AvisaErro(TMensagens::Operador(), texto);
  }
}

// Returns at once when the import is not prepared; the preview is redrawn so it shows the rows the
// server would refuse.
void TfrmImportar::act_SimularExecute() {
  if (!importacao_.Preparada()) return;
  PerguntaServidor([this] {
    const TResultadoImportacao r = importacao_.Simula();
    MostraPrevia();  // with the rows the server would refuse
    lblResultado->setText(Q("Simulação: " + r.Resumo()));
    LogSimples("Simulação da importação de " + QFileInfo(Q(importacao_.Arquivo())).fileName().toStdString() +
               ": " + r.Resumo());
  });
}

void TfrmImportar::act_ImportarExecute() {
  if (!importacao_.Preparada()) return;
  PerguntaServidor([this] {
    const std::optional<TResultadoImportacao> r = importacao_.Importa(TMensagens::Operador());
    // When Importa returns no result, nothing is shown, logged or passed on.
    if (!r) return;
    MostraPrevia();
    lblResultado->setText(Q("Importado: " + r->Resumo()));
    const std::string arquivo = QFileInfo(Q(importacao_.Arquivo())).fileName().toStdString();
    LogSimples("Importação de " + arquivo + " (" + cbTipo->currentText().toStdString() + "): " + r->Resumo());
    // The rows left out, as many as the log can bear to be read.
    constexpr size_t kRecusasNoLog = 20;
    // Example: 25 refused rows write the first 20 reasons to the log, then "e mais 5 linhas
    // recusadas".
    for (size_t i = 0; i < r->Recusados.size() && i < kRecusasNoLog; ++i) LogErro(r->Recusados[i].Texto());
    if (r->Recusados.size() > kRecusasNoLog)
      LogErro("e mais " + std::to_string(r->Recusados.size() - kRecusasNoLog) + " linhas recusadas");
    // The hook gets the import and its result only after the preview, the summary and the log have
    // been updated.
    if (AoImportar) AoImportar(importacao_, *r);
  });
}

}  // namespace conciliacao::gui

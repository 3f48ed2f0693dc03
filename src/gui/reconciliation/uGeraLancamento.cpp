/*
 * Builds a fixed-size modal dialog that shows one new ledger row in read-only boxes, with two
 * lookup combos for the chart of accounts and the cost centre, and steers a TGeracaoLancamento
 * through its life. On the first show, FormShow fills the lookups, creates the generation, checks
 * it with Confere and prepares it, and MostraLinha copies the ledger fields into the boxes; if
 * that does not finish, a reject is queued. A lookup choice hands its code to the generation and
 * redraws the row. Every close passes through done, which drops the generation through FormClose,
 * and the destructor does the same.
 */
#include "reconciliation/uGeraLancamento.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

#include "data/proxy/DBXConnection.h"
#include "support/Regional.h"
#include "ui/Aparencia.h"
#include "ui/Figuras.h"
#include "ui/Protegido.h"
#include "ui/uMensagensQuor.h"

namespace conciliacao::gui {

// The destructor clears this only when it still points at the dialog being destroyed, so a newer
// dialog stored here is left alone.
TfrmGeraLancamentos* frmGeraLancamentos = nullptr;

namespace {

constexpr int kLargura = 671;
constexpr int kAltura = 245;

// The text is read as UTF-8 so accented captions such as "Histórico" show as written.
QLabel* Rotulo(const char* texto, QWidget* pai) {
  auto* r = new QLabel(QString::fromUtf8(texto), pai);
  return r;
}

}  // namespace

// Only widgets and connections are made here; no table is read, so the caller can still set Banco
// and OFXItem after construction and before the first show.
TfrmGeraLancamentos::TfrmGeraLancamentos(QWidget* owner, TControladores* controladores)
    : QDialog(owner), controladores_(controladores) {
  setObjectName("frmGeraLancamentos");
  setWindowTitle(QString::fromUtf8("Gerar Lançamentos"));
  setFont(Tahoma());
  setFixedSize(kLargura, kAltura);
  setModal(true);

  act_Salvar = new QAction(GlifoAcao(4), "Salvar", this);
  act_Salvar->setObjectName("act_Salvar");
  act_Cancelar = new QAction(GlifoAcao(0), "Cancelar", this);
  act_Cancelar->setObjectName("act_Cancelar");
  connect(act_Salvar, &QAction::triggered, this, [this] { Protegido([this] { act_SalvarExecute(); }); });
  connect(act_Cancelar, &QAction::triggered, this,
          [this] { Protegido([this] { act_CancelarExecute(); }); });

  auto* coluna = new QVBoxLayout(this);
  coluna->setContentsMargins(0, 0, 0, 0);
  coluna->setSpacing(0);

  dxBarManager1Bar1 = new QToolBar("Menu", this);
  dxBarManager1Bar1->setObjectName("dxBarManager1Bar1");
  dxBarManager1Bar1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  dxBarManager1Bar1->setMovable(false);
  dxBarManager1Bar1->addAction(act_Salvar);
  dxBarManager1Bar1->addSeparator();
  dxBarManager1Bar1->addAction(act_Cancelar);
  coluna->addWidget(dxBarManager1Bar1);

  auto* corpo = new QWidget(this);
  // Two columns of label + boxes; the left one takes the room the right
  // one leaves.
  auto* colunas = new QHBoxLayout(corpo);
  colunas->setContentsMargins(6, 6, 6, 6);
  colunas->setSpacing(10);
  // The left grid gets stretch 1 and the right one 0, so the right column keeps its natural width
  // and the left takes the rest.
  auto* esquerda = new QGridLayout;
  auto* direita = new QGridLayout;
  for (QGridLayout* g : {esquerda, direita}) {
    g->setHorizontalSpacing(5);
    g->setVerticalSpacing(3);
  }
  colunas->addLayout(esquerda, 1);
  colunas->addLayout(direita, 0);

  // One row of boxes after a label; `linha` of the grid, `coluna0` its column.
  auto fila = [&](int linha, int coluna0, const char* rotulo, std::vector<QWidget*> caixas) {
    QGridLayout* grade = coluna0 == 0 ? esquerda : direita;
    grade->addWidget(Rotulo(rotulo, corpo), linha, 0);
    auto* h = new QHBoxLayout;
    h->setSpacing(3);
    // The long descriptions take what room there is, up to their width.
    for (QWidget* c : caixas) h->addWidget(c, c->maximumWidth() > c->minimumWidth() ? 1 : 0);
    // Right-hand rows get a trailing stretch so their fixed-width boxes stay packed to the left,
    // while left rows leave that room to their expanding descriptions.
    h->addStretch(coluna0 == 0 ? 0 : 1);
    grade->addLayout(h, linha, 1);
  };

  // The combos are made here, before the rows, because rows 4 and 5 place them in front of their
  // description boxes.
  lkpPlConta = new QComboBox(corpo);
  lkpPlConta->setObjectName("lkpPlConta");
  lkpPlConta->setFixedWidth(101);
  lkpCCusto = new QComboBox(corpo);
  lkpCCusto->setObjectName("lkpCCusto");
  lkpCCusto->setFixedWidth(85);

  // Each name given to NovaCaixa must be a ledger field name: MostraLinha looks every registered
  // box up with FieldByName.
  fila(0, 0, "Conta", {NovaCaixa("Codigo_da_Conta", 39), NovaCaixa("Tipo_da_Conta", 17),
                       NovaCaixa("Descricao_da_Conta", 158)});
  fila(1, 0, "Empresa", {NovaCaixa("Codigo_da_Empresa", 38), NovaCaixa("Nome_Fantasia_Empresa", 218)});
  fila(2, 0, "Tipo de Operação", {NovaCaixa("Tipo_de_Operacao", 26), NovaCaixa("Descricao_Operacao", 230)});
  fila(3, 0, "Tipo do Lançamento",
       {NovaCaixa("Tipo_do_Lancamento", 26), NovaCaixa("Descricao_do_Lancamento", 131)});
  fila(4, 0, "Pl. Contas", {lkpPlConta, NovaCaixa("Descricao_Plano_Conta", 235)});
  fila(5, 0, "C. Custo", {lkpCCusto, NovaCaixa("Descricao_CCusto", 248)});
  fila(6, 0, "Histórico", {NovaCaixa("Codigo_do_Historico", 43), NovaCaixa("Descricao_do_Historico", 293)});

  fila(0, 2, "Data", {NovaCaixa("Data", 103)});
  fila(1, 2, "Valor", {NovaCaixa("Valor", 103)});
  fila(2, 2, "Data inclusão", {NovaCaixa("Data_Inclusao", 103)});
  fila(3, 2, "Hora inclusão", {NovaCaixa("Hora_Inclusao", 50)});
  fila(4, 2, "Código transação", {NovaCaixa("Codigo_Transacao_Banco", 125)});
  fila(5, 2, "Sistema Gerador", {NovaCaixa("Sistema_Gerador", 26)});
  fila(6, 2, "Tipo de Movimento", {NovaCaixa("Tipo_Movimento", 26)});
  esquerda->setColumnStretch(1, 1);
  // "Valor" was registered on the line above, so Caixa finds its box here.
  Caixa("Valor")->setAlignment(Qt::AlignRight);
  coluna->addWidget(corpo, 1);

  dxStatusBar1 = new QStatusBar(this);
  dxStatusBar1->setObjectName("dxStatusBar1");
  dxStatusBar1->setSizeGripEnabled(false);
  coluna->addWidget(dxStatusBar1);

  // Choosing an entry writes its code into the new row; core's change rules
  // fill the descriptions.
  connect(lkpPlConta, QOverload<int>::of(&QComboBox::activated), this, [this](int i) {
    Protegido([this, i] {
      // Nothing happens before the first show or after close (no generation) or with no entry
      // chosen (-1); itemData holds the code that PreencheLookup stored under Qt::UserRole.
      if (!geracao_ || i < 0) return;
      geracao_->EscolhePlanoConta(lkpPlConta->itemData(i).toString().toStdString());
      MostraLinha();
    });
  });
  connect(lkpCCusto, QOverload<int>::of(&QComboBox::activated), this, [this](int i) {
    Protegido([this, i] {
      if (!geracao_ || i < 0) return;
      geracao_->EscolheCCusto(lkpCCusto->itemData(i).toString().toStdString());
      MostraLinha();
    });
  });
}

// Covers a dialog destroyed without passing through done; when done has already run, resetting the
// empty pointer again does nothing.
TfrmGeraLancamentos::~TfrmGeraLancamentos() {
  FormClose();
  if (frmGeraLancamentos == this) frmGeraLancamentos = nullptr;
}

QLineEdit* TfrmGeraLancamentos::NovaCaixa(const char* campo, int largura) {
  auto* caixa = new QLineEdit(this);
  caixa->setObjectName(campo);
  caixa->setReadOnly(true);
  // Example: a width of 158 becomes minimum 126 (158 * 4 / 5, truncated) and maximum 158, and the
  // box may grow between them; a width of 103 stays fixed at 103.
  if (largura >= 150) {
    // The long descriptions give way a little where this font's labels are
    // wider than the ones the widths were drawn for.
    caixa->setMinimumWidth(largura * 4 / 5);
    caixa->setMaximumWidth(largura);
    caixa->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  } else {
    caixa->setFixedWidth(largura);
  }
  // ClickFocus keeps these read-only boxes out of the Tab chain while still letting a click select
  // their text.
  caixa->setFocusPolicy(Qt::ClickFocus);
  // caixas_ keeps creation order, and MostraLinha fills the boxes in that order.
  caixas_.emplace_back(campo, caixa);
  return caixa;
}

// Linear search; returns the first box registered under `campo`, or null when there is none.
QLineEdit* TfrmGeraLancamentos::Caixa(const std::string& campo) const {
  for (const auto& [nome, caixa] : caixas_)
    if (nome == campo) return caixa;
  return nullptr;
}

void TfrmGeraLancamentos::PreencheLookup(QComboBox* caixa, const char* campo_codigo,
                                         const char* campo_descricao, bool plano) {
  // `plano` picks the table: the chart of accounts when true, the cost centres otherwise.
  const TClientDataSet* tabela =
      plano ? controladores_->PlanoContas->Tabela() : controladores_->CentrosCusto->Tabela();
  // The model and the tree view are parented to the combo, so they go with it.
  auto* modelo = new QStandardItemModel(0, 2, caixa);
  modelo->setHorizontalHeaderLabels({"Código", "Descrição"});
  // With no table or an inactive one the model stays empty and the combo offers nothing to choose.
  if (tabela && tabela->Active()) {
    const int codigo = tabela->FieldByName(campo_codigo).Index();
    const int descricao = tabela->FieldByName(campo_descricao).Index();
    for (int i = 0; i < tabela->RecordCount(); ++i) {
      const QString c = QString::fromStdString(tabela->ValueAt(i, codigo).AsString());
      auto* item_codigo = new QStandardItem(c);
      // The code is also stored under Qt::UserRole so that findData in MostraLinha and itemData in
      // the activated handlers can match it.
      item_codigo->setData(c, Qt::UserRole);
      modelo->appendRow({item_codigo, new QStandardItem(QString::fromStdString(
                                          tabela->ValueAt(i, descricao).AsString()))});
    }
  }
  auto* vista = new QTreeView(caixa);
  vista->setRootIsDecorated(false);
  vista->setHeaderHidden(false);
  vista->setAllColumnsShowFocus(true);
  caixa->setModel(modelo);
  caixa->setView(vista);
  // Column 0 is the code, so the closed combo shows the code while the open list shows code and
  // description.
  caixa->setModelColumn(0);
  vista->setColumnWidth(0, 100);
  vista->setColumnWidth(1, 250);
  vista->setMinimumWidth(350);
}

void TfrmGeraLancamentos::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // mostrado_ makes FormShow run only on the first show, even if the dialog is hidden and shown
  // again.
  if (mostrado_) return;
  mostrado_ = true;
  bool pronto = false;
  // `pronto` is only assigned from FormShow's return value, so if FormShow throws it stays false.
  Protegido([this, &pronto] { pronto = FormShow(); });
  // Nothing half-filled is left on screen: the error is in the log (or the
  // operator was told why the line gets no entry), the window goes.
  if (!pronto) QMetaObject::invokeMethod(this, [this] { reject(); }, Qt::QueuedConnection);
}

// The order matters: the lookups are filled before the generation exists, Confere must allow
// generation before Prepara, and MostraLinha needs the prepared row. A null controladores_ throws
// before anything is built.
bool TfrmGeraLancamentos::FormShow() {
  if (!controladores_)
    throw EInvalidOperation("Connection cannot be nil.  Make sure the connection has been opened.");
  PreencheLookup(lkpPlConta, "Codigo_Plano_Conta", "Descricao_Plano_Conta", true);
  PreencheLookup(lkpCCusto, "Codigo_CCusto", "Descricao_CCusto", false);
  // The generation takes Banco and FOFXItem as they are at this moment, so both must be set before
  // the dialog is first shown.
  geracao_ = std::make_unique<TGeracaoLancamento>(*controladores_, Banco, FOFXItem);
  // The command may have been enabled on an older state of the ledger.
  if (geracao_->Confere(TMensagens::Operador()) != TLiberacaoGeracao::Liberada) {
    geracao_.reset();
    return false;
  }
  geracao_->Prepara();
  // The generation's copy of the item is read back, so OFXItem() returns the state after
  // preparation.
  FOFXItem = geracao_->OFXItem();
  MostraLinha();
  return true;
}

void TfrmGeraLancamentos::MostraLinha() {
  const TClientDataSet* l = controladores_ ? controladores_->Lancamentos->Tabela() : nullptr;
  // Returns without touching any box when there is no ledger table, no generation or no row yet.
  if (!l || !geracao_ || !geracao_->TemLinha()) return;
  for (const auto& [campo, caixa] : caixas_) {
    const TField& f = l->FieldByName(campo);
    std::string texto;
    if (f.IsNull()) {
      texto.clear();
    } else if (campo == "Valor") {
      // The two format sections give grouped thousands with two decimals and a leading minus for
      // negatives.
      texto = FormatFloat(",0.00;-,0.00", f.AsFloat());
    } else if (f.DataType() == TFieldType::ftDate || f.DataType() == TFieldType::ftDateTime) {
      texto = DateToStr(f.AsDateTime());
    } else {
      texto = f.AsString();
    }
    caixa->setText(QString::fromStdString(texto));
    // Moving the cursor to 0 shows the start of a long text rather than its end in the narrow
    // boxes.
    caixa->setCursorPosition(0);
  }
  auto escolhe = [](QComboBox* caixa, const std::string& codigo) {
    // An empty code clears the selection; a code missing from the lookup also clears it, because
    // findData returns -1.
    caixa->setCurrentIndex(codigo.empty() ? -1 : caixa->findData(QString::fromStdString(codigo)));
  };
  escolhe(lkpPlConta, l->FieldByName("Codigo_Plano_Conta").AsString());
  escolhe(lkpCCusto, l->FieldByName("Codigo_CCusto").AsString());
}

// After Salvo and JaConciliada the method returns, because done has already dropped the
// generation; the other results leave the dialog open and the row is redrawn.
void TfrmGeraLancamentos::act_SalvarExecute() {
  if (!geracao_) return;
  // A value still being chosen in the focused box reaches its field first.
  focusNextChild();
  const TResultadoGeracao r = geracao_->Salvar(TMensagens::Operador());
  switch (r) {
    case TResultadoGeracao::Salvo:
      accept();
      return;
    case TResultadoGeracao::JaConciliada:
      // Nothing is left to generate for this line.
      reject();
      return;
    case TResultadoGeracao::FaltaCodigo: {
      // The operator goes straight to the box that was named.
      const TClientDataSet& l = *controladores_->Lancamentos->Tabela();
      (l.FieldByName("Codigo_Plano_Conta").AsString().empty() ? lkpPlConta : lkpCCusto)->setFocus();
      break;
    }
    case TResultadoGeracao::NaoConfirmado:
    case TResultadoGeracao::Recusado:
      break;
  }
  MostraLinha();
}

void TfrmGeraLancamentos::act_CancelarExecute() {
  // Descarta is asked for explicitly before reject; reject then reaches done, which still drops
  // the generation.
  if (geracao_) geracao_->Descarta();
  reject();
}

void TfrmGeraLancamentos::done(int resultado) {
  // Every way of closing (the buttons, Esc, the title bar, Alt+F4) ends
  // here: a row that was not saved goes with the window.
  Protegido([this] { FormClose(); });
  QDialog::done(resultado);
}

// After this, Geracao() returns null and the save and lookup handlers return at once.
void TfrmGeraLancamentos::FormClose() {
  // Its destruction removes the unsent row and the change rules.
  geracao_.reset();
}

}  // namespace conciliacao::gui

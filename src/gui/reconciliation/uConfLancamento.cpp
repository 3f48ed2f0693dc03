/*
 * Builds the reconcile dialog as a window over the shared ledger dataset and a TConferencia made
 * from the same dataset and controller. The constructor creates the actions and toolbar, the bound
 * grid, the "Dias" box and the two amount boxes, then subscribes to the dataset and to the grid
 * model's changes. Each command runs its TConferencia call inside SemEntrada, then refreshes the
 * ticked total and repaints the grid. A pass that reports out-of-date entries ends in
 * DepoisDoPasse, which warns and closes. Every way out goes through FormClose once, which clears
 * all ticks, and closing is refused while a pass runs.
 */
#include "reconciliation/uConfLancamento.h"

#include <QAction>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

#include "support/uResorceStringsPortugues.h"
#include "ui/Acoes.h"
#include "ui/Aparencia.h"
#include "ui/Figuras.h"
#include "ui/Protegido.h"
#include "reconciliation/Historico.h"
#include "reconciliation/uHistorico.h"
#include "ui/uMensagensQuor.h"
#include "widgets/TDataGrid.h"

namespace conciliacao::gui {

TfrmConfLancamento* frmConfLancamento = nullptr;

namespace {

constexpr int kLargura = 784;
constexpr int kAltura = 568;
// The grid takes 464 of the 568 pixels of height; the toolbar, the amounts and the status bar
// share the rest.
constexpr int kAlturaGrade = 464;
constexpr const char* kTitulo = "Relação de Movimentos Caixa/Banco";

}  // namespace

// lancamentos_ is only a reference, so the dataset must outlive the dialog: the destructor still
// removes its listener from it.
TfrmConfLancamento::TfrmConfLancamento(QWidget* parent, TClientDataSet& lancamentos,
                                       TCOR_MOVCONTController& controlador)
    : QDialog(parent), lancamentos_(lancamentos), conferencia_(lancamentos, controlador) {
  setObjectName("frmConfLancamento");
  setWindowTitle(QString::fromUtf8(kTitulo));
  setFont(Tahoma());
  setFixedSize(kLargura, kAltura);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);

  // Each action is added to the dialog itself, so its shortcut works anywhere in the window and
  // not only while the toolbar has the focus; Protegido is passed as the wrapper for its handler.
  auto acao = [this](const char* nome, const char* titulo, int glifo, bool habilitada,
                     void (TfrmConfLancamento::*tratador)()) {
    QAction* a = NovaAcao(this, nome, GlifoConferencia(glifo), titulo, habilitada, tratador, Protegido);
    addAction(a);
    return a;
  };
  act_SelectAll = acao("act_SelectAll", "Selecionar Todos", 3, true,
                       &TfrmConfLancamento::act_SelectAllExecute);
  act_UnSelectAll = acao("act_UnSelectAll", "Desmarcar Todos", 4, true,
                         &TfrmConfLancamento::act_UnSelectAllExecute);
  // Conciliar and Desfazer start disabled until AtualizaValorSelecao finds a tick, and Sugerir
  // stays disabled until SetSugeridos gets a non-empty list.
  act_Conciliar = acao("act_Conciliar", "&Conciliar", 2, false, &TfrmConfLancamento::act_ConciliarExecute);
  act_DesfConciliar = acao("act_DesfConciliar", "Desfazer Conciliação", 7, false,
                           &TfrmConfLancamento::act_DesfConciliarExecute);
  act_Fechar = acao("act_Fechar", "Fechar", 5, true, &TfrmConfLancamento::act_FecharExecute);
  act_Sugerir = acao("act_Sugerir", "Sugerir", 3, false, &TfrmConfLancamento::act_SugerirExecute);
  act_Historico = acao("act_Historico", "Histórico", 8, true, &TfrmConfLancamento::act_HistoricoExecute);
  act_Historico->setShortcut(QKeySequence(Qt::ALT | Qt::Key_H));
  act_Sugerir->setShortcut(QKeySequence(Qt::ALT | Qt::Key_G));
  act_Fechar->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
  act_Fechar->setShortcutContext(Qt::WindowShortcut);
  // Alt+letter for the commands without an "&" of their own.
  act_Conciliar->setShortcut(QKeySequence(Qt::ALT | Qt::Key_C));
  act_SelectAll->setShortcut(QKeySequence(Qt::ALT | Qt::Key_S));
  act_UnSelectAll->setShortcut(QKeySequence(Qt::ALT | Qt::Key_D));
  act_DesfConciliar->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F));
  // The tooltip is the caption without its "&" plus the shortcut in the platform's notation, so
  // "&Conciliar" with Alt+C shows as "Conciliar (Alt+C)".
  for (QAction* a : {act_SelectAll, act_UnSelectAll, act_Conciliar, act_DesfConciliar, act_Fechar, act_Sugerir,
                     act_Historico})
    a->setToolTip(a->text().remove('&') + " (" + a->shortcut().toString(QKeySequence::NativeText) + ")");

  auto* coluna = new QVBoxLayout(this);
  coluna->setContentsMargins(0, 0, 0, 0);
  coluna->setSpacing(0);

  dxBarMenu = BarraDialogo(this);
  dxBarMenu->addAction(act_SelectAll);
  dxBarMenu->addAction(act_UnSelectAll);
  dxBarMenu->addSeparator();
  dxBarMenu->addAction(act_Conciliar);
  dxBarMenu->addSeparator();
  dxBarMenu->addAction(act_DesfConciliar);
  dxBarMenu->addSeparator();
  dxBarMenu->addAction(act_Sugerir);
  dxBarMenu->addSeparator();
  dxBarMenu->addAction(act_Historico);
  dxBarMenu->addSeparator();
  dxBarMenu->addAction(act_Fechar);
  coluna->addWidget(dxBarMenu);

  gdLancamento = new TDataGrid(this);
  gdLancamento->setObjectName("gdLancamento");
  // Every cell is drawn bold.
  gdLancamento->setFont(Tahoma(true));
  gdLancamento->Visao()->setObjectName("tvLancamento");
  const std::vector<TFiguraLista> tipos = {{"S", GlifoConferencia(0), "Saída"},
                                           {"E", GlifoConferencia(1), "Entrada"}};
  // FindField can return null; the header then falls back to the field's own name.
  const TField* data = lancamentos_.FindField("Data");
  const TField* valor = lancamentos_.FindField("Valor");
  gdLancamento->SetColunas({
      {"tvLancamentoNumero_do_Lancamento", "Numero_do_Lancamento", "Lançto", 50, TTipoEditor::Texto, "", false, {}},
      {"tvLancamentoCodigo_da_Conta", "Codigo_da_Conta", "Conta", 50, TTipoEditor::Texto, "", false, {}},
      {"tvLancamentoNumero_do_Cheque", "Numero_do_Cheque", "Documento", 70, TTipoEditor::Texto, "", false, {}},
      // The entry's own text: the kind's name ("BOLETO") tells one entry from
      // another far less than its history does.
      {"tvLancamentoDescricao_do_Historico", "Descricao_do_Historico", "Descrição", 225, TTipoEditor::Texto, "", false, {}},
      {"tvLancamentoData", "Data", data ? data->DisplayLabel : "Data", 80, TTipoEditor::Data, "", false, {}},
      {"tvLancamentoValor", "Valor", valor ? valor->DisplayLabel : "Valor", 90, TTipoEditor::Calculadora,
       ",0.00;-,0.00", false, {}},
      {"tvLancamentoTipo_Movimento", "Tipo_Movimento", "Tipo", 30, TTipoEditor::ListaFiguras, "", false, tipos},
      {"tvLancamentoSelecao", "Selecao", "Ok", 30, TTipoEditor::CaixaMarcar, "", true, {}},
      {"tvLancamentoCodigo_Transacao_Banco", "Codigo_Transacao_Banco", "Código banco", 125, TTipoEditor::Texto, "", false, {}},
  });
  QTableView* tv = gdLancamento->Visao();
  // A whole date and a whole amount in the bold font, and the nine columns
  // within the dialog's width, so nothing is cut and no side scroll appears.
  const int larguras[] = {50, 50, 70, 225, 80, 90, 30, 30, 125};
  // This list must follow the column order given to SetColunas above: 9 columns totalling 750
  // pixels, within the dialog's 784.
  for (int i = 0; i < 9; ++i) tv->setColumnWidth(i, larguras[i]);
  tv->horizontalHeader()->setStretchLastSection(true);
  // The grid's footer shows the number of entries and the sum of their amounts.
  gdLancamento->SetResumos({{"Numero_do_Lancamento", TTipoResumo::Contagem, "Qtd:0"},
                            {"Valor", TTipoResumo::Soma, ",0.00;-,0.00"}});
  gdLancamento->SetEdicao(true);
  gdLancamento->Modelo()->SetEstilosLinha(Qt::white, QColor(166, 202, 240));
  gdLancamento->setFixedHeight(kAlturaGrade);
  gdLancamento->setStyleSheet(EstiloGrade());
  gdLancamento->SetDataSet(&lancamentos_);
  // The two columns are found by field name, not by position. If a column is absent its index
  // stays -1, which turns off the blue amounts and the recount on ticks.
  const auto& colunas = gdLancamento->Modelo()->Colunas();
  for (size_t i = 0; i < colunas.size(); ++i) {
    if (colunas[i].Campo == "Valor") coluna_valor_ = static_cast<int>(i);
    if (colunas[i].Campo == "Selecao") coluna_selecao_ = static_cast<int>(i);
  }
  gdLancamento->Modelo()->SetDesenhoCelula(
      [this](int linha, int, TEstiloCelula& estilo) { tvLancamentoCustomDrawCell(linha, estilo); });
  // The selection total is recounted only when the changed range covers the "Ok" column. Edits
  // elsewhere leave it alone.
  connect(gdLancamento->Modelo(), &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex& de, const QModelIndex& ate) {
            if (coluna_selecao_ >= de.column() && coluna_selecao_ <= ate.column())
              Protegido([this] { tvLancamentoSelecaoPropertiesEditValueChanged(); });
          });
  coluna->addWidget(gdLancamento);

  // The two amounts, right-aligned and bold.
  auto* valores = new QWidget(this);
  auto* grade = new QGridLayout(valores);
  grade->setContentsMargins(8, 6, 8, 6);
  grade->setHorizontalSpacing(6);
  // Builds one labelled read-only amount box. ClickFocus keeps the box out of the Tab order, so
  // Tab moves only between the grid and the commands.
  auto caixa = [&](const char* rotulo, const char* nome, int linha) {
    auto* l = new QLabel(QString::fromUtf8(rotulo), valores);
    l->setFont(Tahoma(true));
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* e = new QLineEdit(valores);
    e->setObjectName(nome);
    e->setReadOnly(true);
    e->setFont(Tahoma(true));
    e->setAlignment(Qt::AlignRight);
    e->setFixedSize(121, 21);
    e->setFocusPolicy(Qt::ClickFocus);
    l->setBuddy(e);
    grade->addWidget(l, linha, 1);
    grade->addWidget(e, linha, 2);
    return e;
  };
  // Beside the list: how many days either side of the line's date an entry
  // may be booked and still be listed.
  auto* dias = new QWidget(valores);
  auto* linha_dias = new QHBoxLayout(dias);
  linha_dias->setContentsMargins(0, 0, 0, 0);
  linha_dias->setSpacing(6);
  auto* rotulo_dias = new QLabel("Dias", dias);
  rotulo_dias->setFont(Tahoma(true));
  spnDias = new QSpinBox(dias);
  spnDias->setObjectName("spnDias");
  // The box stays disabled until SetFiltro gives it a filter to change.
  spnDias->setRange(0, kDiasConferenciaMaximo);
  spnDias->setFont(Tahoma(true));
  spnDias->setFixedSize(50, 21);
  spnDias->setEnabled(false);
  spnDias->setToolTip(QString::fromUtf8(
      "Lista os lançamentos até este número de dias antes ou depois da data da linha (0: só o dia da linha)"));
  rotulo_dias->setBuddy(spnDias);
  rotulo_dias->setToolTip(spnDias->toolTip());
  linha_dias->addWidget(rotulo_dias);
  linha_dias->addWidget(spnDias);
  linha_dias->addStretch(1);
  grade->addWidget(dias, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
  connect(spnDias, &QSpinBox::valueChanged, this,
          [this](int d) { Protegido([this, d] { spnDiasChange(d); }); });
  // Column 0 takes all spare width, pushing the two amount labels and boxes to the right edge.
  grade->setColumnStretch(0, 1);
  edtVrLancamento = caixa("Valor do lançamento:", "edtVrLancamento", 0);
  edtVrSelecao = caixa("Valor da Seleção:", "edtVrSelecao", 1);
  edtVrSelecao->setAutoFillBackground(true);
  coluna->addWidget(valores, 1);

  auto* status = new QStatusBar(this);
  status->setObjectName("dxStatusBar1");
  status->setSizeGripEnabled(false);
  status->setFixedHeight(20);
  pnlRegistro = new QLabel(status);
  pnlRegistro->setObjectName("pnlRegistro");
  pnlRegistro->setFixedWidth(80);
  status->addWidget(pnlRegistro);
  // The empty stretching label fills the bar beside the fixed 80-pixel record counter.
  status->addWidget(new QLabel(status), 1);
  coluna->addWidget(status);

  // Every dataset event except deUpdateState refreshes the "n de m" counter. The returned id is
  // kept so the destructor can unsubscribe.
  ouvinte_ = lancamentos_.AddListener([this](TDataEvent e, TField*) {
    if (e == TDataEvent::deUpdateState) return;
    dsCOR_MOVCONTDataChange();
  });
  FormCreate();
  // Filled once here because no dataset event has fired yet.
  dsCOR_MOVCONTDataChange();
  gdLancamento->Visao()->setFocus();
}

TfrmConfLancamento::~TfrmConfLancamento() {
  if (ouvinte_ >= 0) lancamentos_.RemoveListener(ouvinte_);
  // The grid is unbound while the dataset and the dialog still exist, so neither calls back into a
  // half-destroyed window.
  gdLancamento->SetDataSet(nullptr);
}

void TfrmConfLancamento::FormCreate() { AplicaTextosPortugues(); }

void TfrmConfLancamento::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Centred on the desktop, not over the main window.
  if (QScreen* tela = screen()) {
    const QRect area = tela->availableGeometry();
    move(area.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
  }
}

void TfrmConfLancamento::SetValor(Currency valor) {
  conferencia_.SetValor(valor);
  // The box shows the amount TConferencia kept, not the argument as passed. The repaint is needed
  // because the blue amounts depend on this value.
  edtVrLancamento->setText(QString::fromStdString(FormatFloat(",0.00", FromCurrency(conferencia_.Valor()))));
  gdLancamento->Visao()->viewport()->update();
}

void TfrmConfLancamento::SetItemID(const std::string& id) {
  conferencia_.SetItemID(id);
  // Each call appends to whatever the caption holds at that moment.
  setWindowTitle(windowTitle() + QString::fromStdString(" - Registro: " + id));
}

void TfrmConfLancamento::AtualizaValorSelecao() {
  edtVrSelecao->setText(QString::fromStdString(
      FormatFloat(",0.00;-,0.00", FromCurrency(conferencia_.ValorSelecao()))));
  QPalette p = edtVrSelecao->palette();
  // Nenhuma restores the dialog's own base colour, so a green or red left by an earlier selection
  // does not linger.
  switch (conferencia_.CorSelecao()) {
    case TCorSelecao::Nenhuma: p.setColor(QPalette::Base, palette().color(QPalette::Base)); break;
    case TCorSelecao::Igual: p.setColor(QPalette::Base, CorIgual()); break;
    case TCorSelecao::Diferente: p.setColor(QPalette::Base, CorDiferente()); break;
  }
  edtVrSelecao->setPalette(p);
  // Both passes are enabled exactly when at least one entry is ticked.
  act_Conciliar->setEnabled(conferencia_.HaSelecao());
  act_DesfConciliar->setEnabled(conferencia_.HaSelecao());
}

void TfrmConfLancamento::tvLancamentoSelecaoPropertiesEditValueChanged() {
  conferencia_.RecontaSelecao();
  AtualizaValorSelecao();
}

void TfrmConfLancamento::SemEntrada(const std::function<void()>& passe) {
  // The commands and the grid are closed, not the window: a disabled window
  // would lose the focus to the main window when a question closes, and the
  // operator's next Alt+F4 would close the program.
  passe_em_curso_ = true;
  dxBarMenu->setEnabled(false);
  gdLancamento->setEnabled(false);
  // Devolve's destructor gives input back even when passe throws. Without it, an exception caught
  // further up would leave the toolbar and grid disabled and every close refused.
  struct Devolve {
    TfrmConfLancamento* d;
    ~Devolve() {
      d->passe_em_curso_ = false;
      d->dxBarMenu->setEnabled(true);
      d->gdLancamento->setEnabled(true);
      d->gdLancamento->Visao()->setFocus();
      d->activateWindow();
    }
  } devolve{this};
  passe();
}

void TfrmConfLancamento::act_SelectAllExecute() {
  SemEntrada([this] { conferencia_.MarcaSelecao(true); });
  // The total and the repaint run only after SemEntrada has returned the focus to the grid.
  AtualizaValorSelecao();
  gdLancamento->Visao()->viewport()->update();
}

void TfrmConfLancamento::act_UnSelectAllExecute() {
  SemEntrada([this] { conferencia_.MarcaSelecao(false); });
  AtualizaValorSelecao();
  gdLancamento->Visao()->viewport()->update();
}

void TfrmConfLancamento::act_ConciliarExecute() {
  TResultadoPasse r;
  // r is filled inside the pass and read after it. The operator's message target lets TConferencia
  // ask and tell during the pass.
  SemEntrada([this, &r] { r = conferencia_.Conciliar(TMensagens::Operador()); });
  gdLancamento->Visao()->viewport()->update();
  // Comes last because it may close the dialog.
  DepoisDoPasse(r);
}

void TfrmConfLancamento::act_DesfConciliarExecute() {
  TResultadoPasse r;
  SemEntrada([this, &r] { r = conferencia_.Desfazer(TMensagens::Operador()); });
  gdLancamento->Visao()->viewport()->update();
  DepoisDoPasse(r);
}

void TfrmConfLancamento::DepoisDoPasse(const TResultadoPasse& resultado) {
  // Nothing is said when every entry went through.
  if (resultado.Desatualizados.empty()) return;
  desatualizados_ = true;
  std::string texto;
  // The messages are joined with CRLF, so "A" and "B" become "A\r\nB".
  for (const std::string& m : resultado.Desatualizados) texto += (texto.empty() ? "" : "\r\n") + m;
  AvisaErro(TMensagens::Operador(), texto);
  // passe_em_curso_ is already false here because SemEntrada has returned, so closeEvent accepts
  // this close.
  close();
}

void TfrmConfLancamento::SetPeriodo(const std::string& conta, TDateTime inicio, TDateTime fim) {
  conta_ = conta;
  inicio_ = inicio;
  fim_ = fim;
}

void TfrmConfLancamento::act_HistoricoExecute() {
  // The entries the dialog lists, and the line's own changes.
  std::vector<std::string> numeros;
  // Collects the entry numbers of all records the dataset holds now, that is, what the current
  // "Dias" filter lets through.
  for (int i = 0; i < lancamentos_.RecordCount(); ++i)
    numeros.push_back(lancamentos_.ValueAt(i, lancamentos_.FieldByName("Numero_do_Lancamento").Index()).AsString());
  const std::string linha = conferencia_.ItemID();
  // The history is loaded for the account and period given to SetPeriodo. Without that call they
  // are empty and zero.
  MostraHistorico(this, linha, HistoricoDaLinha(CarregaHistorico(conta_, inicio_, fim_), linha, numeros));
}

void TfrmConfLancamento::act_FecharExecute() { close(); }

void TfrmConfLancamento::SetSugeridos(std::vector<int> numeros) {
  sugeridos_ = std::move(numeros);
  act_Sugerir->setEnabled(!sugeridos_.empty());
}

void TfrmConfLancamento::SetFiltro(TFiltroConferencia& filtro) {
  // Only a pointer is kept, so the caller's filter must outlive the dialog.
  filtro_ = &filtro;
  // Setting the first value must not fire spnDiasChange, which would refilter the ledger at once.
  const QSignalBlocker quieto(spnDias);
  spnDias->setValue(filtro.Dias());
  spnDias->setEnabled(true);
}

void TfrmConfLancamento::spnDiasChange(int dias) {
  // No filter, or a value equal to the filter's current days, does nothing.
  if (!filtro_ || dias == filtro_->Dias()) return;
  SemEntrada([this, dias] { conferencia_.TrocaDias(*filtro_, dias); });
  AtualizaValorSelecao();
  dsCOR_MOVCONTDataChange();
  gdLancamento->Visao()->viewport()->update();
  // SemEntrada left the focus on the grid, so it is moved back to the box the operator was using.
  spnDias->setFocus();
  // The caller hears of the change only after the ledger, the total and the counter reflect it.
  if (AoTrocarDias) AoTrocarDias(dias);
}

void TfrmConfLancamento::act_SugerirExecute() {
  SemEntrada([this] { conferencia_.MarcaLancamentos(sugeridos_); });
  AtualizaValorSelecao();
  gdLancamento->Visao()->viewport()->update();
}

void TfrmConfLancamento::dsCOR_MOVCONTDataChange() {
  // Shows the current record and the record count, as in "3 de 17", or "0 de 0" when the dataset
  // is not open.
  pnlRegistro->setText(QString("%1 de %2").arg(lancamentos_.Active() ? lancamentos_.RecNo() : 0)
                           .arg(lancamentos_.Active() ? lancamentos_.RecordCount() : 0));
}

void TfrmConfLancamento::tvLancamentoCustomDrawCell(int linha, TEstiloCelula& estilo) {
  // Every cell is bold. Only rows whose amount TConferencia accepts for the line also turn blue.
  estilo.Negrito = true;
  if (linha < 0 || coluna_valor_ < 0) return;
  const Variant v = gdLancamento->Modelo()->Valor(linha, coluna_valor_);
  if (!v.IsNull() && conferencia_.ValorDaLinha(v.AsFloat())) estilo.CorFonte = QColor(0, 0, 255);
}

void TfrmConfLancamento::FormClose() {
  // closeEvent and done can both run for one close, but the ticks are cleared only once.
  if (fechado_) return;
  fechado_ = true;
  // No tick outlives the dialog: they live in the shared ledger.
  conferencia_.MarcaSelecao(false);
}

void TfrmConfLancamento::closeEvent(QCloseEvent* e) {
  // Refusing here keeps a close, including Alt+F4 or DepoisDoPasse's own, from running while
  // SemEntrada's pass is still going.
  if (passe_em_curso_) {
    e->ignore();
    return;
  }
  Protegido([this] { FormClose(); });
  QDialog::closeEvent(e);
}

void TfrmConfLancamento::done(int r) {
  // Escape during a pass is swallowed the same way.
  if (passe_em_curso_) return;
  // Escape and every other way out end here too.
  Protegido([this] { FormClose(); });
  QDialog::done(r);
}

}  // namespace conciliacao::gui

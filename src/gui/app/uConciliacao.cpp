#include "app/uConciliacao.h"

#include <QAction>
#include <set>
#include <cmath>
#include <functional>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/TAplicacao.h"
#include "app/uConecta.h"
#include "app/DiasConferencia.h"
#include "app/GeometriaJanela.h"
#include "app/PastaExtrato.h"
#include "app/uDMConciliacao.h"
#include "app/uSplash.h"
#include "app/uUpdate.h"
#include "data/proxy/uBaseProxy.h"
#include "log/uClassesUtil.h"
#include "reconciliation/uGeraLancamento.h"
#include "reconciliation/uSugestoes.h"
#include "reconciliation/AvisosExtrato.h"
#include "reconciliation/CarregaExtrato.h"
#include "reconciliation/ConfereLancamentos.h"
#include "reconciliation/DadosExtrato.h"
#include "reconciliation/Sugestoes.h"
#include "reconciliation/uConfLancamento.h"
#include "reconciliation/uFechamento.h"
#include "reconciliation/uHistorico.h"
#include "reconciliation/uImportar.h"
#include "reconciliation/ImportaNaJanela.h"
#include "reconciliation/Controladores.h"
#include "reconciliation/EstadoConciliacao.h"
#include "statement/TiposOFX.h"
#include "support/IniFile.h"
#include "support/uBibliot.h"
#include "support/uResorceStringsPortugues.h"
#include "ui/Acoes.h"
#include "ui/Aparencia.h"
#include "ui/Figuras.h"
#include "ui/TPainelLog.h"
#include "ui/uMensagensQuor.h"
#include "widgets/TDataGrid.h"

namespace conciliacao::gui {

TfrmConciliacao* frmConciliacao = nullptr;

namespace {

int g_pausa_splash = 2000;

constexpr int kLarguraCliente = 794;
constexpr int kAlturaCliente = 539;
// Below this the grid has no line left to show.
constexpr int kAlturaMinima = 400;
constexpr int kAlturaBarra = 26;
constexpr int kAlturaCabecalho = 48;
constexpr int kAlturaLegenda = 20;
constexpr int kAlturaDivisor = 8;
constexpr int kAlturaLog = 74;
constexpr int kAlturaStatus = 23;

const QColor kVerdeProgresso(40, 211, 0);  // 54056 = hex 00D328
const QColor kDiretorioV(36, 166, 150);    // 9872932 = hex 96A624
const QColor kDiretorioOutro(226, 104, 73);  // 4810978 = hex 4968E2

void Fundo(QWidget* w, const QColor& cor) {
  QPalette p = w->palette();
  p.setColor(QPalette::Window, cor);
  w->setPalette(p);
  w->setAutoFillBackground(true);
}

}  // namespace

QColor StyleContentOdd() { return Qt::white; }
QColor StyleContentEven() { return QColor(166, 202, 240); }  // hex F0CAA6 in 00BBGGRR

void TfrmConciliacao::DefinePausaSplash(int ms) { g_pausa_splash = std::max(0, ms); }
int TfrmConciliacao::PausaSplash() { return g_pausa_splash; }

TfrmConciliacao::TfrmConciliacao() {
  frmConciliacao = this;
  setObjectName("frmConciliacao");
  setWindowTitle("Conciliação Bancária");
  setFont(Tahoma());
  // It opens at the size it was laid out for and grows with the screen: a
  // month of lines needs more than a dozen rows of grid.
  resize(kLarguraCliente, kAlturaCliente);
  setMinimumSize(kLarguraCliente, kAlturaMinima);
  setContextMenuPolicy(Qt::NoContextMenu);

  DefineCamposExtrato();
  CriaAcoes();
  CriaBarra();

  auto* central = new QWidget(this);
  auto* coluna = new QVBoxLayout(central);
  coluna->setContentsMargins(0, 0, 0, 0);
  coluna->setSpacing(0);
  CriaCabecalho(central);
  coluna->addWidget(pnlReader);

  cxSplitter1 = new QSplitter(Qt::Vertical, central);
  cxSplitter1->setObjectName("cxSplitter1");
  cxSplitter1->setHandleWidth(kAlturaDivisor);
  cxSplitter1->setChildrenCollapsible(false);
  auto* topo = new QWidget(cxSplitter1);
  auto* topo_layout = new QVBoxLayout(topo);
  topo_layout->setContentsMargins(0, 0, 0, 0);
  topo_layout->setSpacing(0);
  CriaGrade(topo);
  topo_layout->addWidget(gdConciliacao, 1);
  CriaLegenda(topo);
  topo_layout->addWidget(Panel1);
  reLog = new TPainelLog(cxSplitter1);
  cxSplitter1->addWidget(topo);
  cxSplitter1->addWidget(reLog);
  // Extra room goes mostly to the grid, some to the log.
  cxSplitter1->setStretchFactor(0, 3);
  cxSplitter1->setStretchFactor(1, 1);
  const int altura_topo =
      kAlturaCliente - kAlturaBarra - kAlturaCabecalho - kAlturaStatus - kAlturaDivisor - kAlturaLog;
  cxSplitter1->setSizes({altura_topo, kAlturaLog});
  coluna->addWidget(cxSplitter1, 1);
  setCentralWidget(central);

  CriaBarraStatus();
  // The arrows and Enter work on the statement's lines from the start.
  gdConciliacao->Visao()->setFocus();

  Protegido([this] { FormCreate(); });
}

TfrmConciliacao::~TfrmConciliacao() {
  // The grid's widgets outlive the datasets (members go first): let go of them.
  gdConciliacao->SetDataSet(nullptr);
  if (ouvinte_cabeca_ >= 0) cdsOFXCabeca.RemoveListener(ouvinte_cabeca_);
  if (ouvinte_detalhe_ >= 0) cdsOFXDetalhe.RemoveListener(ouvinte_detalhe_);
  if (!fechada_) FormClose();
  if (Dm_Conciliacao) {
    Dm_Conciliacao->AoProgredir = nullptr;
    Dm_Conciliacao->AoConcluirCarga = nullptr;
  }
  DefineTratadorExcecao(nullptr);
  if (frmConciliacao == this) frmConciliacao = nullptr;
}

void TfrmConciliacao::DefineCamposExtrato() {
  cdsOFXCabeca.Name = "cdsOFXCabeca";
  cdsOFXDetalhe.Name = "cdsOFXDetalhe";
  conciliacao::DefineCamposExtrato(cdsOFXCabeca, cdsOFXDetalhe);

  ouvinte_cabeca_ = cdsOFXCabeca.AddListener([this](TDataEvent, TField*) { AtualizaCabecalho(); });
  ouvinte_detalhe_ = cdsOFXDetalhe.AddListener([this](TDataEvent e, TField*) {
    if (e == TDataEvent::deUpdateState) return;
    Protegido([this] { dsOFXDetalheDataChange(); });
  });
}

void TfrmConciliacao::CriaAcoes() {
  // The commands that talk to the server say a lost connection in a box,
  // in front of whatever dialog they opened.
  const std::set<std::string> com_servidor = {"act_CarregarArquivo", "act_ConferirLancamentos",
                                              "act_GeraLancamentos", "act_Sugestoes", "act_Atualizar",
                                              "act_Historico", "act_Fechamento", "act_Importar"};
  auto acao = [this, com_servidor](const char* nome, const char* titulo, const char* dica, int glifo,
                                   bool habilitada, void (TfrmConciliacao::*tratador)()) {
    auto servidor = [this](const std::function<void()>& f) { ComandoServidor(f); };
    QAction* a = com_servidor.count(nome)
                     ? NovaAcao(this, nome, GlifoAcao(glifo), titulo, habilitada, tratador, servidor)
                     : NovaAcao(this, nome, GlifoAcao(glifo), titulo, habilitada, tratador, Protegido);
    a->setToolTip(dica ? QString::fromUtf8(dica) : QString());
    a->setStatusTip(QString());
    a->setProperty("glifo", glifo);
    return a;
  };
  act_Fechar = acao("act_Fechar", "Fechar", "Fechar o programa", 0, true,
                    &TfrmConciliacao::act_FecharExecute);
  act_CarregarArquivo = acao("act_CarregarArquivo", "Carregar arquivo", nullptr, 1, true,
                             &TfrmConciliacao::act_CarregarArquivoExecute);
  act_Conexao = acao("act_Conexao", "Conexão", nullptr, 2, true, &TfrmConciliacao::act_ConexaoExecute);
  act_ConferirLancamentos = acao("act_ConferirLancamentos", "Conferir Lancamentos",
                                 "Verificar lançamentos", 3, false,
                                 &TfrmConciliacao::act_ConferirLancamentosExecute);
  act_GeraLancamentos = acao("act_GeraLancamentos", "Gerar Lançamentos", nullptr, 4, false,
                             &TfrmConciliacao::act_GeraLancamentosExecute);
  act_Sugestoes = acao("act_Sugestoes", "Sugestões", "Sugestões de conciliação (F6)", 6, false,
                       &TfrmConciliacao::act_SugestoesExecute);
  act_Sugestoes->setShortcut(QKeySequence(Qt::Key_F6));
  act_Sugestoes->setShortcutContext(Qt::WindowShortcut);
  act_Atualizar = acao("act_Atualizar", "Atualizar", nullptr, 5, true,
                       &TfrmConciliacao::act_AtualizarExecute);
  act_Atualizar->setShortcut(QKeySequence(Qt::Key_F5));
  act_Atualizar->setShortcutContext(Qt::WindowShortcut);
  act_Fechamento = acao("act_Fechamento", "Fechamento", "Conciliação do mês: provar, fechar e reabrir", 3, false,
                        &TfrmConciliacao::act_FechamentoExecute);
  act_Historico = acao("act_Historico", "Histórico", "Quem alterou a linha e os seus lançamentos, e quando",
                       5, false, &TfrmConciliacao::act_HistoricoExecute);
  act_Importar = acao("act_Importar", "Importar",
                      "Importar de um arquivo contas, plano de contas, centros de custo, tipos, históricos ou "
                      "lançamentos (Ctrl+I)",
                      7, true, &TfrmConciliacao::act_ImportarExecute);
  act_Importar->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
  act_Importar->setShortcutContext(Qt::WindowShortcut);
  // Without a hint of its own, a button shows its caption.
  for (QAction* a : {act_CarregarArquivo, act_Conexao, act_GeraLancamentos, act_Atualizar})
    a->setToolTip(a->text());
  // Alt + the underlined letter of each tool-bar button's caption.
  act_Fechar->setIconText("&Fechar");
  act_CarregarArquivo->setIconText("&Carregar arquivo");
  act_Conexao->setIconText(QString::fromUtf8("Co&nexão"));
  act_ConferirLancamentos->setIconText("C&onferir Lancamentos");
  act_GeraLancamentos->setIconText(QString::fromUtf8("&Gerar Lançamentos"));
  act_Sugestoes->setIconText(QString::fromUtf8("S&ugestões"));
  act_Atualizar->setIconText("&Atualizar");
  act_Fechamento->setIconText("Fec&hamento");
  act_Importar->setIconText("&Importar");
  addActions({act_Fechar, act_CarregarArquivo, act_Conexao, act_ConferirLancamentos,
              act_GeraLancamentos, act_Sugestoes, act_Atualizar, act_Fechamento, act_Importar});

  // F3 / Shift+F3: the next / previous line still to reconcile.
  act_ProximaPendente = new QAction(QString::fromUtf8("Próxima linha não conciliada"), this);
  act_ProximaPendente->setObjectName("act_ProximaPendente");
  act_ProximaPendente->setShortcut(QKeySequence(Qt::Key_F3));
  act_PendenteAnterior = new QAction(QString::fromUtf8("Linha não conciliada anterior"), this);
  act_PendenteAnterior->setObjectName("act_PendenteAnterior");
  act_PendenteAnterior->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));
  for (QAction* a : {act_ProximaPendente, act_PendenteAnterior}) a->setShortcutContext(Qt::WindowShortcut);
  connect(act_ProximaPendente, &QAction::triggered, this, [this] { Protegido([this] { VaiParaPendente(1); }); });
  connect(act_PendenteAnterior, &QAction::triggered, this, [this] { Protegido([this] { VaiParaPendente(-1); }); });
  addActions({act_ProximaPendente, act_PendenteAnterior});
}

void TfrmConciliacao::ComandoServidor(const std::function<void()>& comando) {
  struct Escopo {
    explicit Escopo(TfrmConciliacao* janela) {
      DefineTratadorSemConexao([janela](const std::string& motivo) { janela->MostraSemConexao(motivo); });
    }
    ~Escopo() { DefineTratadorSemConexao(nullptr); }
  } escopo(this);
  Protegido(comando);
}

std::string TfrmConciliacao::EnderecoServidor() const {
  std::string host, porta;
  if (Dm_Conciliacao) {
    host = Dm_Conciliacao->DBDATASNAP.Params().Values("hostname");
    porta = Dm_Conciliacao->DBDATASNAP.Params().Values("port");
  }
  if (host.empty() || porta.empty()) {
    const TIniFile ini(ArquivoIni());
    if (host.empty()) host = ini.ReadString(kSecaoConexao, "hostname", kHostPadrao);
    if (porta.empty()) porta = ini.ReadString(kSecaoConexao, "porta", kPortaPadrao);
  }
  return host + ":" + porta;
}

void TfrmConciliacao::MostraSemConexao(const std::string& motivo) {
  motivo_conexao_ = motivo;
  TMensagens::MSG_Erro("Sem conexão com o servidor " + EnderecoServidor() + ": " + motivo +
                       ". Verifique o servidor ou a Conexão.");
}

void TfrmConciliacao::ExigeConexao() const {
  if (Conectado()) return;
  const std::string motivo = motivo_conexao_.empty() ? "o programa não está conectado" : motivo_conexao_;
  throw EConnectionError("Sem conexão com o servidor " + EnderecoServidor() + ": " + motivo, motivo);
}

void TfrmConciliacao::VaiParaPendente(int direcao) {
  const TClientDataSet* lancamentos = Lancamentos();
  if (!cdsOFXDetalhe.Active() || cdsOFXDetalhe.IsEmpty() || !lancamentos) return;
  const int linha = LinhaNaoConciliada(cdsOFXDetalhe, *lancamentos, cdsOFXDetalhe.RecNo() - 1, direcao);
  if (linha >= 0) {
    cdsOFXDetalhe.SetRecNo(linha + 1);
    dxStatusBar->clearMessage();
  } else {
    // Otherwise the key seems to do nothing at all.
    dxStatusBar->showMessage(QString::fromUtf8(direcao > 0 ? "Nenhuma linha a conciliar depois desta"
                                                           : "Nenhuma linha a conciliar antes desta"),
                             5000);
  }
}

void TfrmConciliacao::CriaBarra() {
  dxBarOpcoes = new QToolBar("Opções", this);
  dxBarOpcoes->setObjectName("dxBarOpcoes");
  dxBarOpcoes->setMovable(false);
  dxBarOpcoes->setFloatable(false);
  dxBarOpcoes->setFixedHeight(kAlturaBarra);
  dxBarOpcoes->setIconSize(QSize(16, 16));
  dxBarOpcoes->setFont(Tahoma());
  dxBarOpcoes->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  dxBarOpcoes->setToolTip("Configuraçõoes do Menu");
  dxBarOpcoes->toggleViewAction()->setEnabled(false);
  dxBarOpcoes->setStyleSheet(EstiloBarraFerramentas());
  auto botao = [this](QAction* a, const char* nome) {
    dxBarOpcoes->addAction(a);
    if (QWidget* w = dxBarOpcoes->widgetForAction(a)) {
      w->setObjectName(nome);
      w->setFocusPolicy(Qt::TabFocus);
    }
  };
  botao(act_CarregarArquivo, "dxbtnConsultarRemessao");
  dxBarOpcoes->addSeparator();
  botao(act_ConferirLancamentos, "dxbtnConferirLancamentos");
  botao(act_GeraLancamentos, "dxbtnGerarLancamento");
  botao(act_Sugestoes, "dxbtnSugestoes");
  dxBarOpcoes->addSeparator();
  botao(act_Atualizar, "dxbtnAtualizar");
  botao(act_Fechamento, "dxbtnFechamento");
  dxBarOpcoes->addSeparator();
  botao(act_Conexao, "dxbtnConexao");
  dxBarOpcoes->addSeparator();
  // Last but one: at the window's first size the bar is full, and what does
  // not fit goes to its » menu; the daily commands stay in sight (Ctrl+I
  // opens it anyway).
  botao(act_Importar, "dxbtnImportar");
  botao(act_Fechar, "dxbtnFechar");
  addToolBar(Qt::TopToolBarArea, dxBarOpcoes);
  setContextMenuPolicy(Qt::PreventContextMenu);
}

void TfrmConciliacao::CriaCabecalho(QWidget* pai) {
  pnlReader = new QWidget(pai);
  pnlReader->setObjectName("pnlReader");
  pnlReader->setFixedHeight(kAlturaCabecalho);
  Fundo(pnlReader, QColor(214, 228, 247));

  // A label and its read-only field, side by side.
  auto par = [](QWidget* onde, QHBoxLayout* linha, const char* rotulo, const char* nome,
                int largura) {
    auto* l = new QLabel(QString::fromUtf8(rotulo), onde);
    auto* e = new QLineEdit(onde);
    e->setObjectName(nome);
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::StrongFocus);
    // Thin margins, as the narrow fields were designed with: an account
    // number such as "655000-2" fits its 49 pixels whole.
    e->setTextMargins(-1, 0, -1, 0);
    e->setFixedSize(largura, 21);
    linha->addWidget(l);
    linha->addSpacing(2);
    linha->addWidget(e);
    return e;
  };
  auto* linha = new QHBoxLayout(pnlReader);
  linha->setContentsMargins(4, 1, 4, 2);
  linha->setSpacing(0);
  auto* campos = new QHBoxLayout;
  campos->setContentsMargins(0, 14, 0, 0);
  campos->setSpacing(0);
  edtBankID = par(pnlReader, campos, "Banco", "edtBankID", 32);
  campos->addSpacing(5);
  edtAccountID = par(pnlReader, campos, "Conta", "edtAccountID", 49);
  campos->addSpacing(5);
  edtAccountType = par(pnlReader, campos, "Tipo", "edtAccountType", 121);
  linha->addLayout(campos);
  linha->addSpacing(5);

  auto grupo = [&](const char* titulo, const char* nome, QLineEdit*& inicial, const char* nome_ini,
                   int largura_ini, QLineEdit*& final_, const char* nome_fim, int largura_fim) {
    auto* g = new QGroupBox(QString::fromUtf8(titulo), pnlReader);
    g->setObjectName(nome);
    auto* h = new QHBoxLayout(g);
    h->setContentsMargins(3, 9, 3, 2);
    h->setSpacing(0);
    inicial = par(g, h, "Inicial", nome_ini, largura_ini);
    h->addSpacing(4);
    final_ = par(g, h, "Final", nome_fim, largura_fim);
    linha->addWidget(g);
  };
  grupo("Período", "gbPeriodo", edtDtStart, "edtDtStart", 73, edtDtEnd, "edtDtEnd", 73);
  linha->addSpacing(3);
  grupo("Balanço", "gbBalanco", edtInitialBalance, "edtInitialBalance", 92, edtFinalBalance,
        "edtFinalBalance", 96);
  linha->addStretch(1);
  for (QLineEdit* e : {edtInitialBalance, edtFinalBalance}) e->setAlignment(Qt::AlignRight);
  pnlReader->setStyleSheet(
      "QGroupBox { font-weight: bold; color: #15428b; border: 1px solid #99bbe8;"
      " border-radius: 3px; margin-top: 6px; }"
      "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; }"
      "QLabel { color: #15428b; }"
      "QLineEdit { background: #ffffff; border: 1px solid #a5acb5; padding: 0; }");
}

void TfrmConciliacao::CriaGrade(QWidget* pai) {
  gdConciliacao = new TDataGrid(pai);
  gdConciliacao->setObjectName("gdConciliacao");
  gdConciliacao->setFont(Tahoma(true));
  QTableView* tv = gdConciliacao->Visao();
  tv->setObjectName("tvConciliacao");
  const std::string formato = ",0.00;-,0.00";
  gdConciliacao->SetColunas({
      {"tvConciliacaoID", "ID", "ID", 125, TTipoEditor::Texto, "", false, {}},
      {"tvConciliacaoMovType", "MovType", "Tipo", 60, TTipoEditor::Texto, "", false, {}},
      {"tvConciliacaoMovDate", "MovDate", "Data", 0, TTipoEditor::Data, "", false, {}},
      {"tvConciliacaoDesc", "Desc", "Descrição", 0, TTipoEditor::Texto, "", false, {}},
      {"tvConciliacaoDocument", "Document", "Documento", 0, TTipoEditor::Texto, "", false, {}},
      {"tvConciliacaoValue", "Value", "Valor", 0, TTipoEditor::Calculadora, formato, false, {}},
  });
  // Columns without a width of their own share what is left of the row.
  tv->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  tv->setColumnWidth(2, 80);
  tv->setColumnWidth(3, 253);
  tv->setColumnWidth(4, 110);
  tv->horizontalHeader()->setStretchLastSection(true);
  // The statement's type codes read in Portuguese. A statement with longer
  // words ("Transferência") widens their column to fit them; "Crédito" and
  // "Débito" fit the designed width.
  gdConciliacao->Modelo()->DefineExibicao("MovType", TipoTransacaoPortugues);
  connect(gdConciliacao->Modelo(), &QAbstractItemModel::modelReset, tv, [tv] {
    tv->resizeColumnToContents(1);
    if (tv->columnWidth(1) < 60) tv->setColumnWidth(1, 60);
  });
  // Lines of information (a bank's balance lines) are no movement: the sum
  // leaves them out.
  gdConciliacao->SetResumos({{"Value", TTipoResumo::Soma, formato},
                             {"Desc", TTipoResumo::Contagem, "Qtd:0"}});
  gdConciliacao->SetLinhasDaSoma([this](int linha) { return !LinhaInformativaNaGrade(linha); });
  gdConciliacao->SetEdicao(false);
  gdConciliacao->SetMultiSelecao(true);
  gdConciliacao->Modelo()->SetEstilosLinha(StyleContentOdd(), StyleContentEven());
  gdConciliacao->SetDataSet(&cdsOFXDetalhe);
  for (size_t i = 0; i < gdConciliacao->Modelo()->Colunas().size(); ++i) {
    const std::string& campo = gdConciliacao->Modelo()->Colunas()[i].Campo;
    if (campo == "ID") coluna_id_ = static_cast<int>(i);
    if (campo == "Value") coluna_valor_ = static_cast<int>(i);
    if (campo == "Desc") coluna_desc_ = static_cast<int>(i);
  }
  LigaCoresLinhas(true);
  gdConciliacao->setStyleSheet(EstiloGrade());

  popgrid = new QMenu(gdConciliacao);
  popgrid->setObjectName("popgrid");
  popgrid->addAction(act_ConferirLancamentos);
  popgrid->addAction(act_GeraLancamentos);
  popgrid->addAction(act_Sugestoes);
  popgrid->addSeparator();
  popgrid->addAction(act_Historico);
  tv->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(gdConciliacao, &TDataGrid::FiltroAplicado, this,
          [this] { Protegido([this] { dsOFXDetalheDataChange(); }); });
  connect(gdConciliacao, &TDataGrid::LinhaConfirmada, this, [this] {
    if (act_ConferirLancamentos->isEnabled()) act_ConferirLancamentos->trigger();
  });
  connect(tv, &QWidget::customContextMenuRequested, this,
          [this, tv](const QPoint& p) { popgrid->popup(tv->viewport()->mapToGlobal(p)); });
}

void TfrmConciliacao::CriaLegenda(QWidget* pai) {
  Panel1 = new QWidget(pai);
  Panel1->setObjectName("Panel1");
  Panel1->setFixedHeight(kAlturaLegenda);
  Fundo(Panel1, QColor(214, 228, 247));
  auto* h = new QHBoxLayout(Panel1);
  h->setContentsMargins(6, 1, 6, 1);
  h->setSpacing(6);
  auto negrito = [this](const char* texto) {
    auto* l = new QLabel(QString::fromUtf8(texto), Panel1);
    l->setFont(Tahoma(true));
    return l;
  };
  h->addWidget(negrito("Legenda:"));
  struct Item {
    const char* nome;
    QColor cor;
    const char* texto;
  };
  const Item itens[] = {{"shpConciliado", QColor(0, 128, 0), "Já conciliado"},
                        {"shpEncontrado", QColor(0, 0, 255), "Valor encontrado"},
                        {"shpNaoEncontrado", QColor(128, 0, 0), "Valor não encontrado"},
                        // Balance lines and lines of amount zero.
                        {"shpInformativo", QColor(128, 128, 128), "Informativo"}};
  for (const Item& item : itens) {
    auto* quadro = new QWidget(Panel1);
    quadro->setObjectName(item.nome);
    quadro->setFixedSize(21, 17);
    quadro->setStyleSheet(QString("background: %1; border: 1px solid #000000;").arg(item.cor.name()));
    h->addSpacing(8);
    h->addWidget(quadro);
    h->addWidget(negrito(item.texto));
  }
  h->addStretch(1);
}

void TfrmConciliacao::CriaBarraStatus() {
  dxStatusBar = new QStatusBar(this);
  dxStatusBar->setObjectName("dxStatusBar");
  dxStatusBar->setSizeGripEnabled(false);
  dxStatusBar->setFixedHeight(kAlturaStatus);
  dxStatusBar->setStyleSheet(
      "QStatusBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #dbe8fb,"
      " stop:1 #a9c5eb); border-top: 1px solid #6593cf; }"
      "QStatusBar::item { border: none; }"
      "QLabel#pnlRegistro, QLabel#pnlVersao { border-right: 1px solid #8fa9d0; padding-left: 3px; }");
  auto painel = [this](const char* nome, int largura) {
    auto* l = new QLabel(dxStatusBar);
    l->setObjectName(nome);
    // Set here: the status bar's style sheet would otherwise give some
    // panels the system font instead of the window's.
    l->setFont(Tahoma());
    l->setFixedWidth(largura);
    dxStatusBar->addWidget(l);
    return l;
  };
  pnlRegistro = painel("pnlRegistro", 75);
  pnlVersao = painel("pnlVersao", 100);
  lbDiretorio = painel("lbDiretorio", 200);
  lbDiretorio->setText("lbDiretorio");
  lbDiretorio->setAlignment(Qt::AlignCenter);
  lbDiretorio->setFont(Tahoma(true));
  lbDiretorio->setAutoFillBackground(true);
  Fundo(lbDiretorio, QColor(192, 192, 192));
  cxProgBar = new QProgressBar(dxStatusBar);
  cxProgBar->setObjectName("cxProgBar");
  cxProgBar->setTextVisible(false);
  cxProgBar->setRange(0, 6);
  cxProgBar->setValue(0);
  cxProgBar->setFixedHeight(15);
  cxProgBar->setStyleSheet(
      "QProgressBar { border: 1px solid #8ea9c8; background: #ffffff; border-radius: 2px; }"
      "QProgressBar::chunk { background-color: rgb(40, 211, 0); }");
  dxStatusBar->addWidget(cxProgBar, 1);
  setStatusBar(dxStatusBar);
}

void TfrmConciliacao::AtualizaCabecalho() {
  auto texto = [this](const char* campo) -> QString {
    if (!cdsOFXCabeca.Active() || cdsOFXCabeca.IsEmpty()) return QString();
    return QString::fromStdString(cdsOFXCabeca.FieldByName(campo).DisplayText());
  };
  edtBankID->setText(texto("BankID"));
  edtAccountID->setText(texto("AccountID"));
  edtAccountType->setText(QString::fromStdString(TipoContaPortugues(texto("AccountType").toStdString())));
  edtDtStart->setText(texto("DtStart"));
  edtDtEnd->setText(texto("DtEnd"));
  edtInitialBalance->setText(texto("InitialBalance"));
  edtFinalBalance->setText(texto("FinalBalance"));
  for (QLineEdit* e : {edtBankID, edtAccountID, edtAccountType, edtDtStart, edtDtEnd,
                       edtInitialBalance, edtFinalBalance}) {
    e->setCursorPosition(0);
    // A value longer than its field still shows whole in the hint.
    e->setToolTip(e->text());
  }
}

// ---------------------------------------------------------------------------
// Frame handlers

void TfrmConciliacao::FormCreate() {
  AplicaTextosPortugues();
  log_ = std::make_unique<TLog>(*reLog);
  Log = log_.get();
  DefineTratadorExcecao([this](const std::string& m) { ApplicationEvents1Exception(m); });
}

void TfrmConciliacao::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  if (exibida_) return;
  exibida_ = true;
  if (!RestauraGeometria(*this)) {
    if (QScreen* tela = screen()) {
      const QRect area = tela->availableGeometry();
      move(area.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
    }
  }
  Protegido([this] { FormShow(); });
}

void TfrmConciliacao::FormShow() {
  splash_ = std::make_unique<TfrmSplash>(nullptr);
  frmSplash = splash_.get();
  frmSplash->SetTitulo("Conciliação");
  frmSplash->SetImagem("conciliacao.png");
  frmSplash->show();
  QCoreApplication::processEvents();

  pnlVersao->setText(QString::fromStdString("Versão: " + VersaoExecutavel()));

  std::exception_ptr erro;
  try {
    ConectaServidor();
  } catch (const EConnectionError& e) {
    motivo_conexao_ = e.Reason();
    erro = std::current_exception();
  } catch (...) {
    erro = std::current_exception();
  }
  // The splash stays up for the pause in every case, also after a failure.
  QElapsedTimer relogio;
  relogio.start();
  while (relogio.elapsed() < g_pausa_splash) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 50);
    QThread::msleep(std::min<qint64>(20, std::max<qint64>(0, g_pausa_splash - relogio.elapsed())));
  }
  frmSplash = nullptr;
  splash_.reset();
  if (erro) std::rethrow_exception(erro);

  // Steps 5 and 6 need the server's method proxy, which exists only after a
  // successful connection; without one the directory label keeps its text.
  if (!ServerMethods) return;
  MostraDiretorio(ServerMethods->GetDiretorio());
}

void TfrmConciliacao::OuveDados() {
  if (!Dm_Conciliacao) return;
  Dm_Conciliacao->AoProgredir = [this](int feitos, int total) { Progresso(feitos, total); };
  Dm_Conciliacao->AoConcluirCarga = [this] { cxProgBar->setValue(0); };
}

void TfrmConciliacao::Progresso(int feitos, int total) {
  cxProgBar->setMaximum(total);
  cxProgBar->setValue(feitos);
  if (frmSplash) {
    frmSplash->cxProgBar->setMaximum(total);
    frmSplash->cxProgBar->setValue(feitos);
  }
}

void TfrmConciliacao::ConectaServidor() {
  if (!Dm_Conciliacao) return;
  OuveDados();
  TIniFile ini(ArquivoIni());
  TSQLConnection& conexao = Dm_Conciliacao->DBDATASNAP;
  conexao.Close();
  conexao.Params().SetValues("hostname", ini.ReadString(kSecaoConexao, "hostname", kHostPadrao));
  conexao.Params().SetValues("port", ini.ReadString(kSecaoConexao, "porta", kPortaPadrao));
  conexao.Security = ConnectionSecurityFromIni(ArquivoIni());
  conexao.Timeouts = ConnectionTimeoutsFromIni(ArquivoIni());
  conexao.Open();
}

bool TfrmConciliacao::Conectado() const {
  return Dm_Conciliacao && Dm_Conciliacao->DBDATASNAP.Connected();
}

void TfrmConciliacao::MostraDiretorio(const std::string& diretorio) {
  const QString texto = QString::fromStdString("Diretório: " + diretorio);
  lbDiretorio->setText(texto);
  // The panel is narrow: a text that does not fit starts at the left edge, so
  // "Diretório: " and the start of the path stay in view, and the whole
  // text is in the hint.
  const bool cabe = lbDiretorio->fontMetrics().horizontalAdvance(texto) <= lbDiretorio->maximumWidth() - 4;
  lbDiretorio->setAlignment(cabe ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
  lbDiretorio->setToolTip(texto);
  // Exactly an upper-case "V" picks the teal; anything else, even an empty
  // directory, the orange-red.
  Fundo(lbDiretorio, (!diretorio.empty() && diretorio[0] == 'V') ? kDiretorioV : kDiretorioOutro);
}

void TfrmConciliacao::changeEvent(QEvent* e) {
  QMainWindow::changeEvent(e);
  if (e->type() == QEvent::ActivationChange && isActiveWindow())
    Protegido([this] { FormActivate(); });
}

void TfrmConciliacao::FormActivate() {
  const std::string servidor = UpdateServer(ArquivoIni());
  if (servidor.empty()) return;
  VerificaAtualizacao(this, "Conciliação", servidor + kCaminhoVersaoPublicada,
                      servidor + kCaminhoAtualizador);
}

void TfrmConciliacao::closeEvent(QCloseEvent* e) {
  Protegido([this] { FormClose(); });
  e->accept();
}

void TfrmConciliacao::FormClose() {
  if (fechada_) return;
  fechada_ = true;
  if (exibida_) {
    try {
      GuardaGeometria(*this);
    } catch (const std::exception&) {
      // Only the window's place is lost: the next start centres it.
    }
  }
  // The connection closes first, so its "Desconectado" line still reaches
  // the log; then the log goes.
  if (Conectado()) {
    try {
      Dm_Conciliacao->DBDATASNAP.Close();
    } catch (...) {
      TrataExcecaoAtual();
    }
  }
  DefineTratadorExcecao(nullptr);
  if (Log == log_.get()) Log = nullptr;
  log_.reset();
}

void TfrmConciliacao::ApplicationEvents1Exception(const std::string& mensagem) {
  if (Log) Log->Texto().Erro(mensagem);
}

// ---------------------------------------------------------------------------
// Commands

void TfrmConciliacao::act_FecharExecute() { close(); }

void TfrmConciliacao::act_CarregarArquivoExecute() {
  // Statements first (OFX, and CNAB 240 as banks name it); a bank's file
  // with another name still can be chosen. The names are matched with their
  // case here, and banks write EXTRATO.RET as often as extrato.ofx.
  const QString arquivo = QFileDialog::getOpenFileName(
      this, QString(), PastaUltimoExtrato(),
      QString::fromUtf8("Extratos (*.ofx *.ret *.txt *.OFX *.RET *.TXT);;Todos os arquivos (*)"));
  if (arquivo.isEmpty()) return;
  try {
    GuardaPastaExtrato(arquivo);
  } catch (const std::exception&) {
    // Only the next dialog's starting folder is lost: the statement loads.
    LogAtencao("A pasta do extrato não foi guardada em " + ArquivoIniGravacao(false) +
               ": o próximo arquivo será procurado na pasta pessoal");
  }
  CarregaArquivo(arquivo.toStdString());
}

TClientDataSet* TfrmConciliacao::Lancamentos() const {
  return Dm_Conciliacao ? Dm_Conciliacao->cdsCor_MovCont : nullptr;
}

void TfrmConciliacao::CarregaArquivo(const std::string& arquivo) {
  TExtrato extrato = LeExtrato(arquivo);
  if (extrato.Resultado == TResultadoCarga::VariasContas) {
    std::optional<std::string> conta;
    if (EscolheConta) {
      conta = EscolheConta(extrato.Contas);
    } else {
      QStringList opcoes;
      for (const TContaExtrato& c : extrato.Contas) opcoes << QString::fromStdString(DescreveConta(c));
      bool ok = false;
      const QString escolhida = QInputDialog::getItem(
          this, QString::fromUtf8("Extrato de várias contas"),
          QString::fromUtf8("O arquivo tem extratos de %1 contas. Qual carregar?").arg(extrato.Contas.size()), opcoes, 0,
          false, &ok);
      const int i = opcoes.indexOf(escolhida);
      if (ok && i >= 0) conta = extrato.Contas[static_cast<size_t>(i)].AccountID;
    }
    if (!conta) return;
    extrato = LeExtrato(arquivo, *conta);
  }
  if (extrato.Resultado != TResultadoCarga::Carregado) {
    TMensagens::MSG_Erro(extrato.Mensagem);
    return;
  }
  // Without a data module there are no bank accounts to search, as with a
  // closed connection.
  if (!Dm_Conciliacao || !COR_CONTAController)
    throw EInvalidOperation("Connection cannot be nil.  Make sure the connection has been opened.");
  ExigeConexao();
  // The ledger entries come before the header and the transactions are
  // replaced, so a server error leaves the previous statement whole on
  // screen instead of the new header over the old lines.
  CarregaLancamentos(extrato, *COR_CONTAController->Tabela(), *COR_MOVCONTController->Tabela());
  if (extrato.Resultado != TResultadoCarga::Carregado) {
    TMensagens::MSG_Erro(extrato.Mensagem);
    return;
  }
  reader_ = std::move(extrato.Reader);
  COR_MOVCONTController->ArquivoExtrato = extrato.Arquivo;
  conta_extrato_ = extrato.CodigoConta;
  resumo_extrato_ = extrato.Resumo;
  inicio_extrato_ = extrato.Inicio;
  fim_extrato_ = extrato.Fim;
  const TOFXReader& reader = *reader_;
  RegistraAvisos(AvisosDoExtrato(reader));

  CopiaExtrato(reader, cdsOFXCabeca, cdsOFXDetalhe);
  dsOFXDetalheDataChange();
  gdConciliacao->Visao()->viewport()->update();
}

void TfrmConciliacao::act_ConexaoExecute() {
  auto dialogo = std::make_unique<TfrmConexao>(this);
  dialogo->Connection = Dm_Conciliacao ? &Dm_Conciliacao->DBDATASNAP : nullptr;
  // The dialog shows the connection's state while it is open; whatever way
  // exec() ends, the data module stops calling it and the global is cleared
  // before the dialog goes.
  struct Uso {
    TfrmConexao* dialogo;
    explicit Uso(TfrmConexao* d) : dialogo(d) {
      frmConexao = d;
      if (Dm_Conciliacao)
        Dm_Conciliacao->AoMudarConexao = [d](bool conectado) { d->MostraEstado(conectado); };
    }
    ~Uso() {
      if (Dm_Conciliacao) Dm_Conciliacao->AoMudarConexao = nullptr;
      frmConexao = nullptr;
    }
  } uso(dialogo.get());
  OuveDados();
  dialogo->exec();
}

void TfrmConciliacao::act_ConferirLancamentosExecute() {
  // Another workstation changed an entry the dialog showed: once the dialog,
  // its filter and the colours are gone, the ledger is loaded again so the
  // colours show what the server holds.
  if (ConfereLinhaAtual()) act_AtualizarExecute();
}

bool TfrmConciliacao::ConfereLinhaAtual() {
  TClientDataSet* lancamentos = Lancamentos();
  if (!lancamentos || !lancamentos->Active() || lancamentos->IsEmpty() || !COR_MOVCONTController ||
      !cdsOFXDetalhe.Active() || cdsOFXDetalhe.IsEmpty()) {
    TMensagens::MSG_Erro("Sem registros de movimentação para essa conta");
    return false;
  }
  ExigeConexao();
  const double valor = cdsOFXDetalhe.FieldByName("Value").AsFloat();
  const std::string id = cdsOFXDetalhe.FieldByName("ID").AsString();
  const TDateTime data = cdsOFXDetalhe.FieldByName("MovDate").AsDateTime();
  if (LinhaInformativa(valor, cdsOFXDetalhe.FieldByName("Desc").AsString())) {
    LogAtencao("A linha " + id + " é informativa (" + (valor == 0 ? "valor zero" : "linha de saldo") +
               "): não se concilia");
    return false;
  }

  // Every search of the dialog moves the ledger's current row, on which the
  // dialog works: the line colours stay off while it is open. Whatever way
  // this ends, the dialog goes (its global cleared first), the filter goes
  // off and the colours come back, in that order.
  struct Cores {
    TfrmConciliacao* janela;
    ~Cores() {
      janela->LigaCoresLinhas(true);
      // The line may be reconciled now: "Gerar Lançamentos" follows at once.
      Protegido([this] { janela->dsOFXDetalheDataChange(); });
    }
  } cores{this};
  // The line's suggested entries, worked out on the whole ledger before it
  // is filtered to the line.
  std::vector<int> sugeridos;
  if (reader_) sugeridos = SugeridosDaLinha(*reader_, *lancamentos, cdsOFXDetalhe.RecNo() - 1);
  LigaCoresLinhas(false);
  TFiltroConferencia filtro(*lancamentos, valor, data, DiasConferenciaLembrados());
  if (!filtro.AlargaAteTerLancamentos()) {
    // No entry of the line's direction within the widest day window.
    TMensagens::MSG_Erro("Sem registros de movimentação para essa conta");
    return false;
  }
  auto dialogo = std::make_unique<TfrmConfLancamento>(this, *lancamentos, *COR_MOVCONTController);
  struct Global {
    explicit Global(TfrmConfLancamento* d) { frmConfLancamento = d; }
    ~Global() { frmConfLancamento = nullptr; }
  } global(dialogo.get());
  dialogo->SetValor(ToCurrency(valor));
  dialogo->SetItemID(id);
  dialogo->SetData(data);
  dialogo->SetSugeridos(sugeridos);
  dialogo->SetFiltro(filtro);
  dialogo->AoTrocarDias = LembraDiasConferencia;
  dialogo->SetPeriodo(conta_extrato_, inicio_extrato_, fim_extrato_);
  dialogo->exec();
  return dialogo->LancamentosDesatualizados();
}

void TfrmConciliacao::act_FechamentoExecute() {
  if (!reader_ || conta_extrato_.empty()) return;
  ExigeConexao();
  const TOFXReader& reader = *reader_;
  TfrmFechamento dialogo(
      this,
      [this, &reader] {
        return CalculaFechamento(reader, conta_extrato_, inicio_extrato_, fim_extrato_,
                                 COR_MOVCONTController ? COR_MOVCONTController->ArquivoExtrato : std::string(),
                                 resumo_extrato_);
      });
  dialogo.exec();
  // A close or a reopening changes what may be written: the screen shows
  // the ledger as the server holds it.
  act_AtualizarExecute();
}

void TfrmConciliacao::act_ImportarExecute() {
  // The preview needs no server: the dialog opens without one, and the
  // connection is asked for when the server is.
  TfrmImportar dialogo(this, conta_extrato_);
  struct Uso {
    ~Uso() { frmImportar = nullptr; }
  } uso;
  frmImportar = &dialogo;
  dialogo.AntesDoServidor = [this] { ExigeConexao(); };
  dialogo.AoImportar = [this](const TImportacaoNaJanela& importacao, const TResultadoImportacao& resultado) {
    // Entries of the account on screen were stored or changed: the grid
    // shows the ledger as the server holds it now.
    if (cdsOFXDetalhe.Active() && importacao.TocouConta(resultado, conta_extrato_)) act_AtualizarExecute();
  };
  dialogo.exec();
}

void TfrmConciliacao::act_HistoricoExecute() {
  TClientDataSet* lancamentos = Lancamentos();
  if (!cdsOFXDetalhe.Active() || cdsOFXDetalhe.IsEmpty() || !lancamentos) return;
  ExigeConexao();
  // The line's changes, and those of the entries that carry it.
  const std::string linha = cdsOFXDetalhe.FieldByName("ID").AsString();
  std::vector<std::string> numeros;
  const int codigo = lancamentos->FieldByName("Codigo_Transacao_Banco").Index();
  const int numero = lancamentos->FieldByName("Numero_do_Lancamento").Index();
  for (int i = 0; i < lancamentos->RecordCount(); ++i)
    if (lancamentos->ValueAt(i, codigo).AsString() == linha) numeros.push_back(lancamentos->ValueAt(i, numero).AsString());
  MostraHistorico(this, linha,
                  HistoricoDaLinha(CarregaHistorico(conta_extrato_, inicio_extrato_, fim_extrato_), linha, numeros));
}

void TfrmConciliacao::act_GeraLancamentosExecute() {
  ExigeConexao();
  auto dialogo =
      std::make_unique<TfrmGeraLancamentos>(this, Dm_Conciliacao ? Dm_Conciliacao->Controladores() : nullptr);
  // Whatever way the dialog ends: the global is cleared, the dialog goes,
  // the line colours come back (a generated line turns green) and the
  // commands follow the line's new state.
  struct Uso {
    TfrmConciliacao* janela;
    std::unique_ptr<TfrmGeraLancamentos>& dialogo;
    ~Uso() {
      frmGeraLancamentos = nullptr;
      dialogo.reset();
      janela->LigaCoresLinhas(true);
      janela->dsOFXDetalheDataChange();
    }
  } uso{this, dialogo};
  frmGeraLancamentos = dialogo.get();
  LigaCoresLinhas(false);
  dialogo->Banco = cdsOFXCabeca.FieldByName("BankID").AsString();
  dialogo->OFXItem() = LinhaAtualDoExtrato(cdsOFXDetalhe);
  dialogo->exec();
}

void TfrmConciliacao::act_SugestoesExecute() {
  // Another workstation may have changed entries the review offered: the
  // operator is told which, and the ledger is loaded again once the review
  // and its filter are gone.
  std::string desatualizados;
  if (!RevisaSugestoes(desatualizados)) return;
  TMensagens::MSG_Erro(desatualizados);
  act_AtualizarExecute();
}

bool TfrmConciliacao::RevisaSugestoes(std::string& desatualizados) {
  TClientDataSet* lancamentos = Lancamentos();
  if (!reader_ || !lancamentos || !lancamentos->Active() || lancamentos->IsEmpty() ||
      !COR_MOVCONTController) {
    TMensagens::MSG_Erro("Sem registros de movimentação para essa conta");
    return false;
  }
  ExigeConexao();
  // The batch moves the ledger's current row and filters it: the line
  // colours stay off while the review is open and come back (with the
  // commands following the current line's state) however it ends.
  auto dialogo = std::make_unique<TfrmSugestoes>(this, *reader_, *lancamentos, *COR_MOVCONTController);
  struct Uso {
    TfrmConciliacao* janela;
    std::unique_ptr<TfrmSugestoes>& dialogo;
    ~Uso() {
      frmSugestoes = nullptr;
      dialogo.reset();
      janela->LigaCoresLinhas(true);
      Protegido([this] { janela->dsOFXDetalheDataChange(); });
    }
  } uso{this, dialogo};
  frmSugestoes = dialogo.get();
  LigaCoresLinhas(false);
  dialogo->exec();
  for (const TResultadoSugestao& linha : dialogo->Resultado().Linhas)
    for (const std::string& m : linha.Passe.Desatualizados)
      desatualizados += (desatualizados.empty() ? "" : "\r\n") + m;
  return !desatualizados.empty();
}

void TfrmConciliacao::act_AtualizarExecute() {
  if (!Conectado()) {
    LogErro("Servidor desconectado");
    MostraSemConexao(motivo_conexao_.empty() ? "o programa não está conectado" : motivo_conexao_);
    return;
  }
  LogAtencao("Aguarde atualizando dados");
  // The statement on screen gets its ledger as the server holds it now (what
  // other workstations changed shows); its current line stays. Should the
  // server fail half-way, the last ledger and its colours stay as they were.
  const TOFXReader* extrato = cdsOFXDetalhe.Active() ? reader_.get() : nullptr;
  const TAtualizacao resultado =
      AtualizaDados(*Dm_Conciliacao->Controladores(), extrato, [this](int feitos, int total) {
        cxProgBar->setMaximum(total);
        if (feitos == 0) return;
        cxProgBar->setValue(feitos);
        // Repaints only: no operator input may start another command half-way.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
      });
  if (!resultado.LancamentosAtualizados) {
    // The account is gone from the server: no entry may be made or
    // reconciled against it, so the statement leaves the screen.
    FechaExtrato();
    LogErro(resultado.Mensagem);
    TMensagens::MSG_Erro(resultado.Mensagem);
  }
  LogOk("Dados atualizados");
  LogLinha();
  cxProgBar->setValue(0);
  dsOFXDetalheDataChange();
  gdConciliacao->Visao()->viewport()->update();
}

void TfrmConciliacao::FechaExtrato() {
  reader_.reset();
  conta_extrato_.clear();
  for (TClientDataSet* ds : {&cdsOFXDetalhe, &cdsOFXCabeca}) {
    if (!ds->Active()) continue;
    ds->EmptyDataSet();
    ds->Close();
  }
  if (TClientDataSet* lancamentos = Lancamentos(); lancamentos && lancamentos->Active())
    lancamentos->EmptyDataSet();
  AtualizaCabecalho();
}

void TfrmConciliacao::dsOFXDetalheDataChange() {
  if (!cdsOFXDetalhe.Active()) {
    pnlRegistro->clear();
    act_Historico->setEnabled(false);
    act_Fechamento->setEnabled(false);
    act_ConferirLancamentos->setEnabled(false);
    act_GeraLancamentos->setEnabled(false);
    act_Sugestoes->setEnabled(false);
    return;
  }
  // Suggestions are for the whole statement, whatever the grid's filter.
  {
    const TClientDataSet* l = Lancamentos();
    act_Sugestoes->setEnabled(!cdsOFXDetalhe.IsEmpty() && reader_ && l && l->Active() && !l->IsEmpty());
  }
  // A filter that shows no line leaves no line to work on.
  const bool nada_visivel =
      gdConciliacao && !cdsOFXDetalhe.IsEmpty() && gdConciliacao->LinhasVisiveis() == 0;
  if (nada_visivel) {
    pnlRegistro->setText("0 de 0");
    act_Historico->setEnabled(false);
    act_ConferirLancamentos->setEnabled(false);
    act_GeraLancamentos->setEnabled(false);
    return;
  }
  // Counted over the lines the grid's filter shows, as the operator sees them.
  if (gdConciliacao)
    pnlRegistro->setText(QString("%1 de %2")
                             .arg(gdConciliacao->PosicaoVisivel(cdsOFXDetalhe.RecNo() - 1))
                             .arg(gdConciliacao->LinhasVisiveis()));
  else
    pnlRegistro->setText(QString("%1 de %2").arg(cdsOFXDetalhe.RecNo()).arg(cdsOFXDetalhe.RecordCount()));
  const bool vazio = cdsOFXDetalhe.IsEmpty();
  // A line of information (amount zero, a balance line) is neither reconciled nor booked.
  const bool informativa = !vazio && LinhaInformativa(cdsOFXDetalhe.FieldByName("Value").AsFloat(),
                                                      cdsOFXDetalhe.FieldByName("Desc").AsString());
  act_ConferirLancamentos->setEnabled(!vazio && !informativa);
  act_Historico->setEnabled(!vazio && !conta_extrato_.empty());
  act_Fechamento->setEnabled(reader_ && !conta_extrato_.empty());
  if (vazio || informativa) {
    act_GeraLancamentos->setEnabled(false);
    return;
  }
  const TClientDataSet* lancamentos = Lancamentos();
  const bool conciliado =
      lancamentos &&
      EstadoDaLinha(*lancamentos, cdsOFXDetalhe.FieldByName("ID").AsString(), 0) ==
          TEstadoLinha::Conciliado;
  act_GeraLancamentos->setEnabled(!conciliado);
}

void TfrmConciliacao::tvConciliacaoCustomDrawCell(int linha, TEstiloCelula& estilo) {
  if (linha < 0 || coluna_id_ < 0 || coluna_valor_ < 0 || coluna_desc_ < 0) return;
  TDataSetModel* modelo = gdConciliacao->Modelo();
  const Variant id = modelo->Valor(linha, coluna_id_);
  const Variant valor = modelo->Valor(linha, coluna_valor_);
  const Variant desc = modelo->Valor(linha, coluna_desc_);
  static const TClientDataSet sem_lancamentos;
  const TClientDataSet* lancamentos = Lancamentos();
  const TEstadoLinha estado = EstadoDaLinhaDoExtrato(lancamentos ? *lancamentos : sem_lancamentos,
                                                     id.IsNull() ? std::string() : id.AsString(),
                                                     valor.IsNull() ? 0.0 : valor.AsFloat(),
                                                     desc.IsNull() ? std::string() : desc.AsString());
  estilo.CorFonte = CorDeTColor(CorDoEstado(estado));
}

bool TfrmConciliacao::LinhaInformativaNaGrade(int linha) const {
  if (coluna_valor_ < 0 || coluna_desc_ < 0) return false;
  const Variant valor = gdConciliacao->Modelo()->Valor(linha, coluna_valor_);
  const Variant desc = gdConciliacao->Modelo()->Valor(linha, coluna_desc_);
  return LinhaInformativa(valor.IsNull() ? 0.0 : valor.AsFloat(), desc.IsNull() ? std::string() : desc.AsString());
}

void TfrmConciliacao::LigaCoresLinhas(bool ligado) {
  if (ligado)
    gdConciliacao->Modelo()->SetDesenhoCelula(
        [this](int linha, int, TEstiloCelula& estilo) { tvConciliacaoCustomDrawCell(linha, estilo); });
  else
    gdConciliacao->Modelo()->SetDesenhoCelula({});
  gdConciliacao->Visao()->viewport()->update();
}

bool TfrmConciliacao::CoresLinhasLigadas() const { return gdConciliacao->Modelo()->TemDesenhoCelula(); }

}  // namespace conciliacao::gui

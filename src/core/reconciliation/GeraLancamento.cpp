/*
 * Generates a ledger entry from one statement line in the shared ledger dataset and stores it on
 * the server. Confere decides whether generation may go ahead. Prepara appends and fills the row:
 * account fields, an operation chosen by the line's sign, and chart and cost centre from a
 * COR_REG_OFX memory keyed by bank and text. EscolhePlanoConta and EscolheCCusto change those
 * codes. Salvar checks again for an existing reconciliation, inserts, then records the memory.
 * FLinha is the bookmark of the row the instance owns; Descarta, also run by the destructor,
 * deletes that row unless it was saved or handed over.
 */
#include "reconciliation/GeraLancamento.h"

#include <exception>

#include "data/proxy/DBXConnection.h"
#include "data/proxy/uBaseProxy.h"
#include "log/uClassesUtil.h"
#include "reconciliation/CarregaExtrato.h"
#include "reconciliation/EstadoConciliacao.h"

namespace conciliacao {

namespace {

// The same field names are used in the ledger, the chart of accounts, the cost centres, the
// standard descriptions and the memory rows, so one name serves for each lookup.
constexpr const char* kPlano = "Codigo_Plano_Conta";
constexpr const char* kDescricaoPlano = "Descricao_Plano_Conta";
constexpr const char* kCCusto = "Codigo_CCusto";
constexpr const char* kDescricaoCCusto = "Descricao_CCusto";
constexpr const char* kHistorico = "Codigo_do_Historico";
constexpr const char* kDescricaoHistorico = "Descricao_do_Historico";

// The credit operation; its entry type comes from the entry types table.
constexpr const char* kOperacaoCredito = "01";
constexpr const char* kDescricaoOperacaoCredito = "CREDITO EM CONTA";

// Tells whether the current row is open for writing. The handlers, EscolhePlanoConta,
// EscolheCCusto and Salvar use it to decide whether an Edit or a Post is needed.
bool Editando(const TClientDataSet& ds) {
  return ds.State() == TDataSetState::dsEdit || ds.State() == TDataSetState::dsInsert;
}

void Poe(TClientDataSet& ds, const char* campo, const Variant& valor) {
  ds.FieldByName(campo).SetValue(valor);
}

// The value of `campo` in the current row of `origem`, as text.
Variant De(const TClientDataSet& origem, const char* campo) {
  return Variant(origem.FieldByName(campo).AsString());
}

}  // namespace

// FBanco is the normalised bank number. FBancoAntigo keeps the first three characters of a longer
// raw code for the older memory lookup, and is empty for codes of three characters or fewer. The
// handlers capture this and stay on the shared ledger fields until the destructor clears them.
TGeracaoLancamento::TGeracaoLancamento(TControladores& controladores, std::string banco,
                                       TOFXItem item)
    : FControladores(controladores),
      FBanco(NumeroDoBanco(banco)),
      FBancoAntigo(banco.size() > 3 ? banco.substr(0, 3) : std::string()),
      FOFXItem(std::move(item)),
      FRegistros(std::make_unique<TCOR_REG_OFXController>(true)) {
  FRegistros->Tabela()->Name = "cdsCor_Reg_OFX";
  TClientDataSet& l = Lancamentos();
  l.FieldByName(kPlano).OnChange = [this](TField&) { PlanoContaChange(); };
  l.FieldByName(kCCusto).OnChange = [this](TField&) { CCustoChange(); };
}

TGeracaoLancamento::~TGeracaoLancamento() {
  try {
    // Descarta runs first and may delete the unsaved row. The handlers are cleared after it, so no
    // callback reaches the object once it is gone.
    Descarta();
  } catch (const std::exception& e) {
    // A destructor cannot pass it on; the operator still learns of it.
    LogErro(e.what());
  }
  if (TClientDataSet* l = FControladores.Lancamentos->Tabela()) {
    // Outside the generation, changing these fields fills nothing.
    if (TField* f = l->FindField(kPlano)) f->OnChange = nullptr;
    if (TField* f = l->FindField(kCCusto)) f->OnChange = nullptr;
  }
}

TClientDataSet& TGeracaoLancamento::Lancamentos() const {
  TClientDataSet* l = FControladores.Lancamentos->Tabela();
  if (!l) throw EInvalidOperation("Controlador de COR_MOVCONT sem tabela");
  return *l;
}

void TGeracaoLancamento::VaiParaLinha() {
  TClientDataSet& l = Lancamentos();
  // A bookmark of 0 means no row is owned: not prepared, discarded, or handed over by
  // AdotaLancamento. A bookmark the dataset no longer accepts means the row has gone.
  if (!FLinha || !l.BookmarkValid(FLinha)) {
    throw EInvalidOperation("O lançamento gerado não está mais na tabela");
  }
  // The cursor moves only when it is on another row.
  if (l.GetBookmark() != FLinha) l.GotoBookmark(FLinha);
}

bool TGeracaoLancamento::RegistroEncontrado() const {
  const TClientDataSet* r = FRegistros->Tabela();
  return r && r->Active() && !r->IsEmpty();
}

std::optional<TOperacaoGerada> TGeracaoLancamento::OperacaoDaLinha() const {
  // Any amount not above zero is treated as a bank fee debit with fixed codes; only a credit needs
  // the entry-type table. Confere refuses zero amounts before this matters.
  if (FOFXItem.Value <= 0) return TOperacaoGerada{"S", "13", "TARIFA BANCARIA", "H", "CHQ. E OUTROS"};
  TClientDataSet* tipos = FControladores.TiposLancamento->Tabela();
  if (!tipos || !tipos->Active() || !tipos->FindField("OpTpOper_Bco")) return std::nullopt;
  // Locate moves the entry types' cursor, and the type and its description are read from that row.
  // A missing table, field or row, or an empty type, gives nullopt, which Confere and Prepara turn
  // into a refusal.
  if (!tipos->Locate("OpTpOper_Bco", Variant(kOperacaoCredito))) return std::nullopt;
  const std::string tipo = tipos->FieldByName("Tipo_de_Lancamento").AsString();
  if (tipo.empty()) return std::nullopt;
  return TOperacaoGerada{"E", kOperacaoCredito, kDescricaoOperacaoCredito, tipo,
                         tipos->FieldByName("Descricao_do_Lancamento").AsString()};
}

TLiberacaoGeracao TGeracaoLancamento::Recusa(IRespondeMensagens& operador, std::string motivo) {
  FMotivo = std::move(motivo);
  AvisaErro(operador, FMotivo);
  return TLiberacaoGeracao::Recusada;
}

TLiberacaoGeracao TGeracaoLancamento::Confere(IRespondeMensagens& operador) {
  // The checks run in order: line already reconciled, zero amount, balance line, no entry type,
  // then the value-found question. Each refusal stores its text in FMotivo and tells the operator.
  FMotivo.clear();
  const TClientDataSet& l = Lancamentos();
  // The new row carries the line too; only another entry counts.
  const int proprias = TemLinha() ? 1 : 0;
  // Example: before Prepara one match means another entry and is refused. After Prepara one match
  // is the owned row and passes, while two are refused.
  if (!FOFXItem.ID.empty() && l.Active() &&
      l.CountEqual(kCampoCodigoTransacao, Variant(FOFXItem.ID)) > proprias)
    return Recusa(operador, "A linha " + FOFXItem.ID + " já está conciliada");
  // Compared as currency, so an amount that rounds to zero at four decimals counts as zero.
  if (ToCurrency(FOFXItem.Value) == 0)
    return Recusa(operador, "A linha " + FOFXItem.ID + " tem valor zero: não há lançamento a gerar");
  if (LinhaDeSaldo(FOFXItem.Desc))
    return Recusa(operador, "A linha " + FOFXItem.ID + " é uma linha de saldo: não há lançamento a gerar");
  if (!OperacaoDaLinha()) {
    return Recusa(operador, std::string("Nenhum tipo de lançamento cadastrado para a operação ") +
                                kOperacaoCredito + " (" + kDescricaoOperacaoCredito +
                                "): o crédito da linha " + FOFXItem.ID + " não pode ser gerado");
  }
  // Asked only before the row exists, when an unreconciled entry of the same amount is in the
  // ledger. A negative answer returns NaoConfirmada and leaves FMotivo empty.
  if (!TemLinha() && EstadoDaLinha(l, FOFXItem.ID, FOFXItem.Value) == TEstadoLinha::ValorEncontrado &&
      !ConfirmaPadraoNao(operador, kPerguntaValorEncontrado))
    return TLiberacaoGeracao::NaoConfirmada;
  return TLiberacaoGeracao::Liberada;
}

void TGeracaoLancamento::Prepara() { Prepara(Now()); }

// The moment is passed in, so both inclusion fields come from one fixed value; Prepara() passes
// Now(). A second call raises because FLinha is already set.
void TGeracaoLancamento::Prepara(TDateTime agora) {
  if (FLinha) throw EInvalidOperation("O lançamento já foi preparado");
  TClientDataSet& l = Lancamentos();
  // The accounts' cursor must be on the statement's account, since the account fields are copied
  // from its current row.
  const TClientDataSet& conta = *FControladores.Contas->Tabela();
  if (!conta.Active() || conta.IsEmpty()) throw EDatabaseError("Conta do extrato não carregada");
  const std::optional<TOperacaoGerada> operacao = OperacaoDaLinha();
  if (!operacao) {
    throw EInvalidOperation("O crédito da linha " + FOFXItem.ID +
                            " não tem tipo de lançamento cadastrado");
  }

  // Append comes before the try: if Append itself fails, there is no row to cancel.
  l.Append();
  try {
    for (const char* campo : {"Codigo_da_Conta", "Codigo_da_Empresa", "Nome_Fantasia_Empresa",
                              "Tipo_da_Conta", "Descricao_da_Conta"}) {
      Poe(l, campo, De(conta, campo));
    }
    Poe(l, "Tipo_de_Operacao", Variant(operacao->Operacao));
    Poe(l, "Descricao_Operacao", Variant(operacao->DescricaoOperacao));
    Poe(l, "Tipo_Movimento", Variant(operacao->Movimento));
    Poe(l, "Data", Variant::FromDate(FOFXItem.MovDate));
    // The stored item's amount stays positive from here on, and the movement type sets the sign.
    // Example: a debit of -45,00 is "S" and is stored as 45,00.
    if (FOFXItem.Value < 0) FOFXItem.Value = -FOFXItem.Value;
    // Money in is carried with the sign reversed, as the line colours read
    // it: a credit of 950,00 is an entry of -950,00.
    Poe(l, "Valor", Variant(operacao->Movimento == "E" ? -FOFXItem.Value : FOFXItem.Value));
    Poe(l, "Sistema_Gerador", Variant("MA"));
    Poe(l, "Tipo_do_Lancamento", Variant(operacao->TipoLancamento));
    Poe(l, "Descricao_do_Lancamento", Variant(operacao->DescricaoLancamento));
    // One reading of the clock for both, so that around midnight the day
    // and the time cannot come from different days.
    Poe(l, "Data_Inclusao", Variant::FromDate(agora));
    Poe(l, "Hora_Inclusao", Variant(FormatDateTime("hh:mm", agora)));
    Poe(l, "Codigo_Transacao_Banco", Variant(FOFXItem.ID));

    // Writing the chart code in PreencheDoRegistro also runs PlanoContaChange, because the
    // appended row is in insert state.
    CarregaRegistro();
    if (RegistroEncontrado()) PreencheDoRegistro();

    // When no standard description was found, the line's text becomes the description, so the
    // entry keeps the bank's wording.
    if (l.FieldByName(kHistorico).AsString().empty()) {
      Poe(l, kDescricaoHistorico, Variant(FOFXItem.Desc));
    }
    if (Editando(l)) l.Post();
    // The bookmark is taken after Post, so VaiParaLinha and Descarta find the stored row.
    FLinha = l.GetBookmark();
  } catch (...) {
    // Nothing half-filled stays behind: the appended row goes.
    if (Editando(l)) l.Cancel();
    throw;
  }
}

void TGeracaoLancamento::CarregaRegistro() {
  // Filters COR_REG_OFX on the bank number and the exact text of the line. Each call reloads
  // FRegistros, replacing any earlier result.
  const auto carrega = [this](const std::string& banco) {
    auto obj = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
    obj->Comando().AddTabela("COR_REG_OFX");
    TTabela& tabela = obj->Where().AddTabela("COR_REG_OFX");
    tabela.AddCampo("Codigo_do_Banco", Variant(banco), TOperador::toIgual);
    obj->Where().AddOperador(TOperador::toAnd);
    tabela.AddCampo("Ocorrencia", Variant(FOFXItem.Desc), TOperador::toIgual);
    CarregaDados(*FRegistros->Tabela(), std::move(obj), true);
  };
  carrega(FBanco);
  // The window once kept a four-digit bank number's first three digits
  // ("034" for Itaú's "0341"): what was remembered under it still serves.
  if (FRegistros->Tabela()->IsEmpty() && !FBancoAntigo.empty() && FBancoAntigo != FBanco) carrega(FBancoAntigo);
}

void TGeracaoLancamento::PreencheDoRegistro() {
  TClientDataSet& l = Lancamentos();
  TClientDataSet& registro = *FRegistros->Tabela();
  // When several memory rows match, only the first one is used.
  registro.First();
  const std::string plano = registro.FieldByName(kPlano).AsString();
  const std::string ccusto = registro.FieldByName(kCCusto).AsString();
  TClientDataSet& planos = *FControladores.PlanoContas->Tabela();
  TClientDataSet& centros = *FControladores.CentrosCusto->Tabela();
  TClientDataSet& historicos = *FControladores.Historicos->Tabela();

  // Each code is copied only while it still exists in its table. A code no longer there leaves the
  // row's field as Prepara left it.
  if (planos.Locate(kPlano, Variant(plano))) {
    Poe(l, kPlano, De(planos, kPlano));
    Poe(l, kDescricaoPlano, De(planos, kDescricaoPlano));
  }
  if (centros.Locate(kCCusto, Variant(ccusto))) {
    Poe(l, kCCusto, De(centros, kCCusto));
    Poe(l, kDescricaoCCusto, De(centros, kDescricaoCCusto));
  }
  // The chart is located again before its standard description code is read, so the read comes
  // from the memory's chart row.
  if (planos.Locate(kPlano, Variant(plano))) {
    const std::string historico = planos.FieldByName(kHistorico).AsString();
    if (!historico.empty() && historicos.Locate(kHistorico, Variant(historico))) {
      Poe(l, kHistorico, De(historicos, kHistorico));
      Poe(l, kDescricaoHistorico, De(historicos, kDescricaoHistorico));
    }
  }
}

// Runs on each change of the chart field, but does nothing unless the row is being written. An
// unknown code blanks only the chart description. A known one sets the standard description from
// the chart, or clears it when the chart has none.
void TGeracaoLancamento::PlanoContaChange() {
  TClientDataSet& l = Lancamentos();
  if (!Editando(l)) return;
  TClientDataSet& planos = *FControladores.PlanoContas->Tabela();
  TClientDataSet& historicos = *FControladores.Historicos->Tabela();
  if (!planos.Locate(kPlano, l.FieldByName(kPlano).Value())) {
    Poe(l, kDescricaoPlano, Variant(std::string()));
    return;
  }
  Poe(l, kDescricaoPlano, De(planos, kDescricaoPlano));
  const std::string historico = planos.FieldByName(kHistorico).AsString();
  if (!historico.empty() && historicos.Locate(kHistorico, Variant(historico))) {
    Poe(l, kHistorico, De(historicos, kHistorico));
    Poe(l, kDescricaoHistorico, De(historicos, kDescricaoHistorico));
  } else {
    Poe(l, kHistorico, Variant(std::string()));
    Poe(l, kDescricaoHistorico, Variant(std::string()));
  }
}

// Unlike the chart handler, an unknown cost centre leaves the previous description in place.
void TGeracaoLancamento::CCustoChange() {
  TClientDataSet& l = Lancamentos();
  if (!Editando(l)) return;
  TClientDataSet& centros = *FControladores.CentrosCusto->Tabela();
  if (centros.Locate(kCCusto, l.FieldByName(kCCusto).Value())) {
    Poe(l, kDescricaoCCusto, De(centros, kDescricaoCCusto));
  }
}

// Goes to the owned row first, so the code lands on the generated entry even if the grid has moved
// the cursor. Writing the field runs the change handler, and Post keeps the row locally; nothing
// reaches the server.
void TGeracaoLancamento::EscolhePlanoConta(const std::string& codigo) {
  TClientDataSet& l = Lancamentos();
  VaiParaLinha();
  if (!Editando(l)) l.Edit();
  Poe(l, kPlano, Variant(codigo));
  l.Post();
}

void TGeracaoLancamento::EscolheCCusto(const std::string& codigo) {
  TClientDataSet& l = Lancamentos();
  VaiParaLinha();
  if (!Editando(l)) l.Edit();
  Poe(l, kCCusto, Variant(codigo));
  l.Post();
}

// Asks the server directly, not the local ledger, for entries of this account that already carry
// the line's id. An empty id returns an empty dataset without a query.
std::unique_ptr<TClientDataSet> TGeracaoLancamento::ConciliadosNoServidor() const {
  auto achados = std::make_unique<TClientDataSet>();
  if (FOFXItem.ID.empty()) return achados;
  TServerMethods1Client& servidor = Proxy();
  auto obj = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
  obj->Comando().AddTabela("COR_MOVCONT");
  TTabela& tabela = obj->Where().AddTabela("COR_MOVCONT");
  tabela.AddCampo("Codigo da conta", Variant(Lancamentos().FieldByName("Codigo_da_Conta").AsString()),
                  TOperador::toIgual);
  obj->Where().AddOperador(TOperador::toAnd);
  tabela.AddCampo(kCampoCodigoTransacao, Variant(FOFXItem.ID), TOperador::toIgual);
  const TJSONText pacote = servidor.GetDadosTexto(std::move(obj));
  achados->LoadDataPacketText(pacote.View());
  return achados;
}

// Two cases. If the found entry is already a local row, the owned row is deleted and that row
// takes the server's values. Otherwise the owned row becomes that entry and stays. Fields are
// copied by name; fields the answer lacks keep their values.
void TGeracaoLancamento::AdotaLancamento(const TClientDataSet& achado) {
  TClientDataSet& l = Lancamentos();
  const Variant numero = achado.FieldByName("Numero_do_Lancamento").Value();
  if (!numero.IsNull() && l.Locate("Numero_do_Lancamento", numero)) {
    // The entry was loaded before it was reconciled: its row takes the new
    // values, the new row goes.
    const TClientDataSet::TBookmark dele = l.GetBookmark();
    Descarta();
    l.GotoBookmark(dele);
  } else {
    VaiParaLinha();
    // The row is that entry's now, not an unsent one: it stays.
    FLinha = 0;
  }
  l.Edit();
  for (int i = 0; i < l.FieldCount(); ++i) {
    TField& campo = l.Fields(i);
    if (const TField* origem = achado.FindField(campo.FieldName())) {
      if (origem->IsNull()) {
        campo.Clear();
      } else {
        campo.SetValue(origem->Value());
      }
    }
  }
  l.Post();
}

TResultadoGeracao TGeracaoLancamento::Salvar(IRespondeMensagens& operador) {
  // Runs in this order: the required codes, the operator's confirmation, the description fallback,
  // a local duplicate check, a server duplicate check, the guarded insert, and finally the memory.
  // FSalvo stops a second save.
  if (FSalvo) throw EInvalidOperation("O lançamento já foi salvo");
  FMotivo.clear();
  TClientDataSet& l = Lancamentos();
  VaiParaLinha();
  // An entry without them cannot be booked, and an empty choice would be
  // remembered for the next line of this text.
  for (const auto& [campo, caixa] : {std::pair{kPlano, "Pl. Contas"}, std::pair{kCCusto, "C. Custo"}}) {
    // Example: chart set but cost centre empty gives "Informe o C. Custo" and FaltaCodigo, and the
    // row stays for the operator to complete.
    if (l.FieldByName(campo).AsString().empty()) {
      FMotivo = std::string("Informe o ") + caixa;
      AvisaErro(operador, FMotivo);
      return TResultadoGeracao::FaltaCodigo;
    }
  }
  if (!ConfirmaGeral(operador, kPerguntaSalvarLancamento)) return TResultadoGeracao::NaoConfirmado;
  // The confirmation dialog may have let the cursor move, so the row is sought again.
  VaiParaLinha();
  if (l.FieldByName(kDescricaoHistorico).AsString().empty()) {
    if (!Editando(l)) l.Edit();
    Poe(l, kDescricaoHistorico, Variant(FOFXItem.Desc));
  }
  if (Editando(l)) l.Post();

  // The window may have been painted long ago, and the ledger is shared:
  // the line is looked for again at the last moment, here and on the server.
  if (!FOFXItem.ID.empty() && l.CountEqual(kCampoCodigoTransacao, Variant(FOFXItem.ID)) > 1) {
    FMotivo = "A linha " + FOFXItem.ID + " já está conciliada";
    Descarta();
    AvisaErro(operador, FMotivo);
    return TResultadoGeracao::JaConciliada;
  }
  if (const std::unique_ptr<TClientDataSet> achados = ConciliadosNoServidor(); !achados->IsEmpty()) {
    achados->First();
    FMotivo = "A linha " + FOFXItem.ID + " já está conciliada (lançamento " +
              achados->FieldByName("Numero_do_Lancamento").AsString() + ")";
    AdotaLancamento(*achados);
    AvisaErro(operador, FMotivo);
    return TResultadoGeracao::JaConciliada;
  }

  // The look above narrows the window; the server closes it: it stores the
  // entry only while no entry of the account carries the line, also when
  // another workstation generates it at the same moment.
  TCondicaoEscrita condicao;
  condicao.Operacao = "gerar";
  condicao.Linha = FOFXItem.ID;
  condicao.Arquivo = FControladores.Lancamentos->ArquivoExtrato;
  bool inserido = false;
  try {
    // An empty id leaves nothing for the server to guard, so the plain insert is used.
    inserido = FOFXItem.ID.empty() ? FControladores.Lancamentos->Inserir()
                                   : FControladores.Lancamentos->Inserir(condicao);
  } catch (const EEscritaRecusada& recusa) {
    FMotivo = recusa.what();
    if (const std::unique_ptr<TClientDataSet> achados = ConciliadosNoServidor(); !achados->IsEmpty()) {
      achados->First();
      AdotaLancamento(*achados);
    } else {
      Descarta();
    }
    LogErro(FMotivo);
    AvisaErro(operador, FMotivo);
    return TResultadoGeracao::JaConciliada;
  }
  // Returns Recusado without telling the operator. The row stays owned and unsaved, so Descarta
  // can still remove it.
  if (!inserido) {
    LogErro("O registro Cor_MovCont não foi salvo");
    return TResultadoGeracao::Recusado;
  }
  // The server's answer (its entry number among it) is now in the row.
  FSalvo = true;
  if (Editando(l)) l.Post();
  LogOk("Registro Cor_MovCont salvo");

  // Whether Prepara loaded a memory for this bank and text decides between inserting a new one and
  // updating the one found.
  const bool encontrado = RegistroEncontrado();
  try {
    if (!encontrado) {
      SalvaRegistro();
    } else {
      AtualizaRegistro();
    }
  } catch (const std::exception& e) {
    // The entry is stored: the save must count, or a second attempt
    // would store it twice.
    LogErro(e.what());
    LogErro(encontrado ? "O registro Cor_Reg_OFX não foi atualizado" : "O registro Cor_Reg_OFX não foi salvo");
  }
  return TResultadoGeracao::Salvo;
}

void TGeracaoLancamento::AtualizaRegistro() {
  const TClientDataSet& l = Lancamentos();
  TClientDataSet& registro = *FRegistros->Tabela();
  registro.First();
  const std::string plano = l.FieldByName(kPlano).AsString();
  const std::string ccusto = l.FieldByName(kCCusto).AsString();
  // Unchanged codes mean no server call, and FRegistroAtualizado keeps its previous value.
  if (registro.FieldByName(kPlano).AsString() == plano &&
      registro.FieldByName(kCCusto).AsString() == ccusto)
    return;
  registro.Edit();
  Poe(registro, kPlano, Variant(plano));
  Poe(registro, kCCusto, Variant(ccusto));
  registro.Post();
  FRegistroAtualizado = FRegistros->Atualizar();
  if (FRegistroAtualizado) {
    LogOk("Registro Cor_Reg_OFX atualizado");
  } else {
    LogErro("O registro Cor_Reg_OFX não foi atualizado");
  }
}

void TGeracaoLancamento::SalvaRegistro() {
  TClientDataSet& l = Lancamentos();
  TClientDataSet& registro = *FRegistros->Tabela();
  // Opened here when the memory query did not leave the dataset active.
  if (!registro.Active()) registro.Open();
  registro.Append();
  Poe(registro, "Codigo_do_Banco", Variant(FBanco));
  Poe(registro, "Ocorrencia", Variant(FOFXItem.Desc));
  Poe(registro, kPlano, De(l, kPlano));
  Poe(registro, kCCusto, De(l, kCCusto));
  const bool gravado = FRegistros->Inserir();
  // Stored on the server or not, the row is not kept here.
  registro.Cancel();
  // FRegistroGravado keeps the outcome after the local row is gone.
  FRegistroGravado = gravado;
  if (gravado) {
    LogOk("Registro Cor_Reg_OFX salvo");
  } else {
    LogErro("O registro Cor_Reg_OFX não foi salvo");
  }
}

void TGeracaoLancamento::Descarta() {
  // A saved row belongs to the ledger, and without a bookmark nothing is owned. A pending edit is
  // cancelled before the delete. A bookmark the dataset no longer accepts only clears FLinha.
  if (FSalvo || !FLinha) return;
  TClientDataSet& l = Lancamentos();
  if (Editando(l)) l.Cancel();
  if (l.BookmarkValid(FLinha)) {
    l.GotoBookmark(FLinha);
    l.Delete();
  }
  FLinha = 0;
}

}  // namespace conciliacao

#include "reconciliation/GeraLancamento.h"

#include <exception>

#include "data/proxy/DBXConnection.h"
#include "log/uClassesUtil.h"

namespace conciliacao {

namespace {

constexpr const char* kPlano = "Codigo_Plano_Conta";
constexpr const char* kDescricaoPlano = "Descricao_Plano_Conta";
constexpr const char* kCCusto = "Codigo_CCusto";
constexpr const char* kDescricaoCCusto = "Descricao_CCusto";
constexpr const char* kHistorico = "Codigo_do_Historico";
constexpr const char* kDescricaoHistorico = "Descricao_do_Historico";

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

TGeracaoLancamento::TGeracaoLancamento(TControladores& controladores, std::string banco,
                                       TOFXItem item)
    : FControladores(controladores),
      FBanco(std::move(banco)),
      FOFXItem(std::move(item)),
      FRegistros(std::make_unique<TCOR_REG_OFXController>(true)) {
  FRegistros->Tabela()->Name = "cdsCor_Reg_OFX";
  TClientDataSet& l = Lancamentos();
  l.FieldByName(kPlano).OnChange = [this](TField&) { PlanoContaChange(); };
  l.FieldByName(kCCusto).OnChange = [this](TField&) { CCustoChange(); };
}

TGeracaoLancamento::~TGeracaoLancamento() {
  try {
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
  if (!FLinha || !l.BookmarkValid(FLinha)) {
    throw EInvalidOperation("O lançamento gerado não está mais na tabela");
  }
  if (l.GetBookmark() != FLinha) l.GotoBookmark(FLinha);
}

bool TGeracaoLancamento::RegistroEncontrado() const {
  const TClientDataSet* r = FRegistros->Tabela();
  return r && r->Active() && !r->IsEmpty();
}

void TGeracaoLancamento::Prepara() { Prepara(Now()); }

void TGeracaoLancamento::Prepara(TDateTime agora) {
  if (FLinha) throw EInvalidOperation("O lançamento já foi preparado");
  TClientDataSet& l = Lancamentos();
  const TClientDataSet& conta = *FControladores.Contas->Tabela();
  if (!conta.Active() || conta.IsEmpty()) throw EDatabaseError("Conta do extrato não carregada");

  l.Append();
  try {
    for (const char* campo : {"Codigo_da_Conta", "Codigo_da_Empresa", "Nome_Fantasia_Empresa",
                              "Tipo_da_Conta", "Descricao_da_Conta"}) {
      Poe(l, campo, De(conta, campo));
    }
    Poe(l, "Tipo_de_Operacao", Variant("13"));
    Poe(l, "Descricao_Operacao", Variant("TARIFA BANCARIA"));
    Poe(l, "Tipo_Movimento", Variant("S"));
    Poe(l, "Data", Variant::FromDate(FOFXItem.MovDate));
    if (FOFXItem.Value < 0) FOFXItem.Value = -FOFXItem.Value;
    Poe(l, "Valor", Variant(FOFXItem.Value));
    Poe(l, "Sistema_Gerador", Variant("MA"));
    Poe(l, "Tipo_do_Lancamento", Variant("H"));
    Poe(l, "Descricao_do_Lancamento", Variant("CHQ. E OUTROS"));
    // One reading of the clock for both, so that around midnight the day
    // and the time cannot come from different days.
    Poe(l, "Data_Inclusao", Variant::FromDate(agora));
    Poe(l, "Hora_Inclusao", Variant(FormatDateTime("hh:mm", agora)));
    Poe(l, "Codigo_Transacao_Banco", Variant(FOFXItem.ID));

    CarregaRegistro();
    if (RegistroEncontrado()) PreencheDoRegistro();

    if (l.FieldByName(kHistorico).AsString().empty()) {
      Poe(l, kDescricaoHistorico, Variant(FOFXItem.Desc));
    }
    if (Editando(l)) l.Post();
    FLinha = l.GetBookmark();
  } catch (...) {
    // Nothing half-filled stays behind: the appended row goes.
    if (Editando(l)) l.Cancel();
    throw;
  }
}

void TGeracaoLancamento::CarregaRegistro() {
  auto obj = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
  obj->Comando().AddTabela("COR_REG_OFX");
  TTabela& tabela = obj->Where().AddTabela("COR_REG_OFX");
  tabela.AddCampo("Codigo_do_Banco", Variant(FBanco), TOperador::toIgual);
  obj->Where().AddOperador(TOperador::toAnd);
  tabela.AddCampo("Ocorrencia", Variant(FOFXItem.Desc), TOperador::toIgual);
  CarregaDados(*FRegistros->Tabela(), std::move(obj), true);
}

void TGeracaoLancamento::PreencheDoRegistro() {
  TClientDataSet& l = Lancamentos();
  TClientDataSet& registro = *FRegistros->Tabela();
  registro.First();
  const std::string plano = registro.FieldByName(kPlano).AsString();
  const std::string ccusto = registro.FieldByName(kCCusto).AsString();
  TClientDataSet& planos = *FControladores.PlanoContas->Tabela();
  TClientDataSet& centros = *FControladores.CentrosCusto->Tabela();
  TClientDataSet& historicos = *FControladores.Historicos->Tabela();

  if (planos.Locate(kPlano, Variant(plano))) {
    Poe(l, kPlano, De(planos, kPlano));
    Poe(l, kDescricaoPlano, De(planos, kDescricaoPlano));
  }
  if (centros.Locate(kCCusto, Variant(ccusto))) {
    Poe(l, kCCusto, De(centros, kCCusto));
    Poe(l, kDescricaoCCusto, De(centros, kDescricaoCCusto));
  }
  if (planos.Locate(kPlano, Variant(plano))) {
    const std::string historico = planos.FieldByName(kHistorico).AsString();
    if (!historico.empty() && historicos.Locate(kHistorico, Variant(historico))) {
      Poe(l, kHistorico, De(historicos, kHistorico));
      Poe(l, kDescricaoHistorico, De(historicos, kDescricaoHistorico));
    }
  }
}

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

void TGeracaoLancamento::CCustoChange() {
  TClientDataSet& l = Lancamentos();
  if (!Editando(l)) return;
  TClientDataSet& centros = *FControladores.CentrosCusto->Tabela();
  if (centros.Locate(kCCusto, l.FieldByName(kCCusto).Value())) {
    Poe(l, kDescricaoCCusto, De(centros, kDescricaoCCusto));
  }
}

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

TResultadoGeracao TGeracaoLancamento::Salvar(IRespondeMensagens& operador) {
  if (FSalvo) throw EInvalidOperation("O lançamento já foi salvo");
  if (!ConfirmaGeral(operador, kPerguntaSalvarLancamento)) return TResultadoGeracao::NaoConfirmado;
  TClientDataSet& l = Lancamentos();
  VaiParaLinha();
  if (l.FieldByName(kDescricaoHistorico).AsString().empty()) {
    if (!Editando(l)) l.Edit();
    Poe(l, kDescricaoHistorico, Variant(FOFXItem.Desc));
  }
  if (Editando(l)) l.Post();

  if (!FControladores.Lancamentos->Inserir()) {
    LogErro("O registro Cor_MovCont não foi salvo");
    return TResultadoGeracao::Recusado;
  }
  // The server's answer (its entry number among it) is now in the row.
  FSalvo = true;
  if (Editando(l)) l.Post();
  LogOk("Registro Cor_MovCont salvo");

  if (!RegistroEncontrado()) {
    try {
      SalvaRegistro();
    } catch (const std::exception& e) {
      // The entry is stored: the save must count, or a second attempt
      // would store it twice.
      LogErro(e.what());
      LogErro("O registro Cor_Reg_OFX não foi salvo");
    }
  }
  return TResultadoGeracao::Salvo;
}

void TGeracaoLancamento::SalvaRegistro() {
  TClientDataSet& l = Lancamentos();
  TClientDataSet& registro = *FRegistros->Tabela();
  if (!registro.Active()) registro.Open();
  registro.Append();
  Poe(registro, "Codigo_do_Banco", Variant(FBanco));
  Poe(registro, "Ocorrencia", Variant(FOFXItem.Desc));
  Poe(registro, kPlano, De(l, kPlano));
  Poe(registro, kCCusto, De(l, kCCusto));
  const bool gravado = FRegistros->Inserir();
  // Stored on the server or not, the row is not kept here.
  registro.Cancel();
  FRegistroGravado = gravado;
  if (gravado) {
    LogOk("Registro Cor_Reg_OFX salvo");
  } else {
    LogErro("O registro Cor_Reg_OFX não foi salvo");
  }
}

void TGeracaoLancamento::Descarta() {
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

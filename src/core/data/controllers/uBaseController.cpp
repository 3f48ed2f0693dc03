#include "data/controllers/uBaseController.h"

#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "data/dataset/uDataSetHelpers.h"
#include "data/proxy/uBaseProxy.h"
#include "log/uClassesUtil.h"
#include "support/Errors.h"
#include "support/Regional.h"
#include "support/uBibliot.h"

namespace conciliacao {

void CarregaDados(TClientDataSet& tabela, std::unique_ptr<TObjSQL> obj_sql,
                  bool RecarregaEstrutura) {
  if (!obj_sql) throw EInvalidOperation("Comando SQL não informado");

  std::optional<TDataPacket> pacote_lido;
  // Taken before the send, which releases the command.
  const std::string nome = NomePrimeiraTabela(*obj_sql);
  LogSimples("Aguarde Carregando " + nome);
  {
    // The packet is read from the answer's text; the text goes as soon as it
    // is read. The old rows are let go only once the new ones are here, so a
    // server that fails (or a malformed answer) leaves them as they were.
    const TJSONText pacote = Proxy().GetDadosTexto(std::move(obj_sql));
    if (RecarregaEstrutura) {
      tabela.LoadDataPacketText(pacote.View());
    } else {
      pacote_lido.emplace(TDataPacket::Read(pacote.View()));
    }
  }
  if (!RecarregaEstrutura) {
    if (tabela.Active()) {
      // A filter may hide rows that are still there; they must go too, or
      // the copy below would add the new rows to the old ones.
      if (!tabela.IsEmpty() || tabela.Filtered()) {
        tabela.EmptyDataSet();
        tabela.Close();
      }
    } else {
      // A closed dataset keeps its rows; none of them belongs to the new load.
      tabela.EmptyDataSet();
    }
    CopiaDados(std::move(*pacote_lido), tabela);
  }
  LogSimples(nome + " carregado");
}

// ---- TBaseController -----------------------------------------------------------

TBaseController::TBaseController(bool CriaTabela, std::unique_ptr<TClasseBase> objeto)
    : FObjeto(std::move(objeto)) {
  if (CriaTabela) FTabela = std::make_unique<TClientDataSet>();
}

TBaseController::~TBaseController() {
  // The object first, then the dataset.
  FObjeto.reset();
  FTabela.reset();
}

void TBaseController::SetObjeto(std::unique_ptr<TClasseBase> objeto) {
  if (!objeto) throw EInvalidOperation("Objeto do controlador não pode ser nulo");
  FObjeto = std::move(objeto);
}

TClientDataSet& TBaseController::TabelaOuErro() const {
  if (!FTabela) throw EInvalidOperation("Controlador de " + NomeTabela() + " sem tabela");
  return *FTabela;
}

void TBaseController::ListarTodos(bool RecarregaEstrutura) {
  TClientDataSet& tabela = TabelaOuErro();
  auto consulta = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
  consulta->Comando().AddTabela(NomeTabela());
  CarregaDados(tabela, std::move(consulta), RecarregaEstrutura);
}

void TBaseController::CarregaObjeto() {
  TClientDataSet& tabela = TabelaOuErro();
  for (const TPropInfo& prop : FObjeto->Properties()) {
    TField* campo = tabela.FindField(prop.Name);
    if (!campo) continue;
    // A null field gives the property its empty value, so nothing of an
    // earlier row survives in the reused object.
    FObjeto->SetPropertyValue(prop, campo->IsNull() ? Variant() : campo->Value());
  }
}

void TBaseController::AtualizaRegistro() {
  TClientDataSet& tabela = TabelaOuErro();
  tabela.Edit();
  for (const TPropInfo& prop : FObjeto->Properties()) {
    TField* campo = tabela.FindField(prop.Name);
    if (!campo) continue;
    const Variant valor = FObjeto->GetPropertyValue(prop);
    if (campo->IsNull() || campo->Value() != valor) campo->SetValue(valor);
  }
}

bool TBaseController::Inserir() {
  CarregaObjeto();
  return false;
}

// ---- TCOR_MOVCONTController --------------------------------------------------------

std::string TCondicaoEscrita::ParaCabecalho() const {
  nlohmann::ordered_json condicao;
  condicao["operacao"] = Operacao;
  if (!Esperado.empty()) {
    nlohmann::ordered_json esperado = nlohmann::ordered_json::object();
    for (const auto& [campo, valor] : Esperado) {
      if (valor.IsNull()) {
        esperado[campo] = nullptr;
      } else if (valor.Kind() == VarKind::Double || valor.Kind() == VarKind::Integer) {
        esperado[campo] = valor.AsFloat();
      } else if (valor.Kind() == VarKind::DateTime) {
        esperado[campo] = DateToISO(DateOf(valor.AsDateTime()));
      } else {
        esperado[campo] = valor.AsString();
      }
    }
    condicao["esperado"] = std::move(esperado);
  }
  if (!Campos.empty()) condicao["campos"] = Campos;
  if (LancamentosDaLinha) condicao["lancamentos_da_linha"] = *LancamentosDaLinha;
  if (!Linha.empty()) condicao["linha"] = Linha;
  if (!Arquivo.empty()) condicao["arquivo"] = Arquivo;
  // A header carries ASCII: anything else goes as \u escapes.
  return condicao.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

bool TCOR_MOVCONTController::Inserir() { return Inserir(TCondicaoEscrita{}); }

bool TCOR_MOVCONTController::Inserir(const TCondicaoEscrita& condicao) {
  TBaseController::Inserir();
  std::string resposta = Proxy().Cor_MovCont_Inserir(
      TClasseBase::ObjectToJSON(&Objeto()), condicao.Operacao.empty() ? std::string() : condicao.ParaCabecalho());
  std::unique_ptr<TCOR_MOVCONT> novo = JSONToObjectAs<TCOR_MOVCONT>(resposta);
  if (!novo) return false;
  SetObjeto(std::move(novo));
  AtualizaRegistro();
  return true;
}

bool TCOR_MOVCONTController::Atualizar() { return Atualizar(TCondicaoEscrita{}); }

bool TCOR_MOVCONTController::Atualizar(const TCondicaoEscrita& condicao) {
  CarregaObjeto();
  TClientDataSet& tabela = TabelaOuErro();
  const std::string conta = tabela.FieldByName("Codigo_da_Conta").AsString();
  const std::string numero = tabela.FieldByName("Numero_do_Lancamento").AsString();
  return Proxy().Cor_MovCont_Atualizar(TClasseBase::ObjectToJSON(&Objeto()), numero, conta,
                                       condicao.Operacao.empty() ? std::string() : condicao.ParaCabecalho());
}

void TCOR_MOVCONTController::CarregaEstruturaTabela() {
  TClientDataSet& tabela = TabelaOuErro();
  if (tabela.FieldCount() > 0) {
    tabela.EmptyDataSet();
    tabela.Close();
  }

  TClientDataSet temporaria;
  auto consulta = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
  consulta->Comando().AddTabela("COR_MOVCONT");
  consulta->Where().AddTabela("COR_MOVCONT");
  consulta->Where().Tabelas(0).AddCampo("Numero do Lancamento", Variant(-1), TOperador::toIgual);
  CarregaDados(temporaria, std::move(consulta), true);

  for (int i = 0; i < temporaria.FieldCount(); ++i) {
    const TField& recebido = temporaria.Fields(i);
    const std::string nome = TrocaSeparadores(recebido.FieldName());
    // Looked up by the local name, which is what a previous call added: a
    // column received with blanks is then not added a second time.
    if (tabela.FindField(recebido.FieldName()) || tabela.FindField(nome)) continue;
    switch (recebido.DataType()) {
      case TFieldType::ftString:
      case TFieldType::ftMemo:
        CriaCampoString(tabela, nome, recebido.Size());
        break;
      case TFieldType::ftSmallint:
      case TFieldType::ftInteger:
        CriaCampoInteger(tabela, nome, recebido.FieldKind());
        break;
      case TFieldType::ftFloat:
      case TFieldType::ftCurrency:
        CriaCampoFloat(tabela, nome, recebido.FieldKind());
        break;
      case TFieldType::ftDate:
        CriaCampoData(tabela, nome);
        break;
      default:  // date-times, large integers, Booleans: not kept locally
        break;
    }
  }
  if (!tabela.FindField("Selecao")) CriaCampoBoolean(tabela, "Selecao");

  tabela.Close();
  try {
    tabela.CreateDataSet();
  } catch (const std::exception&) {
    // Recreating failed: keep the structure as it is, empty and open.
    tabela.EmptyDataSet();
    tabela.Open();
  }
}

// ---- TCOR_REG_OFXController ---------------------------------------------------------

bool TCOR_REG_OFXController::Inserir() {
  TBaseController::Inserir();
  return Proxy().Cor_Reg_OFX_Inserir(TClasseBase::ObjectToJSON(&Objeto()));
}

bool TCOR_REG_OFXController::Atualizar() {
  CarregaObjeto();
  const int64_t id = TabelaOuErro().FieldByName("ID_REG_OFX").AsInteger();
  if (id < std::numeric_limits<int32_t>::min() || id > std::numeric_limits<int32_t>::max()) {
    throw EConvertError("'" + std::to_string(id) + "' is not a valid integer value");
  }
  return Proxy().Cor_Reg_OFX_Atualizar(TClasseBase::ObjectToJSON(&Objeto()),
                                       static_cast<int32_t>(id));
}

}  // namespace conciliacao

/*
 * Builds the query description TObjSQL: a command kind plus a command part, a where part and an
 * order-by part. Each part holds owned tables, each table holds columns, and each column keeps
 * values, kinds and operators in separate parallel lists. Serializa walks that tree and writes
 * JSON in the object form, tagging each object with its class name and writing a count field
 * beside each array, and it consumes the TObjSQL it is given. Every indexed read goes through At,
 * which bounds-checks the index.
 */
#include "data/sql/uObjSQL.h"

#include <string>

#include "data/dataset/uDataSetHelpers.h"
#include "data/model/JsonObjectWriter.h"
#include "support/Errors.h"

namespace conciliacao {

namespace {

// Rejects negative and too-large indexes alike. For example, with two elements, index 2 or -1
// raises "List index out of bounds (2)" or "(-1)" instead of reading past the vector.
template <typename List>
const auto& At(const List& list, int index) {
  if (index < 0 || static_cast<size_t>(index) >= list.size()) {
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  }
  return list[static_cast<size_t>(index)];
}

// Indexed by the numeric value of TTipoComando, so the order of the names must follow the order of
// the enum.
constexpr const char* kTipoComandoNomes[] = {"tcSelect", "tcInsert", "tcUpdate", "tcDelete"};

}  // namespace

std::unique_ptr<TObjSQL> ObjSQL;

// ---- TCampo ------------------------------------------------------------------

TOperador TCampo::Operadores(int index) const { return At(FOperadores, index); }
const Variant& TCampo::Valores(int index) const { return At(FValores, index); }
TTipoCampo TCampo::Tipos(int index) const { return At(FTipos, index); }

void TCampo::AddValor(const Variant& valor) { FValores.push_back(valor); }

// The kind is appended before the value. Callers that always use this overload keep FTipos and
// FValores the same length; the one-argument AddValor grows only FValores.
void TCampo::AddValor(const Variant& valor, TTipoCampo tipo) {
  AddTipo(tipo);
  AddValor(valor);
}

void TCampo::AddValor(const Variant& valor, TTipoCampo tipo, TOperador operador) {
  AddValor(valor, tipo);
  AddOperador(operador);
}

void TCampo::AddOperador(TOperador operador) { FOperadores.push_back(operador); }
void TCampo::AddTipo(TTipoCampo tipo) { FTipos.push_back(tipo); }

// ---- TTabela -----------------------------------------------------------------

TCampo& TTabela::Campos(int index) const { return *At(FCampos, index); }
TOperador TTabela::Operadores(int index) const { return At(FOperadores, index); }

TCampo& TTabela::AddCampo(const std::string& campo) {
  FCampos.push_back(std::make_unique<TCampo>(campo));
  return *FCampos.back();
}

TCampo& TTabela::AddCampo(const std::string& campo, const Variant& valor) {
  // The column is appended before the lookup: when the table has no model
  // class the lookup raises and the column stays without kind or value.
  TCampo& novo = AddCampo(campo);
  // The kind comes from the model structure of this table's name FNome and the column, so the
  // column's kind is fixed by the model rather than by the Variant passed in.
  const TTipoCampo tipo = TEstruturaCampo::GetEstrutura(FNome, campo)->Tipo();
  novo.AddTipo(tipo);
  novo.AddValor(valor);
  return novo;
}

TCampo& TTabela::AddCampo(const std::string& campo, const Variant& valor, TOperador operador) {
  TCampo& novo = AddCampo(campo, valor);
  novo.AddOperador(operador);
  return novo;
}

void TTabela::AddOperador(TOperador operador) { FOperadores.push_back(operador); }

// ---- TWhere, TOrderBy, TComando ------------------------------------------------

TTabela& TWhere::Tabelas(int index) const { return *At(FTabelas, index); }
TOperador TWhere::Operadores(int index) const { return At(FOperadores, index); }

TTabela& TWhere::AddTabela(const std::string& tabela) {
  FTabelas.push_back(std::make_unique<TTabela>(tabela));
  return *FTabelas.back();
}

void TWhere::AddOperador(TOperador operador) { FOperadores.push_back(operador); }

// Linear search returning the first table with that name, so a duplicate name hides later entries;
// answers nullptr when none matches.
TTabela* TWhere::TabelaFromName(const std::string& nome_tabela) const {
  for (const auto& tabela : FTabelas) {
    if (tabela->Nome() == nome_tabela) return tabela.get();
  }
  return nullptr;
}

TTabela& TOrderBy::Tabelas(int index) const { return *At(FTabelas, index); }

// Each order-by entry is a new table holding one column. Ordering by two columns of the same table
// therefore yields two table entries, and their order gives the sort priority.
TTabela& TOrderBy::AddTabela(const std::string& tabela, const std::string& campo) {
  FTabelas.push_back(std::make_unique<TTabela>(tabela));
  FTabelas.back()->AddCampo(campo);
  return *FTabelas.back();
}

TTabela& TComando::Tabelas(int index) const { return *At(FTabelas, index); }

TTabela& TComando::AddTabela(const std::string& tabela) {
  FTabelas.push_back(std::make_unique<TTabela>(tabela));
  return *FTabelas.back();
}

// ---- TObjSQL -------------------------------------------------------------------

TObjSQL::TObjSQL(TTipoComando tipo_comando)
    : FTipoComando(tipo_comando),
      FComando(std::make_unique<TComando>()),
      FWhere(std::make_unique<TWhere>()),
      FOrderBy(std::make_unique<TOrderBy>()) {}

void TObjSQL::SetComando(std::unique_ptr<TComando> comando) { FComando = std::move(comando); }
void TObjSQL::SetWhere(std::unique_ptr<TWhere> where) { FWhere = std::move(where); }
void TObjSQL::SetOrderBy(std::unique_ptr<TOrderBy> order_by) { FOrderBy = std::move(order_by); }

std::string NomePrimeiraTabela(const TObjSQL& obj_sql) {
  // An empty command gives an empty name instead of letting Tabelas(0) raise EListError.
  if (obj_sql.Comando().TabelasCount() == 0) return {};
  return obj_sql.Comando().Tabelas(0).Nome();
}

// ---- Serializa ------------------------------------------------------------------

namespace {

template <typename Get>
void EscreveOperadores(JsonObjectWriter& w, int count, Get get) {
  w.BeginArray();
  for (int i = 0; i < count; ++i) {
    // Maps each operator to its word by the enum's numeric value in kOperadorPalavras.
    w.String(kOperadorPalavras[static_cast<size_t>(get(i))]);
  }
  w.EndArray();
}

void EscreveCampo(JsonObjectWriter& w, const TCampo& campo) {
  // When BeginObject answers false, nothing else is written for this column and its keys are
  // skipped.
  if (!w.BeginObject(&campo, "uObjSQL.TCampo")) return;
  w.Key("FNome");
  w.String(campo.Nome());
  w.Key("FOperadores");
  EscreveOperadores(w, campo.OperadoresCount(), [&](int i) { return campo.Operadores(i); });
  w.Key("FValores");
  w.BeginArray();
  // Every value goes out as a string through AsString, whatever its kind; the kind travels
  // separately in FTipos.
  for (int i = 0; i < campo.ValoresCount(); ++i) w.String(campo.Valores(i).AsString());
  w.EndArray();
  w.Key("FTipos");
  w.BeginArray();
  for (int i = 0; i < campo.TiposCount(); ++i) {
    w.String(kTipoCampoPalavras[static_cast<size_t>(campo.Tipos(i))]);
  }
  w.EndArray();
  // The counts are written after the arrays and equal the lengths just written, since both come
  // from the same accessors.
  w.Key("FOperadoresCount");
  w.Integer(campo.OperadoresCount());
  w.Key("FValoresCount");
  w.Integer(campo.ValoresCount());
  w.Key("FTiposCount");
  w.Integer(campo.TiposCount());
  w.EndObject();
}

void EscreveTabela(JsonObjectWriter& w, const TTabela& tabela) {
  if (!w.BeginObject(&tabela, "uObjSQL.TTabela")) return;
  w.Key("FNome");
  w.String(tabela.Nome());
  w.Key("FCampos");
  w.BeginArray();
  for (int i = 0; i < tabela.CamposCount(); ++i) EscreveCampo(w, tabela.Campos(i));
  w.EndArray();
  w.Key("FCamposCount");
  w.Integer(tabela.CamposCount());
  w.Key("FOperadores");
  EscreveOperadores(w, tabela.OperadoresCount(), [&](int i) { return tabela.Operadores(i); });
  w.Key("FOperadoresCount");
  w.Integer(tabela.OperadoresCount());
  w.EndObject();
}

template <typename Parte>
void EscreveTabelas(JsonObjectWriter& w, const Parte& parte) {
  w.Key("FTabelas");
  w.BeginArray();
  for (int i = 0; i < parte.TabelasCount(); ++i) EscreveTabela(w, parte.Tabelas(i));
  w.EndArray();
  w.Key("FTabelasCount");
  w.Integer(parte.TabelasCount());
}

}  // namespace

std::string Serializa(std::unique_ptr<TObjSQL> obj_sql) {
  // The command object is released when this returns, whatever happens: the
  // caller handed it over.
  JsonObjectWriter w;
  const TObjSQL& obj = *obj_sql;
  // If the writer declines the root object, none of the parts are written and Take returns
  // whatever the writer holds.
  if (w.BeginObject(&obj, "uObjSQL.TObjSQL")) {
    w.Key("FTipoComando");
    w.String(kTipoComandoNomes[static_cast<size_t>(obj.TipoComando())]);

    w.Key("FComando");
    if (w.BeginObject(&obj.Comando(), "uObjSQL.TComando")) {
      EscreveTabelas(w, obj.Comando());
      w.EndObject();
    }

    w.Key("FWhere");
    if (w.BeginObject(&obj.Where(), "uObjSQL.TWhere")) {
      EscreveTabelas(w, obj.Where());
      w.Key("FOperadores");
      EscreveOperadores(w, obj.Where().OperadoresCount(),
                        [&](int i) { return obj.Where().Operadores(i); });
      // The where part's operator count is written under the key "FOperadorCount", spelled exactly
      // as shown.
      w.Key("FOperadorCount");
      w.Integer(obj.Where().OperadoresCount());
      w.EndObject();
    }

    w.Key("FOrderBy");
    if (w.BeginObject(&obj.OrderBy(), "uObjSQL.TOrderBy")) {
      EscreveTabelas(w, obj.OrderBy());
      w.EndObject();
    }
    w.EndObject();
  }
  return w.Take();
}

}  // namespace conciliacao

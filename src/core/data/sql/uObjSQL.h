// SQL command objects: the client never writes SQL. A query is described as a
// small tree — the kind of command, the tables it addresses, the conditions of
// its where part and the columns of its order-by part — which the server
// proxy sends as JSON text (Serializa) and the application server turns into
// SQL.
//
// Ownership: a TObjSQL owns its three parts; each part owns its TTabela
// objects; each TTabela owns its TCampo objects. Values are copied in.
// References returned by AddTabela/AddCampo/Tabelas/Campos stay valid for as
// long as the tree lives (entries are held by pointer, so appending does not
// move them).
//
// Not thread-safe; a tree is built and sent by one thread.
//
// Indexed access (Tabelas, Campos, Operadores, Valores, Tipos) takes an index
// from 0 to count - 1; an index outside raises EListError.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "data/model/UTipos.h"
#include "support/Variant.h"

namespace conciliacao {

// One column of a where or order-by part, with the conditions placed on it.
// Its three lists are filled independently; callers keep them parallel, so
// that entry i of each list forms one condition.
class TCampo {
 public:
  explicit TCampo(std::string nome) : FNome(std::move(nome)) {}

  const std::string& Nome() const { return FNome; }
  void SetNome(std::string nome) { FNome = std::move(nome); }

  int ValoresCount() const { return static_cast<int>(FValores.size()); }
  int OperadoresCount() const { return static_cast<int>(FOperadores.size()); }
  int TiposCount() const { return static_cast<int>(FTipos.size()); }

  TOperador Operadores(int index) const;
  const Variant& Valores(int index) const;
  TTipoCampo Tipos(int index) const;

  void AddValor(const Variant& valor);
  // Appends the kind, then the value.
  void AddValor(const Variant& valor, TTipoCampo tipo);
  // Appends the kind, then the value, then the operator.
  void AddValor(const Variant& valor, TTipoCampo tipo, TOperador operador);
  void AddOperador(TOperador operador);
  void AddTipo(TTipoCampo tipo);

 private:
  std::string FNome;
  std::vector<TOperador> FOperadores;
  std::vector<Variant> FValores;
  std::vector<TTipoCampo> FTipos;
};

// One table of a command, where or order-by part.
class TTabela {
 public:
  explicit TTabela(std::string nome) : FNome(std::move(nome)) {}

  const std::string& Nome() const { return FNome; }
  void SetNome(std::string nome) { FNome = std::move(nome); }

  int CamposCount() const { return static_cast<int>(FCampos.size()); }
  int OperadoresCount() const { return static_cast<int>(FOperadores.size()); }
  TCampo& Campos(int index) const;
  TOperador Operadores(int index) const;

  // Appends a column with no condition.
  TCampo& AddCampo(const std::string& campo);
  // Appends a column, then gives it the column's kind (looked up in the model
  // class "T" + Nome(), tpcString when no property matches) and `valor`.
  // A table without a model class raises "Class %s not found"; the column
  // then stays in the table without kind or value.
  TCampo& AddCampo(const std::string& campo, const Variant& valor);
  // As above, then appends `operador` to the new column.
  TCampo& AddCampo(const std::string& campo, const Variant& valor, TOperador operador);
  void AddOperador(TOperador operador);

 private:
  std::string FNome;
  std::vector<std::unique_ptr<TCampo>> FCampos;
  std::vector<TOperador> FOperadores;
};

// The where part.
class TWhere {
 public:
  int TabelasCount() const { return static_cast<int>(FTabelas.size()); }
  int OperadoresCount() const { return static_cast<int>(FOperadores.size()); }
  TTabela& Tabelas(int index) const;
  TOperador Operadores(int index) const;

  TTabela& AddTabela(const std::string& tabela);
  void AddOperador(TOperador operador);
  // The first table named exactly `nome_tabela` (letter case counts), or
  // nullptr.
  TTabela* TabelaFromName(const std::string& nome_tabela) const;

 private:
  std::vector<std::unique_ptr<TTabela>> FTabelas;
  std::vector<TOperador> FOperadores;
};

// The order-by part: each table holds the one column to order by.
class TOrderBy {
 public:
  int TabelasCount() const { return static_cast<int>(FTabelas.size()); }
  TTabela& Tabelas(int index) const;
  TTabela& AddTabela(const std::string& tabela, const std::string& campo);

 private:
  std::vector<std::unique_ptr<TTabela>> FTabelas;
};

// The tables a command addresses.
class TComando {
 public:
  int TabelasCount() const { return static_cast<int>(FTabelas.size()); }
  TTabela& Tabelas(int index) const;
  TTabela& AddTabela(const std::string& tabela);

 private:
  std::vector<std::unique_ptr<TTabela>> FTabelas;
};

// The command object.
class TObjSQL {
 public:
  // Creates the empty command, where and order-by parts, in this order.
  explicit TObjSQL(TTipoComando tipo_comando);

  TTipoComando TipoComando() const { return FTipoComando; }
  TComando& Comando() const { return *FComando; }
  TWhere& Where() const { return *FWhere; }
  TOrderBy& OrderBy() const { return *FOrderBy; }
  // REQUIRES: the new part is not null.
  void SetComando(std::unique_ptr<TComando> comando);
  void SetWhere(std::unique_ptr<TWhere> where);
  void SetOrderBy(std::unique_ptr<TOrderBy> order_by);

 private:
  TTipoComando FTipoComando;
  std::unique_ptr<TComando> FComando;
  std::unique_ptr<TWhere> FWhere;
  std::unique_ptr<TOrderBy> FOrderBy;
};

// The compact JSON text of the command object in the object form the server
// reads ("type", "id", "fields"; type tags "uObjSQL.<class>"). Takes the
// object over and releases it with its whole tree. Values become text with
// the application's regional settings (31/01/2011, 1234,5, -1).
// REQUIRES: obj_sql is not null.
[[nodiscard]] std::string Serializa(std::unique_ptr<TObjSQL> obj_sql);

// A command object being built for the loading routine, which takes it over
// (std::move), sends and releases it; after that it is null. The
// controllers' own loaders build theirs in a local instead, so that loading
// a table never replaces a command a caller is still building here.
extern std::unique_ptr<TObjSQL> ObjSQL;

// The name of the command's first table, the one a loader reports; empty when
// the command addresses none.
std::string NomePrimeiraTabela(const TObjSQL& obj_sql);

}  // namespace conciliacao

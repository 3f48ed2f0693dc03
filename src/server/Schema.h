// The tables this server keeps: the ones the client reads and writes, each
// built from its model class (column names from the class's column
// attributes, or the property names where a class has none; kinds from the
// property kinds). Identifiers in SQL come only from here.
//
// The definitions are built once, on first use, and are read-only afterwards
// (safe from several threads).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "SqlDatabase.h"
#include "data/model/UModel.h"

namespace conciliacao::server {

struct ColumnDef {
  std::string Name;        // as the server's table spells it: "Numero do Lancamento"
  std::string Identifier;  // the model property / data packet field: "Numero_do_Lancamento"
  ColumnKind Kind = ColumnKind::Text;
  int Size = 0;            // characters, for text columns
  const TPropInfo* Property = nullptr;
  std::string Quoted() const { return QuoteIdentifier(Name); }
};

struct TableDef {
  std::string Name;  // "COR_MOVCONT"
  const TClassInfo* Class = nullptr;
  std::vector<ColumnDef> Columns;
  // Columns of the primary key, by index into Columns.
  std::vector<size_t> Key;
  // The key column whose value the server assigns on insert (a number kept
  // as text or as an integer), or -1 when the client supplies the key.
  int AssignedColumn = -1;
  // Order of the rows that GetDados answers, by index into Columns.
  std::vector<size_t> OrderBy;

  std::string Quoted() const { return QuoteIdentifier(Name); }
  // The column named `name` by its column name or its identifier, ASCII
  // letter case ignored ("Codigo da conta" finds "Codigo da Conta");
  // nullptr when the table has no such column.
  const ColumnDef* FindColumn(std::string_view name) const;
};

// Every table of the server, in creation order.
const std::vector<TableDef>& ServerTables();
// The table of that exact name, or nullptr.
const TableDef* FindServerTable(std::string_view name);

// A column of one of the server's own tables (the history, the closes):
// tables that are not model tables, so GetDados never reads them.
struct OwnColumn {
  const char* Name;
  ColumnKind Kind;
  int Size;  // characters, for text columns
};

// Creates `table` when missing: a rising "ID" the database numbers, then
// `columns`. REQUIRES: inside the schema's write transaction.
void CreateOwnTable(SqlConnection& connection, const SqlDatabase& database, const std::string& table,
                    const std::vector<OwnColumn>& columns);
// "INSERT INTO table (c1, ...) VALUES (p1, ...)" of the first `count` of
// `columns`, each a bound parameter in that order.
std::string InsertOwnRowSql(const SqlDatabase& database, const std::string& table,
                            const std::vector<OwnColumn>& columns, size_t count);

// Creates the tables (and their indexes) that do not exist yet. Runs in its
// own transaction.
void CreateSchema(SqlConnection& connection, const SqlDatabase& database);

}  // namespace conciliacao::server

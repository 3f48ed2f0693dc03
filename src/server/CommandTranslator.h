// Turns the serialised SQL command object that GetDados receives into one
// SELECT over one table, with identifiers taken only from the schema
// (Schema.h) and every value as a bound parameter.
//
// How a command combines (the client's command objects say nothing about
// precedence, so the server fixes it here and in docs/servidor.md):
//
//  * FComando names exactly one table, which must be a table of this server
//    (exact name); the answer holds every column of that table. Columns in
//    the command table are refused.
//  * Every table of FWhere must be that same table. Its columns are found by
//    column name or identifier, ignoring ASCII letter case ("Codigo da conta"
//    is "Codigo da Conta"); any other column is refused.
//  * Each column carries conditions: entry i of its operator, value and kind
//    lists form condition i, and the three lists must be equally long. A
//    column's operators are comparisons: =, >, <, <>, >=, <=, like, in.
//  * All conditions of all columns of all where tables are combined with
//    AND: the answer holds the rows that meet every condition. The operators
//    placed on the where part and on its tables only join conditions and
//    must be "and"; "or" (or any other word there) is refused rather than
//    guessed at.
//  * A value is text in the regional form (decimal comma, dd/mm/yyyy with an
//    optional hh:nn[:ss]) read by its kind word (tpcString, tpcInteger,
//    tpcDouble, tpcData) and then compared as the column's kind: text columns
//    compare with the text as sent, numeric columns with the number, date
//    columns with the date and time. A value that its kind word or its
//    column cannot read is refused.
//  * Text columns treat an empty value and SQL null alike (the server stores
//    empty text as null): "= ''" finds both, "<> 'x'" includes them.
//  * "like" takes the value as the pattern (% and _ as wildcards, letter case
//    counts) and applies to text columns only; a pattern holds at most 1000
//    characters. "in" takes a list of values separated by ";".
//  * A command carries at most 10 000 values in all ("in" entries included),
//    in as many conditions as it likes; beyond, it is refused naming the
//    limit.
//  * FOrderBy tables must be the command table; their columns give the order,
//    in turn (a column named again adds nothing and is left out). Without them rows come in the table's own order (the ledger by
//    date and entry number, the other tables by their key).
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Schema.h"
#include "SqlDatabase.h"

namespace conciliacao::server {

struct SelectStatement {
  const TableDef* Table = nullptr;
  std::string Sql;
  std::vector<SqlParam> Params;
};

// The SELECT of the command object `command` (the parsed JSON of its text),
// in the dialect of `database`. Raises RequestError (what() says what is
// wrong and where) for anything that is not a select this server can answer.
SelectStatement TranslateSelect(const nlohmann::json& command, const SqlDatabase& database);

// The SELECT list and FROM of a whole table: every column, in column order.
std::string SelectAllColumns(const TableDef& table);

}  // namespace conciliacao::server

// Moving rows between the database and the wire: data packets for GetDados,
// model objects for the insert and update methods.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Schema.h"
#include "SqlDatabase.h"
#include "data/model/UModel.h"

namespace conciliacao::server {

// The data packet of a table's rows, as compact JSON:
//   {"fields":[{"name":"Codigo_da_Conta","type":"string","size":6},...],
//    "rows":[["0001",...],...]}
// Fields are named by column identifier, in column order; text columns are
// "string" with their size, integers "integer", reals "float", dates "date"
// ("YYYY-MM-DD"). SQL null is JSON null. REQUIRES: `rows` selects every column
// of `table` in column order (SelectAllColumns). `rowCount` receives the
// number of rows written.
std::string WriteDataPacket(const TableDef& table, SqlRows& rows, size_t& rowCount);
// Called with the bytes the answer will take in all (in whole megabytes,
// growing) before it takes them, so that memory can be waited for.
using AnswerRoom = std::function<void(size_t bytes)>;
// The same packet appended to `out`, so that an answer can be written once in
// its final place instead of being built apart and copied into it. `room`,
// when given, is told of the memory the answer takes as it grows.
void AppendDataPacket(std::string& out, const TableDef& table, SqlRows& rows, size_t& rowCount,
                      const AnswerRoom& room = {});

// The current row of `rows` (every column, in column order) as a new model
// object of the table's class; null columns give empty values.
std::unique_ptr<TClasseBase> ReadObject(const TableDef& table, const SqlRows& rows);

// The largest amount, in magnitude, that the server stores: sums of a
// ledger's amounts in cents stay far inside a 64-bit integer, and every
// cent of it is exact in a double.
inline constexpr double kLargestAmount = 1e13;

// The value to store for `column` from the object's property: empty text and
// a zero date become null (the column is cleared); a date keeps its day only.
// Raises RequestError when a text is longer than the column, a date is out
// of range or an amount (a real column) is not a number or lies beyond
// kLargestAmount.
SqlParam StoredValue(const ColumnDef& column, const TClasseBase& object);

// Inserts `object` as a new row of `table`, every column stored as
// StoredValue gives it (the key included, as the object holds it), but for
// the limit of amounts: rows the server stores of its own accord (the demo)
// or as another program of the company would have stored them, which no
// client request reaches.
void InsertObject(SqlConnection& connection, const SqlDatabase& database, const TableDef& table,
                  const TClasseBase& object);

}  // namespace conciliacao::server

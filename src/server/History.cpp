/*
 * Stores and reads the change history table. CreateHistoryTable must have created it before the
 * other calls use it. AppendHistory writes one row per changed column, with values cut to their
 * column sizes by Fit. LastChangeOf and HistoryJson read rows back through the shared Select list,
 * indexing its columns by position.
 */
#include "History.h"

#include <ctime>

#include <nlohmann/json.hpp>

#include "Schema.h"

namespace conciliacao::server {
namespace {

constexpr const char* kTable = "COR_HISTORICO";

// Values are kept as text: a value of any column fits the largest text
// column of the ledger, and text keeps each value exactly as it was stored.
const std::vector<OwnColumn> kColumns = {
    {"Momento", ColumnKind::Text, 40},   {"Operador", ColumnKind::Text, 100},
    {"Estacao", ColumnKind::Text, 100},  {"Operacao", ColumnKind::Text, 20},
    {"Tabela", ColumnKind::Text, 40},    {"Registro", ColumnKind::Text, 20},
    {"Conta", ColumnKind::Text, 20},     {"Data", ColumnKind::Date, 0},
    {"Campo", ColumnKind::Text, 60},     {"Antes", ColumnKind::Text, 1000},
    {"Depois", ColumnKind::Text, 1000},  {"Linha", ColumnKind::Text, 100},
    {"Arquivo", ColumnKind::Text, 255},
};

// Empty text is bound as SQL null, so an empty Account or Date (a registration's) is stored as
// null rather than as empty text.
SqlParam TextOrNull(const std::string& text) { return text.empty() ? SqlParam{} : SqlParam{text}; }
// Unlike TextOrNull, an engaged but empty value stays empty text; only nullopt becomes null, so
// Before and After keep the difference between empty and null.
SqlParam Optional(const std::optional<std::string>& text) {
  return text ? SqlParam{*text} : SqlParam{};
}

// The column order here fixes the indexes used by LastChangeOf and HistoryJson (0 Momento through
// 9 Arquivo); reordering or inserting a column shifts every index read below. Tabela, Conta and
// Data are filtered on but not selected.
std::string Select() {
  return "SELECT " + QuoteIdentifier("Momento") + ", " + QuoteIdentifier("Operador") + ", " +
         QuoteIdentifier("Estacao") + ", " + QuoteIdentifier("Operacao") + ", " +
         QuoteIdentifier("Registro") + ", " + QuoteIdentifier("Campo") + ", " +
         QuoteIdentifier("Antes") + ", " + QuoteIdentifier("Depois") + ", " +
         QuoteIdentifier("Linha") + ", " + QuoteIdentifier("Arquivo") + " FROM " + QuoteIdentifier(kTable);
}

// Null becomes nullopt so readers can tell a null cell from an empty one.
std::optional<std::string> Cell(const SqlRows& rows, int column) {
  if (rows.IsNull(column)) return std::nullopt;
  return std::string(rows.Text(column));
}

}  // namespace

// Steps back from the cut point while the byte there is a UTF-8 continuation byte (10xxxxxx), so
// the cut lands on the start of a character. Example: "açb" is a, C3, A7, b; with size 2, text[2]
// is A7, so end moves to 1 and the result is "a".
std::string Fit(const std::string& text, size_t size) {
  if (text.size() <= size) return text;
  size_t end = size;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

void CreateHistoryTable(SqlConnection& connection, const SqlDatabase& database) {
  CreateOwnTable(connection, database, kTable, kColumns);
  // Read by account and period (the statement's history) and by row (who
  // changed an entry last, when a write is refused).
  connection.Execute("CREATE INDEX IF NOT EXISTS " + QuoteIdentifier("COR_HISTORICO_CONTA_DATA") + " ON " +
                     QuoteIdentifier(kTable) + " (" + QuoteIdentifier("Conta") + ", " +
                     QuoteIdentifier("Data") + ")");
  // Serves LastChangeOf, whose WHERE filters on exactly these three columns.
  connection.Execute("CREATE INDEX IF NOT EXISTS " + QuoteIdentifier("COR_HISTORICO_REGISTRO") + " ON " +
                     QuoteIdentifier(kTable) + " (" + QuoteIdentifier("Tabela") + ", " +
                     QuoteIdentifier("Registro") + ", " + QuoteIdentifier("Campo") + ")");
}

void AppendHistory(SqlConnection& connection, const SqlDatabase& database, const Author& author,
                   const ChangeReason& reason, const std::vector<ColumnChange>& changes) {
  if (changes.empty()) return;
  // The statement text is built once and reused for every change, and the moment is taken once, so
  // all rows of one call share the same Momento.
  const std::string sql = InsertOwnRowSql(database, kTable, kColumns, kColumns.size());
  const std::string moment = ServerMoment();
  for (const ColumnChange& change : changes) {
    // Parameters go in kColumns order. Operator, Workstation, Line and File are cut to their
    // column sizes (100, 100, 100, 255); the other values are sent as given.
    connection.Execute(sql, {moment, TextOrNull(Fit(author.Operator, 100)),
                             TextOrNull(Fit(author.Workstation, 100)), reason.Operation, change.Table,
                             change.Record, TextOrNull(change.Account), TextOrNull(change.Date),
                             change.Column, Optional(change.Before), Optional(change.After),
                             TextOrNull(Fit(reason.Line, 100)), TextOrNull(Fit(reason.File, 255))});
  }
}

std::optional<LastChange> LastChangeOf(SqlConnection& connection, const SqlDatabase& database,
                                       const std::string& table, const std::string& record,
                                       const std::string& column) {
  // Takes the single row with the highest ID among those for this table, record and column.
  auto rows = connection.Query(
      Select() + " WHERE " + QuoteIdentifier("Tabela") + " = " +
          database.Placeholder(1, ColumnKind::Text) + " AND " + QuoteIdentifier("Registro") + " = " +
          database.Placeholder(2, ColumnKind::Text) + " AND " + QuoteIdentifier("Campo") + " = " +
          database.Placeholder(3, ColumnKind::Text) + " ORDER BY " + QuoteIdentifier("ID") + " DESC LIMIT 1",
      {table, record, column});
  if (!rows->Next()) return std::nullopt;
  LastChange last;
  last.Moment = std::string(rows->Text(0));
  last.Operator = Cell(*rows, 1).value_or("");
  last.Workstation = Cell(*rows, 2).value_or("");
  last.Operation = Cell(*rows, 3).value_or("");
  // Index 7 is Depois in the Select list.
  last.After = Cell(*rows, 7);
  return last;
}

std::string HistoryJson(SqlConnection& connection, const SqlDatabase& database,
                        const std::string& account, const std::string& first, const std::string& last) {
  // Dates are compared as dates bound through the database's placeholders, so both ends of the
  // period are included.
  auto rows = connection.Query(
      // The account's closes and reopenings belong to its history too.
      Select() + " WHERE " + QuoteIdentifier("Tabela") + " IN ('COR_MOVCONT', 'COR_FECHAMENTO') AND " +
          QuoteIdentifier("Conta") + " = " + database.Placeholder(1, ColumnKind::Text) + " AND " +
          QuoteIdentifier("Data") + " >= " + database.Placeholder(2, ColumnKind::Date) + " AND " +
          QuoteIdentifier("Data") + " <= " + database.Placeholder(3, ColumnKind::Date) + " ORDER BY " +
          QuoteIdentifier("ID"),
      {account, first, last});
  // ordered_json keeps the keys in insertion order, so every object lists its fields in the order
  // written below.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  auto value = [](const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json();
  };
  while (rows->Next()) {
    nlohmann::ordered_json row;
    row["Momento"] = std::string(rows->Text(0));
    row["Operador"] = value(Cell(*rows, 1));
    row["Estacao"] = value(Cell(*rows, 2));
    row["Operacao"] = value(Cell(*rows, 3));
    // The Registro column is exposed to the client under the name Lancamento.
    row["Lancamento"] = value(Cell(*rows, 4));
    row["Campo"] = value(Cell(*rows, 5));
    row["Antes"] = value(Cell(*rows, 6));
    row["Depois"] = value(Cell(*rows, 7));
    row["Linha"] = value(Cell(*rows, 8));
    row["Arquivo"] = value(Cell(*rows, 9));
    list.push_back(std::move(row));
  }
  // Texts from workstations may hold anything; bad UTF-8 is replaced
  // rather than failing the whole answer.
  return list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string ServerMoment() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  // strftime writes the offset as -0300; ISO 8601's extended form is -03:00.
  std::string iso = text;
  // Inserts the colon two characters before the end: "...09-0300" becomes "...09-03:00". Strings
  // shorter than 5 are left as they are.
  if (iso.size() >= 5) iso.insert(iso.size() - 2, ":");
  return iso;
}

std::string DayForPeople(const std::string& iso) {
  // Reads fixed positions: "2024-03-15" gives "15/03/2024". Anything shorter than 10 characters is
  // returned unchanged.
  if (iso.size() < 10) return iso;
  return iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4);
}

std::string MomentForPeople(const std::string& iso) {
  // Example: "2026-12-13T21:05:09-03:00" gives "13/12/2026 21:05", taking the five characters from
  // position 11.
  if (iso.size() < 16) return iso;
  return DayForPeople(iso) + " " + iso.substr(11, 5);
}

}  // namespace conciliacao::server

// The record of who changed what: one row for every column the server
// changes in the ledger (COR_MOVCONT) or the registrations (COR_REG_OFX),
// written in the same transaction as the change, so a change and its record
// are stored together or not at all. Nothing in the server updates or
// deletes these rows.
//
// The table, COR_HISTORICO, is the server's own: it is not one of the model
// tables, so GetDados cannot read it and no insert or update method can
// write it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "SqlDatabase.h"

namespace conciliacao::server {

// Who asked for a change: the operator the secret names (or the one the
// client declared where no secret is asked), and the workstation it came
// from, as declared by the client.
struct Author {
  std::string Operator;
  std::string Workstation;
};

// One column of one row, before and after the change (nullopt is null).
struct ColumnChange {
  std::string Table;    // "COR_MOVCONT"
  std::string Record;   // the entry's number, or the registration's id
  std::string Account;  // the entry's account (empty for a registration)
  std::string Date;     // the entry's date, "YYYY-MM-DD" (empty for a registration)
  std::string Column;   // its identifier: "Codigo_Transacao_Banco"
  std::optional<std::string> Before, After;
};

// What the change was for: conciliar, desfazer, gerar, incluir, alterar;
// the statement line and file when the client named them.
struct ChangeReason {
  std::string Operation;
  std::string Line;
  std::string File;
};

// `text` cut to `size` bytes without splitting a UTF-8 character:
// identifiers and texts from the client are cut to their column rather than
// refused (a change must not fail because a workstation's name is long).
std::string Fit(const std::string& text, size_t size);

// Creates the history table and its indexes when missing. REQUIRES: inside
// the schema's write transaction.
void CreateHistoryTable(SqlConnection& connection, const SqlDatabase& database);

// Stores one row per change, all with the server's present moment.
void AppendHistory(SqlConnection& connection, const SqlDatabase& database, const Author& author,
                   const ChangeReason& reason, const std::vector<ColumnChange>& changes);

// The last recorded change of one column of one row.
struct LastChange {
  std::string Moment;  // ISO 8601, the server's local time with its offset
  std::string Operator, Workstation, Operation;
  std::optional<std::string> After;
};
std::optional<LastChange> LastChangeOf(SqlConnection& connection, const SqlDatabase& database,
                                       const std::string& table, const std::string& record,
                                       const std::string& column);

// The history of an account's entries (and closes) dated from `first` to `last`
// ("YYYY-MM-DD", both included), oldest first, as a JSON array of objects
// with Momento, Operador, Estacao, Operacao, Lancamento, Campo, Antes,
// Depois, Linha and Arquivo.
std::string HistoryJson(SqlConnection& connection, const SqlDatabase& database,
                        const std::string& account, const std::string& first, const std::string& last);

// The server's clock as ISO 8601 with the local offset: "2026-12-13T21:05:09-03:00".
std::string ServerMoment();
// "DD/MM/AAAA" of a day "YYYY-MM-DD" (or of such a moment), as the operator
// reads it.
std::string DayForPeople(const std::string& iso);
// "DD/MM/AAAA HH:MM" of such a moment.
std::string MomentForPeople(const std::string& iso);

}  // namespace conciliacao::server

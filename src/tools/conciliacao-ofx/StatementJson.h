// The JSON form of what the OFX reader read from a statement, for people
// checking a bank's file and for scripts.
//
//   {"BankID":"...","AccountID":"...","AccountType":"...",
//    "DtStart":"YYYY-MM-DD","DtEnd":"YYYY-MM-DD",
//    "InitialBalance":number,"FinalBalance":number,
//    "Items":[{"MovType":"...","MovDate":"YYYY-MM-DD","Value":number,
//              "ID":"...","Document":"...","Desc":"...",
//              "Informativo":true|false}, ...]}
//
// Members stand in this order; a zero date is null; both balances are null
// when the statement brings no balance; numbers have at most 15 significant
// digits (the form the reader's values are shown in elsewhere). Informativo
// is true for a line of information (LinhaInformativa: amount zero or left
// blank, a bank's balance line), which moves nothing: its Value is what the
// file wrote.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "reconciliation/AvisosExtrato.h"
#include "statement/OFXReader.h"

namespace conciliacao {

// Pieces of the tool's JSON objects: the separator and name of the next
// member (no separator right after "{"), a date as "YYYY-MM-DD" or null for
// a zero date, a number with at most 15 significant digits.
void AppendJsonMember(std::string& out, const char* name);
void AppendJsonDate(std::string& out, TDateTime date);
void AppendJsonReal(std::string& out, double value);
// A balance of the reader, or null when its statement has none.
void AppendJsonBalance(std::string& out, const TOFXReader& reader, double balance);

// The names a statement's header is written under, one language per output.
struct JsonHeaderNames {
  const char* bank;
  const char* account;
  const char* account_type;
  const char* start;
  const char* end;
  const char* initial_balance;
  const char* final_balance;
};
// The statement's header as members of the object being written, in the
// order of JsonHeaderNames.
void AppendJsonHeader(std::string& out, const TOFXReader& reader, const JsonHeaderNames& names);

// Reads reader.OFXFile with ProcessEach and writes one compact JSON object,
// UTF-8, and a line break to `file` while the transactions are read, so a
// large statement is never held whole, neither as items nor as text; then
// flushes. Returns and throws as Process; nothing is written when it returns
// false or throws.
// `written` is false when writing failed.
// A file of several accounts with no reader.Conta, or without the account
// named there, writes nothing and sets `accounts_to_choose`: the caller
// names reader.Contas.
// `avisos`, when given, receives the statement's warnings (those the window
// logs, AvisosDoExtrato) once it was read whole.
bool ReadStatementJson(TOFXReader& reader, std::FILE* file, bool& written, bool& accounts_to_choose,
                       std::vector<TAvisoExtrato>* avisos = nullptr);

}  // namespace conciliacao

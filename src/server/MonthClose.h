// Closing a bank account's month: the server's share of the bank
// reconciliation statement (the book balance and the outstanding entries,
// from a few aggregate queries), the record of closes and reopenings, and
// the lock that keeps a closed period's entries as they were closed.
//
// Closes live in COR_FECHAMENTO, the server's own table: a close is never
// deleted; reopening fills in who reopened it, when and why.
#pragma once

#include <optional>
#include <string>

#include "History.h"
#include "SqlDatabase.h"

namespace conciliacao::server {

// Creates the table of closes when missing. REQUIRES: inside the schema's
// write transaction.
void CreateCloseTable(SqlConnection& connection, const SqlDatabase& database);

// The account's close in force: the last one not reopened.
struct ActiveClose {
  std::string End;  // "YYYY-MM-DD", the last day closed
  std::string Operator;
  std::string Moment;
  double Difference = 0;
};
std::optional<ActiveClose> ActiveCloseOf(SqlConnection& connection, const SqlDatabase& database,
                                         const std::string& account);

// Raises RequestError 409 "Período fechado até DD/MM/AAAA por NOME em
// DD/MM/AAAA HH:MM" when an entry of `account` dated `day` ("YYYY-MM-DD";
// empty: no date) lies in a closed period. Takes the lock that makes a close
// and a write of the ledger wait for each other. REQUIRES: inside the
// write's transaction.
void RefuseClosedPeriod(SqlConnection& connection, const SqlDatabase& database, const std::string& account,
                        const std::string& day);

// The server's share of the proof of `account` up to `end` ("YYYY-MM-DD"),
// as JSON: {"SaldoSistema", "PendentesSistema":[{"Lancamento","Data","Valor",
// "Descricao"}], "SomaPendentesSistema", "LinhasConciliadas":[ids of
// `lines` (a JSON list of statement line ids) some entry of the account
// carries], "Fechamento": null or {"Fim","Operador","Momento","Diferenca"}}.
// Amounts in the bank's sense (money in positive): a ledger "Valor" with its
// sign reversed, summed in cents.
std::string ProofJson(SqlConnection& connection, const SqlDatabase& database, const std::string& account,
                      const std::string& end, const std::string& lines);

// Records a close of `account` up to `end`; `figures` is the client's JSON
// of the proof (SaldoExtrato, SaldoSistema, SomaPendentesSistema,
// SomaPendentesExtrato, Diferenca, Arquivo, Resumo, MesmoAssim, and Linhas:
// the statement's lines that move money, [{"ID","Valor"}]). The server
// works out its share again under the close's lock (book balance,
// outstanding entries, the lines no entry carries) and stores its own
// figures. Refused (409) when the account is closed up to `end` or later
// already, when what it works out differs from the client's figures (the
// proof is stale), or when the difference is not zero and MesmoAssim is not
// true. Recorded in the history too.
void RecordClose(SqlConnection& connection, const SqlDatabase& database, const Author& author,
                 const std::string& account, const std::string& end, const std::string& figures);

// Reopens the account's close in force, recording who, when and why (409
// when there is none, 400 without a reason). Recorded in the history too.
void RecordReopening(SqlConnection& connection, const SqlDatabase& database, const Author& author,
                     const std::string& account, const std::string& reason);

}  // namespace conciliacao::server

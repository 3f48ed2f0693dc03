// Importing a company's books: rows already read from the company's files
// (by core, on the workstation) checked against the database and stored in
// one transaction, or nothing; each import recorded as one batch that can be
// listed and undone; and the opening balance of a bank account.
//
// The batches live in the server's own tables COR_IMPORTACAO (one row per
// import) and COR_IMPORTACAO_ITEM (the ledger entries each stored); the
// layouts operators saved (which column of their files is which field) in
// COR_IMPORTACAO_LAYOUT.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "History.h"
#include "ServerMethods.h"
#include "SqlDatabase.h"

namespace conciliacao::server {

// Creates the import tables when missing. REQUIRES: inside the schema's
// write transaction.
void CreateImportTables(SqlConnection& connection, const SqlDatabase& database);

// `kind`: contas, plano, ccusto, tipos, historicos, lancamentos or tudo.
// `rows`: a JSON list of {"Linha": n, "Campos": {column: text}} (for tudo an
// object of such lists by kind). `info`: {"Arquivo", "SHA256", "Simular",
// "Parcial", "Cabecalhos": {column: the file's header}}. Answers the JSON
// object {"Importacao", "Tipo", "Novos", "Existentes", "Atualizados",
// "AlteradosNoArquivo", "Recusados": [{"Linha","Coluna","Valor","Motivo"}]}.
// Runs its own transaction.
std::string ImportRows(SqlConnection& connection, const SqlDatabase& database, const Author& author,
                       const std::string& kind, const std::string& rows, const std::string& info);

// Removes the ledger entries of import `number`; 409 naming them when one is
// reconciled or lies in a closed period, 404 when there is no such import.
std::string UndoImport(SqlConnection& connection, const SqlDatabase& database, const Author& author,
                       int64_t number);

// Every import, oldest first: [{"Importacao","Momento","Operador","Estacao",
// "Tipo","Arquivo","SHA256","Novos","Existentes","Atualizados",
// "AlteradosNoArquivo","Recusados","Desfeita"}].
std::string ImportsJson(SqlConnection& connection, const SqlDatabase& database);

// Books the opening balance `amount` (text, "1234.56", money in the bank
// positive) of `account` on `day` ("YYYY-MM-DD") as the entry "SALDO DE
// IMPLANTAÇÃO"; 409 when the account has one already or the day is closed.
std::string BookOpeningBalance(SqlConnection& connection, const SqlDatabase& database, const Author& author,
                               const std::string& account, const std::string& day, const std::string& amount);

// The import methods for ServerMethods::Call: Importar (kind, rows, info),
// DesfazerImportacao (number), GetImportacoes (), SaldoInicial (account,
// day, amount), SalvaLayoutImportacao (name, kind, columns, dc: saves or
// replaces the layout of that name in COR_IMPORTACAO_LAYOUT, recorded in the
// history; answers {"Nome","Tipo","Substituido"}), GetLayoutsImportacao ()
// ([{"Nome","Tipo","Colunas","DC","Operador","Momento"}] by kind and name);
// nullopt for any other method. Parameters already checked
// against their signature.
std::optional<CallResult> CallImportMethod(SqlDatabase& database, ConnectionPool& pool, const std::string& method,
                                           const nlohmann::json& parameters, const Author& author);

}  // namespace conciliacao::server

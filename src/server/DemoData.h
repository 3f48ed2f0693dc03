// A small company to try the client with: bank accounts, chart of accounts,
// cost centres, entry types, standard descriptions and a month of ledger
// entries (March 2024) that match the statement examples/extrato-237-exemplo.ofx
// so that its lines show all three reconciliation states.
#pragma once

#include "SqlDatabase.h"

namespace conciliacao::server {

// Seeds the demo company when none of the server's tables holds a row, in
// one transaction. Returns false (and writes nothing) when there is data.
bool SeedDemoData(SqlConnection& connection, const SqlDatabase& database);

}  // namespace conciliacao::server

// The headless reconciliation report: the statement road of the desktop
// client without windows. Reads the statement, connects to the server, finds
// the statement's bank account, loads its ledger entries for the period and
// prints every line with its reconciliation state, then counts and sums per
// state.
#pragma once

#include <cstdio>
#include <string>

namespace conciliacao {

// Exit statuses of the report (the reading ones are the tool's own).
inline constexpr int kSaidaContaNaoLocalizada = 3;
inline constexpr int kSaidaServidorInacessivel = 4;

// `servidor` is "HOST:PORTA". The report goes to `out`; the operation log
// (loading lines) and errors go to `err`. Returns the exit status.
int RelatorioConciliacao(const std::string& servidor, const std::string& arquivo, FILE* out,
                         FILE* err);

}  // namespace conciliacao

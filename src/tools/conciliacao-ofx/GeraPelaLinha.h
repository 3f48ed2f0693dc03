// --gerar ID [--plano CODIGO] [--ccusto CODIGO]: the entry of one statement
// line generated through the same routine as the "Gerar Lançamentos" window.
#pragma once

#include <cstdio>

#include "RelatorioConciliacao.h"
#include "reconciliation/CarregaExtrato.h"
#include "reconciliation/Controladores.h"

namespace conciliacao {

// Generates the entry of the line opcoes.LinhaID of a loaded statement (the
// accounts table on the statement's account, the ledger loaded). Codes not
// given come from the registration of that bank and text, and codes given
// that differ from it replace it. Prints what was stored to `out`; a refusal
// goes to `err`. Returns 0 when the entry was stored, kSaidaRecusado when
// the line is not in the statement, is reconciled (also when the server
// shows it so at the moment of writing), has the amount of an entry and
// opcoes.MesmoAssim is not set, is a credit that the entry types cannot
// book, a code is unknown or missing, or the server refused the entry.
// Nothing is written on a refusal. Server errors pass to the caller.
int GeraPelaLinha(const TServerOptions& opcoes, const TExtrato& extrato,
                  TControladores& controladores, FILE* out, FILE* err);

}  // namespace conciliacao

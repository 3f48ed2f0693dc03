// The reconciliation state of a statement line, worked out from the ledger
// entries of the statement's account and period each time it is needed.
//
//   1. reconciled: some entry carries the line's id as its bank transaction
//      code ("Codigo_Transacao_Banco", exact text);
//   2. value found: otherwise, some entry not yet reconciled with any line
//      (empty code) has as "Valor" the line's amount with the sign reversed
//      (a debit of -30,00 matches an entry of 30,00);
//   3. value not found: neither.
// A statement line of information (LinhaInformativa: amount zero, a bank's
// balance line) is not a movement: it has its own state, Informativo, and
// is never reconciled (EstadoDaLinhaDoExtrato).
//
// The lookups never move the ledger dataset's cursor, so the dialogs that
// work on its current row are not disturbed by a repaint of the grid.
#pragma once

#include <string>
#include <string_view>

#include "data/dataset/TClientDataSet.h"
#include "log/LogSink.h"

namespace conciliacao {

enum class TEstadoLinha { Conciliado, ValorEncontrado, ValorNaoEncontrado, Informativo };

inline constexpr const char* kCampoCodigoTransacao = "Codigo_Transacao_Banco";
inline constexpr const char* kCampoValor = "Valor";

// `lancamentos` may be closed or empty (then nothing is found). A line with an
// empty id is never taken as reconciled: entries that are not reconciled
// carry an empty code, and an empty id would otherwise match all of them.
TEstadoLinha EstadoDaLinha(const TClientDataSet& lancamentos, const std::string& id, double value);

// The state a statement line is shown with: Informativo for a line of
// information (its amount and text, LinhaInformativa), else EstadoDaLinha.
TEstadoLinha EstadoDaLinhaDoExtrato(const TClientDataSet& lancamentos, const std::string& id, double value,
                                    std::string_view desc);

// Text colour of a line in the grid (00BBGGRR): green, blue, maroon, grey.
TColor CorDoEstado(TEstadoLinha estado);
// Legend text: "Já conciliado", "Valor encontrado", "Valor não encontrado",
// "Informativo".
const char* TextoDoEstado(TEstadoLinha estado);

// The row (0-based, in `linhas`' filtered view) of the nearest statement
// line after `atual` (direcao +1) or before it (-1) that is not reconciled
// against `lancamentos` and is no information line; -1 when there is none. `linhas` holds the lines with
// their "ID", "Value" and "Desc" fields; the cursors of both stay where they are.
int LinhaNaoConciliada(const TClientDataSet& linhas, const TClientDataSet& lancamentos, int atual,
                       int direcao);

// The amount an entry must carry for the line to be "value found": the
// line's amount as text, read back as a four-decimal currency amount
// (rounded half to even), with the sign reversed.
double ValorProcurado(double line_value);

}  // namespace conciliacao

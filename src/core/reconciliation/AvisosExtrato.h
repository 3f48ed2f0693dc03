// What a statement file holds that can mislead the reconciliation, told to
// the operator on every load and never changed: banks write the same FITID
// for two transactions (reconciling one would colour the other), lines
// without FITID (balance lines written as transactions), FITIDs that only
// differ after the 20 characters a line's id keeps, and lines dated outside
// the statement's period; and what the reader noticed: amounts left blank,
// CNAB lot sums that differ from the lines, a closing balance that the
// opening balance and the lines do not give. Lines of information (amount
// zero) are left out of the FITID warnings: they are never reconciled.
#pragma once

#include <string>
#include <vector>

#include "statement/OFXReader.h"

namespace conciliacao {

enum class TTipoAviso { FitidRepetido, SemFitid, FitidCortado, ForaDoPeriodo, ValorEmBranco, SomaDoLote, Saldo };

struct TAvisoExtrato {
  TTipoAviso Tipo;
  std::vector<int> Linhas;  // 0-based, in the file's order
  // "2 linhas com o mesmo FITID de outra transação: 3 (240305000003), 7 (...)"
  std::string Texto;
};

// How many characters of a FITID a statement line keeps.
inline constexpr size_t kTamanhoIdLinha = 20;

// The warnings of `reader`, one per kind that occurs, in the order above.
std::vector<TAvisoExtrato> AvisosDoExtrato(const TOFXReader& reader);

// Writes each warning as one "Atenção" line of the log.
void RegistraAvisos(const std::vector<TAvisoExtrato>& avisos);

}  // namespace conciliacao

// The Portuguese words an operator reads for the type codes of an OFX
// statement: the transaction type (TRNTYPE, "DEBIT") and the account type
// (ACCTTYPE, "CHECKING").
//
// For display only: the statement datasets, the filters on them and the
// server keep the codes as the file gives them.
#pragma once

#include <string>
#include <string_view>

namespace conciliacao {

// "CREDIT" -> "Crédito", "DEBIT" -> "Débito", "XFER" -> "Transferência"...
// The code is matched ignoring ASCII case and blanks around it; a code the
// table does not know (a bank's own, an empty one) comes back as given.
std::string TipoTransacaoPortugues(std::string_view codigo);

// "CHECKING" -> "Conta corrente", "SAVINGS" -> "Poupança"...; same matching.
std::string TipoContaPortugues(std::string_view codigo);

}  // namespace conciliacao

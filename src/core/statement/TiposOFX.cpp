/*
 * Translates the type codes of an OFX statement into Portuguese words through two fixed tables,
 * one for TRNTYPE and one for ACCTTYPE, both searched by the same helper.
 */
#include "statement/TiposOFX.h"

#include "support/Text.h"

namespace conciliacao {

namespace {

// One row of a table: the code as the file writes it and the word shown for it.
struct Traducao {
  std::string_view Codigo;
  std::string_view Portugues;
};

// The TRNTYPE values of OFX 1.x and 2, and those Brazilian banks write
// besides them.
constexpr Traducao kTransacoes[] = {
    {"CREDIT", "Crédito"},
    {"DEBIT", "Débito"},
    {"INT", "Juros"},
    {"DIV", "Dividendos"},
    {"FEE", "Tarifa"},
    {"SRVCHG", "Taxa de serviço"},
    {"DEP", "Depósito"},
    {"ATM", "Caixa eletrônico"},
    {"POS", "Compra"},
    {"XFER", "Transferência"},
    {"CHECK", "Cheque"},
    {"PAYMENT", "Pagamento"},
    {"CASH", "Saque"},
    {"DIRECTDEP", "Depósito direto"},
    {"DIRECTDEBIT", "Débito automático"},
    {"REPEATPMT", "Pagamento recorrente"},
    {"HOLD", "Bloqueio"},
    {"OTHER", "Outros"},
    // Caixa writes the direction alone.
    {"C", "Crédito"},
    {"D", "Débito"},
};

// The ACCTTYPE values of a bank account.
constexpr Traducao kContas[] = {
    {"CHECKING", "Conta corrente"},
    {"SAVINGS", "Poupança"},
    {"MONEYMRKT", "Conta de aplicação"},
    {"CREDITLINE", "Linha de crédito"},
    {"CD", "Certificado de depósito"},
};

// Scans the rows in order and returns the word of the first code that matches.
template <size_t N>
std::string Traduz(const Traducao (&tabela)[N], std::string_view codigo) {
  // The code is trimmed once before the scan, so " debit " matches DEBIT.
  const std::string chave = Trim(codigo);
  for (const Traducao& t : tabela)
    if (SameTextAscii(chave, t.Codigo)) return std::string(t.Portugues);
  // An unknown code comes back exactly as passed, blanks included, not as the trimmed key.
  return std::string(codigo);
}

}  // namespace

std::string TipoTransacaoPortugues(std::string_view codigo) { return Traduz(kTransacoes, codigo); }

std::string TipoContaPortugues(std::string_view codigo) { return Traduz(kContas, codigo); }

}  // namespace conciliacao

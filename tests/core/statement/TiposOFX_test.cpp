#include "statement/TiposOFX.h"

#include <gtest/gtest.h>

using namespace conciliacao;

namespace {

TEST(TiposOFX, TransactionAndAccountCodesReadInPortuguese) {
  const struct {
    const char* codigo;
    const char* transacao;
    const char* conta;
  } casos[] = {
      {"CREDIT", "Crédito", "CREDIT"},
      {"DEBIT", "Débito", "DEBIT"},
      {"XFER", "Transferência", "XFER"},
      {"SRVCHG", "Taxa de serviço", "SRVCHG"},
      {"DIRECTDEBIT", "Débito automático", "DIRECTDEBIT"},
      {"CHECKING", "CHECKING", "Conta corrente"},
      {"SAVINGS", "SAVINGS", "Poupança"},
      {"CREDITLINE", "CREDITLINE", "Linha de crédito"},
      // Files differ in case and blanks around the code.
      {"credit", "Crédito", "credit"},
      {" Checking ", " Checking ", "Conta corrente"},
      // Neither a code's prefix nor a bank's own code is guessed at.
      {"CHECK", "Cheque", "CHECK"},
      {"CRED", "CRED", "CRED"},
      {"TED", "TED", "TED"},
      {"", "", ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string("\"") + c.codigo + "\"");
    EXPECT_EQ(TipoTransacaoPortugues(c.codigo), c.transacao);
    EXPECT_EQ(TipoContaPortugues(c.codigo), c.conta);
  }
}

// Every type a Brazilian bank writes reads as a word in the grid: the codes
// of OFX, and Caixa's C and D; the data keeps the code.
TEST(TiposOFX, EveryTypeBanksWriteHasAWord) {
  const struct {
    const char* codigo;
    const char* palavra;
  } casos[] = {
      {"CREDIT", "Crédito"},          {"DEBIT", "Débito"},
      {"C", "Crédito"},               {"D", "Débito"},
      {"c", "Crédito"},               {" D ", "Débito"},
      {"OTHER", "Outros"},            {"CHECK", "Cheque"},
      {"DEP", "Depósito"},            {"XFER", "Transferência"},
      {"PAYMENT", "Pagamento"},       {"FEE", "Tarifa"},
      {"SRVCHG", "Taxa de serviço"},  {"INT", "Juros"},
      {"DIV", "Dividendos"},          {"ATM", "Caixa eletrônico"},
      {"POS", "Compra"},              {"DIRECTDEP", "Depósito direto"},
      {"DIRECTDEBIT", "Débito automático"}, {"REPEATPMT", "Pagamento recorrente"},
      {"CASH", "Saque"},              {"HOLD", "Bloqueio"},
      {"Credit", "Crédito"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string("\"") + c.codigo + "\"");
    EXPECT_EQ(TipoTransacaoPortugues(c.codigo), c.palavra);
  }
}

}  // namespace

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

}  // namespace

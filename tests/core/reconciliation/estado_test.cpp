#include <gtest/gtest.h>

#include "data/dataset/TClientDataSet.h"
#include "reconciliation/EstadoConciliacao.h"

using namespace conciliacao;

namespace {

// A ledger with entries given as (code, value, null code?).
void Ledger(TClientDataSet& ds, const std::vector<std::pair<const char*, double>>& rows) {
  ds.AddField("Numero_do_Lancamento", TFieldType::ftString, 10);
  ds.AddField("Codigo_Transacao_Banco", TFieldType::ftString, 40);
  ds.AddField("Valor", TFieldType::ftFloat);
  ds.CreateDataSet();
  int n = 0;
  for (const auto& [code, value] : rows) {
    ds.Append();
    ds.FieldByName("Numero_do_Lancamento").SetValue(Variant(std::to_string(++n)));
    if (code) ds.FieldByName("Codigo_Transacao_Banco").SetValue(Variant(code));
    ds.FieldByName("Valor").SetValue(Variant(value));
    ds.Post();
  }
}

}  // namespace

TEST(EstadoDaLinha, RulesInOrder) {
  TClientDataSet ledger;
  Ledger(ledger, {{"ABC123", 999.0}, {nullptr, 30.0}, {"", -100.0}, {nullptr, 0.3}, {"OUTRA", 45.0}});
  struct Case {
    const char* id;
    double value;
    TEstadoLinha expected;
  } cases[] = {
      {"ABC123", 5.0, TEstadoLinha::Conciliado},            // code wins whatever the value
      {"abc123", 5.0, TEstadoLinha::ValorNaoEncontrado},    // letter case counts
      {"ABC12", 5.0, TEstadoLinha::ValorNaoEncontrado},     // whole value only
      {"X1", -30.0, TEstadoLinha::ValorEncontrado},         // debit -30 against 30
      {"X2", 30.0, TEstadoLinha::ValorNaoEncontrado},       // same sign does not match
      {"X3", 100.0, TEstadoLinha::ValorEncontrado},         // credit 100 against -100
      {"X4", -100.0, TEstadoLinha::ValorNaoEncontrado},
      {"X5", -(0.1 + 0.2), TEstadoLinha::ValorEncontrado},  // shown as -0,3
      {"", 5.0, TEstadoLinha::ValorNaoEncontrado},          // empty id is not "reconciled"
      {"X6", -999.0, TEstadoLinha::ValorNaoEncontrado},     // the entry belongs to another line
      {"X7", -45.0, TEstadoLinha::ValorNaoEncontrado},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + std::to_string(c.value));
    EXPECT_EQ(EstadoDaLinha(ledger, c.id, c.value), c.expected);
  }
}

TEST(EstadoDaLinha, LookupsLeaveTheCursorWhereItWas) {
  TClientDataSet ledger;
  Ledger(ledger, {{nullptr, 1.0}, {"B", 2.0}, {"C", 3.0}});
  ledger.SetRecNo(2);
  EXPECT_EQ(EstadoDaLinha(ledger, "C", 0), TEstadoLinha::Conciliado);
  EXPECT_EQ(EstadoDaLinha(ledger, "Z", -1.0), TEstadoLinha::ValorEncontrado);
  EXPECT_EQ(ledger.RecNo(), 2);
}

TEST(EstadoDaLinha, ClosedOrEmptyLedgerFindsNothing) {
  TClientDataSet closed;
  EXPECT_EQ(EstadoDaLinha(closed, "A", 1.0), TEstadoLinha::ValorNaoEncontrado);
  TClientDataSet empty;
  Ledger(empty, {});
  EXPECT_EQ(EstadoDaLinha(empty, "A", 1.0), TEstadoLinha::ValorNaoEncontrado);
  EXPECT_EQ(CorDoEstado(TEstadoLinha::ValorEncontrado), 0xFF0000u);
  EXPECT_STREQ(TextoDoEstado(TEstadoLinha::ValorNaoEncontrado), "Valor não encontrado");
}

// A line of amount zero is information whatever the ledger holds, and the
// search for the next line to work on passes over it.
TEST(EstadoDaLinha, LinesOfAmountZeroAreInformation) {
  TClientDataSet ledger;
  Ledger(ledger, {{"Z0", 0.0}, {"", 0.0}});
  EXPECT_EQ(EstadoDaLinhaDoExtrato(ledger, "Z0", 0, ""), TEstadoLinha::Informativo);
  EXPECT_EQ(EstadoDaLinhaDoExtrato(ledger, "", 0, ""), TEstadoLinha::Informativo);
  EXPECT_EQ(EstadoDaLinhaDoExtrato(ledger, "Z0", 5, ""), TEstadoLinha::Conciliado);
  // A bank's balance line carries the balance: information too.
  EXPECT_EQ(EstadoDaLinhaDoExtrato(ledger, "Z0", 5, "SALDO ANTERIOR"), TEstadoLinha::Informativo);
  EXPECT_EQ(EstadoDaLinhaDoExtrato(ledger, "Z0", 5, "TED SALDO ANTERIOR"), TEstadoLinha::Conciliado);
  EXPECT_STREQ(TextoDoEstado(TEstadoLinha::Informativo), "Informativo");
  EXPECT_EQ(CorDoEstado(TEstadoLinha::Informativo), 0x808080u);
}

// Warnings about a statement file, on small files shaped like the ones
// banks write.
#include <gtest/gtest.h>

#include "reconciliation/AvisosExtrato.h"
#include "support/ExtratoPequeno.h"

using namespace conciliacao;

namespace {

using Linha = teste::LinhaOfx;

std::vector<TAvisoExtrato> Avisos(const std::vector<Linha>& linhas) {
  auto reader = teste::LeExtratoPequeno(linhas);
  EXPECT_TRUE(reader);
  return reader ? AvisosDoExtrato(*reader) : std::vector<TAvisoExtrato>{};
}

}  // namespace

TEST(AvisosDoExtrato, EachQuirkOnceWithItsLines) {
  const auto avisos = Avisos({
      {"20240301", "-10.00", "A1", "TARIFA"},
      {"20240302", "-20.00", "A1", "OUTRA COISA"},        // same FITID, another transaction
      {"20240302", "-1.00", nullptr, "SEM IDENTIFICACAO"},  // no FITID
      {"20240303", "-5.00", "12345678901234567890X", "TED"},
      {"20240303", "-6.00", "12345678901234567890Y", "TED"},  // equal when cut to 20
      {"20240415", "-7.00", "B9", "FORA"},                 // after the period
      {"20240305", "-8.00", "C1", "NORMAL"},
  });
  ASSERT_EQ(avisos.size(), 4u);
  EXPECT_EQ(avisos[0].Tipo, TTipoAviso::FitidRepetido);
  EXPECT_EQ(avisos[0].Linhas, (std::vector<int>{0, 1}));
  // The second line was given an id of its own on load; the warning stays.
  EXPECT_EQ(avisos[0].Texto, "2 linhas com o mesmo FITID de outra transação: 1 (A1), 2 (A1#2)");
  EXPECT_EQ(avisos[1].Tipo, TTipoAviso::SemFitid);
  EXPECT_EQ(avisos[1].Texto, "1 linha sem FITID: 3");
  EXPECT_EQ(avisos[2].Tipo, TTipoAviso::FitidCortado);
  EXPECT_EQ(avisos[2].Linhas, (std::vector<int>{3, 4}));
  EXPECT_EQ(avisos[3].Tipo, TTipoAviso::ForaDoPeriodo);
  EXPECT_EQ(avisos[3].Texto, "1 linha com data fora do período do extrato: 6 (15/04/2024)");
}

TEST(AvisosDoExtrato, ACleanFileAndATransactionWrittenTwiceGiveNone) {
  EXPECT_TRUE(Avisos({{"20240301", "-10.00", "A1", "TARIFA"}, {"20240331", "5.00", "A2", "PIX"}}).empty());
  // The very same transaction twice is a repeated line, not two transactions
  // sharing an id: the colours cannot mislead there.
  EXPECT_TRUE(Avisos({{"20240301", "-10.00", "A1", "TARIFA"}, {"20240301", "-10.00", "A1", "TARIFA"}}).empty());
}

TEST(AvisosDoExtrato, OnlyTheFirstFewLinesAreNamed) {
  std::vector<Linha> linhas(5, Linha{"20240301", "-1.00", nullptr, "TARIFA"});
  const auto avisos = Avisos(linhas);
  ASSERT_EQ(avisos.size(), 1u);
  EXPECT_EQ(avisos[0].Texto, "5 linhas sem FITID: 1, 2, 3, ...");
}

// Lines of information (amount zero, or left blank) are never reconciled:
// no FITID warning names them. A blank amount is told as such.
TEST(AvisosDoExtrato, InformationLinesAndWhatTheReaderNoticed) {
  EXPECT_TRUE(Avisos({{"20240301", "0.00", nullptr, "SALDO ANTERIOR"},
                      {"20240302", "0,00", "S", "SALDO DO DIA"},
                      {"20240303", "0.00", "S", "SALDO DO DIA"},
                      {"20240303", "-10.00", "A1", "TARIFA"}})
                  .empty());
  const auto avisos = Avisos({{"20240301", "-10.00", "A1", "TARIFA"}, {"20240302", "   .  ", "A2", "SALDO DIA"}});
  ASSERT_EQ(avisos.size(), 1u);
  EXPECT_EQ(avisos[0].Tipo, TTipoAviso::ValorEmBranco);
  EXPECT_EQ(avisos[0].Linhas, (std::vector<int>{1}));
  EXPECT_EQ(avisos[0].Texto, "1 linha com valor em branco (TRNAMT), lida como informativa: 2");
}

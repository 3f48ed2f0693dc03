// Warnings about a statement file, on small files shaped like the ones
// banks write.
#include <gtest/gtest.h>

#include <optional>

#include "reconciliation/AvisosExtrato.h"
#include "support/ExtratoPequeno.h"
#include "support/ExtratoSaldos.h"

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

// A bank's balance line must carry the balance the movements before it give:
// one that does not is named with both amounts; FITID warnings leave the
// balance lines out.
TEST(AvisosDoExtrato, BalanceLinesAreCheckedAgainstTheRunningBalance) {
  TOFXReader reader;
  ASSERT_TRUE(reader.ProcessText(teste::ExtratoComSaldos()));
  EXPECT_TRUE(AvisosDoExtrato(reader).empty());

  ASSERT_TRUE(reader.ProcessText(teste::ExtratoComSaldos("725.000,00")));
  const auto avisos = AvisosDoExtrato(reader);
  ASSERT_EQ(avisos.size(), 1u);
  EXPECT_EQ(avisos[0].Tipo, TTipoAviso::LinhaDeSaldo);
  EXPECT_EQ(avisos[0].Linhas, (std::vector<int>{3}));
  EXPECT_EQ(avisos[0].Texto,
            "1 linha de saldo que não confere com o saldo dos lançamentos: 4 (725.000,00, o saldo é 725.075,56)");

  // Listed newest first, the balances count from the closing one (0,00 here).
  const std::vector<Linha> mais_novo_primeiro = {{"20240310", "-100.00", "A1", "TARIFA"},
                                                 {"20240305", "100.00", "S1", "SALDO DO DIA 05/03"},
                                                 {"20240305", "300.00", "A2", "PIX"},
                                                 {"20240301", "-200.00", "S0", "SALDO ANTERIOR"}};
  EXPECT_TRUE(Avisos(mais_novo_primeiro).empty());
  // Oldest first, the same lines add up from the opening balance.
  EXPECT_TRUE(Avisos({mais_novo_primeiro.rbegin(), mais_novo_primeiro.rend()}).empty());
  std::vector<Linha> errada = mais_novo_primeiro;
  errada[1].valor = "150.00";
  const auto avisos_errada = Avisos(errada);
  ASSERT_EQ(avisos_errada.size(), 1u);
  EXPECT_EQ(avisos_errada[0].Texto,
            "1 linha de saldo que não confere com o saldo dos lançamentos: 2 (150,00, o saldo é 100,00)");
}

// The warnings gathered line by line, as the command line reads, are those
// of the statement read whole.
TEST(AvisosDoExtrato, GatheredLineByLineAsReadWhole) {
  const std::vector<Linha> linhas = {
      {"20240301", "-10.00", "A1", "TARIFA"},          {"20240302", "-20.00", "A1", "OUTRA COISA"},
      {"20240302", "-1.00", nullptr, "SEM ID"},        {"20240303", "-5.00", "12345678901234567890X", "TED"},
      {"20240303", "-6.00", "12345678901234567890Y", "TED"}, {"20240415", "-7.00", "B9", "FORA"},
      {"20240302", "   .  ", "A2", "SALDO DIA"},       {"20240305", "99.00", "S1", "SALDO DO DIA"},
  };
  auto inteiro = teste::LeExtratoPequeno(linhas);
  ASSERT_TRUE(inteiro);
  const auto esperados = AvisosDoExtrato(*inteiro);
  ASSERT_EQ(esperados.size(), 6u);

  TOFXReader reader;
  std::optional<TAvisosEmCurso> em_curso;
  ASSERT_TRUE(reader.ProcessTextEach(teste::ExtratoOfx(linhas), [&] { em_curso.emplace(reader); },
                                     [&](const TOFXItem& item) {
                                       em_curso->Linha(item, reader.FitidOriginalEntregue.empty()
                                                                 ? std::string_view(item.ID)
                                                                 : std::string_view(reader.FitidOriginalEntregue));
                                     }));
  const auto avisos = em_curso->Avisos(reader);
  ASSERT_EQ(avisos.size(), esperados.size());
  for (size_t i = 0; i < avisos.size(); ++i) {
    EXPECT_EQ(avisos[i].Tipo, esperados[i].Tipo);
    EXPECT_EQ(avisos[i].Linhas, esperados[i].Linhas);
    EXPECT_EQ(avisos[i].Texto, esperados[i].Texto);
  }
}

// A FITID a bank's balance line shares with movements tells of no
// repetition of them: only movements that differ, sharing a FITID, are named.
TEST(AvisosDoExtrato, AFitidSharedWithABalanceLineIsNoRepetition) {
  EXPECT_TRUE(Avisos({{"20240301", "20.00", "A1", "SALDO ANTERIOR"},
                      {"20240302", "-10.00", "A1", "TARIFA"},
                      {"20240302", "-10.00", "A1", "TARIFA"}})
                  .empty());
  const auto avisos = Avisos({{"20240301", "22.00", "A1", "SALDO ANTERIOR"},
                              {"20240302", "-10.00", "A1", "TARIFA"},
                              {"20240303", "-12.00", "A1", "TARIFA"}});
  ASSERT_EQ(avisos.size(), 1u);
  EXPECT_EQ(avisos[0].Texto, "2 linhas com o mesmo FITID de outra transação: 2 (A1#2), 3 (A1#3)");
}

// One-to-one suggestions on small statements and ledgers.
#include <gtest/gtest.h>

#include <algorithm>

#include "reconciliation/Sugestoes.h"
#include "support/ExtratoPequeno.h"
#include "support/Regional.h"

using namespace conciliacao;

namespace {

// One ledger entry as the tests write it: dia is a day of March 2024, and codigo, cheque and
// historico fill Codigo_Transacao_Banco, Numero_do_Cheque and Descricao_do_Historico. They default
// to empty, so a short initializer such as {7, "S", 12.90, 5} leaves all three blank.
struct Entrada {
  int numero;
  const char* tipo;
  double valor;
  int dia;  // of March 2024
  const char* codigo = "";
  const char* cheque = "";
  const char* historico = "";
};

// Builds the ledger dataset that SugereUmParaUm reads. The seven fields are declared before
// CreateDataSet, then each Entrada becomes one record, filled between Append and Post in the order
// given.
void Ledger(TClientDataSet& ds, const std::vector<Entrada>& entradas) {
  ds.AddField("Numero_do_Lancamento", TFieldType::ftInteger);
  ds.AddField("Tipo_Movimento", TFieldType::ftString, 1);
  ds.AddField("Valor", TFieldType::ftFloat);
  ds.AddField("Data", TFieldType::ftDate);
  ds.AddField("Codigo_Transacao_Banco", TFieldType::ftString, 20);
  ds.AddField("Numero_do_Cheque", TFieldType::ftString, 10);
  ds.AddField("Descricao_do_Historico", TFieldType::ftString, 60);
  ds.CreateDataSet();
  for (const Entrada& e : entradas) {
    ds.Append();
    ds.FieldByName("Numero_do_Lancamento").SetValue(Variant(e.numero));
    ds.FieldByName("Tipo_Movimento").SetValue(Variant(e.tipo));
    ds.FieldByName("Valor").SetValue(Variant(e.valor));
    ds.FieldByName("Data").SetValue(Variant::FromDate(EncodeDate(2024, 3, e.dia)));
    ds.FieldByName("Codigo_Transacao_Banco").SetValue(Variant(e.codigo));
    ds.FieldByName("Numero_do_Cheque").SetValue(Variant(e.cheque));
    ds.FieldByName("Descricao_do_Historico").SetValue(Variant(e.historico));
    ds.Post();
  }
}

// "linha:lançamento:confiança" for each suggestion, lines counted from 1.
std::vector<std::string> Sugestoes(const std::vector<teste::LinhaOfx>& linhas,
                                   const std::vector<Entrada>& entradas) {
  // EXPECT_TRUE rather than ASSERT_TRUE, because gtest's fatal assertions can only be used in
  // functions that return void, and this one returns the vector.
  auto reader = teste::LeExtratoPequeno(linhas);
  EXPECT_TRUE(reader);
  TClientDataSet ds;
  Ledger(ds, entradas);
  std::vector<std::string> r;
  for (const TSugestao& s : SugereUmParaUm(*reader, ds))
    r.push_back(std::to_string(s.Linha + 1) + ":" + std::to_string(s.Lancamentos.at(0)) + ":" + s.Confianca);
  return r;
}

using V = std::vector<std::string>;

}  // namespace

// Expectations traced from the cases. An entry 2 days from its line is baixa, and 4 days away is
// nothing. For a credit of 100.00, only entry 3 (kind E, value -100.00) is taken, not E +100 or S
// -100. Entries with a bank code (OUTRA, L2) are left out. The 1500.00 balance line gets no group
// even though entries 2 and 3 add to -1500.
TEST(SugereUmParaUm, CasesOfAmountsDatesDocumentsAndWords) {
  const struct {
    const char* nome;
    std::vector<teste::LinhaOfx> linhas;
    std::vector<Entrada> entradas;
    V esperado;
  } casos[] = {
      {"same day, one candidate: high",
       {{"20240305", "-12.90", "L1", "TARIFA PACOTE"}}, {{7, "S", 12.90, 5}}, V{"1:7:alta"}},
      {"two equal fee lines, one entry: one suggestion, to the nearer line",
       {{"20240301", "-12.90", "L1", "TARIFA"}, {"20240305", "-12.90", "L2", "TARIFA"}},
       {{7, "S", 12.90, 5}}, V{"2:7:alta"}},
      {"two days later: inside the window, low without anything else",
       {{"20240305", "-50.00", "L1", "PAGTO"}}, {{3, "S", 50.00, 7}}, V{"1:3:baixa"}},
      {"four days away: outside the window",
       {{"20240305", "-50.00", "L1", "PAGTO"}}, {{3, "S", 50.00, 9}}, V{}},
      {"the sign rule of the colours: a credit wants a negative entry of kind E",
       {{"20240305", "100.00", "L1", "PIX"}}, {{1, "E", 100.00, 5}, {2, "S", -100.00, 5}, {3, "E", -100.00, 5}},
       V{"1:3:alta"}},
      {"entries already reconciled and lines already reconciled are left out",
       {{"20240305", "-20.00", "L1", "A"}, {"20240306", "-30.00", "L2", "B"}},
       {{1, "S", 20.00, 5, "OUTRA"}, {2, "S", 30.00, 6, "L2"}}, V{}},
      {"a document number breaks a tie between two dates equally far",
       {{"20240310", "-80.00", "L1", "CHEQUE", "000457"}},
       {{1, "S", 80.00, 9, "", "999"}, {2, "S", 80.00, 11, "", "457"}}, V{"1:2:média"}},
      {"shared words break a tie",
       {{"20240310", "-80.00", "L1", "ALUGUEL LOJA"}},
       {{1, "S", 80.00, 9, "", "", "ENERGIA"}, {2, "S", 80.00, 11, "", "", "ALUGUEL MARCO"}}, V{"1:2:média"}},
      {"the same amount not exact to the cent is no match",
       {{"20240305", "-12.91", "L1", "TARIFA"}}, {{7, "S", 12.90, 5}}, V{}},
      {"a bank's balance line is no movement: nothing is suggested for it, alone or in a group",
       {{"20240305", "1500.00", "S1", "SALDO TOTAL DISPONÍVEL DIA"}, {"20240305", "-40.00", "L1", "TARIFA"}},
       {{1, "E", -1500.00, 5}, {2, "E", -1000.00, 5}, {3, "E", -500.00, 5}, {4, "S", 40.00, 5}}, V{"2:4:alta"}},
  };
  // SCOPED_TRACE tags any failure with the case's name. The vectors are compared whole, so both
  // the order and the count of suggestions matter.
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    EXPECT_EQ(Sugestoes(caso.linhas, caso.entradas), caso.esperado);
  }
}

TEST(SugereUmParaUm, EachEntryOnceAndTheReasonInWords) {
  auto reader = teste::LeExtratoPequeno({{"20240305", "-12.90", "L1", "TARIFA PACOTE"},
                                          {"20240306", "-12.90", "L2", "TARIFA PACOTE"},
                                          {"20240307", "-12.90", "L3", "TARIFA PACOTE"}});
  ASSERT_TRUE(reader);
  TClientDataSet ds;
  Ledger(ds, {{1, "S", 12.90, 5, "", "", "Tarifa pacote"}, {2, "S", 12.90, 8}});
  const auto s = SugereUmParaUm(*reader, ds);
  // Only two suggestions: once entries 1 and 2 are taken, the day-6 line has no entry left.
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].Linha, 0);
  EXPECT_EQ(s[0].Lancamentos, std::vector<int>{1});
  EXPECT_EQ(s[0].Motivo, "mesmo valor, mesma data, 2 palavras em comum");
  EXPECT_EQ(s[1].Linha, 2);
  EXPECT_EQ(s[1].Lancamentos, std::vector<int>{2});
  EXPECT_EQ(s[1].Motivo, "mesmo valor, 1 dia depois");
  EXPECT_EQ(s[1].Confianca, "média");
}

// Groups of entries whose amounts add up exactly to a line. 600+350 on the same day gives média,
// while 50+30+20 over days 10 to 12 gives baixa and leaves 45 out. 50+49.99 is 99.99, so nothing
// is offered. A single entry of 100.00 on day 12 beats the same-day 60+40. One 60+40 group serves
// only the first of two equal lines.
TEST(SugereUmParaUm, GroupsThatAddUpExactly) {
  const struct {
    const char* nome;
    std::vector<teste::LinhaOfx> linhas;
    std::vector<Entrada> entradas;
    V esperado;  // "line:entries:confidence"
  } casos[] = {
      {"a credit paid in two parts the same day",
       {{"20240328", "950.00", "L1", "PIX"}}, {{1, "E", -600.00, 28}, {2, "E", -350.00, 28}, {3, "E", -10.00, 28}},
       V{"1:1,2:média"}},
      {"three parts over two days",
       {{"20240310", "-100.00", "L1", "BOLETOS"}},
       {{1, "S", 50.00, 10}, {2, "S", 30.00, 11}, {3, "S", 20.00, 12}, {4, "S", 45.00, 10}},
       V{"1:1,2,3:baixa"}},
      {"almost adds up: not offered",
       {{"20240310", "-100.00", "L1", "BOLETOS"}}, {{1, "S", 50.00, 10}, {2, "S", 49.99, 10}}, V{}},
      {"a line with an entry of its amount gets no group",
       {{"20240310", "-100.00", "L1", "X"}}, {{1, "S", 100.00, 12}, {2, "S", 60.00, 10}, {3, "S", 40.00, 10}},
       V{"1:1:baixa"}},
      {"each entry in one group only",
       {{"20240310", "-100.00", "L1", "A"}, {"20240310", "-100.00", "L2", "B"}},
       {{1, "S", 60.00, 10}, {2, "S", 40.00, 10}}, V{"1:1,2:média"}},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    auto reader = teste::LeExtratoPequeno(caso.linhas);
    ASSERT_TRUE(reader);
    TClientDataSet ds;
    Ledger(ds, caso.entradas);
    V r;
    for (const TSugestao& s : SugereUmParaUm(*reader, ds)) {
      std::string numeros;
      // Joins the entry numbers with commas, with none before the first, e.g. "1,2,3".
      for (int n : s.Lancamentos) numeros += (numeros.empty() ? "" : ",") + std::to_string(n);
      r.push_back(std::to_string(s.Linha + 1) + ":" + numeros + ":" + s.Confianca);
    }
    EXPECT_EQ(r, caso.esperado);
  }
}

// Twenty entries of 1 to 20 add to only 210, so no group can reach 1000. With PassosGrupo set to
// 50, the expected result is one suggestion with no entries and a reason saying the group search
// stopped at its limit.
TEST(SugereUmParaUm, AGroupSearchThatHitsItsBoundSaysSo) {
  auto reader = teste::LeExtratoPequeno({{"20240310", "-1000.00", "L1", "LOTE"}});
  ASSERT_TRUE(reader);
  std::vector<Entrada> entradas;
  for (int n = 1; n <= 20; ++n) entradas.push_back({n, "S", 1.0 * n, 10});
  TClientDataSet ds;
  Ledger(ds, entradas);
  TOpcoesSugestao opcoes;
  opcoes.PassosGrupo = 50;
  const auto s = SugereUmParaUm(*reader, ds, opcoes);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_TRUE(s[0].Lancamentos.empty());
  EXPECT_EQ(s[0].Motivo, "busca de grupos interrompida no limite");
}

TEST(SugeridosDaLinha, TheLinesShareOfTheWholeStatementsSuggestions) {
  // Two fee lines of 12,90 and one entry: it goes to the nearer line only.
  auto reader = teste::LeExtratoPequeno({{"20240301", "-12.90", "L1", "TARIFA"},
                                         {"20240305", "-12.90", "L2", "TARIFA"},
                                         {"20240310", "-30.00", "L3", "LOTE"},
                                         {"20240312", "-99.00", "L4", "SEM PAR"}});
  ASSERT_TRUE(reader);
  TClientDataSet ds;
  Ledger(ds, {{7, "S", 12.90, 5}, {8, "S", 10.00, 10}, {9, "S", 20.00, 10}});
  const struct {
    int linha;
    std::vector<int> esperado;
  } casos[] = {
      {0, {}}, {1, {7}}, {2, {8, 9}}, {3, {}}, {4, {}}, {-1, {}},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE("linha " + std::to_string(caso.linha));
    std::vector<int> sugeridos = SugeridosDaLinha(*reader, ds, caso.linha);
    // Sorted first, because the order of a group's entries is not part of the expectation.
    std::sort(sugeridos.begin(), sugeridos.end());
    EXPECT_EQ(sugeridos, caso.esperado);
  }
}

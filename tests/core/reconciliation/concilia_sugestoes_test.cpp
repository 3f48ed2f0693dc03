// Reviewing suggestions and reconciling them in a batch.
#include <gtest/gtest.h>

#include "reconciliation/CarregaExtrato.h"
#include "reconciliation/ConciliaSugestoes.h"
#include "reconciliation/EstadoConciliacao.h"
#include "support/ExtratoPequeno.h"
#include "support/LancamentosDemo.h"
#include "support/DemoSession.h"

using namespace conciliacao;

namespace {

// Builds a five-entry ledger for March 2024 with no bank code set, so every entry is still
// unreconciled. Money out ("S") is positive and money in ("E") negative. Entries 4 and 5 share the
// 9th and sum to 45,00.
void Ledger(TClientDataSet& ds) {
  ds.AddField("Numero_do_Lancamento", TFieldType::ftInteger);
  ds.AddField("Tipo_Movimento", TFieldType::ftString, 1);
  ds.AddField("Valor", TFieldType::ftFloat);
  ds.AddField("Data", TFieldType::ftDate);
  ds.AddField("Codigo_Transacao_Banco", TFieldType::ftString, 20);
  ds.AddField("Descricao_do_Historico", TFieldType::ftString, 60);
  ds.AddField("Descricao_do_Lancamento", TFieldType::ftString, 60);
  ds.CreateDataSet();
  const struct {
    int numero;
    const char* tipo;
    double valor;
    int dia;
    const char* historico;
    const char* descricao;
  } entradas[] = {
      {1, "S", 12.90, 5, "TARIFA", "PACOTE MARÇO"},
      {2, "S", 50.00, 6, "", "FORNECEDOR"},
      {3, "E", -80.00, 7, "PIX", ""},
      {4, "S", 25.00, 9, "", ""},
      {5, "S", 20.00, 9, "", ""},
  };
  for (const auto& e : entradas) {
    ds.Append();
    ds.FieldByName("Numero_do_Lancamento").SetValue(Variant(e.numero));
    ds.FieldByName("Tipo_Movimento").SetValue(Variant(e.tipo));
    ds.FieldByName("Valor").SetValue(Variant(e.valor));
    ds.FieldByName("Data").SetValue(Variant::FromDate(EncodeDate(2024, 3, e.dia)));
    // An empty bank code is what marks an entry as free to be suggested.
    ds.FieldByName("Codigo_Transacao_Banco").SetValue(Variant(""));
    ds.FieldByName("Descricao_do_Historico").SetValue(Variant(e.historico));
    ds.FieldByName("Descricao_do_Lancamento").SetValue(Variant(e.descricao));
    ds.Post();
  }
}

}  // namespace

TEST(RevisaSugestoes, HighConfidenceTickedAndWhatCannotBeReconciledSaysWhy) {
  // The -1,00 IOF line matches no amount in the ledger, so five lines give four suggestions.
  auto reader = teste::LeExtratoPequeno({
      {"20240305", "-12.90", "A1", "TARIFA PACOTE"},    // entry 1, same day: high
      {"20240308", "-50.00", "B1", "PAGAMENTO"},        // entry 2, 2 days before: not ticked
      {"20240307", "80.00", "C1", "PIX RECEBIDO"},      // entry 3, same day
      {"20240307", "-1.00", "C1", "IOF"},               // nothing of its amount
      {"20240309", "-45.00", "D1", "DOIS PAGAMENTOS"},  // entries 4 + 5: a group
  });
  ASSERT_TRUE(reader);
  TClientDataSet ds;
  Ledger(ds);
  const std::vector<TRevisaoSugestao> r = RevisaSugestoes(*reader, ds);
  ASSERT_EQ(r.size(), 4u);

  EXPECT_EQ(r[0].Sugestao.Linha, 0);
  EXPECT_EQ(r[0].Sugestao.Confianca, "alta");
  EXPECT_TRUE(r[0].Marcada);
  EXPECT_TRUE(r[0].Impedimento.empty());
  ASSERT_EQ(r[0].Lancamentos.size(), 1u);
  EXPECT_EQ(r[0].Lancamentos[0].Numero, 1);
  // History and description are joined with " - " when both are set, while a lone description
  // stands by itself ("FORNECEDOR").
  EXPECT_EQ(r[0].Lancamentos[0].Descricao, "TARIFA - PACOTE MARÇO");
  // The entry's own amount is kept (12,90), not the line's -12,90.
  EXPECT_EQ(r[0].Lancamentos[0].Valor, 12.90);
  EXPECT_EQ(r[0].Lancamentos[0].Data, EncodeDate(2024, 3, 5));
  EXPECT_EQ(r[0].IdLinha, "A1");
  EXPECT_EQ(r[0].DescricaoLinha, "TARIFA PACOTE");

  EXPECT_EQ(r[1].Sugestao.Linha, 1);
  // Entry 2 is dated two days before its line, which keeps the suggestion below "alta", so it is
  // not ticked.
  EXPECT_NE(r[1].Sugestao.Confianca, "alta");
  EXPECT_FALSE(r[1].Marcada);
  EXPECT_EQ(r[1].Lancamentos[0].Descricao, "FORNECEDOR");

  // The second C1 line, another transaction, was read as C1#2: reconciling
  // the first colours only the first.
  EXPECT_EQ(r[2].Sugestao.Linha, 2);
  EXPECT_EQ(r[2].Sugestao.Confianca, "alta");
  // The second line with ID C1 was renamed C1#2 on load, so the suggestion for the first C1 has no
  // impediment.
  EXPECT_EQ(reader->Get(3).ID, "C1#2");
  EXPECT_TRUE(r[2].Marcada);
  EXPECT_TRUE(r[2].Impedimento.empty());

  EXPECT_EQ(r[3].Sugestao.Linha, 4);
  // Entries 4 and 5 (25,00 + 20,00 = 45,00) together match the -45,00 line. A group suggestion is
  // offered but never ticked here.
  ASSERT_EQ(r[3].Lancamentos.size(), 2u);
  EXPECT_FALSE(r[3].Marcada);
}

TEST(ConciliaSugestoes, TheChosenSuggestionsGoThroughTheReconcilePassOnTheServer) {
  teste::DemoSession s("sugestoes-lote");
  teste::BancoDemo banco(s.Servidor().Pasta());
  // Entry 5 (487,35 out, the line 240315000007 of 15/03) a day later: a
  // medium suggestion on another day than its line's.
  banco.Executa("UPDATE \"COR_MOVCONT\" SET \"Data\" = date(\"Data\", '+1 day') WHERE \"Numero do Lancamento\" = 5");
  TExtrato extrato = CarregaExtrato(teste::kExtratoExemplo, *s.C().Contas->Tabela(), s.Lancamentos());
  ASSERT_EQ(extrato.Resultado, TResultadoCarga::Carregado);
  const TOFXReader& reader = *extrato.Reader;

  std::vector<TSugestao> escolhidas;
  // Only suggestions with no impediment go to the batch, as a reviewer would pick them.
  for (const TRevisaoSugestao& r : RevisaSugestoes(reader, s.Lancamentos()))
    if (r.Impedimento.empty()) escolhidas.push_back(r.Sugestao);
  ASSERT_GE(escolhidas.size(), 3u);
  // One that no longer holds: its entry is not among the period's.
  TSugestao perdida = escolhidas.front();
  // A copy of a valid suggestion that points at an entry number absent from the period; it must be
  // refused, not applied.
  perdida.Lancamentos = {999999};
  escolhidas.push_back(perdida);

  std::vector<std::pair<int, int>> progresso;
  const TResultadoSugestoes r = ConciliaSugestoes(reader, s.Lancamentos(), *s.C().Lancamentos, escolhidas,
                                                  [&](int f, int t) { progresso.emplace_back(f, t); });
  const int n = static_cast<int>(escolhidas.size());
  // Progress runs from 0 of n to n of n, counting the refused suggestion as well.
  EXPECT_EQ(progresso.front(), std::make_pair(0, n));
  EXPECT_EQ(progresso.back(), std::make_pair(n, n));
  // Every chosen suggestion but the invented one reconciles its line.
  EXPECT_EQ(r.LinhasConciliadas, n - 1);
  EXPECT_TRUE(r.Falhas());
  EXPECT_EQ(r.Linhas.back().Recusa,
            "lançamento sugerido não está mais entre os lançamentos da conta e do período");
  // The refused suggestion touched no entry.
  EXPECT_TRUE(r.Linhas.back().Passe.Alterados.empty());

  // The server now holds the line IDs on entries 3, 4 and 5, including entry 5 despite its shifted
  // date.
  EXPECT_EQ(banco.Coluna(3, "Codigo_Transacao_Banco"), "240308000004");
  EXPECT_EQ(banco.Coluna(4, "Codigo_Transacao_Banco"), "240311000005");
  EXPECT_EQ(banco.Coluna(5, "Codigo_Transacao_Banco"), "240315000007");
  const std::string log = s.TextoLog();
  EXPECT_NE(log.find("Registro 5 atualizado"), std::string::npos) << log;
  EXPECT_NE(log.find("Linha " + std::to_string(perdida.Linha + 1) + " não conciliada"), std::string::npos) << log;
  EXPECT_NE(log.find("Sugestões conciliadas: " + std::to_string(n - 1) + " de " + std::to_string(n) + " linha(s)"),
            std::string::npos)
      << log;

  // The ledger is left as the window needs it: unfiltered, nothing ticked,
  // and the lines now reconciled.
  TClientDataSet& l = s.Lancamentos();
  // After the batch, the ledger's filter is off and no Selecao tick is left on any entry.
  EXPECT_FALSE(l.Filtered());
  for (l.First(); !l.Eof(); l.Next()) EXPECT_FALSE(l.FieldByName("Selecao").AsBoolean());
  EXPECT_EQ(EstadoDaLinha(l, "240315000007", -487.35), TEstadoLinha::Conciliado);
  // Nothing is suggested for the reconciled lines any more.
  for (const TRevisaoSugestao& depois : RevisaSugestoes(reader, l))
    for (const TResultadoSugestao& feita : r.Linhas)
      if (!feita.Passe.Alterados.empty()) EXPECT_NE(depois.Sugestao.Linha, feita.Linha);
}

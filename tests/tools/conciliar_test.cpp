// conciliacao-ofx --conciliar / --desfazer against the real demo server.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/LancamentosDemo.h"
#include "support/ExecutaFerramenta.h"
#include "support/ExtratoPequeno.h"
#include "support/WithDemoServer.h"

namespace {

using teste::Execucao;

class ConciliacaoOfxConciliar : public teste::WithDemoServer<> {
 protected:
  Execucao Roda(const std::string& opcoes) {
    return teste::ConciliacaoOfx(Servidor().Porta(), CONCILIACAO_SOURCE_DIR "/examples/extrato-237-exemplo.ofx",
                                 opcoes, Servidor().Pasta());
  }
};

// Entries of the demo company (see the server's demo data): 4 is 3.200,00
// money out on 11/03/2024 (the line 240311000005); 3 is 2.300,00 money in on
// 08/03/2024 (line 240308000004); 2 is already reconciled with 240304000002.
}  // namespace

TEST_F(ConciliacaoOfxConciliar, ReconcileThenUndoThroughTheServer) {
  teste::BancoDemo banco(Servidor().Pasta());

  Execucao r = Roda("--conciliar 240311000005 4");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Lançamento 4 conciliado com a linha 240311000005"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("Registro 4 atualizado"), std::string::npos) << r.err;
  EXPECT_EQ(banco.Coluna(4, "Codigo_Transacao_Banco"), "240311000005");
  // The report after it shows the line reconciled: 4 of them now.
  EXPECT_NE(r.out.find("Resumo"), std::string::npos);

  // A credit line: the entry carries the amount negative.
  r = Roda("--conciliar 240308000004 3");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(banco.Coluna(3, "Codigo_Transacao_Banco"), "240308000004");

  r = Roda("--desfazer 4,3");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Lançamento 4: conciliação desfeita"), std::string::npos) << r.out;
  EXPECT_EQ(banco.Coluna(4, "Codigo_Transacao_Banco"), "");
  EXPECT_EQ(banco.Coluna(3, "Codigo_Transacao_Banco"), "");
}

TEST_F(ConciliacaoOfxConciliar, RefusalsExitSixNamingWhatWasRefused) {
  teste::BancoDemo banco(Servidor().Pasta());
  const struct {
    const char* opcoes;
    const char* mensagem;
  } casos[] = {
      {"--conciliar 999999 4", "A linha 999999 não está no extrato"},
      // Entry 3 is money in, the line money out: not a candidate.
      {"--conciliar 240311000005 3", "O lançamento 3 não é candidato da linha 240311000005"},
      // Entry 5 is 487,35, the line 3.200,00.
      {"--conciliar 240315000007 5,4", "O lançamento 4 não é candidato"},
      // Already reconciled: with this line, or (entry 2 of 04/03 within a day
      // of the line of 05/03) with another; the message names the line.
      {"--conciliar 240304000002 2", "Lançamento 2 já está conciliado com 240304000002"},
      {"--conciliar 240305000003 2 --dias 1 --mesmo-assim", "Lançamento 2 já está conciliado com 240304000002"},
      {"--desfazer 4", "O lançamento 4 não está conciliado"},
      {"--desfazer 11", "O lançamento 11 não está entre os lançamentos"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.opcoes);
    Execucao r = Roda(caso.opcoes);
    EXPECT_EQ(r.status, 6);
    EXPECT_NE(r.err.find(caso.mensagem), std::string::npos) << r.err;
  }
  EXPECT_EQ(banco.Coluna(4, "Codigo_Transacao_Banco"), "");
  EXPECT_EQ(banco.Coluna(2, "Codigo_Transacao_Banco"), "240304000002");

  // Amounts that differ: refused unless --mesmo-assim.
  const int parte = [&] {
    banco.Executa("UPDATE \"COR_MOVCONT\" SET \"Data\" = (SELECT \"Data\" FROM \"COR_MOVCONT\" WHERE "
                  "\"Numero do Lancamento\" = 4) WHERE \"Numero do Lancamento\" = 5");
    return 5;
  }();
  Execucao r = Roda("--conciliar 240311000005 " + std::to_string(parte));
  EXPECT_EQ(r.status, 6);
  EXPECT_NE(r.err.find("Use --mesmo-assim"), std::string::npos) << r.err;
  EXPECT_EQ(banco.Coluna(parte, "Codigo_Transacao_Banco"), "");
  r = Roda("--conciliar 240311000005 " + std::to_string(parte) + " --mesmo-assim");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(banco.Coluna(parte, "Codigo_Transacao_Banco"), "240311000005");

  // Bad lists and options are usage errors.
  EXPECT_EQ(Roda("--conciliar 240311000005 4,x").status, 5);
  EXPECT_EQ(Roda("--desfazer").status, 5);
  EXPECT_EQ(Roda("--plano 3.1.01.001").status, 5);
}

TEST_F(ConciliacaoOfxConciliar, DiasMakesEntriesBookedDaysOffCandidates) {
  teste::BancoDemo banco(Servidor().Pasta());
  // Entry 4, the rent of the line of 11/03, booked two days late.
  banco.Executa("UPDATE \"COR_MOVCONT\" SET \"Data\" = date(\"Data\", '+2 day') WHERE \"Numero do Lancamento\" = 4");
  Execucao r = Roda("--conciliar 240311000005 4");
  EXPECT_EQ(r.status, 6);
  EXPECT_NE(r.err.find("não é candidato da linha 240311000005 (mesmo tipo e mesma data"), std::string::npos) << r.err;
  r = Roda("--conciliar 240311000005 4 --dias 1");
  EXPECT_EQ(r.status, 6);
  EXPECT_NE(r.err.find("até 1 dia da data da linha"), std::string::npos) << r.err;
  EXPECT_EQ(banco.Coluna(4, "Codigo_Transacao_Banco"), "");

  r = Roda("--dias 2 --conciliar 240311000005 4");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Lançamento 4 conciliado com a linha 240311000005"), std::string::npos) << r.out;
  EXPECT_EQ(banco.Coluna(4, "Codigo_Transacao_Banco"), "240311000005");

  // Outside 0 to 10, twice, or without --conciliar: usage errors.
  for (const char* opcoes : {"--conciliar 240311000005 4 --dias 11", "--conciliar 240311000005 4 --dias -1",
                             "--conciliar 240311000005 4 --dias", "--conciliar 240311000005 4 --dias 1 --dias 2",
                             "--desfazer 4 --dias 2", "--dias 2"}) {
    SCOPED_TRACE(opcoes);
    EXPECT_EQ(Roda(opcoes).status, 5);
  }
}

TEST_F(ConciliacaoOfxConciliar, HighConfidenceSuggestionsAreReconciledThroughTheSamePass) {
  teste::BancoDemo banco(Servidor().Pasta());
  // Entries 3, 4 and 5 carry their lines' amounts on the lines' days.
  Execucao r = Roda("--conciliar-sugestoes");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(banco.Coluna(3, "Codigo_Transacao_Banco"), "240308000004");
  EXPECT_EQ(banco.Coluna(4, "Codigo_Transacao_Banco"), "240311000005");
  EXPECT_EQ(banco.Coluna(5, "Codigo_Transacao_Banco"), "240315000007");
  EXPECT_NE(r.out.find("Lançamento 4 conciliado com a linha 240311000005"), std::string::npos) << r.out;
  // Nothing is left to suggest the second time.
  r = Roda("--conciliar-sugestoes");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Nenhuma sugestão a conciliar"), std::string::npos) << r.out;
  EXPECT_EQ(Roda("--confianca media").status, 5);
}

TEST_F(ConciliacaoOfxConciliar, MediumSuggestionsOnAnotherDayAreReconciledWhenAskedFor) {
  teste::BancoDemo banco(Servidor().Pasta());
  // Entry 4 (the rent, line 240311000005 of 11/03) booked a day later.
  banco.Executa("UPDATE \"COR_MOVCONT\" SET \"Data\" = date(\"Data\", '+1 day') WHERE \"Numero do Lancamento\" = 4");
  Execucao r = Roda("--conciliar-sugestoes");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(banco.Coluna(4, "Codigo_Transacao_Banco"), "");
  r = Roda("--conciliar-sugestoes --confianca media");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(banco.Coluna(4, "Codigo_Transacao_Banco"), "240311000005");
  EXPECT_NE(r.out.find("Lançamento 4 conciliado com a linha 240311000005"), std::string::npos) << r.out;
}

// The command line read the ledger, and another program changed entry 4
// before its write arrived: the write is refused, exit 6 with who changed
// it, and the other program's value stays. The other program holds the
// database's write lock from before the command starts until the command
// has read the ledger, so the change lands exactly between the two.
TEST_F(ConciliacaoOfxConciliar, AnEntryChangedBetweenTheReadAndTheWriteIsRefusedWithExitSix) {
  teste::BancoDemo banco(Servidor().Pasta());
  const auto log = Servidor().Pasta() / "servidor.log";
  auto leituras = [&] {
    const std::string texto = teste::Ler(log);
    size_t n = 0;
    for (size_t at = texto.find("COR_MOVCONT, 7 linhas"); at != std::string::npos;
         at = texto.find("COR_MOVCONT, 7 linhas", at + 1))
      ++n;
    return n;
  };
  const size_t antes = leituras();

  banco.Executa("BEGIN IMMEDIATE");
  Execucao r;
  std::thread comando([&] { r = Roda("--conciliar 240311000005 4"); });
  // However slow the command (under the sanitizers a run takes many
  // seconds), the change waits for its read; its write, held by the lock,
  // waits for the change.
  const auto limite = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (leituras() == antes && std::chrono::steady_clock::now() < limite)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GT(leituras(), antes) << "the command never read the ledger";
  banco.Executa("UPDATE \"COR_MOVCONT\" SET \"Codigo_Transacao_Banco\" = 'DE-OUTRO-PROGRAMA' "
                "WHERE \"Numero do Lancamento\" = '4'");
  banco.Executa("COMMIT");
  comando.join();

  EXPECT_EQ(r.status, 6) << r.err;
  EXPECT_NE(r.err.find("Lançamento 4 foi alterado por outro programa: a tela foi atualizada"), std::string::npos)
      << r.err;
  EXPECT_EQ(banco.Coluna(4, "Codigo_Transacao_Banco"), "DE-OUTRO-PROGRAMA");

  // The history says nothing of the refusal, and --historico reads it.
  r = Roda("--conciliar 240315000007 5");
  ASSERT_EQ(r.status, 0) << r.err;
  r = Roda("--historico --json");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("DE-OUTRO"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"Operacao\": \"conciliar\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"Lancamento\": \"5\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"Linha\": \"240315000007\""), std::string::npos) << r.out;
  r = Roda("--historico");
  EXPECT_NE(r.out.find("conciliar  lançamento 5  Codigo_Transacao_Banco: (vazio) -> \"240315000007\""),
            std::string::npos)
      << r.out;
}

// A balance line (amount zero) is information: --conciliar refuses it and
// nothing is written.
TEST_F(ConciliacaoOfxConciliar, ABalanceLineIsNotReconciled) {
  teste::BancoDemo banco(Servidor().Pasta());
  const std::string arquivo = (Servidor().Pasta() / "saldo.ofx").string();
  std::ofstream(arquivo, std::ios::binary) << teste::ExtratoOfx({
      {"20240311", "0,00", "SALDO11", "SALDO DO DIA"},
      {"20240311", "-3200.00", "240311000005", "PAGTO ALUGUEL"},
  });
  Execucao r =
      teste::ConciliacaoOfx(Servidor().Porta(), arquivo, "--conciliar SALDO11 4 --mesmo-assim", Servidor().Pasta());
  EXPECT_EQ(r.status, 6);
  EXPECT_NE(r.err.find("A linha SALDO11 é informativa (valor zero): não se concilia"), std::string::npos) << r.err;
  EXPECT_EQ(banco.Coluna(4, "Codigo_Transacao_Banco"), "");
}

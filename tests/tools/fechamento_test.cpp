// conciliacao-ofx --fechamento / --fechar / --reabrir against the real demo server.
#include <gtest/gtest.h>

#include "support/ExecutaFerramenta.h"
#include "support/LancamentosDemo.h"
#include "support/ComServidorDemo.h"

namespace {

class ConciliacaoOfxFechamento : public teste::ComServidorDemo<> {
 protected:
  teste::Execucao Roda(const std::string& opcoes) {
    return teste::ConciliacaoOfx(Servidor().Porta(), CONCILIACAO_SOURCE_DIR "/examples/extrato-237-exemplo.ofx",
                                 opcoes, Servidor().Pasta());
  }
};

TEST_F(ConciliacaoOfxFechamento, TheProofClosesTheMonthAndTheCloseLocksItUntilReopened) {
  teste::BancoDemo banco(Servidor().Pasta());

  teste::Execucao r = Roda("--fechamento --json");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* chave : {"\"Conta\": \"12345-6\"", "\"Banco\": \"237\"", "\"SaldoExtrato\": 14956.53",
                            "\"SaldoSistema\": 13999.75", "\"Lancamento\": \"8\"", "\"Data\": \"2024-02-28\"",
                            "\"SomaPendentesSistema\": -1550.25", "\"ID\": \"240311000005\"",
                            "\"SomaPendentesExtrato\": -593.47", "\"Diferenca\": 0.0", "\"Fechamento\": null"})
    EXPECT_NE(r.out.find(chave), std::string::npos) << chave << "\n" << r.out;

  // A difference of a cent: refused, unless forced.
  // (entry 1 is reconciled: its amount is the line's explanation)
  banco.Executa("UPDATE \"COR_MOVCONT\" SET \"Valor\" = -5000.01 WHERE \"Numero do Lancamento\" = '1'");
  r = Roda("--fechar");
  EXPECT_EQ(r.status, 6);
  EXPECT_NE(r.err.find("Diferença de -0,01 não explicada"), std::string::npos) << r.err;
  banco.Executa("UPDATE \"COR_MOVCONT\" SET \"Valor\" = -5000 WHERE \"Numero do Lancamento\" = '1'");

  r = Roda("--fechar");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Mês fechado até 31/03/2024"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Fechado até 31/03/2024 por "), std::string::npos) << r.out;

  // Closed: reconcile, undo and generation are refused, nothing changes.
  for (const char* opcoes : {"--conciliar 240311000005 4", "--desfazer 1", "--gerar 240312000006"}) {
    SCOPED_TRACE(opcoes);
    r = Roda(opcoes);
    EXPECT_EQ(r.status, 6);
    EXPECT_NE(r.err.find("Período fechado até 31/03/2024 por "), std::string::npos) << r.err;
  }
  EXPECT_EQ(banco.Coluna(4, "Codigo_Transacao_Banco"), "");
  EXPECT_EQ(banco.Coluna(1, "Codigo_Transacao_Banco"), "240301000001");
  EXPECT_EQ(banco.Conta("SELECT COUNT(*) FROM COR_MOVCONT WHERE Codigo_Transacao_Banco = '240312000006'"), 0);

  EXPECT_EQ(Roda("--reabrir").status, 5);
  r = Roda("--reabrir 'extrato reenviado pelo banco'");
  ASSERT_EQ(r.status, 0) << r.err;
  r = Roda("--conciliar 240311000005 4");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(banco.Coluna(4, "Codigo_Transacao_Banco"), "240311000005");
  // Nothing of the close was deleted; the reopening says who and why.
  EXPECT_EQ(banco.Conta("SELECT COUNT(*) FROM COR_FECHAMENTO WHERE Motivo = 'extrato reenviado pelo banco' "
                        "AND ReabertoPor IS NOT NULL AND length(Resumo) = 64"),
            1);
  r = Roda("--historico --json");
  EXPECT_NE(r.out.find("\"Operacao\": \"fechar\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"Operacao\": \"reabrir\""), std::string::npos) << r.out;
}

}  // namespace

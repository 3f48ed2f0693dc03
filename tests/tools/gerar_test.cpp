// conciliacao-ofx --gerar against the real demo server.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/LancamentosDemo.h"
#include "support/ExecutaFerramenta.h"
#include "support/WithDemoServer.h"

namespace {

using teste::Execucao;

// Every run in this file reads this bank 237 statement; ids such as 240305000003 are lines of it,
// and 999 is not.
const std::string kExemplo = CONCILIACAO_SOURCE_DIR "/examples/extrato-237-exemplo.ofx";

class Gerar : public teste::WithDemoServer<> {
 protected:
  // When the base skipped the test or failed fatally, the database handle is not opened and banco
  // stays null; gtest then does not run the test body.
  void SetUp() override {
    WithDemoServer::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    banco = std::make_unique<teste::BancoDemo>(Servidor().Pasta());
  }

  // Runs the tool on the sample statement against this test's server with the given options,
  // returning status, stdout and stderr.
  Execucao Roda(const std::string& opcoes) {
    return teste::ConciliacaoOfx(Servidor().Porta(), kExemplo, opcoes, Servidor().Pasta());
  }
  // Counts ledger entries whose bank transaction code is the statement line id, which is how a
  // generated entry is tied to its line.
  int Lancamentos(const std::string& id) {
    return banco->Conta("SELECT COUNT(*) FROM COR_MOVCONT WHERE Codigo_Transacao_Banco = '" + id + "'");
  }
  // Counts remembered registrations of a statement text for bank 237; --gerar writes one so that
  // the text's plan and cost center can be reused later.
  int Registros(const std::string& texto) {
    return banco->Conta("SELECT COUNT(*) FROM COR_REG_OFX WHERE Codigo_do_Banco = '237' AND Ocorrencia = '" +
                        texto + "'");
  }
  // The report's line of `id`.
  static std::string LinhaRelatorio(const std::string& out, const std::string& id) {
    // Only the first match of id counts. If no newline comes before it, rfind gives npos and npos
    // + 1 wraps to 0, so the line starts at the string's start; with no newline after it, substr
    // runs to the end. Callers add a trailing space to the id so that "para a linha 240305000003:"
    // in a message is not taken for the report line.
    const size_t p = out.find(id);
    if (p == std::string::npos) return "";
    const size_t inicio = out.rfind('\n', p) + 1;
    return out.substr(inicio, out.find('\n', p) - inicio);
  }

  std::unique_ptr<teste::BancoDemo> banco;
};

TEST_F(Gerar, FreshLineWithBothCodesStoresEntryAndRegistrationThenTheLineIsRefused) {
  // The demo ledger holds 13 entries, so the generated one is number 14; the tool prints the codes
  // it used and then the whole report.
  Execucao r = Roda("--gerar 240305000003 --plano 3.1.01.001 --ccusto 003");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Lançamento 14 gerado para a linha 240305000003: 05/03/2024, 12,90, conta 0001"),
            std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Plano de contas: 3.1.01.001 TARIFAS BANCARIAS"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Centro de custo: 003 FINANCEIRO"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Histórico: 010 TARIFA BANCARIA S/ CONTA CORRENTE"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Registro de \"TARIFA PACOTE SERVICOS\" (banco 237) gravado"), std::string::npos);
  // Then the report, where the line is reconciled now.
  EXPECT_NE(LinhaRelatorio(r.out, "240305000003 ").find("Já conciliado"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("Registro Cor_MovCont salvo com sucesso"), std::string::npos) << r.err;
  EXPECT_EQ(Lancamentos("240305000003"), 1);
  EXPECT_EQ(banco->Coluna(14, "Tipo de Operacao"), "13");
  // Valor is read back in the database's own form, so 12,90 comes back as 12.9.
  EXPECT_EQ(banco->Coluna(14, "Valor"), "12.9");
  EXPECT_EQ(banco->Coluna(14, "Codigo CCusto"), "003");
  EXPECT_EQ(Registros("TARIFA PACOTE SERVICOS"), 1);

  // A second run on the same line is refused with status 6 and adds no entry.
  r = Roda("--gerar 240305000003 --plano 3.1.01.001 --ccusto 003");
  EXPECT_EQ(r.status, 6);
  EXPECT_NE(r.err.find("A linha 240305000003 já está conciliada"), std::string::npos) << r.err;
  EXPECT_EQ(Lancamentos("240305000003"), 1);
}

TEST_F(Gerar, RegisteredTextTakesItsCodesAndAGivenCodeReplacesTheRemembered) {
  // Only --ccusto is given: the plan comes from the existing registration of TARIFA TED, the given
  // cost center 001 replaces the remembered one, and the row is updated, not duplicated.
  Execucao r = Roda("--gerar 240312000006 --ccusto 001");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Plano de contas: 3.1.01.001 TARIFAS BANCARIAS"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Centro de custo: 001 ADMINISTRATIVO"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Registro de \"TARIFA TED\" (banco 237) atualizado"), std::string::npos) << r.out;
  EXPECT_EQ(Lancamentos("240312000006"), 1);
  EXPECT_EQ(Registros("TARIFA TED"), 1);
  EXPECT_EQ(banco->Conta("SELECT COUNT(*) FROM COR_REG_OFX WHERE Ocorrencia = 'TARIFA TED' AND "
                         "Codigo_Plano_Conta = '3.1.01.001' AND Codigo_CCusto = '001'"), 1);
}

TEST_F(Gerar, ACreditLineIsBookedAsMoneyInWithTheSignReversed) {
  // The report prints this credit as -950,00 and the ledger keeps -950.0 with movement E. Entry
  // type D comes from CAD_TPLANC for bank operation 01, as the refusal in the next test shows.
  Execucao r = Roda("--gerar 240328000011 --plano 1.1.02.001 --ccusto 002");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Lançamento 14 gerado para a linha 240328000011: 28/03/2024, -950,00, conta 0001"),
            std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Movimento: E, operação 01 CREDITO EM CONTA, tipo D DEPOSITO"), std::string::npos)
      << r.out;
  EXPECT_NE(LinhaRelatorio(r.out, "240328000011 ").find("Já conciliado"), std::string::npos) << r.out;
  EXPECT_EQ(banco->Coluna(14, "Tipo Movimento"), "E");
  EXPECT_EQ(banco->Coluna(14, "Valor"), "-950.0");
  EXPECT_EQ(banco->Coluna(14, "Tipo de Operacao"), "01");
  EXPECT_EQ(banco->Coluna(14, "Tipo do Lancamento"), "D");
}

TEST_F(Gerar, AFoundValueNeedsMesmoAssimAndACreditWithoutEntryTypeIsRefused) {
  // Entry 4 carries 3.200,00: "Valor encontrado".
  Execucao r = Roda("--gerar 240311000005 --plano 3.1.02.001 --ccusto 001");
  // Without --mesmo-assim a found value is refused with status 6 and nothing is stored; the same
  // options plus --mesmo-assim then store one entry.
  EXPECT_EQ(r.status, 6);
  EXPECT_NE(r.err.find("Já existe lançamento com o valor da linha 240311000005"), std::string::npos) << r.err;
  EXPECT_EQ(Lancamentos("240311000005"), 0);
  r = Roda("--gerar 240311000005 --plano 3.1.02.001 --ccusto 001 --mesmo-assim");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Lancamentos("240311000005"), 1);

  // Removing the entry types of bank operation 01 leaves the credit line without one. The count
  // taken first shows that the refusal stores no entry, and no registration of the line's text is
  // written either.
  banco->Executa("DELETE FROM CAD_TPLANC WHERE OpTpOper_Bco = '01'");
  const int antes = banco->Conta("SELECT COUNT(*) FROM COR_MOVCONT");
  r = Roda("--gerar 240328000011 --plano 1.1.02.001 --ccusto 002");
  EXPECT_EQ(r.status, 6);
  EXPECT_NE(r.err.find("o crédito da linha 240328000011 não pode ser gerado"), std::string::npos) << r.err;
  EXPECT_EQ(banco->Conta("SELECT COUNT(*) FROM COR_MOVCONT"), antes);
  EXPECT_EQ(Registros("PIX RECEBIDO CLIENTE EPSILON"), 0);
}

TEST_F(Gerar, MissingOrUnknownCodesUnknownAndReconciledLinesAreRefusedWithNothingStored) {
  struct Caso {
    const char* opcoes;
    const char* mensagem;
  };
  // The third message ends in a newline because the first case's message holds the same words
  // followed by " e o centro de custo"; with the newline, the match means that only the plan was
  // missing.
  const Caso casos[] = {
      {"--gerar 240320000009",
       "Sem registro para \"IOF\" do banco 237: falta o plano de contas (--plano) e o centro de custo (--ccusto)"},
      {"--gerar 240320000009 --plano 3.1.01.003", "falta o centro de custo (--ccusto)"},
      {"--gerar 240320000009 --ccusto 003", "falta o plano de contas (--plano)\n"},
      {"--gerar 240320000009 --plano 3.1.01 --ccusto 003", "Plano de contas não cadastrado: 3.1.01"},
      {"--gerar 240320000009 --plano 3.1.01.003 --ccusto 3", "Centro de custo não cadastrado: 3"},
      {"--gerar 999 --plano 3.1.01.003 --ccusto 003", "A linha 999 não está no extrato"},
      {"--gerar 240301000001 --plano 1.1.02.001 --ccusto 002", "A linha 240301000001 já está conciliada"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.opcoes);
    Execucao r = Roda(c.opcoes);
    EXPECT_EQ(r.status, 6);
    EXPECT_NE(r.err.find(c.mensagem), std::string::npos) << r.err;
    // No "Resumo" on stdout shows that each refusal ends before the report is printed.
    EXPECT_EQ(r.out.find("Resumo"), std::string::npos);
  }
  EXPECT_EQ(Lancamentos("240320000009"), 0);
  EXPECT_EQ(Registros("IOF"), 0);
  // After all seven refusals the ledger still holds the demo's 13 entries.
  EXPECT_EQ(banco->Conta("SELECT COUNT(*) FROM COR_MOVCONT"), 13);
}

}  // namespace

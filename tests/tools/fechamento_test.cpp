// conciliacao-ofx --fechamento / --fechar / --reabrir against the real demo server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>

#include "support/ExecutaFerramenta.h"
#include "support/LancamentosDemo.h"
#include "support/WithDemoServer.h"

namespace {

// Each test gets its own demo server through WithDemoServer, with a scratch folder named after the
// test, and is skipped when the server is not built.
class ConciliacaoOfxFechamento : public teste::WithDemoServer<> {
 protected:
  // Runs the tool against the example statement of bank 237 on this test's server port and folder,
  // so every test but the last reads the same OFX.
  teste::Execucao Roda(const std::string& opcoes) {
    return teste::ConciliacaoOfx(Servidor().Porta(), CONCILIACAO_SOURCE_DIR "/examples/extrato-237-exemplo.ofx",
                                 opcoes, Servidor().Pasta());
  }
};

TEST_F(ConciliacaoOfxFechamento, TheProofClosesTheMonthAndTheCloseLocksItUntilReopened) {
  // Opens the database in the server's folder, so the test can read columns and change rows behind
  // the tool's back.
  teste::BancoDemo banco(Servidor().Pasta());

  teste::Execucao r = Roda("--fechamento --json");
  ASSERT_EQ(r.status, 0) << r.err;
  // Matched as substrings, so spacing matters. The figures agree: 14956.53 + 593.47 and 13999.75 +
  // 1550.25 both come to 15550.00, and Diferenca is 0.0.
  for (const char* chave : {"\"Conta\": \"12345-6\"", "\"Banco\": \"237\"", "\"SaldoExtrato\": 14956.53",
                            "\"SaldoSistema\": 13999.75", "\"Lancamento\": \"8\"", "\"Data\": \"2024-02-28\"",
                            "\"SomaPendentesSistema\": -1550.25", "\"ID\": \"240311000005\"",
                            "\"SomaPendentesExtrato\": -593.47", "\"Diferenca\": 0.0", "\"Fechamento\": null"})
    EXPECT_NE(r.out.find(chave), std::string::npos) << chave << "\n" << r.out;

  // A difference of a cent: refused, unless forced.
  // (entry 1 is reconciled: its amount is the line's explanation)
  banco.Executa("UPDATE \"COR_MOVCONT\" SET \"Valor\" = -5000.01 WHERE \"Numero do Lancamento\" = '1'");
  // Entry 1 now at -5000.01 shifts the system side by a cent. With no --mesmo-assim, the close is
  // refused with exit 6.
  r = Roda("--fechar");
  EXPECT_EQ(r.status, 6);
  EXPECT_NE(r.err.find("Diferença de -0,01 não explicada"), std::string::npos) << r.err;
  // The amount is restored first, or the next --fechar would be refused for the same cent.
  banco.Executa("UPDATE \"COR_MOVCONT\" SET \"Valor\" = -5000 WHERE \"Numero do Lancamento\" = '1'");

  r = Roda("--fechar");
  ASSERT_EQ(r.status, 0) << r.err;
  // The close reaches the statement's last day, 31/03/2024, not the day the test runs.
  EXPECT_NE(r.out.find("Mês fechado até 31/03/2024"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Fechado até 31/03/2024 por "), std::string::npos) << r.out;

  // Closed: reconcile, undo and generation are refused, nothing changes.
  for (const char* opcoes : {"--conciliar 240311000005 4", "--desfazer 1", "--gerar 240312000006"}) {
    SCOPED_TRACE(opcoes);
    r = Roda(opcoes);
    EXPECT_EQ(r.status, 6);
    EXPECT_NE(r.err.find("Período fechado até 31/03/2024 por "), std::string::npos) << r.err;
  }
  // Nothing moved: entry 4 is still unreconciled, entry 1 keeps its line, and --gerar added no
  // row.
  EXPECT_EQ(banco.Coluna(4, "Codigo_Transacao_Banco"), "");
  EXPECT_EQ(banco.Coluna(1, "Codigo_Transacao_Banco"), "240301000001");
  EXPECT_EQ(banco.Conta("SELECT COUNT(*) FROM COR_MOVCONT WHERE Codigo_Transacao_Banco = '240312000006'"), 0);

  // Reopening without a reason is a usage error.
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
  // The history keeps both the close and the reopening as operations.
  r = Roda("--historico --json");
  EXPECT_NE(r.out.find("\"Operacao\": \"fechar\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"Operacao\": \"reabrir\""), std::string::npos) << r.out;
}

// The PDF is read back as text: what an accountant sees on the page.
std::string TextoDoPdf(const std::filesystem::path& pdf) {
  // The text file sits beside the PDF and is overwritten by each call. A failed conversion gives
  // an empty string, so the regex checks below fail instead of reading stale text.
  const auto texto = pdf.parent_path() / "pdf.txt";
  const std::string cmd = "pdftotext -layout '" + pdf.string() + "' '" + texto.string() + "'";
  return std::system(cmd.c_str()) == 0 ? teste::Ler(texto) : std::string();
}

TEST_F(ConciliacaoOfxFechamento, ThePdfHoldsTheProofAndWhoClosedIt) {
  // pdftotext must be on the PATH; without it the test is skipped rather than failed.
  if (std::system("command -v pdftotext >/dev/null") != 0) GTEST_SKIP() << "pdftotext (poppler-utils) missing";
  teste::DemoServer& s = Servidor();
  const auto aberto = s.Pasta() / "aberto.pdf", fechado = s.Pasta() / "fechado.pdf";

  teste::Execucao r = Roda("--fechamento --pdf '" + aberto.string() + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("PDF gravado em " + aberto.string()), std::string::npos) << r.out;
  // The PDF run must leave no QStandardPaths text on stderr.
  EXPECT_EQ(r.err.find("QStandardPaths"), std::string::npos) << r.err;
  std::string texto = TextoDoPdf(aberto);
  // These are regexes: " +" absorbs the layout's column spacing, and parentheses are escaped.
  for (const char* esperado : {"Empresa: CONCILIA DEMO", "Banco: 237", "Conta: 12345-6 \\(0001\\)",
                               "Período: 01/03/2024 a 31/03/2024", "Saldo do extrato +14.956,53",
                               "Saldo do sistema +13.999,75", "Diferença +0,00", "Lançamentos pendentes no sistema \\(5\\)",
                               "28/02/2024 +8 +TARIFA PACOTE FEV/2024 +-12,90",
                               "29/03/2024 +240329000012 +JUROS CHEQUE ESPECIAL +-75,00", "Situação: não fechado",
                               "Página 1"})
    EXPECT_TRUE(std::regex_search(texto, std::regex(esperado))) << esperado << "\n" << texto;

  // The filed document after the close names who closed it and when.
  r = Roda("--fechar --json --pdf '" + fechado.string() + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  texto = TextoDoPdf(fechado);
  // Who closed it and when depend on the run, so the name is ".+" and the date and time are
  // matched by digit shape only.
  EXPECT_TRUE(std::regex_search(texto, std::regex("Fechado até 31/03/2024 por .+ em \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d")))
      << texto;
  EXPECT_EQ(texto.find("não fechado"), std::string::npos) << texto;

  // A file that cannot be written: said, and not taken for done.
  r = Roda("--fechamento --pdf '" + (s.Pasta() / "nao-existe" / "p.pdf").string() + "'");
  // The folder "nao-existe" is never created, so the write fails and the tool exits 5 instead of
  // reporting success.
  EXPECT_EQ(r.status, 5);
  EXPECT_NE(r.err.find("PDF não gravado"), std::string::npos) << r.err;
  // A PDF is only of the month's proof.
  EXPECT_EQ(Roda("--historico --pdf '" + aberto.string() + "'").status, 5);
}

TEST_F(ConciliacaoOfxFechamento, AStatementWithoutBalanceSaysSoAndCannotClose) {
  teste::DemoServer& s = Servidor();
  std::string ofx = teste::Ler(CONCILIACAO_SOURCE_DIR "/examples/extrato-237-exemplo.ofx");
  // Only "ate" is asserted; the block is cut from "<LEDGERBAL>" through the end of its closing
  // tag.
  const size_t de = ofx.find("<LEDGERBAL>"), ate = ofx.find("</LEDGERBAL>");
  ASSERT_NE(ate, std::string::npos);
  ofx.erase(de, ate + std::string("</LEDGERBAL>").size() - de);
  const auto arquivo = s.Pasta() / "sem-saldo.ofx";
  std::ofstream(arquivo, std::ios::binary) << ofx;
  // Same as Roda, but reads the edited file in the server's folder.
  auto roda = [&](const std::string& opcoes) { return teste::ConciliacaoOfx(s.Porta(), arquivo.string(), opcoes, s.Pasta()); };

  teste::Execucao r = roda("--fechamento --json");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* chave : {"\"SaldoExtrato\": null", "\"Diferenca\": null", "\"SaldoSistema\": 13999.75"})
    EXPECT_NE(r.out.find(chave), std::string::npos) << chave << "\n" << r.out;
  r = roda("--fechamento");
  EXPECT_NE(r.out.find("Saldo do extrato: o extrato não traz saldo"), std::string::npos) << r.out;
  // Without a statement balance, the text report leaves out the difference line entirely.
  EXPECT_EQ(r.out.find("Diferença"), std::string::npos) << r.out;

  // Even --mesmo-assim cannot close a month whose statement has no balance.
  r = roda("--fechar --mesmo-assim");
  EXPECT_EQ(r.status, 6);
  EXPECT_NE(r.err.find("O extrato não traz saldo: o mês não pode ser fechado por ele"), std::string::npos) << r.err;
  // The refused close recorded nothing: Fechamento is still null.
  EXPECT_NE(roda("--fechamento --json").out.find("\"Fechamento\": null"), std::string::npos);
}

}  // namespace

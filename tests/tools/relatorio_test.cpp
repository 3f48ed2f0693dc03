// The headless reconciliation report against the real demo server.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "support/ExecutaFerramenta.h"
#include "support/ExtratoCnab.h"
#include "support/ExtratoPequeno.h"
#include "support/WithDemoServer.h"

namespace {

using teste::Execucao;
using teste::Ler;

// With no options the tool prints the plain text report.
Execucao Relatorio(const std::filesystem::path& pasta, int porta, const std::string& arquivo) {
  return teste::ConciliacaoOfx(porta, arquivo, "", pasta);
}

const std::string kExemplo = CONCILIACAO_SOURCE_DIR "/examples/extrato-237-exemplo.ofx";

using RelatorioConciliacao = teste::WithDemoServer<>;

}  // namespace

TEST_F(RelatorioConciliacao, DemoStatementShowsAllThreeStates) {
  Execucao r = Relatorio(Servidor().Pasta(), Servidor().Porta(), kExemplo);
  // One run of the sample statement must show lines in all three states, then the summary and the
  // total.
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* estado : {"Já conciliado", "Valor encontrado", "Valor não encontrado"})
    EXPECT_NE(r.out.find(estado), std::string::npos) << estado << "\n" << r.out;
  EXPECT_NE(r.out.find("Resumo"), std::string::npos);
  EXPECT_NE(r.out.find("Total"), std::string::npos);
  // The loading lines of the log go to stderr, not into the report.
  EXPECT_NE(r.err.find("COR_MOVCONT carregado"), std::string::npos) << r.err;
}

TEST_F(RelatorioConciliacao, UnknownAccountAndUnreachableServer) {
  std::string texto = Ler(kExemplo);
  // "<ACCTID>12345-6" is 15 characters, 8 for the tag and 7 for the account, so replace swaps
  // exactly that span for an account the demo does not know.
  const auto pos = texto.find("<ACCTID>12345-6");
  ASSERT_NE(pos, std::string::npos);
  texto.replace(pos, 15, "<ACCTID>99999-9");
  const auto outra = Servidor().Pasta() / "outra-conta.ofx";
  std::ofstream(outra, std::ios::binary) << texto;

  Execucao r = Relatorio(Servidor().Pasta(), Servidor().Porta(), outra.string());
  // An unknown account ends with status 3, and stderr names the bank and the account.
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("Conta não localizada no sistema\nBanco: 237\nConta:99999-9"),
            std::string::npos) << r.err;

  // The port is saved before the server stops, so the next run aims at the same address with
  // nothing answering: status 4, and a message naming that address.
  const int porta = Servidor().Porta();
  Servidor().Parar();
  r = Relatorio(Servidor().Pasta(), porta, kExemplo);
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.err.find("127.0.0.1:" + std::to_string(porta)), std::string::npos) << r.err;
}

TEST(RelatorioConciliacaoArquivo, AFileThatCannotBeReadEndsWithTheMessageNotAnAbort) {
  // A file nobody may read; root reads everything, so then the tool runs as
  // the user "nobody".
  const auto pasta = std::filesystem::temp_directory_path() / ("relatorio-ilegivel-" + std::to_string(::getpid()));
  std::filesystem::create_directories(pasta);
  // perms::all on the folder lets the user nobody reach the file; perms::none on the file is what
  // makes the read fail.
  std::filesystem::permissions(pasta, std::filesystem::perms::all);
  const auto arquivo = pasta / "extrato.ofx";
  std::filesystem::copy_file(kExemplo, arquivo, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(arquivo, std::filesystem::perms::none);
  std::string prefixo;
  // Only as root is the tool run through runuser; if nobody cannot execute the binary, the test is
  // skipped, not failed.
  if (::geteuid() == 0) {
    const std::string pode = std::string("runuser -u nobody -- test -x '") + CONCILIACAO_BIN_DIR +
                             "/conciliacao-ofx' 2>/dev/null";
    if (std::system(pode.c_str()) != 0) GTEST_SKIP() << "no user that may run the tool";
    prefixo = "runuser -u nobody -- ";
  }
  const auto out = pasta / "out", err = pasta / "err";
  const std::string cmd = prefixo + "'" + CONCILIACAO_BIN_DIR + "/conciliacao-ofx' --servidor 127.0.0.1:9 '" +
                          arquivo.string() + "' >'" + out.string() + "' 2>'" + err.string() + "'";
  // std::system returns a wait status. WIFEXITED and WEXITSTATUS take out the exit code, and a
  // death by signal such as an abort becomes -1, which fails the check for 5.
  const int raw = std::system(cmd.c_str());
  EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 5);
  EXPECT_NE(Ler(err).find("Não foi possível ler o arquivo"), std::string::npos) << Ler(err);
  std::filesystem::remove_all(pasta);
}

TEST_F(RelatorioConciliacao, SuggestionsNameTheEntryItsConfidenceAndWhy) {
  Execucao r = teste::ConciliacaoOfx(Servidor().Porta(), kExemplo, "--sugestoes", Servidor().Pasta());
  ASSERT_EQ(r.status, 0) << r.err;
  // PAGTO ALUGUEL (-3.200,00 on 11/03) is entry 4 of that day.
  const size_t aluguel = r.out.find("PAGTO ALUGUEL");
  ASSERT_NE(aluguel, std::string::npos) << r.out;
  // Takes the report line from PAGTO ALUGUEL to its end; the suggestion must name entry 4 with
  // high confidence and give its reasons.
  const std::string linha = r.out.substr(aluguel, r.out.find('\n', aluguel) - aluguel);
  EXPECT_NE(linha.find("sugestão: 4 (alta: mesmo valor, mesma data"), std::string::npos) << linha;
  // Without the option the report is as it was.
  EXPECT_EQ(Relatorio(Servidor().Pasta(), Servidor().Porta(), kExemplo).out.find("sugestão"), std::string::npos);
}

TEST_F(RelatorioConciliacao, JsonReportHoldsLinesSuggestionsAndTheFilesWarnings) {
  Execucao r = teste::ConciliacaoOfx(Servidor().Porta(), kExemplo, "--json", Servidor().Pasta());
  ASSERT_EQ(r.status, 0) << r.err;
  // parse throws unless the whole of stdout is one JSON document.
  const nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["Extrato"]["Banco"], "237");
  EXPECT_EQ(j["Extrato"]["Conta"], "12345-6");
  EXPECT_EQ(j["Extrato"]["ContaNoSistema"], "0001");
  // The sample gives 12 lines, 3 of them already reconciled. Every line carries the same six
  // members, and a reconciled line has a null Sugestao.
  ASSERT_EQ(j["Linhas"].size(), 12u);
  int conciliadas = 0;
  for (const auto& l : j["Linhas"]) {
    for (const char* m : {"ID", "Data", "Valor", "Descricao", "Situacao", "Sugestao"})
      EXPECT_TRUE(l.contains(m)) << m << " in " << l.dump();
    if (l["Situacao"] == "Já conciliado") {
      ++conciliadas;
      EXPECT_TRUE(l["Sugestao"].is_null()) << l.dump();
    }
    if (l["ID"] == "240311000005") {
      EXPECT_EQ(l["Data"], "2024-03-11");
      // Valor is a JSON number and Data an ISO date.
      EXPECT_EQ(l["Valor"], -3200);
      EXPECT_EQ(l["Sugestao"]["Lancamentos"], nlohmann::json::array({"4"}));
      EXPECT_EQ(l["Sugestao"]["Confianca"], "alta");
      // rfind from position 0 can only match at the start, so this checks that Motivo begins with
      // those words.
      EXPECT_EQ(l["Sugestao"]["Motivo"].get<std::string>().rfind("mesmo valor, mesma data", 0), 0u);
    }
  }
  EXPECT_EQ(conciliadas, 3);
  EXPECT_TRUE(j["Avisos"].is_array());

  // A file with the quirks some banks write: each kind of warning with its
  // lines counted from 1; with an operation, stdout is still only the JSON.
  const std::string arquivo = (Servidor().Pasta() / "avisos.ofx").string();
  // The first two lines share FITID 240311000005, and the third has none (nullptr).
  std::ofstream(arquivo) << teste::ExtratoOfx({
      {"20240311", "-3200.00", "240311000005", "PAGTO ALUGUEL"},
      {"20240312", "-5.00", "240311000005", "TARIFA"},
      {"20240331", "0.00", nullptr, "SALDO DO DIA"},
  });
  r = teste::ConciliacaoOfx(Servidor().Porta(), arquivo, "--json --conciliar-sugestoes", Servidor().Pasta());
  const nlohmann::json a = nlohmann::json::parse(r.out);
  // The balance line without FITID is information: no warning names it.
  ASSERT_EQ(a["Avisos"].size(), 1u) << r.out;
  EXPECT_EQ(a["Avisos"][0]["Tipo"], "FitidRepetido");
  EXPECT_EQ(a["Avisos"][0]["Linhas"], nlohmann::json::array({1, 2}));
  EXPECT_EQ(a["Linhas"][2]["Situacao"], "Informativo");
  // The second line, another transaction with the same FITID, was read with
  // an id of its own: reconciling the first leaves it as it was.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(a["Linhas"][0]["Situacao"], "Já conciliado");
  // The suffix #2 marks the second use of the same FITID.
  EXPECT_EQ(a["Linhas"][1]["ID"], "240311000005#2");
  EXPECT_EQ(a["Linhas"][1]["Situacao"], "Valor não encontrado");
}

// A CNAB 240 statement of the demo account goes the same road: the ledger
// of its period, each line's state, a balance line as "Informativo", and a
// closing balance that does not add up among the warnings, as "saldo".
TEST_F(RelatorioConciliacao, CnabStatementAgainstTheDemoServer) {
  teste::LoteCnab lote;
  // Amounts here are in cents. 1500000 prints as 15.000,00, and 15.000,00 - 3.200,00 - 7,77 gives
  // the closing 11.792,23 that the report shows.
  lote.saldo_inicial = 1500000;
  lote.lancamentos = {{"01032024", 0, "SALDO ANTERIOR"},
                      {"11032024", -320000, "PAGTO ALUGUEL", "000451"},
                      {"20032024", -777, "TARIFA AVULSA"}};
  const std::string arquivo = (Servidor().Pasta() / "extrato.ret").string();
  std::ofstream(arquivo, std::ios::binary) << teste::ArquivoCnab({lote});

  Execucao r = Relatorio(Servidor().Pasta(), Servidor().Porta(), arquivo);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Saldo inicial: 15.000,00   Saldo final: 11.792,23"), std::string::npos) << r.out;
  const size_t saldo = r.out.find("SALDO ANTERIOR");
  ASSERT_NE(saldo, std::string::npos) << r.out;
  EXPECT_NE(r.out.substr(saldo, r.out.find('\n', saldo) - saldo).find("Informativo"), std::string::npos) << r.out;

  // The lot is written again with fecha false and saldo_final 1000000, a closing balance of
  // 10.000,00; 10.000,00 - 11.792,23 is the -1.792,23 named in the warning.
  lote.fecha = false;
  lote.saldo_final = 1000000;
  std::ofstream(arquivo, std::ios::binary) << teste::ArquivoCnab({lote});
  r = teste::ConciliacaoOfx(Servidor().Porta(), arquivo, "--json", Servidor().Pasta());
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["Extrato"]["Conta"], "12345-6");
  EXPECT_EQ(j["Extrato"]["ContaNoSistema"], "0001");
  // SaldoFinal in the JSON is in reais, 10000, not in cents.
  EXPECT_EQ(j["Extrato"]["SaldoFinal"], 10000);
  ASSERT_EQ(j["Linhas"].size(), 3u);
  EXPECT_EQ(j["Linhas"][0]["ID"], "20240301-0001-00001");
  EXPECT_EQ(j["Linhas"][0]["Situacao"], "Informativo");
  EXPECT_TRUE(j["Linhas"][0]["Sugestao"].is_null());
  // PAGTO ALUGUEL matches the demo's 3.200,00 entry, so its state is Valor encontrado.
  EXPECT_EQ(j["Linhas"][1]["Situacao"], "Valor encontrado");
  ASSERT_EQ(j["Avisos"].size(), 1u) << r.out;
  EXPECT_EQ(j["Avisos"][0]["Tipo"], "saldo");
  EXPECT_EQ(j["Avisos"][0]["Texto"],
            "o saldo final (10.000,00) não fecha com o inicial e os lançamentos (diferença -1.792,23)");
  // The balance warning leaves the status at 0; it goes into Avisos and also to stderr, starting
  // with Atenção.
  EXPECT_NE(r.err.find("Atenção: o saldo final (10.000,00)"), std::string::npos) << r.err;
}

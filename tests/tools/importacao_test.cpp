// conciliacao-ofx --importar / --importacoes / --desfazer-importacao /
// --saldo-inicial against the real demo server.
#include <gtest/gtest.h>

#include <fstream>

#include "support/DemoServer.h"
#include "support/ExecutaFerramenta.h"
#include "support/LancamentosDemo.h"
#include "support/PlanilhaXlsx.h"
#include "support/WithDemoServer.h"

namespace {

// Each test gets its own demo server, writes its input files into that server's folder and runs
// the tool once per command, each time as a separate process.
class ConciliacaoOfxImportacao : public teste::WithDemoServer<> {
 protected:
  // Writes in binary mode, so the encodings and line endings of each test reach the tool byte for
  // byte; returns the full path.
  std::string Arquivo(const std::string& nome, const std::string& bytes) {
    const auto p = Servidor().Pasta() / nome;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  // The binary's path is wrapped in single quotes for the shell, as callers do with file paths.
  // porta 0 selects the demo server's own port, and any other value is used as given.
  teste::Execucao Roda(const std::string& opcoes, int porta = 0) {
    return teste::Executa(std::string("'") + CONCILIACAO_BIN_DIR + "/conciliacao-ofx' --servidor 127.0.0.1:" +
                              std::to_string(porta ? porta : Servidor().Porta()) + " " + opcoes,
                          Servidor().Pasta());
  }
  // Counts ledger entries of account 0003, the account every ledger import here uses; each call
  // opens a fresh BancoDemo after the last run has ended.
  int64_t Lancamentos() {
    teste::BancoDemo banco(Servidor().Pasta());
    return banco.Conta("SELECT COUNT(*) FROM COR_MOVCONT WHERE \"Codigo da Conta\" = '0003'");
  }
};

TEST_F(ConciliacaoOfxImportacao, ImportsOnceRefusesWithLineColumnAndReasonAndUndoes) {
  // Windows-1252, ';', CRLF, a signed amount in a quoted field.
  const std::string razao = Arquivo("razao.csv",
                                    "Data;Hist\xF3rico;Valor;Plano de contas\r\n"
                                    "02/03/2024;Dep\xF3sito;\"1.500,00\";1.1.02.001\r\n"
                                    "03/03/2024;Tarifa;(12,90);3.1.01.001\r\n");
  const int64_t antes = Lancamentos();
  teste::Execucao r = Roda("--importar lancamentos '" + razao + "' --conta 0003");
  ASSERT_EQ(r.status, 0) << r.err;
  // The quoted "1.500,00" and the parenthesised (12,90) are both read as amounts, so both rows are
  // new and none is refused.
  EXPECT_NE(r.out.find("2 novos, 0 já existiam, 0 alterados, 0 recusados"), std::string::npos) << r.out;
  EXPECT_EQ(Lancamentos(), antes + 2);
  {
    teste::BancoDemo banco(Servidor().Pasta());
    // The 1.500,00 deposit is stored as movement E with Valor -1500, because the ledger keeps
    // money in as a negative amount.
    EXPECT_EQ(banco.Conta("SELECT COUNT(*) FROM COR_MOVCONT WHERE \"Codigo da Conta\" = '0003' AND "
                          "\"Descricao do Historico\" = 'Depósito' AND \"Tipo Movimento\" = 'E' AND Valor = -1500"),
              1);
  }

  // The same file again finds both rows already stored. Importacao is null in the JSON for this
  // run, which stored nothing.
  r = Roda("--importar lancamentos '" + razao + "' --conta 0003 --json");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"Importacao\":null,\"Tipo\":\"lancamentos\",\"Novos\":0,\"Existentes\":2,\"Atualizados\":0,"
            "\"AlteradosNoArquivo\":[],\"Recusados\":[]}\n");

  // A refused row stores nothing, and names line, column and reason.
  const std::string ruim = Arquivo("ruim.csv",
                                   "Data;Histórico;Valor\n"
                                   "04/03/2024;Bom;10,00\n"
                                   "31/02/2024;Data ruim;10,00\n");
  r = Roda("--importar lancamentos '" + ruim + "' --conta 0003");
  EXPECT_EQ(r.status, 6);
  EXPECT_NE(r.out.find("linha 3, coluna Data: \"31/02/2024\" não é uma data"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1 novos, 0 já existiam, 0 alterados, 1 recusados"), std::string::npos) << r.out;
  EXPECT_EQ(Lancamentos(), antes + 2);
  r = Roda("--importar lancamentos '" + ruim + "' --conta 0003 --parcial");
  EXPECT_EQ(r.status, 6);
  EXPECT_EQ(Lancamentos(), antes + 3);

  // A D/C column needs to be told which way it reads.
  const std::string dc = Arquivo("dc.csv", "Data;Histórico;D/C;Valor\n05/03/2024;Tarifa;D;5,00\n");
  // A D/C column without --dc is a usage error with status 5. With --dc banco and --simular the
  // run succeeds and stores nothing.
  r = Roda("--importar lancamentos '" + dc + "' --conta 0003");
  EXPECT_EQ(r.status, 5);
  EXPECT_NE(r.err.find("--dc banco (D é saída) ou --dc contabil (D é entrada)"), std::string::npos) << r.err;
  r = Roda("--importar lancamentos '" + dc + "' --conta 0003 --dc banco --simular");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Simulação: nada foi gravado"), std::string::npos);
  EXPECT_EQ(Lancamentos(), antes + 3);

  r = Roda("--importacoes --json");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"Arquivo\":\"razao.csv\""), std::string::npos) << r.out;
  // Import 1 is the first run of razao.csv. Undoing it removes its two entries and leaves only the
  // row kept by --parcial, and undoing it again is refused with status 6.
  r = Roda("--desfazer-importacao 1");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Importação 1 desfeita: 2 lançamentos removidos"), std::string::npos) << r.out;
  EXPECT_EQ(Lancamentos(), antes + 1);
  EXPECT_EQ(Roda("--desfazer-importacao 1").status, 6);
}

TEST_F(ConciliacaoOfxImportacao, OpeningBalanceMastersAndExitCodes) {
  // UTF-8 with a BOM, ',' between fields.
  const std::string plano = Arquivo("plano.csv", "\xEF\xBB\xBF" "Código,Descrição,Tipo\n9.9.01.001,Nova conta,A\n");
  teste::Execucao r = Roda("--importar plano '" + plano + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("1 novos"), std::string::npos) << r.out;

  // The 2.000,00 opening balance becomes one entry of Valor -2000 with the fixed transaction code
  // SALDO-IMPLANTACAO; a second one for the same account is refused with status 6.
  r = Roda("--saldo-inicial 2.000,00 --data 31/12/2023 --conta 0003");
  ASSERT_EQ(r.status, 0) << r.err;
  {
    teste::BancoDemo banco(Servidor().Pasta());
    EXPECT_EQ(banco.Conta("SELECT COUNT(*) FROM COR_MOVCONT WHERE \"Codigo da Conta\" = '0003' AND "
                          "\"Descricao do Historico\" = 'SALDO DE IMPLANTAÇÃO' AND Valor = -2000 AND "
                          "Codigo_Transacao_Banco = 'SALDO-IMPLANTACAO'"),
              1);
  }
  r = Roda("--saldo-inicial 1,00 --data 31/12/2023 --conta 0003");
  EXPECT_EQ(r.status, 6);
  EXPECT_NE(r.err.find("já tem saldo de implantação"), std::string::npos) << r.err;

  // Status 5 comes from usage errors: a file that does not exist, --importar plano with no file,
  // and --saldo-inicial without --data. Pointed at teste::PortaLivre(), --importacoes gives status
  // 4.
  EXPECT_EQ(Roda("--importar lancamentos '" + (Servidor().Pasta() / "nao-existe.csv").string() + "' --conta 0003").status, 5);
  EXPECT_EQ(Roda("--importar plano").status, 5);
  EXPECT_EQ(Roda("--saldo-inicial 1,00 --conta 0003").status, 5);
  EXPECT_EQ(Roda("--importacoes", teste::PortaLivre()).status, 4);
}


// A workbook: one sheet by --planilha, or every sheet of a kind with tudo,
// stored together or not at all.
TEST_F(ConciliacaoOfxImportacao, WorkbookSheetByNameAndEverythingAtOnce) {
  // Builds the same workbook each time, with only the date of the Tarifa row changing. historicos
  // is the last sheet, although the plan sheet refers to its code 099 and the ledger sheet to plan
  // 9.9.01.001.
  auto livro = [&](const char* nome, const std::string& dataRuim) {
    teste::LivroXlsx x;
    x.Planilha("Leia-me", {{"Livros da empresa"}});
    lxw_worksheet* razao = x.Planilha("Lançamentos", {{"Data", "Histórico", "Valor", "Plano de contas"},
                                                      {"02/04/2024", "Depósito", "", "9.9.01.001"},
                                                      {},
                                                      {dataRuim, "Tarifa", "", "3.1.01.001"}});
    worksheet_write_number(razao, 1, 2, 1500, nullptr);
    worksheet_write_formula_num(razao, 3, 2, "=-12-0.9", nullptr, -12 - 0.9);
    x.Planilha("Plano", {{"Código", "Descrição", "Tipo", "Histórico"}, {"9.9.01.001", "Receitas novas", "A", "099"}});
    x.Planilha("historicos", {{"codigo", "texto"}, {"099", "RECEITA NOVA"}});
    return Arquivo(nome, x.Bytes());
  };
  const std::string bom = livro("livros.xlsx", "03/04/2024");
  const int64_t antes = Lancamentos();

  // One sheet, by its name.
  teste::Execucao r = Roda("--importar historicos '" + bom + "' --planilha Historicos");
  // --planilha Historicos found the sheet named historicos, so sheet names match whatever their
  // case.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("1 novos, 0 já existiam"), std::string::npos) << r.out;
  r = Roda("--importar plano '" + bom + "' --planilha Balanço");
  // An unknown sheet is a usage error, and its message lists every sheet in workbook order.
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.err, "não há planilha \"Balanço\" no arquivo; as planilhas são: Leia-me, Lançamentos, Plano, historicos\n");

  // A refused row in one sheet: nothing of any sheet is stored.
  const std::string ruim = livro("ruim.xlsx", "31/04/2024");
  // With tudo, one bad date in Lançamentos refuses the whole workbook with status 6; the error
  // names sheet, line and column.
  r = Roda("--importar tudo '" + ruim + "' --conta 0003");
  EXPECT_EQ(r.status, 6) << r.err;
  EXPECT_NE(r.out.find("planilha Lançamentos, linha 4, coluna Data: \"31/04/2024\" não é uma data\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Nada foi gravado"), std::string::npos) << r.out;
  auto planoNovo = [&] {
    teste::BancoDemo banco(Servidor().Pasta());
    return banco.Conta("SELECT COUNT(*) FROM COR_PLCONTAS WHERE Codigo_Plano_Conta = '9.9.01.001'");
  };
  EXPECT_EQ(planoNovo(), 0);
  EXPECT_EQ(Lancamentos(), antes);

  // Every kind at once, in the order the codes need.
  r = Roda("--importar tudo '" + bom + "' --conta 0003");
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  // Leia-me is not the name of a kind, so it is skipped with only a warning on stderr.
  EXPECT_EQ(r.err, "Aviso: planilha Leia-me ignorada: o nome não é um tipo (historicos, ccusto, plano, tipos, "
                   "contas, lancamentos)\n");
  EXPECT_NE(r.out.find("planilha historicos: 0 novos, 1 já existiam, 0 alterados, 0 recusados\n"
                       "planilha Plano: 1 novos, 0 já existiam, 0 alterados, 0 recusados\n"
                       "planilha Lançamentos: 2 novos, 0 já existiam, 0 alterados, 0 recusados\n"
                       "total: 3 novos, 1 já existiam, 0 alterados, 0 recusados\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(Lancamentos(), antes + 2);
  EXPECT_EQ(planoNovo(), 1);
  {
    teste::BancoDemo banco(Servidor().Pasta());
    // The -12.9 formula result is stored as movement S with Valor 12.9.
    EXPECT_EQ(banco.Conta("SELECT COUNT(*) FROM COR_MOVCONT WHERE \"Codigo da Conta\" = '0003' AND "
                          "\"Descricao do Historico\" = 'Tarifa' AND \"Tipo Movimento\" = 'S' AND Valor = 12.9"),
              1);
  }
  r = Roda("--importar tudo '" + bom + "' --conta 0003 --json");
  ASSERT_EQ(r.status, 0) << r.err;
  // A second tudo run finds all four rows stored: 1 history, 1 plan and 2 entries.
  EXPECT_NE(r.out.find("\"Importacao\":null,\"Tipo\":\"tudo\",\"Novos\":0,\"Existentes\":4"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("{\"Tipo\":\"lancamentos\",\"Planilha\":\"Lançamentos\",\"Novos\":0,\"Existentes\":2"),
            std::string::npos)
      << r.out;
  r = Roda("--importar tudo '" + ruim + "' --conta 0003 --json");
  EXPECT_EQ(r.status, 6);
  EXPECT_NE(r.out.find("{\"Planilha\":\"Lançamentos\",\"Linha\":4,\"Coluna\":\"Data\""), std::string::npos) << r.out;

  // The old Excel format, whatever the file's name.
  r = Roda("--importar plano '" + Arquivo("velho.xlsx", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)) + "'");
  // A file in the older format is a usage error whose message names .xls.
  EXPECT_EQ(r.status, 5);
  EXPECT_NE(r.err.find("Excel 97-2003 (.xls)"), std::string::npos) << r.err;
  // tudo needs a workbook.
  EXPECT_EQ(Roda("--importar tudo '" + Arquivo("a.csv", "codigo;texto\n1;a\n") + "'").status, 5);
}

TEST_F(ConciliacaoOfxImportacao, ALayoutSavedByOneWorkstationImportsAsItsColunasOnAnother) {
  const std::string razao = Arquivo("erp.csv",
                                    "Dt. Mov;Texto livre;Total R$\n"
                                    "02/03/2024;Depósito;1.500,00\n"
                                    "03/03/2024;Tarifa;-12,90\n");
  // --colunas maps each field to the header that holds it in this file.
  const std::string colunas = " --colunas 'data=Dt. Mov;historico=Texto livre;valor=Total R$'";
  const std::string lancamentos = "--importar lancamentos '" + razao + "' --conta 0003 --simular --json";
  // dadas is the reference output: a simulated JSON run with the columns given by hand finds both
  // rows new.
  const teste::Execucao dadas = Roda(lancamentos + colunas);
  ASSERT_EQ(dadas.status, 0) << dadas.err;
  EXPECT_NE(dadas.out.find("\"Novos\":2"), std::string::npos) << dadas.out;

  // Each run is a process of its own, as another workstation would be.
  teste::Execucao r = Roda(lancamentos + colunas + " --salvar-layout 'ERP da loja'");
  ASSERT_EQ(r.status, 0) << r.err;
  // Saving the layout leaves the import's own output unchanged; the confirmation goes to stderr.
  EXPECT_EQ(r.out, dadas.out);
  EXPECT_NE(r.err.find("Layout \"ERP da loja\" guardado no servidor"), std::string::npos) << r.err;
  // A new process given only --layout prints the same JSON, so the mapping was read back from the
  // server.
  r = Roda(lancamentos + " --layout 'ERP da loja'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, dadas.out);

  // A --colunas beside it changes only the fields it names.
  const std::string outro = Arquivo("erp2.csv",
                                    "Dt. Mov;Texto livre;Valor líquido\n"
                                    "04/03/2024;Depósito;10,00\n");
  // The added --colunas replaces only the valor mapping and the layout supplies the rest; this run
  // is not simulated and stores its row. erp2.csv has no Total R$ header, and without the override
  // the run ends with status 5.
  r = Roda("--importar lancamentos '" + outro + "' --conta 0003 --layout 'ERP da loja' --colunas 'valor=Valor líquido'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("1 novos"), std::string::npos) << r.out;
  EXPECT_EQ(Roda("--importar lancamentos '" + outro + "' --conta 0003 --layout 'ERP da loja' --simular").status, 5);

  r = Roda("--layouts");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("ERP da loja  lancamentos  --colunas \"data=Dt. Mov;historico=Texto livre;valor=Total R$\""),
            std::string::npos)
      << r.out;

  // What cannot be used or kept says why, with the usage code.
  struct Caso {
    std::string opcoes, mensagem;
  };
  const std::string plano = Arquivo("plano.csv", "Código;Descrição;Tipo\n9.9.01.001;Nova;A\n");
  // Each case must end with usage status 5; the name of 61 characters goes one past the limit of
  // 60.
  const Caso casos[] = {
      {lancamentos + " --layout 'Outro'", "não há layout \"Outro\"; layouts de lancamentos: ERP da loja"},
      {"--importar plano '" + plano + "' --simular --layout 'ERP da loja'", "o layout \"ERP da loja\" é de lancamentos"},
      {lancamentos + colunas + " --salvar-layout ''", "o nome do layout está vazio"},
      {lancamentos + colunas + " --salvar-layout '" + std::string(61, 'x') + "'", "o máximo é 60"},
      {lancamentos + colunas + " --salvar-layout 'um\tdois'", "caractere de controle"},
      {"--importar plano '" + plano + "' --simular --salvar-layout 'Vazio'", "nada a guardar"},
      {"--importar plano '" + plano + "' --simular --salvar-layout P --dc banco --colunas 'codigo=Código'",
       "--dc só vale para lançamentos"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.opcoes);
    r = Roda(c.opcoes);
    EXPECT_EQ(r.status, 5);
    EXPECT_NE(r.err.find(c.mensagem), std::string::npos) << r.err;
  }
  r = Roda("--layouts --json");
  ASSERT_EQ(r.status, 0) << r.err;
  // None of the refused saves left a layout behind: neither Vazio nor P is listed.
  EXPECT_EQ(r.out.find("Vazio"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\"P\""), std::string::npos) << r.out;
}

}  // namespace

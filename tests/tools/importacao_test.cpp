// conciliacao-ofx --importar / --importacoes / --desfazer-importacao /
// --saldo-inicial against the real demo server.
#include <gtest/gtest.h>

#include <fstream>

#include "support/DemoServer.h"
#include "support/ExecutaFerramenta.h"
#include "support/LancamentosDemo.h"
#include "support/WithDemoServer.h"

namespace {

class ConciliacaoOfxImportacao : public teste::WithDemoServer<> {
 protected:
  std::string Arquivo(const std::string& nome, const std::string& bytes) {
    const auto p = Servidor().Pasta() / nome;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  teste::Execucao Roda(const std::string& opcoes, int porta = 0) {
    return teste::Executa(std::string("'") + CONCILIACAO_BIN_DIR + "/conciliacao-ofx' --servidor 127.0.0.1:" +
                              std::to_string(porta ? porta : Servidor().Porta()) + " " + opcoes,
                          Servidor().Pasta());
  }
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
  EXPECT_NE(r.out.find("2 novos, 0 já existiam, 0 alterados, 0 recusados"), std::string::npos) << r.out;
  EXPECT_EQ(Lancamentos(), antes + 2);
  {
    teste::BancoDemo banco(Servidor().Pasta());
    EXPECT_EQ(banco.Conta("SELECT COUNT(*) FROM COR_MOVCONT WHERE \"Codigo da Conta\" = '0003' AND "
                          "\"Descricao do Historico\" = 'Depósito' AND \"Tipo Movimento\" = 'E' AND Valor = -1500"),
              1);
  }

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

  EXPECT_EQ(Roda("--importar lancamentos '" + (Servidor().Pasta() / "nao-existe.csv").string() + "' --conta 0003").status, 5);
  EXPECT_EQ(Roda("--importar plano").status, 5);
  EXPECT_EQ(Roda("--saldo-inicial 1,00 --conta 0003").status, 5);
  EXPECT_EQ(Roda("--importacoes", teste::PortaLivre()).status, 4);
}

TEST_F(ConciliacaoOfxImportacao, ALayoutSavedByOneWorkstationImportsAsItsColunasOnAnother) {
  const std::string razao = Arquivo("erp.csv",
                                    "Dt. Mov;Texto livre;Total R$\n"
                                    "02/03/2024;Depósito;1.500,00\n"
                                    "03/03/2024;Tarifa;-12,90\n");
  const std::string colunas = " --colunas 'data=Dt. Mov;historico=Texto livre;valor=Total R$'";
  const std::string lancamentos = "--importar lancamentos '" + razao + "' --conta 0003 --simular --json";
  const teste::Execucao dadas = Roda(lancamentos + colunas);
  ASSERT_EQ(dadas.status, 0) << dadas.err;
  EXPECT_NE(dadas.out.find("\"Novos\":2"), std::string::npos) << dadas.out;

  // Each run is a process of its own, as another workstation would be.
  teste::Execucao r = Roda(lancamentos + colunas + " --salvar-layout 'ERP da loja'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, dadas.out);
  EXPECT_NE(r.err.find("Layout \"ERP da loja\" guardado no servidor"), std::string::npos) << r.err;
  r = Roda(lancamentos + " --layout 'ERP da loja'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, dadas.out);

  // A --colunas beside it changes only the fields it names.
  const std::string outro = Arquivo("erp2.csv",
                                    "Dt. Mov;Texto livre;Valor líquido\n"
                                    "04/03/2024;Depósito;10,00\n");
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
  EXPECT_EQ(r.out.find("Vazio"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\"P\""), std::string::npos) << r.out;
}

}  // namespace

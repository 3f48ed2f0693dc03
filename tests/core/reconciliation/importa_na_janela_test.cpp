// The import as the window offers it, without a server: what the operator
// chooses, the preview of the rows and the messages in the window's words.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "reconciliation/ImportaNaJanela.h"
#include "support/PlanilhaXlsx.h"

using namespace conciliacao;
using importacao::TipoImportacao;

namespace {

class ImportaNaJanela : public ::testing::Test {
 protected:
  std::string Arquivo(const std::string& bytes) {
    const auto arquivo = pasta_ / (std::to_string(++arquivos_) + ".csv");
    std::ofstream(arquivo, std::ios::binary) << bytes;
    return arquivo.string();
  }
  void SetUp() override { std::filesystem::create_directories(pasta_); }
  void TearDown() override { std::filesystem::remove_all(pasta_); }
  std::filesystem::path pasta_ =
      std::filesystem::temp_directory_path() / ("importa-na-janela-" + std::to_string(::getpid()));
  int arquivos_ = 0;
};

TEST_F(ImportaNaJanela, PreviewInFileOrderWithTheRefusedRowsAndWhy) {
  TImportacaoNaJanela j;
  j.SetTipo(TipoImportacao::Lancamentos);
  j.SetConta("0003");
  j.SetArquivo(Arquivo("Data;Histórico;Valor\n"
                       "01/03/2024;Depósito;1.500,00\n"
                       "31/02/2024;Data ruim;10,00\n"
                       "02/03/2024;;abc\n"
                       "03/03/2024;Tarifa;-12,90\n"));
  ASSERT_TRUE(j.Prepara()) << j.Erro();
  EXPECT_EQ(j.Contagens(), "4 linhas lidas, 2 boas, 2 recusadas");
  std::vector<std::string> rotulos;
  for (const TColunaPrevia& c : j.ColunasPrevia()) rotulos.push_back(c.Rotulo);
  EXPECT_EQ(rotulos, (std::vector<std::string>{"Data", "E/S", "Valor", "Histórico", "Conta bancária",
                                               "Código de origem"}));
  const std::vector<TLinhaPrevia> p = j.Previa();
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ((std::vector<int>{p[0].Linha, p[1].Linha, p[2].Linha, p[3].Linha}), (std::vector<int>{2, 3, 4, 5}));
  EXPECT_EQ(std::vector<std::string>(p[0].Valores.begin(), p[0].Valores.end() - 1),
            (std::vector<std::string>{"01/03/2024", "E", "-1.500,00", "Depósito", "0003"}));
  EXPECT_FALSE(p[0].Recusada());
  EXPECT_EQ(p[1].Valores[0], "31/02/2024");  // as the file writes it
  EXPECT_EQ(p[1].Motivo, "Data: \"31/02/2024\" não é uma data");
  EXPECT_EQ(p[2].Motivo, "Histórico: \"\" está vazio; Valor: \"abc\" não é um valor");
  EXPECT_EQ(p[2].Valores[2], "abc");
  EXPECT_EQ(p[3].Valores[2], "12,90");
  EXPECT_EQ(j.Previa(2).size(), 2u);
}

TEST_F(ImportaNaJanela, ChoicesAndMessagesInTheWindowsWords) {
  TImportacaoNaJanela j;
  j.SetTipo(TipoImportacao::Lancamentos);
  j.SetConta("0003");
  // A file with its own account column: the account typed in is left aside.
  j.SetArquivo(Arquivo("Data;Histórico;Valor;Conta\n01/03/2024;a;1,00;0007\n"));
  ASSERT_TRUE(j.Prepara()) << j.Erro();
  EXPECT_FALSE(j.UsaConta());
  EXPECT_EQ(j.Previa().at(0).Valores.at(4), "0007");
  // Told that the column is the chart of accounts, the typed account is used.
  j.EscolheColuna("conta", "");
  j.EscolheColuna("plano", "Conta");
  ASSERT_TRUE(j.Prepara()) << j.Erro();
  EXPECT_TRUE(j.UsaConta());
  EXPECT_EQ(j.ColunaDe("plano"), "Conta");

  // Another file forgets the columns chosen; a D/C column asks its way.
  j.SetArquivo(Arquivo("Data;Histórico;D/C;Valor\n01/03/2024;a;D;1,00\n"));
  EXPECT_FALSE(j.Prepara());
  EXPECT_TRUE(j.TemColunaDC());
  EXPECT_EQ(j.Erro(), "A coluna D/C diz D ou C: escolha o sentido (no extrato do banco D é saída; no razão da "
                      "conta bancária, D é entrada)");
  EXPECT_EQ(j.CabecalhoDoArquivo(), (std::vector<std::string>{"Data", "Histórico", "D/C", "Valor"}));
  j.SetSentido(importacao::SentidoDC::Banco);
  ASSERT_TRUE(j.Prepara()) << j.Erro();
  EXPECT_EQ(j.Previa().at(0).Valores.at(1), "S");

  // A column missing: no command-line option in the message.
  j.EscolheColuna("historico", "");
  EXPECT_FALSE(j.Prepara());
  EXPECT_EQ(j.Erro().find("--"), std::string::npos) << j.Erro();
  EXPECT_EQ(j.Erro().rfind("Falta a coluna historico", 0), 0u) << j.Erro();
  EXPECT_EQ(j.ColunaDe("data"), "Data");

  j.SetArquivo((pasta_ / "nao-existe.csv").string());
  EXPECT_FALSE(j.Prepara());
  EXPECT_EQ(j.Erro().rfind("O arquivo não pôde ser lido", 0), 0u) << j.Erro();
  EXPECT_TRUE(j.CabecalhoDoArquivo().empty());
}

}  // namespace

namespace {

TEST_F(ImportaNaJanela, AWorkbooksSheetsAreOfferedAndTheOneChosenIsRead) {
  teste::LivroXlsx livro;
  livro.Planilha("Resumo", {{"Total"}, {"10"}});
  livro.Planilha("Razão", {{"Data", "Histórico", "Valor"}, {"01/03/2024", "Depósito", "1.500,00"}});
  const auto arquivo = pasta_ / "livro.xlsx";
  std::ofstream(arquivo, std::ios::binary) << livro.Bytes();

  TImportacaoNaJanela j;
  j.SetTipo(TipoImportacao::Lancamentos);
  j.SetConta("0003");
  j.SetArquivo(arquivo.string());
  // The first sheet has no ledger columns: refused, and the sheets offered.
  EXPECT_FALSE(j.Prepara());
  EXPECT_EQ(j.Planilhas(), (std::vector<std::string>{"Resumo", "Razão"}));
  j.SetPlanilha("Razão");
  ASSERT_TRUE(j.Prepara()) << j.Erro();
  EXPECT_EQ(j.Contagens(), "1 linha lida, 1 boa, 0 recusadas");
  // A CSV file has no sheets.
  j.SetArquivo(Arquivo("Data;Histórico;Valor\n01/03/2024;Depósito;1,00\n"));
  ASSERT_TRUE(j.Prepara()) << j.Erro();
  EXPECT_TRUE(j.Planilhas().empty());
  EXPECT_EQ(j.Planilha(), "");
}

}  // namespace

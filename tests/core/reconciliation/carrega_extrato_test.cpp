/*
 * Covers the parts of statement loading that need no server: finding the account for a bank and
 * account number, the text shown when it is not found, the ledger query for an account and period,
 * and reading a CNAB file that holds several accounts. The accounts table is built in memory by a
 * helper, and each lookup moves its cursor, so every case starts from the first row. The CNAB case
 * writes a temporary file, reads it with and without a chosen account, then rewrites it as a
 * collection return and removes it.
 */
#include <gtest/gtest.h>

#include "reconciliation/CarregaExtrato.h"
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/Errors.h"
#include "support/ExtratoCnab.h"

using namespace conciliacao;

namespace {

// Builds an in-memory accounts table of three rows and leaves its cursor on the first one, as
// LocalizaConta expects.
void Contas(TClientDataSet& ds) {
  ds.AddField("Codigo_da_Conta", TFieldType::ftString, 10);
  ds.AddField("Numero_do_Banco", TFieldType::ftInteger);
  ds.AddField("Numero_da_Conta", TFieldType::ftString, 20);
  ds.CreateDataSet();
  const std::tuple<const char*, int, const char*> rows[] = {
      {"0001", 1, "12345-6"}, {"0002", 237, "98765-4"}, {"0003", 341, "555"}};
  for (const auto& [codigo, banco, conta] : rows) {
    ds.Append();
    ds.FieldByName("Codigo_da_Conta").SetValue(Variant(codigo));
    ds.FieldByName("Numero_do_Banco").SetValue(Variant(banco));
    ds.FieldByName("Numero_da_Conta").SetValue(Variant(conta));
    ds.Post();
  }
  ds.First();
}

}  // namespace

// The bank is compared as a number, so "0237" finds bank 237. The account must match its text
// exactly, so a leading or trailing space misses, and a known account under another bank misses
// too.
TEST(LocalizaConta, BankByNumberAccountByExactText) {
  TClientDataSet contas;
  Contas(contas);
  struct Case {
    const char* banco;
    const char* conta;
    const char* found;  // account code, or nullptr
  } cases[] = {
      {"237", "98765-4", "0002"}, {"0237", "98765-4", "0002"}, {"341", "555", "0003"},
      {"237", "98765-4 ", nullptr}, {"237", " 98765-4", nullptr}, {"1", "98765-4", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.banco) + "/" + c.conta);
    // A successful lookup leaves the cursor on the row it found, so each case starts again from
    // the first row.
    contas.First();
    EXPECT_EQ(LocalizaConta(contas, c.banco, c.conta), c.found != nullptr);
    if (c.found) EXPECT_EQ(contas.FieldByName("Codigo_da_Conta").AsString(), c.found);
  }
  // A bank that is not a number raises EConvertError, and a table that was never opened raises
  // EDatabaseError.
  EXPECT_THROW(LocalizaConta(contas, "BB", "555"), EConvertError);
  TClientDataSet fechado;
  EXPECT_THROW(LocalizaConta(fechado, "237", "1"), EDatabaseError);
}

TEST(LocalizaConta, MessageOnThreeLines) {
  // The bank is shown as given ("0237", not 237), the lines are separated by CRLF, and there is no
  // space after "Conta:".
  EXPECT_EQ(MensagemContaNaoLocalizada("0237", "98765-4"),
            "Conta não localizada no sistema\r\nBanco: 0237\r\nConta:98765-4");
}

TEST(ConsultaLancamentos, AccountAndPeriodBothDaysIncluded) {
  // The account is matched with "=", and the period with ">=" and "<=" on dd/mm/yyyy dates, so
  // both 01/11 and 30/11 are included.
  auto texto = Serializa(ConsultaLancamentos("0002", EncodeDate(2026, 11, 1), EncodeDate(2026, 11, 30)));
  EXPECT_NE(texto.find(R"("FNome":"Codigo da conta","FOperadores":["="],"FValores":["0002"])"),
            std::string::npos) << texto;
  EXPECT_NE(texto.find(R"("FNome":"Data","FOperadores":[">=","<="],"FValores":["01/11/2026","30/11/2026"])"),
            std::string::npos) << texto;
}

// A file of several accounts is never loaded under one of them unasked:
// the accounts come back to be chosen, and the one named is read.
TEST(LeExtrato, SeveralAccountsAreChosenNotMerged) {
  teste::LoteCnab a, b;
  a.lancamentos = {{"05032024", -1290, "TARIFA"}};
  // Account "000000099999" with check digit "9" is shown as 99999-9: the leading zeros are dropped
  // and the digit is joined with a dash.
  b.conta = "000000099999";
  b.dv = "9";
  b.lancamentos = {{"05032024", 100000, "DEPOSITO"}, {"06032024", 5000, "PIX"}};
  // The process id in the file name keeps test runs that share the temporary folder from writing
  // the same file.
  const auto arquivo = std::filesystem::temp_directory_path() / ("le-extrato-" + std::to_string(::getpid()) + ".ret");
  std::ofstream(arquivo, std::ios::binary) << teste::ArquivoCnab({a, b}, "341");

  // Without a chosen account, nothing is read. Each account is listed with its bank and its line
  // count, and "linha" takes a plural for 2.
  TExtrato e = LeExtrato(arquivo.string());
  EXPECT_EQ(e.Resultado, TResultadoCarga::VariasContas);
  EXPECT_FALSE(e.Reader);
  ASSERT_EQ(e.Contas.size(), 2u);
  EXPECT_EQ(e.Mensagem, "O arquivo tem extratos de 2 contas:\r\n12345-6 (banco 341, 1 linha)\r\n"
                        "99999-9 (banco 341, 2 linhas)");

  e = LeExtrato(arquivo.string(), "99999-9");
  ASSERT_EQ(e.Resultado, TResultadoCarga::Carregado) << e.Mensagem;
  EXPECT_EQ(e.Reader->AccountID, "99999-9");
  EXPECT_EQ(e.Reader->Count(), 2);

  // "12345" is only part of 12345-6, and a partial match does not count, so the accounts are
  // offered again.
  e = LeExtrato(arquivo.string(), "12345");
  EXPECT_EQ(e.Resultado, TResultadoCarga::VariasContas);
  EXPECT_EQ(e.Mensagem.rfind("A conta 12345 não está no arquivo; ele tem extratos de:", 0), 0u) << e.Mensagem;

  // A collection return file tells what it is.
  auto rs = teste::RegistrosCnab({a});
  // Overwriting 4 characters at offset 9 of the second record with "0140" makes the reader take
  // the file as a collection return, which is refused with its own message.
  rs[1].replace(9, 4, "0140");
  std::ofstream(arquivo, std::ios::binary) << teste::JuntaCnab(rs);
  e = LeExtrato(arquivo.string());
  EXPECT_EQ(e.Resultado, TResultadoCarga::ArquivoInvalido);
  EXPECT_EQ(e.Mensagem, "Arquivo de retorno de cobrança: não é um extrato");
  std::filesystem::remove(arquivo);
}

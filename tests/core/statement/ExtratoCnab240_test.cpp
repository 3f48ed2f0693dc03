#include "statement/ExtratoCnab240.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "statement/OFXReader.h"
#include "support/Errors.h"
#include "support/ExtratoCnab.h"
#include "support/Regional.h"
#include "support/Text.h"

using namespace conciliacao;
using teste::ArquivoCnab;
using teste::JuntaCnab;
using teste::LoteCnab;
using teste::RegistrosCnab;

namespace {

LoteCnab Tidy() {
  LoteCnab l;
  l.saldo_inicial = -15050;  // a negative opening balance, marked D
  l.lancamentos = {{"05032024", 250000, "DEPOSITO", "000123"},
                   {"05032024", -1290, "TARIFA SERVI\xC7O   ", "  TAR-1  "},  // Windows-1252
                   {"06032024", 0, "SALDO DO DIA"}};
  return l;
}

}  // namespace

TEST(ExtratoCnab240, ReadsATidyStatement) {
  for (const char* fim : {"\r\n", "\n"}) {
    SCOPED_TRACE(fim[0] == '\r' ? "CR LF" : "LF");
    std::string texto = JuntaCnab(RegistrosCnab({Tidy()}), fim);
    texto.resize(texto.size() - std::string(fim).size());  // no break after the last record
    TOFXReader reader;
    ASSERT_TRUE(reader.ProcessText(texto));
    EXPECT_EQ(reader.Formato, "CNAB 240");
    EXPECT_EQ(reader.BankID, "237");
    EXPECT_EQ(reader.AccountID, "12345-6");
    EXPECT_EQ(reader.AccountType, "CHECKING");
    EXPECT_EQ(reader.DtStart, EncodeDate(2024, 3, 1));
    EXPECT_EQ(reader.DtEnd, EncodeDate(2024, 3, 31));
    EXPECT_TRUE(reader.HasBalance);
    EXPECT_EQ(reader.InitialBalance, -150.5);
    EXPECT_EQ(reader.FinalBalance, 2336.6);
    EXPECT_TRUE(reader.Avisos.empty());
    ASSERT_EQ(reader.Count(), 3);
    const TOFXItem& credito = reader.Get(0);
    EXPECT_EQ(credito.MovType, "CREDIT");
    EXPECT_EQ(credito.MovDate, EncodeDate(2024, 3, 5));
    EXPECT_EQ(credito.Value, 2500);
    EXPECT_EQ(credito.ID, "20240305-0001-00001");
    EXPECT_EQ(credito.Document, "000123");
    EXPECT_EQ(credito.Desc, "DEPOSITO");
    const TOFXItem& debito = reader.Get(1);
    EXPECT_EQ(debito.MovType, "DEBIT");
    EXPECT_EQ(debito.Value, -12.9);
    EXPECT_EQ(debito.ID, "20240305-0001-00002");
    EXPECT_EQ(debito.Document, "TAR-1");
    EXPECT_EQ(debito.Desc, "TARIFA SERVIÇO");
    EXPECT_TRUE(LinhaInformativa(reader.Get(2)));
    EXPECT_EQ(reader.Get(2).ID, "20240306-0001-00003");
  }
}

// A line's id is made of its record's lot and record numbers as written: a
// stray byte there (a file damaged in transit) still gives valid text, as the
// rest of the program needs of every text it shows or sends.
TEST(ExtratoCnab240, AStrayByteInARecordsNumbersStillGivesAValidId) {
  std::vector<std::string> registros = RegistrosCnab({Tidy()});
  ASSERT_EQ(registros[4][13], 'E');
  registros[4][3] = '\xCF';  // the lot number's first digit
  TOFXReader reader;
  ASSERT_TRUE(reader.ProcessText(JuntaCnab(registros)));
  ASSERT_EQ(reader.Count(), 3);
  EXPECT_EQ(reader.Get(2).ID, "20240306-\xC3\x8F" "001-00003");
  EXPECT_TRUE(IsValidUtf8(reader.Get(2).ID));
  EXPECT_EQ(reader.Get(1).ID, "20240305-0001-00002");
}

// Lots of one account merge in file order; lots of another account are
// another statement, read when named.
TEST(ExtratoCnab240, LotsAndAccounts) {
  LoteCnab marco = Tidy(), abril;
  abril.data_inicial = "01042024";
  abril.data_final = "30042024";
  abril.saldo_inicial = 233660;
  abril.lancamentos = {{"02042024", -10000, "PIX ENVIADO"}};
  LoteCnab poupanca;
  poupanca.conta = "000000099999";
  poupanca.dv = "9";
  poupanca.saldo_inicial = 500;
  poupanca.lancamentos = {{"10032024", 700, "RENDIMENTO"}, {"11032024", 800, "RENDIMENTO"}};
  const std::string texto = ArquivoCnab({marco, poupanca, abril});

  TOFXReader reader;
  ASSERT_TRUE(reader.ProcessText(texto));
  ASSERT_EQ(reader.Contas.size(), 2u);
  EXPECT_EQ(reader.Contas[0].AccountID, "12345-6");
  EXPECT_EQ(reader.Contas[0].Linhas, 4);
  EXPECT_EQ(reader.Contas[1].AccountID, "99999-9");
  EXPECT_EQ(reader.Contas[1].Linhas, 2);
  EXPECT_EQ(reader.DtStart, EncodeDate(2024, 3, 1));
  EXPECT_EQ(reader.DtEnd, EncodeDate(2024, 4, 30));
  EXPECT_EQ(reader.InitialBalance, -150.5);
  EXPECT_EQ(reader.FinalBalance, 2236.6);
  EXPECT_TRUE(reader.Avisos.empty());
  ASSERT_EQ(reader.Count(), 4);
  EXPECT_EQ(reader.Get(3).Desc, "PIX ENVIADO");
  EXPECT_EQ(reader.Get(3).ID, "20240402-0003-00001");  // its own lot's number

  reader.Conta = "99999-9";
  ASSERT_TRUE(reader.ProcessText(texto));
  EXPECT_EQ(reader.AccountID, "99999-9");
  ASSERT_EQ(reader.Count(), 2);
  EXPECT_EQ(reader.Get(0).ID, "20240310-0002-00001");
  EXPECT_EQ(reader.InitialBalance, 5);
  EXPECT_EQ(reader.FinalBalance, 20);
}

// Sums of a lot that differ from its lines, and balances that do not add
// up, are told; the lines are read as written.
TEST(ExtratoCnab240, WarningsOfSumsAndBalances) {
  LoteCnab l = Tidy();
  l.fecha = false;
  l.saldo_final = 250000;
  std::vector<std::string> rs = RegistrosCnab({l});
  rs[5].replace(194, 18, "000000000000250001");  // credits of the trailer one cent off
  TOFXReader reader;
  ASSERT_TRUE(reader.ProcessText(JuntaCnab(rs)));
  ASSERT_EQ(reader.Avisos.size(), 2u);
  EXPECT_EQ(reader.Avisos[0].Tipo, TAvisoLeitura::TTipo::SomaDoLote);
  EXPECT_EQ(reader.Avisos[0].Texto,
            "Lote 0001: a soma dos créditos do trailer (2.500,01) difere da dos lançamentos lidos (2.500,00)");
  EXPECT_EQ(reader.Avisos[1].Tipo, TAvisoLeitura::TTipo::Saldo);
  EXPECT_EQ(reader.Avisos[1].Texto,
            "o saldo final (2.500,00) não fecha com o inicial e os lançamentos (diferença 163,40)");
  EXPECT_EQ(reader.Count(), 3);
}

// Itaú leaves position 71 blank and writes the account's check digit at 72,
// in the lot header as in each segment E; other banks keep theirs at 71.
TEST(ExtratoCnab240, ItauWritesTheAccountsDigitAt72) {
  LoteCnab l;
  l.conta = "000027267110";
  l.dv = " ";
  l.lancamentos = {{"05032024", -1000, "TARIFA"}};
  const struct {
    const char* banco;
    const char* posicoes_71_72;
    const char* conta;
  } casos[] = {
      {"341", " 9", "27267110-9"},
      {"341", "9 ", "27267110-9"},
      {"341", "  ", "27267110"},
      // Another bank's 72 is the digit of agency and account, not the account's.
      {"237", " 9", "27267110"},
      {"237", "95", "27267110-9"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.banco) + " \"" + c.posicoes_71_72 + "\"");
    std::vector<std::string> rs = RegistrosCnab({l}, c.banco);
    rs[1].replace(70, 2, c.posicoes_71_72);                        // lot header
    rs[2].replace(58, 14, std::string("000027267110") + c.posicoes_71_72);  // segment E
    TOFXReader reader;
    ASSERT_TRUE(reader.ProcessText(JuntaCnab(rs)));
    EXPECT_EQ(reader.AccountID, c.conta);
    ASSERT_EQ(reader.Contas.size(), 1u);
    EXPECT_EQ(reader.Contas[0].AccountID, c.conta);
    EXPECT_EQ(reader.Count(), 1);
  }
}

// A balance line written as a segment E carries the balance: information,
// out of the check of the balances; the trailer's sums count it, as the
// bank did.
TEST(ExtratoCnab240, BalanceLinesStayOutOfTheBalanceCheck) {
  LoteCnab l;
  l.saldo_inicial = 100000;
  l.fecha = false;
  l.saldo_final = 99000;
  l.lancamentos = {{"01032024", 100000, "SALDO ANTERIOR"},
                   {"05032024", -1000, "TARIFA"},
                   {"05032024", 99000, "Saldo do Dia 05/03/2024"}};
  TOFXReader reader;
  ASSERT_TRUE(reader.ProcessText(ArquivoCnab({l})));
  EXPECT_TRUE(reader.Avisos.empty()) << reader.Avisos[0].Texto;
  ASSERT_EQ(reader.Count(), 3);
  EXPECT_TRUE(LinhaInformativa(reader.Get(0)));
  EXPECT_FALSE(LinhaInformativa(reader.Get(1)));
  EXPECT_TRUE(LinhaInformativa(reader.Get(2)));
  EXPECT_EQ(reader.Get(2).Value, 990);
}

// Files that are no statement, and broken ones: each refused with a
// message that names what is wrong and where.
TEST(ExtratoCnab240, FilesThatAreRefused) {
  const std::vector<std::string> bom = RegistrosCnab({Tidy()});  // 0, 1, 3, 3, 3, 5, 9
  auto com = [&](auto muda) {
    std::vector<std::string> rs = bom;
    muda(rs);
    return JuntaCnab(rs);
  };
  struct Recusa {
    const char* nome;
    std::string texto;
    const char* recusa;
  } recusas[] = {
      {"collection lot", com([](auto& rs) { rs[1].replace(9, 4, "0140"); }),
       "Arquivo de retorno de cobrança: não é um extrato"},
      {"segment T", com([](auto& rs) { rs[2][13] = 'T'; }), "Arquivo de retorno de cobrança: não é um extrato"},
      {"another service", com([](auto& rs) { rs[1].replace(9, 4, "0330"); }),
       "Arquivo CNAB 240 sem extrato de conta corrente: o lote da linha 2 é do serviço 03, forma 30 (um extrato é "
       "do serviço 04, forma 40)"},
  };
  for (const auto& c : recusas) {
    SCOPED_TRACE(c.nome);
    TOFXReader reader;
    EXPECT_FALSE(reader.ProcessText(c.texto));
    EXPECT_EQ(reader.Recusa, c.recusa);
    EXPECT_EQ(reader.Count(), 0);
  }

  struct Erro {
    const char* nome;
    std::string texto;
    const char* mensagem;
  } erros[] = {
      {"lot cut", com([](auto& rs) { rs.erase(rs.begin() + 3); }),
       "Lote 0001 cortado: o trailer da linha 5 conta 5 registros, o lote tem 4"},
      {"lot without trailer", com([](auto& rs) { rs.erase(rs.begin() + 5); }),
       "Lote 0001 cortado: o lote da linha 2 não tem trailer antes do trailer do arquivo"},
      {"file cut", com([](auto& rs) { rs.resize(4); }),
       "Lote 0001 cortado: o arquivo termina antes do trailer do lote da linha 2"},
      {"no file trailer", com([](auto& rs) { rs.pop_back(); }),
       "Arquivo cortado: falta o trailer do arquivo (registro de tipo 9)"},
      {"short record", com([](auto& rs) { rs[3].pop_back(); }),
       "Registro com 239 caracteres na linha 4 (um registro CNAB 240 tem 240)"},
      {"detail before the lot", com([](auto& rs) { std::swap(rs[1], rs[2]); }),
       "Registro de tipo 3 fora de lugar na linha 2"},
      {"unknown record type", com([](auto& rs) { rs[3][7] = '7'; }), "Registro de tipo 7 fora de lugar na linha 4"},
      {"record after the file trailer", com([](auto& rs) { rs.push_back(rs[2]); }),
       "Registro depois do trailer do arquivo na linha 8"},
      {"segment A", com([](auto& rs) { rs[2][13] = 'A'; }),
       "Segmento A na linha 3: um extrato de conta corrente só tem segmento E"},
      {"date that does not exist", com([](auto& rs) { rs[2].replace(142, 8, "31022024"); }),
       "Data inválida \"31022024\" na linha 3 (data do lançamento)"},
      {"amount with a blank", com([](auto& rs) { rs[3][160] = ' '; }),
       "Valor inválido \"0000000000 0001290\" na linha 4 (valor do lançamento)"},
  };
  for (const auto& c : erros) {
    SCOPED_TRACE(c.nome);
    TOFXReader reader;
    try {
      (void)reader.ProcessText(c.texto);
      ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), c.mensagem);
    }
    EXPECT_EQ(reader.Count(), 0);
  }
}

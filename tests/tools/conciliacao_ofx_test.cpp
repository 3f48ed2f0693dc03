// Runs the built conciliacao-ofx program and checks its exit status, its
// JSON on stdout and its message on stderr.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "support/ExtratoCnab.h"
#include "support/ExtratoSaldos.h"

namespace {

const std::string kTool = CONCILIACAO_BIN_DIR "/conciliacao-ofx";
const std::string kFixtures = CONCILIACAO_SOURCE_DIR "/tests/core/statement/fixtures/";

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("conciliacao-ofx-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& bytes) {
    auto path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  // Arguments are paths and options of this test only, quoted for the shell.
  ToolRun Tool(const std::string& args) {
    const auto out = dir_ / "stdout", err = dir_ / "stderr";
    const std::string command =
        "'" + kTool + "' " + args + " >'" + out.string() + "' 2>'" + err.string() + "'";
    const int raw = std::system(command.c_str());
    ToolRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = ReadAll(out);
    run.err = ReadAll(err);
    return run;
  }

  std::filesystem::path dir_;
};

}  // namespace

TEST_F(ToolTest, PrintsTheStatementAsJson) {
  ToolRun run = Tool("'" + kFixtures + "extrato-sgml-cp1252.ofx'");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Members in their documented order.
  EXPECT_EQ(run.out.rfind("{\"BankID\":\"0341\",\"AccountID\":\"12345-6\",\"AccountType\":"
                          "\"CHECKING\",\"DtStart\":\"2024-01-01\",\"DtEnd\":\"2024-01-31\","
                          "\"InitialBalance\":360,\"FinalBalance\":480,\"Items\":[",
                          0),
            0u)
      << run.out;
  const auto json = nlohmann::json::parse(run.out);
  ASSERT_EQ(json["Items"].size(), 3u);
  EXPECT_EQ(json["Items"][0],
            nlohmann::json::parse(R"({"MovType":"CREDIT","MovDate":"2024-01-05","Value":100,
              "ID":"20240105001","Document":"001","Desc":"CRÉDITO SALÁRIO","Informativo":false})"));
  EXPECT_EQ(json["Items"][2]["Value"], -30);
  EXPECT_EQ(json["Items"][1]["Desc"], " TRANSFERÊNCIA RECEBIDA");
}

TEST_F(ToolTest, ZeroDatesAreNullAndTextIsEscaped) {
  const std::string file = Write(
      "sem-datas.ofx",
      "<OFX><BANKTRANLIST><STMTTRN><TRNTYPE>DEBIT<TRNAMT>-0,1<FITID>1"
      "<MEMO>ASPAS \"E\" BARRA \\ TAB\t.</STMTTRN></BANKTRANLIST><BALAMT>0,2</OFX>");
  ToolRun run = Tool("'" + file + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto json = nlohmann::json::parse(run.out);
  EXPECT_TRUE(json["DtStart"].is_null());
  EXPECT_TRUE(json["DtEnd"].is_null());
  EXPECT_TRUE(json["Items"][0]["MovDate"].is_null());
  EXPECT_EQ(json["Items"][0]["Desc"], "ASPAS \"E\" BARRA \\ TAB\t.");
  // 0.2 + 0.1 in floating point is 0.30000000000000004; 15 digits show 0.3.
  EXPECT_NE(run.out.find("\"InitialBalance\":0.3,"), std::string::npos) << run.out;
}

// Every form of amount, date and text the writer has a shortcut for, tags
// in any case and up to the last bytes of the file, Windows-1252 text: the
// JSON is compared to the byte with the text the program has always printed,
// each line now marked informative or not; the file's warning, as the
// window's log tells it, goes to stderr.
TEST_F(ToolTest, JsonToTheByte) {
  ToolRun run = Tool("'" + kFixtures + "extrato-formas-variadas.ofx'");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "Atenção: 1 linha com data fora do período do extrato: 11 (31/12/9999)\n");
  EXPECT_EQ(run.out, ReadAll(kFixtures + "extrato-formas-variadas.json"));
}

// The transactions are written while they are read: an error in the last
// one of a long statement must still leave the output empty.
TEST_F(ToolTest, AnErrorAtTheEndPrintsNoJson) {
  std::string text = "<OFX>\n<BANKTRANLIST>\n";
  for (int i = 0; i < 5000; ++i)
    text += "<STMTTRN><DTPOSTED>20240105<TRNAMT>-1.50<FITID>" + std::to_string(i) +
            "<MEMO>PAGAMENTO</STMTTRN>\n";
  for (const char* last : {"<STMTTRN><DTPOSTED>20240231<TRNAMT>1", "<STMTTRN><TRNAMT>1"}) {
    SCOPED_TRACE(last);
    ToolRun run = Tool("'" + Write("longo.ofx", text + last) + "'");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("linha 5003"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

TEST_F(ToolTest, ExitStatusAndMessages) {
  struct Case {
    const char* name;
    const char* bytes;  // nullptr: the file does not exist
    int status;
    const char* err;    // a part of stderr
  } cases[] = {
      {"sem-transacoes.ofx", "<OFX><BANKID>1</OFX>", 0, ""},
      {"nao-existe.ofx", nullptr, 1, "Arquivo Inválido"},
      {"sem-ofx.ofx", "OFXHEADER:100\n<BANKID>1\n", 1, "Arquivo Inválido"},
      {"data.ofx", "<OFX><STMTTRN><DTPOSTED>20120231</STMTTRN></OFX>", 2,
       "Data inválida \"20120231\" na linha 1 (DTPOSTED)\n"},
      {"valor.ofx", "<OFX>\n<STMTTRN><TRNAMT>1,234.56</STMTTRN></OFX>", 2,
       "Valor inválido \"1,234.56\" na linha 2 (TRNAMT)\n"},
      // Once printed as INF, which is no JSON number.
      {"enorme.ofx", "<OFX><STMTTRN><TRNAMT>1e308</STMTTRN><BALAMT>1</OFX>", 2,
       "Valor inválido \"1e308\" na linha 1 (TRNAMT)\n"},
      {"cortado.ofx", "<OFX>\n<STMTTRN>\n<TRNAMT>1", 2, "linha 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.bytes ? Write(c.name, c.bytes) : (dir_ / c.name).string();
    ToolRun run = Tool("'" + path + "'");
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    if (c.status != 0) EXPECT_EQ(run.out, "");
  }
}

TEST_F(ToolTest, HelpAndUsage) {
  ToolRun help = Tool("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Uso: conciliacao-ofx ARQUIVO"), std::string::npos);
  EXPECT_NE(help.out.find("Arquivo Inválido"), std::string::npos);

  ToolRun none = Tool("");
  EXPECT_EQ(none.status, 5);
  EXPECT_NE(none.err.find("Uso:"), std::string::npos);
  EXPECT_EQ(Tool("a.ofx b.ofx").status, 5);
}

// A CNAB 240 statement, whatever its name, prints as an OFX one does.
TEST_F(ToolTest, CnabStatementAsJson) {
  teste::LoteCnab lote;
  lote.lancamentos = {{"05032024", -1290, "TARIFA PACOTE", "DOC 1"}, {"06032024", 0, "SALDO DO DIA"}};
  ToolRun run = Tool("'" + Write("EXTRATO.RET", teste::ArquivoCnab({lote})) + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("{\"BankID\":\"237\",\"AccountID\":\"12345-6\",\"AccountType\":\"CHECKING\","
                          "\"DtStart\":\"2024-03-01\",\"DtEnd\":\"2024-03-31\",\"InitialBalance\":1000,"
                          "\"FinalBalance\":987.1,\"Items\":[",
                          0),
            0u)
      << run.out;
  const auto json = nlohmann::json::parse(run.out);
  ASSERT_EQ(json["Items"].size(), 2u);
  EXPECT_EQ(json["Items"][0], nlohmann::json::parse(R"({"MovType":"DEBIT","MovDate":"2024-03-05","Value":-12.9,
              "ID":"20240305-0001-00001","Document":"DOC 1","Desc":"TARIFA PACOTE","Informativo":false})"));
  EXPECT_EQ(json["Items"][1]["Value"], 0);
  EXPECT_EQ(json["Items"][1]["Informativo"], true);
}

// Balances to the cent, and null when the file has none.
TEST_F(ToolTest, BalancesToTheCentOrNull) {
  const std::string trn = "<STMTTRN><TRNTYPE>CREDIT<DTPOSTED>20240105<TRNAMT>239,55<FITID>1</STMTTRN>";
  ToolRun run = Tool("'" + Write("centavos.ofx", "<OFX><STMTRS><BANKTRANLIST>" + trn +
                                                   "</BANKTRANLIST><LEDGERBAL><BALAMT>239,35<DTASOF>20240131"
                                                   "</LEDGERBAL></STMTRS></OFX>") + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\"InitialBalance\":-0.2,\"FinalBalance\":239.35,"), std::string::npos) << run.out;

  run = Tool("'" + Write("sem-saldo.ofx", "<OFX><STMTRS><BANKTRANLIST>" + trn +
                                              "</BANKTRANLIST><LEDGERBAL><BALAMT>0,00<DTASOF>00000000"
                                              "</LEDGERBAL></STMTRS></OFX>") + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\"InitialBalance\":null,\"FinalBalance\":null,"), std::string::npos) << run.out;
}

// A file of several accounts is read only for the account named: without
// --conta the tool names the accounts and exits 5.
TEST_F(ToolTest, SeveralAccountsAreReadOneByOne) {
  auto stmt = [](const std::string& conta, const std::string& valor) {
    return "<STMTRS><BANKACCTFROM><BANKID>341<ACCTID>" + conta +
           "</BANKACCTFROM><BANKTRANLIST><STMTTRN><TRNTYPE>OTHER<DTPOSTED>20240305<TRNAMT>" + valor +
           "<FITID>1</STMTTRN></BANKTRANLIST><LEDGERBAL><BALAMT>100</LEDGERBAL></STMTRS>";
  };
  teste::LoteCnab a, b;
  a.lancamentos = {{"05032024", -100, "TARIFA"}};
  b.conta = "000000099999";
  b.dv = "9";
  b.lancamentos = {{"05032024", 100, "DEPOSITO"}, {"06032024", 200, "DEPOSITO"}};
  const std::string arquivos[] = {
      Write("duas.ofx", "<OFX>" + stmt("12345-6", "-12,50") + stmt("99999-9", "1.000,00") + "</OFX>"),
      Write("duas.ret", teste::ArquivoCnab({a, b}))};
  for (const std::string& arquivo : arquivos) {
    SCOPED_TRACE(arquivo);
    ToolRun run = Tool("'" + arquivo + "'");
    EXPECT_EQ(run.status, 5);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("O arquivo tem extratos de 2 contas:\n12345-6 (banco "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("99999-9 (banco "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("--conta"), std::string::npos) << run.err;

    run = Tool("'" + arquivo + "' --conta 99999-9");
    ASSERT_EQ(run.status, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["AccountID"], "99999-9");
    EXPECT_GE(json["Items"].size(), 1u);
    for (const auto& item : json["Items"]) EXPECT_GT(item["Value"].get<double>(), 0);

    run = Tool("--conta 55555-5 '" + arquivo + "'");
    EXPECT_EQ(run.status, 5);
    EXPECT_NE(run.err.find("A conta 55555-5 não está no arquivo"), std::string::npos) << run.err;
  }
}

TEST_F(ToolTest, CnabFilesThatAreRefused) {
  teste::LoteCnab lote;
  lote.lancamentos = {{"05032024", -100, "TARIFA"}, {"06032024", -100, "TARIFA"}};
  auto rs = teste::RegistrosCnab({lote});
  auto cobranca = rs;
  cobranca[1].replace(9, 4, "0140");
  ToolRun run = Tool("'" + Write("cobranca.ret", teste::JuntaCnab(cobranca)) + "'");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Arquivo de retorno de cobrança: não é um extrato\n");
  auto cortado = rs;
  cortado.erase(cortado.begin() + 3);
  run = Tool("'" + Write("cortado.ret", teste::JuntaCnab(cortado)) + "'");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("Lote 0001 cortado"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
}

// A bank's balance lines keep their amounts and are marked as information;
// one that does not carry the running balance is told on stderr, as every
// warning the window logs, after a JSON that is complete.
TEST_F(ToolTest, BalanceLinesAreMarkedAndCheckedAgainstTheBalance) {
  ToolRun run = Tool("'" + Write("saldos.ofx", teste::ExtratoComSaldos()) + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  auto json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json["DtStart"], "2026-02-01");
  EXPECT_EQ(json["InitialBalance"], 725000);
  EXPECT_EQ(json["FinalBalance"], 725025.56);
  ASSERT_EQ(json["Items"].size(), 7u);
  const bool informativas[] = {true, false, false, true, false, true, true};
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(json["Items"][i]["Informativo"], informativas[i]) << i;
  EXPECT_EQ(json["Items"][3]["Value"], 725075.56);
  EXPECT_EQ(json["Items"][3]["MovType"], "CREDIT");

  run = Tool("'" + Write("saldos-errados.ofx", teste::ExtratoComSaldos("725.000,00")) + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            "Atenção: 1 linha de saldo que não confere com o saldo dos lançamentos: 4 (725.000,00, o saldo é "
            "725.075,56)\n");
  json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json["Items"][3]["Informativo"], true);
  EXPECT_EQ(json["InitialBalance"], 725000);
}

// The warnings of a CNAB 240 statement and of repeated FITIDs reach stderr
// as they reach the window's log: ids made distinct on reading still tell
// of the repetition, named as the grid shows them.
TEST_F(ToolTest, WarningsOfTheReadingGoToStderr) {
  const std::string ofx =
      "<OFX><BANKTRANLIST><DTSTART>20240301<DTEND>20240331"
      "<STMTTRN><DTPOSTED>20240305<TRNAMT>-10<FITID>A1<MEMO>PARCELA 1/2</STMTTRN>"
      "<STMTTRN><DTPOSTED>20240306<TRNAMT>-10<FITID>A1<MEMO>PARCELA 2/2</STMTTRN>"
      "<STMTTRN><DTPOSTED>20240307<TRNAMT>   .  <FITID>B1<MEMO>SALDO</STMTTRN>"
      "</BANKTRANLIST><BALAMT>0</OFX>";
  ToolRun run = Tool("'" + Write("repetidos.ofx", ofx) + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            "Atenção: 2 linhas com o mesmo FITID de outra transação: 1 (A1), 2 (A1#2)\n"
            "Atenção: 1 linha com valor em branco (TRNAMT), lida como informativa: 3\n");

  teste::LoteCnab lote;
  lote.fecha = false;
  lote.saldo_final = 50000;
  lote.lancamentos = {{"05032024", -1290, "TARIFA PACOTE"}};
  run = Tool("'" + Write("EXTRATO.RET", teste::ArquivoCnab({lote})) + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            "Atenção: o saldo final (500,00) não fecha com o inicial e os lançamentos (diferença -487,10)\n");
}

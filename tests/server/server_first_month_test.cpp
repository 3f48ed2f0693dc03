// A new company's first month, as the README's "first use" takes it: an
// empty server, the company's books imported from the files its bookkeeper
// has, the opening balance, the bank's statement reconciled, its fee
// generated, and the month closed at 0,00. The real server program and the
// real command line, on both databases, with the files written as UTF-8
// with a BOM and ',', as Windows-1252 with ';', and as one workbook with a
// sheet per kind.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "ScratchDatabase.h"
#include "ServerHarness.h"
#include "ServerProgram.h"
#include "importacao/Csv.h"
#include "support/ExecutaFerramenta.h"
#include "support/PlanilhaXlsx.h"

namespace conciliacao::server::testing {
namespace {

using nlohmann::json;

// The books of a made-up bakery, one row per line, fields by ';'.
struct Livro {
  // The import kind: it is the --importar argument, the CSV file's stem and the workbook sheet's
  // name.
  const char* tipo;
  // Header row first, then data rows, each ending in '\n', fields split by ';', text in UTF-8.
  const char* linhas;
};
// Each kind follows the ones whose codes it uses: plano names historicos, contas names plano, and
// lancamentos name plano and centro de custo.
const Livro kLivros[] = {
    {"historicos", "Código;Texto\n010;TARIFA BANCARIA\n020;RECEBIMENTO DE CLIENTE\n030;PAGAMENTO A FORNECEDOR\n"},
    {"ccusto", "Código;Descrição\n001;Loja\n002;Produção\n003;Administração\n"},
    {"plano",
     "Código;Descrição;Tipo;Tipo de custo;Histórico\n"
     "1.1.02.001;Banco Itaú C/C 45678-9;A;;\n"
     "2.1.01.001;Fornecedores;A;;030\n"
     "3.1.01.001;Tarifas bancárias;A;D;010\n"
     "4.1.01.001;Vendas à vista;A;;020\n"},
    {"tipos", "Código;Descrição;Operação\nD;DEPÓSITO;01\nB;BOLETO;02\n"},
    {"contas",
     "Código;Banco;Conta corrente;Nome do banco;Descrição;Plano de contas\n"
     "0001;0341;45678-9;Itaú Unibanco;Itaú C/C 45678-9;1.1.02.001\n"},
    // Two identical sales on one day are two entries.
    {"lancamentos",
     "Data;Documento;Histórico;Valor;Plano de contas;Centro de custo\n"
     "02/11/2026;DEP0211;Depósito vendas à vista;\"3.180,40\";4.1.01.001;001\n"
     "05/11/2026;BOL4471;Moinho Santa Clara: farinha;(2.850,00);2.1.01.001;002\n"
     "10/11/2026;PIX1011;Venda balcão;150,00;4.1.01.001;001\n"
     "10/11/2026;PIX1011;Venda balcão;150,00;4.1.01.001;001\n"},
};

// The bank's November: the four entries and a fee the books lack.
constexpr const char* kExtrato =
    "OFXHEADER:100\nDATA:OFXSGML\nVERSION:102\nSECURITY:NONE\nENCODING:USASCII\nCHARSET:1252\n"
    "COMPRESSION:NONE\nOLDFILEUID:NONE\nNEWFILEUID:NONE\n\n"
    "<OFX><BANKMSGSRSV1><STMTTRNRS><TRNUID>1<STATUS><CODE>0<SEVERITY>INFO</STATUS><STMTRS><CURDEF>BRL\n"
    "<BANKACCTFROM><BANKID>0341<ACCTID>45678-9<ACCTTYPE>CHECKING</BANKACCTFROM>\n"
    "<BANKTRANLIST><DTSTART>20261101<DTEND>20261130\n"
    "<STMTTRN><TRNTYPE>CREDIT<DTPOSTED>20261102<TRNAMT>3180.40<FITID>N01<MEMO>DEPOSITO</STMTTRN>\n"
    "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20261105<TRNAMT>-2850.00<FITID>N02<MEMO>PAGTO BOLETO</STMTTRN>\n"
    "<STMTTRN><TRNTYPE>CREDIT<DTPOSTED>20261110<TRNAMT>150.00<FITID>N03<MEMO>PIX RECEBIDO</STMTTRN>\n"
    "<STMTTRN><TRNTYPE>CREDIT<DTPOSTED>20261110<TRNAMT>150.00<FITID>N04<MEMO>PIX RECEBIDO</STMTTRN>\n"
    "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20261130<TRNAMT>-64.90<FITID>N05<MEMO>TARIFA PACOTE</STMTTRN>\n"
    "</BANKTRANLIST><LEDGERBAL><BALAMT>18997.65<DTASOF>20261130</LEDGERBAL>\n"
    "</STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\n";
// 18.432,15 + 3.180,40 - 2.850,00 + 150,00 + 150,00 - 64,90

// UTF-8 to Windows-1252, for the letters the books use.
std::string Windows1252(const std::string& utf8) {
  std::string out;
  // Only two-byte sequences led by 0xC3 are rewritten; all other bytes, and a 0xC3 at the very
  // end, are copied unchanged.
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c == 0xC3 && i + 1 < utf8.size()) {
      // A 0xC3 sequence encodes U+00C0 to U+00FF, whose Windows-1252 byte is the second byte plus
      // 0x40: "ó" is C3 B3, which becomes F3.
      out += static_cast<char>(static_cast<unsigned char>(utf8[++i]) + 0x40);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Rows with ',' between fields: a field holding a ',' or a '"' quoted.
std::string ComVirgulas(const std::string& linhas) {
  std::string out, campo;
  bool aspas = false;
  // Closes the field being built. A field holding ',' or '"' is wrapped in quotes with each '"'
  // doubled, as in "3.180,40".
  auto fecha = [&] {
    if (campo.find_first_of(",\"") != std::string::npos) {
      std::string q = "\"";
      for (char c : campo) q += c == '"' ? std::string("\"\"") : std::string(1, c);
      campo = q + "\"";
    }
    out += campo;
    campo.clear();
  };
  for (char c : linhas) {
    // Quotes in the input are dropped and only toggle whether ';' is kept as text inside the
    // field.
    if (c == '"') {
      aspas = !aspas;
    } else if (c == ';' && !aspas) {
      fecha();
      out += ',';
    } else if (c == '\n') {
      fecha();
      out += '\n';
    } else {
      campo += c;
    }
  }
  return out;
}

// The parameter is the database name that ScratchDatabase is built from.
class FirstMonthTest : public ::testing::TestWithParam<std::string> {};

TEST_P(FirstMonthTest, FromAnEmptyServerToAClosedMonthAtZero) {
  enum Forma { Utf8, Windows, Xlsx };
  // Each form gets its own scratch database, folder and server, so imports from one form never
  // meet another's.
  for (const Forma forma : {Utf8, Windows, Xlsx}) {
    const bool windows = forma == Windows;
    SCOPED_TRACE(forma == Xlsx ? "one workbook" : windows ? "Windows-1252, ';'" : "UTF-8 with a BOM, ','");
    ScratchDatabase scratch(GetParam());
    // GTEST_SKIP returns from the whole test body, so the forms not yet run are skipped as well.
    if (scratch.Url().empty()) GTEST_SKIP() << scratch.Skip();
    const auto pasta = std::filesystem::temp_directory_path() /
                       ("conciliacao-primeiro-mes-" + std::to_string(::getpid()) + "-" + std::to_string(forma));
    std::filesystem::create_directories(pasta);
    const auto errors = pasta / "servidor.log";
    // With "--port 0" the program picks its own port, which ListeningPort reads back from its log.
    Program server({"--db", scratch.Url(), "--port", "0"}, errors);
    const int port = ListeningPort(errors, 60);
    ASSERT_GT(port, 0) << ReadFile(errors);
    // Runs the command-line client against this server, inside the folder; paths are wrapped in
    // single quotes so a space stays within one argument.
    const auto roda = [&](const std::string& opcoes) {
      return teste::Executa(std::string("'") + CONCILIACAO_BIN_DIR + "/conciliacao-ofx' --servidor 127.0.0.1:" +
                                std::to_string(port) + " " + opcoes,
                            pasta);
    };

    if (forma == Xlsx) {
      teste::LivroXlsx livros;
      for (const Livro& livro : kLivros) {
        // Each book is parsed into its header and rows, then written as one sheet named after its
        // kind.
        const importacao::Planilha csv = importacao::LerCsv(livro.linhas);
        std::vector<std::vector<std::string>> linhas = {csv.cabecalho};
        for (const auto& linha : csv.linhas) linhas.push_back(linha.campos);
        livros.Planilha(livro.tipo, linhas);
      }
      const auto arquivo = pasta / "livros.xlsx";
      std::ofstream(arquivo, std::ios::binary) << livros.Bytes();
      // The workbook is imported twice: once to store it, once to show a repeat stores nothing.
      for (int vez = 0; vez < 2; ++vez) {
        const teste::Execucao r = roda("--importar tudo '" + arquivo.string() + "' --conta 0001 --json");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const json resposta = json::parse(r.out);
        // 17 rows in all: 3 historicos, 3 centros de custo, 4 plano lines, 2 tipos, 1 conta and 4
        // lancamentos, the two equal sales counted separately.
        EXPECT_EQ(resposta["Novos"], vez == 0 ? 3 + 3 + 4 + 2 + 1 + 4 : 0) << r.out;
        EXPECT_TRUE(resposta["Recusados"].empty()) << r.out;
      }
    }
    // For the workbook this loop runs over an empty list, so no CSV is written or imported.
    for (const Livro& livro : forma == Xlsx ? std::vector<Livro>{} : std::vector<Livro>(std::begin(kLivros), std::end(kLivros))) {
      SCOPED_TRACE(livro.tipo);
      const auto arquivo = pasta / (std::string(livro.tipo) + ".csv");
      std::ofstream(arquivo, std::ios::binary)
          << (windows ? Windows1252(livro.linhas) : "\xEF\xBB\xBF" + ComVirgulas(livro.linhas));
      // Only entries belong to a bank account, so only they take --conta.
      const std::string conta = std::string(livro.tipo) == "lancamentos" ? " --conta 0001" : "";
      teste::Execucao r = roda("--importar " + std::string(livro.tipo) + " '" + arquivo.string() + "'" + conta);
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_NE(r.out.find(" 0 recusados"), std::string::npos) << r.out;
      // Importing it again stores nothing.
      r = roda("--importar " + std::string(livro.tipo) + " '" + arquivo.string() + "'" + conta + " --json");
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      const json again = json::parse(r.out);
      EXPECT_EQ(again["Novos"], 0) << r.out;
      // With nothing new, the JSON names no import.
      EXPECT_TRUE(again["Importacao"].is_null()) << r.out;
    }
    // The day before the statement's DTSTART. 18.432,15 plus the five lines gives 18.997,65, the
    // statement's LEDGERBAL.
    ASSERT_EQ(roda("--saldo-inicial 18.432,15 --data 31/10/2026 --conta 0001").status, 0);

    const auto extrato = pasta / "extrato-2026-11.ofx";
    std::ofstream(extrato, std::ios::binary) << kExtrato;
    const std::string ofx = "'" + extrato.string() + "'";
    // The lines that each match a single entry are paired here; N03 and N04 are not.
    teste::Execucao r = roda(ofx + " --conciliar-sugestoes");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // N05, the fee, has no entry in the books; one is created from it with the fee's account and
    // the administration cost centre.
    r = roda(ofx + " --gerar N05 --plano 3.1.01.001 --ccusto 003");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Two equal sales against two equal lines are no suggestion: the
    // operator pairs them.
    r = roda(ofx + " --fechamento --json");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const json antes = json::parse(r.out)["PendentesSistema"];
    // The two pending entries are the twin PIX1011 sales.
    ASSERT_EQ(antes.size(), 2u) << r.out;
    for (size_t i = 0; i < 2; ++i) {
      // Pairs N03 with the first pending entry and N04 with the second.
      r = roda(ofx + " --conciliar N0" + std::to_string(3 + i) + " " + antes[i]["Lancamento"].get<std::string>());
      ASSERT_EQ(r.status, 0) << r.out << r.err;
    }

    r = roda(ofx + " --fechamento --json");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const json prova = json::parse(r.out);
    // Once every line is paired and the fee generated, books and statement agree to the cent.
    EXPECT_EQ(prova["Diferenca"], 0.0) << r.out;
    EXPECT_TRUE(prova["PendentesSistema"].empty()) << r.out;
    EXPECT_TRUE(prova["PendentesExtrato"].empty()) << r.out;
    r = roda(ofx + " --fechar");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The month is closed through DTEND, the statement's last day.
    EXPECT_NE(r.out.find("Mês fechado até 30/11/2026"), std::string::npos) << r.out;

    // The closed month takes no more rows.
    const auto tarde = pasta / "tarde.csv";
    // A row dated inside the closed month, written with ';' and without a BOM.
    std::ofstream(tarde, std::ios::binary) << "Data;Histórico;Valor\n20/11/2026;Esquecido;10,00\n";
    r = roda("--importar lancamentos '" + tarde.string() + "' --conta 0001");
    EXPECT_EQ(r.status, 6) << r.out << r.err;
    EXPECT_NE(r.out.find("linha 2, coluna Data"), std::string::npos) << r.out;

    // The server is stopped and its folder removed before the next form starts its own.
    server.Signal(SIGTERM);
    server.Wait(10);
    std::filesystem::remove_all(pasta);
  }
}

// Instantiates the suite once for each database the macro lists.
CONCILIACAO_SERVER_BACKENDS(FirstMonthTest);

}  // namespace
}  // namespace conciliacao::server::testing

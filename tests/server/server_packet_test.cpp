// The exact bytes of GetDados's answer. The packet is written in place, in
// its final buffer; these answers were taken from the server that built it
// apart and copied it into the answer, and must not change by a byte: the
// client reads them, and so do the scripts of those who call the server.
#include "CommandTranslator.h"
#include "RowCodec.h"
#include "ServerHarness.h"
#include "Schema.h"
#include "data/model/UModel.h"
#include "data/sql/uObjSQL.h"

namespace conciliacao::server::testing {
namespace {

// Fixture for checking GetDados's answer byte for byte. Insert writes rows through a connection
// from the server's own pool, so no HTTP method is involved. Body fetches every row of a table
// over HTTP and returns the raw text, unparsed, so spacing, escapes and number formats are
// compared too.
class PacketBytesTest : public ServerTest {
 protected:
  // Looks up the table, creates an object of its class, sets each named property and stores it
  // with InsertObject. The table must be one FindServerTable knows, since its result is
  // dereferenced unchecked.
  void Insert(const char* table, const std::vector<std::pair<const char*, Variant>>& values) {
    auto connection = server_->Methods().Pool().Acquire();
    const TableDef& def = *FindServerTable(table);
    auto object = def.Class->Create();
    for (const auto& [property, value] : values) object->SetPropertyValue(property, value);
    InsertObject(*connection, server_->Database(), def, *object);
  }

  // Selects the whole table with no condition and posts the serialized command as the only
  // parameter. A fresh client is used each time.
  std::string Body(const char* table) {
    auto command = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
    command->Comando().AddTabela(table);
    json body = json::object();
    body["_parameters"] = json::array({Serializa(std::move(command))});
    httplib::Client client("127.0.0.1", server_->Port());
    auto response = client.Post("/datasnap/rest/TServerMethods1/GetDados", body.dump(), "application/json");
    // With no answer this returns text that no golden answer can equal, so the caller's EXPECT_EQ
    // fails and shows it.
    if (!response) return "sem resposta";
    EXPECT_EQ(response->status, 200);
    // The type must be exactly "application/json", with no charset.
    EXPECT_EQ(response->get_header_value("Content-Type"), "application/json");
    // The length the server declares must equal the bytes received, since the packet is written in
    // place in its final buffer.
    EXPECT_EQ(response->get_header_value("Content-Length"), std::to_string(response->body.size()));
    return response->body;
  }

  // The answer from its rows on: the fields are those the tests above show.
  std::string Rows(const char* table) {
    const std::string body = Body(table);
    // Finds the close of the "fields" array followed by the "rows" key. The +2 drops "]," so the
    // result starts at "rows", e.g. `...}],"rows":[[…]]}]}` becomes `"rows":[[…]]}]}`. If the
    // marker is missing, the whole body is returned and the comparison shows all of it.
    const size_t rows = body.find("],\"rows\":");
    return rows == std::string::npos ? body : body.substr(rows + 2);
  }
};

// Row 1 holds a quote, a backslash, a tab, a control character, accents, a four-byte character, a
// large negative amount and the date 0001-01-01. Its unset float columns come back as 0, while its
// unset text columns come back as null.
TEST_P(PacketBytesTest, LedgerRowsWithNullsAccentsLargeNumbersAndDates) {
  // Text the client never sends but another program may have stored:
  // quotes, backslashes, control characters, accents, a character outside
  // the basic plane.
  Insert("COR_MOVCONT", {{"Numero_do_Lancamento", Variant("1")},
                         {"Codigo_da_Conta", Variant("0001")},
                         {"Tipo_Movimento", Variant("S")},
                         {"Data", Variant::FromDate(EncodeDate(2024, 3, 1))},
                         {"Valor", Variant(-1234567890123.45)},
                         {"Descricao_do_Historico", Variant("PAGTO \"JOÃO\" C:\\DADOS\tÇÉ \x01 \xF0\x9F\x98\x80")},
                         {"Data_Inclusao", Variant::FromDate(EncodeDate(1, 1, 1))}});
  // Row 2 has the date 9999-12-31 and 0.1 + 0.2, which is not exactly 0.3 as a double.
  Insert("COR_MOVCONT", {{"Numero_do_Lancamento", Variant("2")},
                         {"Codigo_da_Conta", Variant("0001")},
                         {"Data", Variant::FromDate(EncodeDate(9999, 12, 31))},
                         {"Valor", Variant(0.1 + 0.2)},
                         {"Valor_do_Desconto", Variant(1e15)},
                         {"Valor_do_Juros", Variant(0.0000123)},
                         {"Codigo_Transacao_Banco", Variant("24100003")}});
  // Row 3 has a float with 18 integer digits, more than a double holds exactly.
  Insert("COR_MOVCONT", {{"Numero_do_Lancamento", Variant("3")},
                         {"Codigo_da_Conta", Variant("0002")},
                         {"Data", Variant::FromDate(EncodeDate(2024, 3, 1))},
                         {"Valor", Variant(12.9)},
                         {"Valor_do_Desconto", Variant(123456789012345678.0)},
                         {"Valor_do_Juros", Variant(-0.01)}});
  EXPECT_EQ(Body("COR_MOVCONT"), R"GOLDEN({"result":[{"fields":[{"name":"Numero_do_Lancamento","type":"string","size":10},{"name":"Codigo_da_Conta","type":"string","size":6},{"name":"Codigo_da_Empresa","type":"string","size":4},{"name":"Nome_Fantasia_Empresa","type":"string","size":30},{"name":"Tipo_da_Conta","type":"string","size":2},{"name":"Descricao_da_Conta","type":"string","size":40},{"name":"Tipo_de_Operacao","type":"string","size":3},{"name":"Descricao_Operacao","type":"string","size":40},{"name":"Tipo_Movimento","type":"string","size":1},{"name":"Data","type":"date"},{"name":"Valor","type":"float"},{"name":"Valor_do_Desconto","type":"float"},{"name":"Valor_do_Juros","type":"float"},{"name":"Numero_do_Cheque","type":"string","size":10},{"name":"Codigo_do_Documento","type":"string","size":10},{"name":"Tipo_do_Documento","type":"string","size":3},{"name":"Serie_do_Documento","type":"string","size":3},{"name":"Numero_do_Documento","type":"string","size":15},{"name":"Codigo_do_Historico","type":"string","size":6},{"name":"Descricao_do_Historico","type":"string","size":60},{"name":"Sistema_Gerador","type":"string","size":2},{"name":"Empresa_Gerador","type":"string","size":4},{"name":"Lancamento_Gerador","type":"string","size":10},{"name":"Sequencia_Gerador","type":"string","size":4},{"name":"Tipo","type":"string","size":1},{"name":"Codigo_do_EmitDest","type":"string","size":10},{"name":"Nome_Fantasia_EmitDest","type":"string","size":30},{"name":"Tipo_do_Lancamento","type":"string","size":2},{"name":"Descricao_do_Lancamento","type":"string","size":40},{"name":"Codigo_da_Conta_Trf","type":"string","size":6},{"name":"Tipo_da_Conta_Trf","type":"string","size":2},{"name":"Descricao_da_Conta_Trf","type":"string","size":40},{"name":"Codigo_da_Empresa_Trf","type":"string","size":4},{"name":"Nome_Fantasia_Empresa_Trf","type":"string","size":30},{"name":"Data_Cheque_Descontado","type":"date"},{"name":"Codigo_CCusto","type":"string","size":10},{"name":"Descricao_CCusto","type":"string","size":60},{"name":"Cheque_Pre_Datado","type":"string","size":1},{"name":"Data_Cheque_Pre_Datado","type":"date"},{"name":"Serie_do_Cheque","type":"string","size":3},{"name":"Razao_Social","type":"string","size":60},{"name":"Codigo_Plano_Conta","type":"string","size":15},{"name":"Descricao_Plano_Conta","type":"string","size":60},{"name":"Codigo_Usuario","type":"string","size":10},{"name":"Data_Inclusao","type":"date"},{"name":"Hora_Inclusao","type":"string","size":8},{"name":"Numero_Controle_Dia","type":"string","size":10},{"name":"Codigo_Transacao_Banco","type":"string","size":40}],"rows":[["1","0001",null,null,null,null,null,null,"S","2024-03-01",-1234567890123.45,0,0,null,null,null,null,null,null,"PAGTO \"JOÃO\" C:\\DADOS\tÇÉ \u0001 😀",null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,"0001-01-01",null,null,null],["3","0002",null,null,null,null,null,null,null,"2024-03-01",12.9,1.23456789012346E17,-0.01,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null],["2","0001",null,null,null,null,null,null,null,"9999-12-31",0.3,1E15,0.0000123,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,"24100003"]]}]})GOLDEN");
}

TEST_P(PacketBytesTest, IntegerKeysAndAnEmptyTable) {
  // 2147483647, the largest 32-bit value, must come back as a plain JSON number.
  Insert("COR_REG_OFX", {{"ID_REG_OFX", Variant(2147483647)},
                         {"Codigo_do_Banco", Variant("237")},
                         {"Ocorrencia", Variant("TARIFA")}});
  // The empty Ocorrencia text is answered as null, as the golden's first row shows.
  Insert("COR_REG_OFX", {{"ID_REG_OFX", Variant(1)}, {"Ocorrencia", Variant("")}});
  // Rows come back in ascending key order, 1 before 2147483647, although the command names no
  // order.
  EXPECT_EQ(Body("COR_REG_OFX"), R"GOLDEN({"result":[{"fields":[{"name":"ID_REG_OFX","type":"integer"},{"name":"Codigo_do_Banco","type":"string","size":3},{"name":"Ocorrencia","type":"string","size":40},{"name":"Codigo_Plano_Conta","type":"string","size":15},{"name":"Codigo_CCusto","type":"string","size":10}],"rows":[[1,null,null,null,null],[2147483647,"237","TARIFA",null,null]]}]})GOLDEN");
  // An empty table still answers its full field list, with "rows":[].
  EXPECT_EQ(Body("COR_CONTA"), R"GOLDEN({"result":[{"fields":[{"name":"Codigo_da_Conta","type":"string","size":6},{"name":"Codigo_da_Empresa","type":"string","size":4},{"name":"Nome_Fantasia_Empresa","type":"string","size":30},{"name":"Tipo_da_Conta","type":"string","size":2},{"name":"Descricao_da_Conta","type":"string","size":40},{"name":"Conta_Contabil","type":"string","size":15},{"name":"CC_Titulos_Descontados","type":"string","size":15},{"name":"CC_Cheques_em_Transito","type":"string","size":15},{"name":"CC_Depositos_Bloqueados","type":"string","size":15},{"name":"CC_Adiantamento_Bordero","type":"string","size":15},{"name":"CC_Deposito_Efetuado","type":"string","size":15},{"name":"CC_Aplicacoes_Financeiras","type":"string","size":15},{"name":"CC_Poupanca","type":"string","size":15},{"name":"CC_Bancos_com_Emprestimo","type":"string","size":15},{"name":"CC_Emprestimos_Bancarios","type":"string","size":15},{"name":"CC_Cheques_a_Apresentar","type":"string","size":15},{"name":"CC_Cheques_Emitidos_NApre","type":"string","size":15},{"name":"CC_Cheques_p__Caixa","type":"string","size":15},{"name":"CC_Troco_de_Cheque","type":"string","size":15},{"name":"CC_Bancos_com_Garantia","type":"string","size":15},{"name":"Credito","type":"float"},{"name":"Nome_do_Banco","type":"string","size":40},{"name":"Numero_da_Conta","type":"string","size":20},{"name":"Numero_do_Banco","type":"integer"},{"name":"Limite_Cheque_Descontado","type":"float"},{"name":"NDias_Compensacao_ChqDesc","type":"integer"},{"name":"Codigo_Plano_Conta_SDI","type":"string","size":15}],"rows":[]}]})GOLDEN");
}

// Rows as another program may have written them: nulls in every kind of
// column, and on SQLite values stored against their column's type (a blob or
// a text longer than the column, text or a fraction in a number column, a
// time after a date), which go through SQLite's own conversions.
TEST_P(PacketBytesTest, NullsInEveryKindAndValuesStoredAgainstTheirColumnType) {
  // Raw SQL uses the database's column names, which have spaces; the packet uses underscores.
  // 0.0000001 must be written as 1E-7, and -2147483648 must stay exact.
  std::vector<std::string> inserts = {
      R"(INSERT INTO "COR_CONTA" ("Codigo da Conta") VALUES ('0009'))",
      R"(INSERT INTO "COR_CONTA" ("Codigo da Conta", "Credito", "Numero do Banco", "Limite Cheque Descontado",
         "NDias Compensacao ChqDesc") VALUES ('0010', 0.0000001, -2147483648, 123.456, 0))",
      R"(INSERT INTO "COR_MOVCONT" ("Numero do Lancamento") VALUES ('9'))"};
  std::string accounts =
      R"("rows":[["0009",null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null],)"
      R"(["0010",null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,1E-7,null,null,-2147483648,123.456,0,null])";
  // A ledger row with only its key set gives null in all 48 columns except the first.
  std::string ledger =
      R"("rows":[["9",null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null])";
  // Only SQLite accepts values against a column's type, so the mismatched rows and their expected
  // output exist only there.
  if (GetParam() == "sqlite") {
    // hex(zeroblob(1000)) is 2000 zeros, so the replace yields 1000 copies of Ç, quote, backslash
    // and newline, far beyond the column's size of 40. The expected row shows the numeric
    // conversions: 'abc' gives 0, 2.5 gives 2, '1,5' gives 1 and '12abc' gives 12. The blob comes
    // out as the text "AçB".
    inserts.push_back(R"(INSERT INTO "COR_CONTA" ("Codigo da Conta", "Descricao da Conta", "Nome do Banco", "Credito",
        "Numero do Banco", "Limite Cheque Descontado", "NDias Compensacao ChqDesc")
        VALUES ('0011', replace(hex(zeroblob(1000)), '00', 'Ç"\' || char(10)), x'41C3A742', 'abc', 2.5, '1,5', '12abc'))");
    // Expected: the time after the date is dropped ("2024-03-01"), '12.5x' gives 12.5, and the
    // integer 20240301 and the blob in date columns go out as the texts "20240301" and "2024".
    inserts.push_back(R"(INSERT INTO "COR_MOVCONT" ("Numero do Lancamento", "Data", "Data_Inclusao", "Valor",
        "Data Cheque Descontado") VALUES ('10', '2024-03-01 10:00:00', 20240301, '12.5x', x'32303234'))");
    std::string escaped;
    // The JSON form of each copy: Ç raw, with the quote, the backslash and the newline escaped.
    for (int i = 0; i < 1000; ++i) escaped += R"(Ç\"\\\n)";
    // The text goes out whole, not cut to the column's size.
    accounts += R"(,["0011",null,null,null,")" + escaped +
                R"(",null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,0,"AçB",null,2,1,12,null])";
    ledger +=
        R"(,["10",null,null,null,null,null,null,null,null,"2024-03-01",12.5,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,"2024",null,null,null,null,null,null,null,null,null,"20240301",null,null,null])";
  }
  {
    auto connection = server_->Methods().Pool().Acquire();
    for (const std::string& sql : inserts) connection->Execute(sql);
  }
  // Only the rows are compared, since the fields were checked in the golden tests above. The added
  // "]}]}" closes the rows array, the packet, the result array and the body.
  EXPECT_EQ(Rows("COR_CONTA"), accounts + "]}]}");
  EXPECT_EQ(Rows("COR_MOVCONT"), ledger + "]}]}");
}

// A large answer is read from the database in parts; whatever the number of
// rows, the answer is the one the rows read all at once give.
TEST_P(PacketBytesTest, AnswersOfManyRowsAreThoseOfTheRowsReadAllAtOnce) {
  // The row counts sit on either side of 2048 and 4096. stored carries over between passes, so
  // each pass only adds rows up to the new count.
  const TableDef& table = *FindServerTable("COR_REG_OFX");
  int stored = 0;
  for (const int rows : {1, 2047, 2048, 2049, 4097}) {
    {
      auto connection = server_->Methods().Pool().Acquire();
      // Each batch of inserts is committed in one transaction before any reading.
      Transaction transaction(*connection, true);
      for (; stored < rows; ++stored) {
        auto object = table.Class->Create();
        object->SetPropertyValue("ID_REG_OFX", Variant(stored + 1));
        // IDs run from 1 to rows. Every third row (stored % 3 == 0) gets an empty text; the others
        // get a quote to escape, e.g. stored 1 gives TARIFA "1".
        object->SetPropertyValue("Ocorrencia", Variant(stored % 3 ? "TARIFA \"" + std::to_string(stored) + "\"" : ""));
        InsertObject(*connection, server_->Database(), table, *object);
      }
      transaction.Commit();
    }
    std::string expected;
    {
      auto connection = server_->Methods().Pool().Acquire();
      // The reference is built by reading all rows in one query, ordered by the first column (the
      // key), and writing them with WriteDataPacket. count receives the number of rows written.
      auto all = connection->Query(SelectAllColumns(table) + " ORDER BY " + table.Columns[0].Quoted());
      size_t count = 0;
      // Wrapped in the same {"result":[…]} frame that Body returns.
      expected = "{\"result\":[" + WriteDataPacket(table, *all, count) + "]}";
      EXPECT_EQ(count, static_cast<size_t>(rows));
    }
    // The ordered reference must match GetDados's answer byte for byte at every size.
    EXPECT_EQ(Body("COR_REG_OFX"), expected) << rows << " linhas";
  }
}

// Runs each test once per backend the macro names; GetParam gives the backend's name, as the
// "sqlite" check above uses.
CONCILIACAO_SERVER_BACKENDS(PacketBytesTest);

}  // namespace
}  // namespace conciliacao::server::testing

// Values at the edges of what their kind can hold, and requests whose size
// or shape goes beyond what the database itself accepts: each is refused as
// a bad request (400), never answered as a database failure or read wrongly.
#include "DemoData.h"
#include "ServerHarness.h"
#include "data/model/UModel.h"
#include "data/sql/uObjSQL.h"

namespace conciliacao::server::testing {
namespace {

class LimitTest : public DemoServerTest {
 protected:

  Answer Select(const char* table, const char* column, const std::string& value, TTipoCampo kind,
                TOperador op) {
    auto command = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
    command->Comando().AddTabela(table);
    command->Where().AddTabela(table).AddCampo(column).AddValor(Variant(value), kind, op);
    return Post("GetDados", {Serializa(std::move(command))});
  }
};

TEST_P(LimitTest, ValuesBeyondTheirKindAreRefused) {
  const std::string huge = "1" + std::string(400, '0');
  struct Case {
    const char* name;
    const char* table;
    const char* column;
    std::string value;
    TTipoCampo kind;
  };
  const Case cases[] = {
      {"real too large for an integer column", "COR_CONTA", "Numero do Banco", huge, TTipoCampo::tpcDouble},
      {"real too large for a real column", "COR_MOVCONT", "Valor", huge, TTipoCampo::tpcDouble},
      {"negative real too large", "COR_MOVCONT", "Valor", "-" + huge, TTipoCampo::tpcDouble},
      {"integer over 64 bits", "COR_CONTA", "Numero do Banco", "99999999999999999999", TTipoCampo::tpcInteger},
      {"text integer over 64 bits", "COR_CONTA", "Numero do Banco", "99999999999999999999", TTipoCampo::tpcString},
      {"hour 24", "COR_MOVCONT", "Data", "01/03/2024 24:00", TTipoCampo::tpcData},
      {"minute 60", "COR_MOVCONT", "Data", "01/03/2024 10:60", TTipoCampo::tpcData},
      {"29 February of a common year", "COR_MOVCONT", "Data", "29/02/2023", TTipoCampo::tpcData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer answer = Select(c.table, c.column, c.value, c.kind, TOperador::toIgual);
    EXPECT_EQ(answer.status, 400) << answer.body.dump();
  }
  // An integer column holds 32 bits: a value beyond them cannot be compared
  // as that column's kind, whatever the comparison.
  for (const char* value : {"2147483648", "-2147483649", "9223372036854775807", "1e19"}) {
    for (TTipoCampo kind : {TTipoCampo::tpcInteger, TTipoCampo::tpcDouble, TTipoCampo::tpcString}) {
      SCOPED_TRACE(std::string(value) + " " + std::string(kTipoCampoPalavras[static_cast<size_t>(kind)]));
      Answer answer = Select("COR_CONTA", "Numero do Banco", value, kind, TOperador::toMenorQue);
      EXPECT_EQ(answer.status, 400) << answer.body.dump();
    }
  }
  EXPECT_EQ(PacketRows(Select("COR_CONTA", "Numero do Banco", "2147483647", TTipoCampo::tpcInteger,
                              TOperador::toMenorQue).body["result"][0]).size(), 3u);
  // The edges that are valid still read.
  EXPECT_EQ(Select("COR_MOVCONT", "Valor", "-12,9", TTipoCampo::tpcDouble, TOperador::toMenorOuIgual).status, 200);
  EXPECT_EQ(Select("COR_MOVCONT", "Data", "29/02/2024 23:59:59", TTipoCampo::tpcData, TOperador::toIgual).status,
            200);
}

TEST_P(LimitTest, AnIntegerParameterBeyond32BitsIsRefusedWhateverItsSign) {
  for (const char* number : {"18446744073709551615", "4294967295", "-2147483649"}) {
    SCOPED_TRACE(number);
    Answer answer = PostRaw(server_->Port(), "/datasnap/rest/TServerMethods1/Cor_Reg_OFX_Atualizar",
                            std::string("{\"_parameters\":[null,") + number + "]}");
    EXPECT_EQ(answer.status, 400) << answer.body.dump();
  }
}

TEST_P(LimitTest, AnInListLongerThanTheDatabaseTakesIsABadRequest) {
  std::string codes;
  for (int i = 0; i < 70000; ++i) codes += (i ? ";" : "") + std::to_string(i % 10);
  Answer answer = Select("COR_CONTA", "Codigo da Conta", codes, TTipoCampo::tpcString, TOperador::toIn);
  EXPECT_EQ(answer.status, 400) << answer.body.dump();
  EXPECT_EQ(Result("GetDiretorio", {}).is_string(), true);
}

TEST_P(LimitTest, DeeplyNestedBodiesAreRefusedWithoutHarm) {
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  Answer answer = PostRaw(server_->Port(), "/datasnap/rest/TServerMethods1/GetDiretorio",
                          "{\"_parameters\":[" + deep + "]}");
  EXPECT_EQ(answer.status, 400);
  answer = Post("GetDados", {deep});
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(Result("GetDiretorio", {}).is_string(), true);
}

// What docs/servidor.md allows answers on both databases, whatever shape it
// takes: 10 000 values as as many conditions (SQLite refuses expressions
// nested 1000 deep) or as one list, and any number of order columns. One
// value more, or a pattern beyond its limit, is a bad request naming the limit.
TEST_P(LimitTest, CommandsUpToTheDocumentedLimitsAnswerAndBeyondThemNameTheLimit) {
  auto conditions = [](size_t count) {
    auto command = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
    command->Comando().AddTabela("COR_MOVCONT");
    TCampo& number = command->Where().AddTabela("COR_MOVCONT").AddCampo("Numero do Lancamento");
    for (size_t i = 0; i < count; ++i) {
      number.AddValor(Variant("x" + std::to_string(i)), TTipoCampo::tpcString, TOperador::toDiferente);
    }
    return Serializa(std::move(command));
  };
  Answer answer = Post("GetDados", {conditions(10000)});
  ASSERT_EQ(answer.status, 200) << answer.body.dump().substr(0, 300);
  EXPECT_EQ(answer.body["result"][0]["rows"].size(), 13u);
  answer = Post("GetDados", {conditions(10001)});
  EXPECT_EQ(answer.status, 400);
  EXPECT_NE(answer.body.value("error", "").find("10000"), std::string::npos) << answer.body.dump();

  // Half as conditions on two columns, half as one list.
  auto command = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
  command->Comando().AddTabela("COR_MOVCONT");
  TTabela& where = command->Where().AddTabela("COR_MOVCONT");
  TCampo& amount = where.AddCampo("Valor");
  TCampo& date = where.AddCampo("Data");
  for (int i = 0; i < 2500; ++i) {
    amount.AddValor(Variant(std::to_string(100000 + i)), TTipoCampo::tpcDouble, TOperador::toMenorQue);
    date.AddValor(Variant("01/01/2000"), TTipoCampo::tpcData, TOperador::toMaiorOuIgual);
  }
  std::string accounts;
  for (int i = 0; i < 5000; ++i) accounts += (i ? ";" : "") + std::string(i == 4999 ? "0002" : "9999");
  where.AddCampo("Codigo da Conta").AddValor(Variant(accounts), TTipoCampo::tpcString, TOperador::toIn);
  EXPECT_EQ(PacketRows(Result("GetDados", {Serializa(std::move(command))})).size(), 3u);

  // 2001 order columns, the same two over and over: the first gives the order.
  command = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
  command->Comando().AddTabela("COR_MOVCONT");
  for (int i = 0; i < 2001; ++i) command->OrderBy().AddTabela("COR_MOVCONT", i % 2 ? "Data" : "Valor");
  std::vector<json> rows = PacketRows(Result("GetDados", {Serializa(std::move(command))}));
  ASSERT_EQ(rows.size(), 13u);
  for (size_t i = 1; i < rows.size(); ++i) EXPECT_LE(rows[i - 1]["Valor"], rows[i]["Valor"]);

  // A pattern of 1000 characters (multi-byte ones count as one) is read;
  // 1001 or 100 000 are refused.
  std::string pattern = "%";
  while (pattern.size() < 997) pattern += "%";
  pattern += "\xC3\xA7%%";  // 997 + "ç" + 2: 1000 characters in 1001 bytes
  answer = Select("COR_MOVCONT", "Descricao do Historico", pattern, TTipoCampo::tpcString, TOperador::toLike);
  EXPECT_EQ(answer.status, 200) << answer.body.dump();
  for (const std::string& longer : {pattern + "%", std::string(100000, '%')}) {
    SCOPED_TRACE(longer.size());
    answer = Select("COR_MOVCONT", "Descricao do Historico", longer, TTipoCampo::tpcString, TOperador::toLike);
    EXPECT_EQ(answer.status, 400);
    EXPECT_NE(answer.body.value("error", "").find("1000 caracteres"), std::string::npos) << answer.body.dump();
  }
}

// A text holding a NUL character would reach PostgreSQL cut at the NUL (its
// parameters are C strings): "1\0x" would name entry 1. No text with a NUL
// is taken, as a value to store, to compare or as a key.
TEST_P(LimitTest, TextsWithANulCharacterAreRefusedEverywhere) {
  const std::string nul("1\0x", 3);
  auto entry = CreateObject("TCOR_MOVCONT");
  entry->SetPropertyValue("Codigo_da_Conta", "0001");
  entry->SetPropertyValue("Descricao_do_Historico", std::string("antes\0depois", 12));
  const json object = json::parse(TClasseBase::ObjectToJSON(entry.get()));
  EXPECT_EQ(Post("Cor_MovCont_Inserir", {object}).status, 400);

  entry->SetPropertyValue("Descricao_do_Historico", "alterado");
  const json edited = json::parse(TClasseBase::ObjectToJSON(entry.get()));
  EXPECT_EQ(Post("Cor_MovCont_Atualizar", {edited, nul, "0001"}).status, 400);
  EXPECT_EQ(Post("Cor_MovCont_Atualizar", {edited, "1", std::string("0001\0", 5)}).status, 400);

  Answer answer = Select("COR_MOVCONT", "Codigo da Conta", std::string("0001\0", 5), TTipoCampo::tpcString,
                         TOperador::toIgual);
  EXPECT_EQ(answer.status, 400) << answer.body.dump();

  auto command = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
  command->Comando().AddTabela("COR_MOVCONT");
  command->Where().AddTabela("COR_MOVCONT").AddCampo("Numero do Lancamento", Variant("1"), TOperador::toIgual);
  auto rows = PacketRows(Result("GetDados", {Serializa(std::move(command))}));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NE(rows[0]["Descricao_do_Historico"], "alterado");
}

// The size limit counts the bytes received with a length; a compressed body
// would be expanded past it (900 MB from 850 kB of gzip) and a chunked one
// read whole, so the server takes bodies only as the client sends them:
// uncompressed, with their length.
TEST_P(LimitTest, CompressedOrChunkedBodiesAreRefusedBeforeTheyAreRead) {
  const unsigned char gzipped[] = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0xff, 0xab, 0x56,
                                   0x8a, 0x2f, 0x48, 0x2c, 0x4a, 0xcc, 0x4d, 0x2d, 0x49, 0x2d, 0x2a, 0x56,
                                   0xb2, 0x8a, 0x8e, 0xad, 0x05, 0x00, 0x5b, 0x65, 0x0d, 0x9b, 0x12, 0x00,
                                   0x00, 0x00};
  httplib::Client client("127.0.0.1", server_->Port());
  for (const char* encoding : {"gzip", "br", "deflate"}) {
    SCOPED_TRACE(encoding);
    httplib::Headers headers = {{"Content-Encoding", encoding}};
    auto response = client.Post("/datasnap/rest/TServerMethods1/GetDiretorio", headers,
                                reinterpret_cast<const char*>(gzipped), sizeof gzipped, "application/json");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 415);
    json body = json::parse(response->body, nullptr, false);
    ASSERT_TRUE(body.is_object()) << response->body;
    EXPECT_FALSE(body.value("error", "").empty());
  }
  // A chunked body, which has no length to hold to the limit, likewise.
  const std::string spaces(64 * 1024, ' ');
  auto chunked = client.Post(
      "/datasnap/rest/TServerMethods1/GetDiretorio",
      [&spaces](size_t offset, httplib::DataSink& sink) {
        if (offset < 4 * 1024 * 1024) {
          sink.write(spaces.data(), spaces.size());
        } else {
          sink.done();
        }
        return true;
      },
      "application/json");
  if (chunked) {  // the server may close before the whole body was sent
    EXPECT_EQ(chunked->status, 411);
    EXPECT_FALSE(json::parse(chunked->body, nullptr, false).value("error", "").empty());
  }
  EXPECT_EQ(server_->LogText().find("entrada 4194304 B"), std::string::npos) << server_->LogText();
  // The same client, and the plain form, go on being served.
  auto response = client.Post("/datasnap/rest/TServerMethods1/GetDiretorio", "{\"_parameters\":[]}",
                              "application/json");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
}

// In a 'like' pattern only % and _ are special, on both databases: a
// backslash is an ordinary character, also at the end of the pattern.
TEST_P(LimitTest, ABackslashInALikePatternIsAnOrdinaryCharacter) {
  auto entry = CreateObject("TCOR_MOVCONT");
  entry->SetPropertyValue("Codigo_da_Conta", "0001");
  entry->SetPropertyValue("Descricao_do_Historico", "PASTA C:\\DADOS\\%");
  ASSERT_EQ(Post("Cor_MovCont_Inserir", {json::parse(TClasseBase::ObjectToJSON(entry.get()))}).status, 200);
  struct Case {
    const char* pattern;
    size_t rows;
  };
  const Case cases[] = {{"%\\", 0}, {"%\\%", 1}, {"%C:\\DADOS\\_", 1}, {"%\\\\%", 0}, {"%S\\%", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    Answer answer = Select("COR_MOVCONT", "Descricao do Historico", c.pattern, TTipoCampo::tpcString,
                           TOperador::toLike);
    ASSERT_EQ(answer.status, 200) << answer.body.dump();
    EXPECT_EQ(answer.body["result"][0]["rows"].size(), c.rows);
  }
}

}  // namespace

CONCILIACAO_SERVER_BACKENDS(LimitTest);

}  // namespace conciliacao::server::testing

// Values at the edges of what their kind can hold, and requests whose size
// or shape goes beyond what the database itself accepts: each is refused as
// a bad request (400), never answered as a database failure or read wrongly.
#include "DemoData.h"
#include "ServerHarness.h"
#include "data/model/UModel.h"
#include "data/sql/uObjSQL.h"

namespace conciliacao::server::testing {
namespace {

class LimitTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    if (IsSkipped()) return;
    auto connection = server_->Methods().Pool().Acquire();
    ASSERT_TRUE(SeedDemoData(*connection, server_->Database()));
  }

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

}  // namespace

CONCILIACAO_SERVER_BACKENDS(LimitTest);

}  // namespace conciliacao::server::testing

// Bad requests, refused methods and attempts to reach the SQL through values,
// table names and column names.
#include <functional>

#include "DemoData.h"
#include "ServerHarness.h"
#include "data/model/UModel.h"
#include "data/sql/uObjSQL.h"

namespace conciliacao::server::testing {
namespace {

// The cap is kept small so that the "body over the limit" case only has to send kBodyLimit + 10 =
// 65,546 spaces to exceed it and get 413.
constexpr size_t kBodyLimit = 64 * 1024;

// The request body of a call with one text parameter.
std::string Body(const std::string& text) { return "{\"_parameters\":[" + json(text).dump() + "]}"; }

class SafetyTest : public DemoServerTest {
 protected:
  // Each SafetyTest server runs with kBodyLimit as its request body cap. The other HTTP options
  // keep the values HttpOptions starts with.
  HttpOptions Options() const override {
    HttpOptions options;
    options.MaxBodyBytes = kBodyLimit;
    return options;
  }

  // Counts rows through GetDados, the way a client reads them, rather than from the database
  // directly. Used after hostile requests to show that no rows were removed.
  size_t RowsOf(const std::string& table) {
    auto command = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
    command->Comando().AddTabela(table);
    return Result("GetDados", {Serializa(std::move(command))})["rows"].size();
  }

  // A command listing COR_CONTA, with `edit` applied to its JSON form.
  static std::string EditedCommand(const std::function<void(json&)>& edit) {
    // Starts from a valid select with one where condition, so each edit breaks exactly one thing.
    // The serialized text is parsed, edited and dumped again, so the server receives JSON the
    // client's serializer would never produce.
    auto command = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
    command->Comando().AddTabela("COR_CONTA");
    command->Where().AddTabela("COR_CONTA").AddCampo("Codigo da Conta", Variant("0001"), TOperador::toIgual);
    json text = json::parse(Serializa(std::move(command)));
    edit(text);
    return text.dump();
  }
};

// Every case must get its status and a JSON object whose "error" is non-empty and has no line
// break. GetDiretorio is then called after each case, so a crash or hang is tied to the case named
// by SCOPED_TRACE.
TEST_P(SafetyTest, BadRequestsGetA4xxWithAOneLineErrorAndTheServerGoesOn) {
  const std::string prefix = "/datasnap/rest/TServerMethods1/";
  const json account = json::parse(TClasseBase::ObjectToJSON(CreateObject("TCOR_CONTA").get()));
  struct Case {
    const char* name;
    std::string path;
    std::string body;
    int status;
  };
  // GetDiretorio is called elsewhere with no parameters, so one parameter is too many. 4294967296
  // is 2^32, one past the largest unsigned 32-bit value. FTabelasCount of 2 disagrees with a list
  // that holds one table. "getdados" gets 404 because method names must match in letter case.
  const Case cases[] = {
      {"malformed JSON", prefix + "GetDiretorio", "{\"_parameters\":[", 400},
      {"body not an object", prefix + "GetDiretorio", "[1,2]", 400},
      {"no _parameters", prefix + "GetDiretorio", "{\"x\":1}", 400},
      {"too many parameters", prefix + "GetDiretorio", "{\"_parameters\":[1]}", 400},
      {"too few parameters", prefix + "Cor_MovCont_Atualizar", "{\"_parameters\":[null,\"1\"]}", 400},
      {"number for text", prefix + "GetDados", "{\"_parameters\":[5]}", 400},
      {"text for an integer", prefix + "Cor_Reg_OFX_Atualizar", "{\"_parameters\":[null,\"1\"]}", 400},
      {"integer beyond 32 bits", prefix + "Cor_Reg_OFX_Atualizar", "{\"_parameters\":[null,4294967296]}", 400},
      {"object of another class", prefix + "Cor_MovCont_Inserir", "{\"_parameters\":[" + account.dump() + "]}", 400},
      {"object with an unknown field", prefix + "Cor_Reg_OFX_Inserir",
       R"({"_parameters":[{"type":"UModel.TCOR_REG_OFX","id":1,"fields":{"FNada":1}}]})", 400},
      {"command text not JSON", prefix + "GetDados", "{\"_parameters\":[\"select * from x\"]}", 400},
      {"command not a select", prefix + "GetDados",
       Body(EditedCommand([](json& c) { c["fields"]["FTipoComando"] = "tcDelete"; })), 400},
      {"count that does not match", prefix + "GetDados",
       Body(EditedCommand([](json& c) { c["fields"]["FComando"]["fields"]["FTabelasCount"] = 2; })), 400},
      {"unknown method", prefix + "DropEverything", "{\"_parameters\":[]}", 404},
      {"method in other letter case", prefix + "getdados", "{\"_parameters\":[]}", 404},
      {"unknown path", "/outra/coisa", "{}", 404},
      {"body over the limit", prefix + "GetDados", std::string(kBodyLimit + 10, ' '), 413},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer answer = PostRaw(server_->Port(), c.path, c.body);
    EXPECT_EQ(answer.status, c.status);
    ASSERT_TRUE(answer.body.is_object()) << answer.body.dump();
    const std::string error = answer.body.value("error", "");
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_EQ(Result("GetDiretorio", {}).is_string(), true);
  }
}

TEST_P(SafetyTest, ValuesCarryingSqlAreStoredAndComparedLiterally) {
  // The text mixes a quote, a statement end, a quoted identifier, a comment marker, a backslash, a
  // tab and accented letters. Any path that pasted it into SQL instead of passing it as a value
  // would break or change the statement.
  const std::string hostile = "x'); DROP TABLE \"COR_MOVCONT\"; -- \\\tçã";
  auto entry = CreateObject("TCOR_MOVCONT");
  entry->SetPropertyValue("Codigo_da_Conta", "0001");
  entry->SetPropertyValue("Descricao_do_Historico", hostile);
  json stored = Result("Cor_MovCont_Inserir", {json::parse(TClasseBase::ObjectToJSON(entry.get()))});
  EXPECT_EQ(stored["fields"]["FDescricao_do_Historico"], hostile);

  auto command = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
  command->Comando().AddTabela("COR_MOVCONT");
  // The same hostile text used as a where value must match exactly the one stored row, so
  // comparison treats it literally as well.
  command->Where().AddTabela("COR_MOVCONT").AddCampo("Descricao do Historico", Variant(hostile), TOperador::toIgual);
  auto rows = PacketRows(Result("GetDados", {Serializa(std::move(command))}));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["Descricao_do_Historico"], hostile);

  // A key value that tries to widen the update touches nothing.
  entry->SetPropertyValue("Descricao_do_Historico", "alterado");
  // The number key "1' OR '1'='1" names no entry when taken literally, so the update answers
  // false. The count of 14, which includes the entry inserted above, shows nothing was deleted.
  EXPECT_EQ(Result("Cor_MovCont_Atualizar",
                   {json::parse(TClasseBase::ObjectToJSON(entry.get())), "1' OR '1'='1", "0001"}),
            false);
  EXPECT_EQ(RowsOf("COR_MOVCONT"), 14u);
}

// Table names, column names and operators from the command's JSON are checked against what the
// server keeps, with exact letter case. Each case expects 400 and an error containing the listed
// words, and COR_CONTA must still hold its 3 rows afterwards.
TEST_P(SafetyTest, TableAndColumnNamesOutsideTheModelAreRefused) {
  struct Case {
    const char* name;
    std::function<void(json&)> edit;
    const char* error;
  };
  // Returns a reference into the where part's first table, so the lambdas below can edit it in
  // place.
  auto where_table = [](json& c) -> json& { return c["fields"]["FWhere"]["fields"]["FTabelas"][0]["fields"]; };
  const Case cases[] = {
      {"table name with SQL",
       [](json& c) { c["fields"]["FComando"]["fields"]["FTabelas"][0]["fields"]["FNome"] = "COR_CONTA\"; DROP TABLE \"COR_CONTA"; },
       "tabela desconhecida"},
      {"table of the model the server does not keep",
       [](json& c) { c["fields"]["FComando"]["fields"]["FTabelas"][0]["fields"]["FNome"] = "CAD_FICHACLI"; },
       "tabela desconhecida"},
      {"table name in other letter case",
       [](json& c) { c["fields"]["FComando"]["fields"]["FTabelas"][0]["fields"]["FNome"] = "cor_conta"; },
       "tabela desconhecida"},
      {"column name with SQL",
       [&](json& c) { where_table(c)["FCampos"][0]["fields"]["FNome"] = "Codigo da Conta\" = '' OR 1=1 --"; },
       "coluna desconhecida"},
      {"where part on another table",
       [&](json& c) { where_table(c)["FNome"] = "COR_MOVCONT"; },
       "COR_MOVCONT"},
      {"or joining the where part",
       [](json& c) {
         // The count is raised to match the added operator, so the refusal comes from the word
         // "or" itself rather than from a count mismatch.
         c["fields"]["FWhere"]["fields"]["FOperadores"] = {"or"};
         c["fields"]["FWhere"]["fields"]["FOperadorCount"] = 1;
       },
       "'or'"},
      {"operator word outside the list",
       [&](json& c) { where_table(c)["FCampos"][0]["fields"]["FOperadores"][0] = "= '' OR 1=1 --"; },
       "operador desconhecido"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer answer = Post("GetDados", {EditedCommand(c.edit)});
    EXPECT_EQ(answer.status, 400);
    EXPECT_NE(answer.body.value("error", "").find(c.error), std::string::npos) << answer.body.dump();
  }
  EXPECT_EQ(RowsOf("COR_CONTA"), 3u);
}

// Each of these methods answers with its failure value, false or null depending on the method. The
// log must record a refusal ("recusado") and must never contain the parameter text XYZZY.
TEST_P(SafetyTest, MethodsTheClientNeverCallsAnswerTheirNoResult) {
  const json fichacli = json::parse(TClasseBase::ObjectToJSON(CreateObject("TCAD_FICHACLI").get()));
  const json altbolc = json::parse(TClasseBase::ObjectToJSON(CreateObject("TREC_ALTBOLC").get()));
  EXPECT_EQ(Result("SetComando", {EditedCommand([](json&) {})}), false);
  EXPECT_EQ(Result("Cad_FichaCli_Inserir", {fichacli}), false);
  EXPECT_EQ(Result("Cad_FichaCli_Atualizar", {fichacli, "XYZZY"}), false);
  EXPECT_TRUE(Result("Rec_AltBolC_Inserir", {altbolc}).is_null());
  EXPECT_TRUE(Result("Pag_Titulos_Inserir", {nullptr}).is_null());
  EXPECT_EQ(Result("Rec_ConfBol_Excluir", {5}), false);
  EXPECT_EQ(Result("Cor_SaldCont_Atualizar", {nullptr, "0001", "2024", "03"}), false);
  EXPECT_NE(server_->LogText().find("recusado"), std::string::npos);
  EXPECT_EQ(server_->LogText().find("XYZZY"), std::string::npos);  // parameters never logged
}

CONCILIACAO_SERVER_BACKENDS(SafetyTest);

}  // namespace
}  // namespace conciliacao::server::testing

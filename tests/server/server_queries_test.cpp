// GetDados answering the selects the desktop client builds, over the demo
// company.
#include <set>

#include "DemoData.h"
#include "ServerHarness.h"
#include "data/model/UModel.h"
#include "data/sql/uObjSQL.h"

namespace conciliacao::server::testing {
namespace {

// Runs the GetDados selects the desktop client builds against a server holding the demo company,
// once per backend named by `CONCILIACAO_SERVER_BACKENDS`. The helpers build `TObjSQL` commands: a
// whole-table listing, or the ledger load by account and date range. `GetDados` serializes a
// command and takes the call's result packet, whose "fields" and "rows" the tests read. Expected
// counts and values come from the demo company, such as 13 ledger entries, 3 accounts and 4 cost
// centres. Conditions are checked for regional value forms, comparison by column kind, and refusal
// with status 400.
class QueryTest : public DemoServerTest {
 protected:

  // Hands the command to `Serializa`, so the caller's command is consumed.
  json GetDados(std::unique_ptr<TObjSQL> command) {
    return Result("GetDados", {Serializa(std::move(command))});
  }

  // A select with no conditions, so every row of the table comes back.
  static std::unique_ptr<TObjSQL> ListarTodos(const std::string& table) {
    auto command = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
    command->Comando().AddTabela(table);
    return command;
  }

  // The ledger loading of a statement: account code, then "Data" between
  // the two dates.
  static std::unique_ptr<TObjSQL> Ledger(const std::string& account, TDateTime start,
                                         TDateTime end) {
    // The column is named with spaces, as the client writes it, while the answering packet names
    // it with underscores.
    auto command = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
    command->Comando().AddTabela("COR_MOVCONT");
    command->Where().AddTabela("COR_MOVCONT");
    command->Where().Tabelas(0).AddCampo("Codigo da conta", Variant(account), TOperador::toIgual);
    // The And at the Where level joins the account condition to the date condition that follows.
    command->Where().AddOperador(TOperador::toAnd);
    command->Where().Tabelas(0).AddCampo("Data", Variant::FromDate(start), TOperador::toMaiorOuIgual);
    command->Where().Tabelas(0).AddOperador(TOperador::toAnd);
    // The end date is added as a second value on field 1, "Data", and not as a new field; with 1
    // and 31 March this keeps entries 1 to 7.
    command->Where().Tabelas(0).Campos(1).AddValor(Variant::FromDate(end), TTipoCampo::tpcData,
                                                   TOperador::toMenorOuIgual);
    return command;
  }

  // The entry numbers are read as text, and the set ignores row order.
  static std::set<std::string> Numbers(const json& packet) {
    std::set<std::string> numbers;
    for (const json& row : PacketRows(packet)) numbers.insert(row["Numero_do_Lancamento"]);
    return numbers;
  }
};

// Each pair gives the row count the demo company holds in that table.
TEST_P(QueryTest, ListingAWholeTableAnswersEveryRowAndEveryColumnByIdentifier) {
  const std::pair<const char*, size_t> tables[] = {{"COR_CONTA", 3},   {"COR_PLCONTAS", 7},
                                                   {"COR_CCUSTO", 4},  {"CAD_TPLANC", 4},
                                                   {"CAD_HISTORIC", 4}, {"COR_REG_OFX", 1}};
  for (const auto& [table, rows] : tables) {
    SCOPED_TRACE(table);
    json packet = GetDados(ListarTodos(table));
    EXPECT_EQ(packet["rows"].size(), rows);
    const auto& properties = FindClassOfTable(table).Properties();
    ASSERT_EQ(packet["fields"].size(), properties.size());
    // Columns arrive in the order of the class's properties, named by identifier with underscores.
    for (size_t i = 0; i < properties.size(); ++i) {
      EXPECT_EQ(packet["fields"][i]["name"], properties[i].Name);
    }
  }
  json accounts = GetDados(ListarTodos("COR_CONTA"));
  EXPECT_EQ(PacketField(accounts, "Numero_do_Banco")["type"], "integer");
  EXPECT_EQ(PacketField(accounts, "Credito")["type"], "float");
  EXPECT_EQ(PacketRows(accounts)[0]["Numero_do_Banco"], 237);
  EXPECT_EQ(PacketRows(accounts)[0]["Numero_da_Conta"], "12345-6");
}

// No entry has number -1, so this gives the ledger's columns with no rows.
TEST_P(QueryTest, LedgerStructureQueryAnswersNoRowsAndColumnsTheClientKeeps) {
  auto command = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
  command->Comando().AddTabela("COR_MOVCONT");
  command->Where().AddTabela("COR_MOVCONT");
  command->Where().Tabelas(0).AddCampo("Numero do Lancamento", Variant(-1), TOperador::toIgual);
  json packet = GetDados(std::move(command));

  EXPECT_TRUE(packet["rows"].empty());
  // All 48 columns are sent, from "Numero_do_Lancamento" to "Codigo_Transacao_Banco".
  ASSERT_EQ(packet["fields"].size(), 48u);
  EXPECT_EQ(packet["fields"][0]["name"], "Numero_do_Lancamento");
  EXPECT_EQ(packet["fields"][47]["name"], "Codigo_Transacao_Banco");
  for (const char* date : {"Data", "Data_Cheque_Descontado", "Data_Cheque_Pre_Datado", "Data_Inclusao"}) {
    EXPECT_EQ(PacketField(packet, date)["type"], "date") << date;
  }
  EXPECT_EQ(PacketField(packet, "Valor")["type"], "float");
  EXPECT_EQ(PacketField(packet, "Tipo_Movimento")["type"], "string");
  EXPECT_EQ(PacketField(packet, "Tipo_Movimento")["size"], 1);
  EXPECT_EQ(PacketField(packet, "Codigo_Plano_Conta")["size"], 15);
}

TEST_P(QueryTest, LedgerLoadingTakesTheAccountAndBothPeriodEndsInclusive) {
  json march = GetDados(Ledger("0001", EncodeDate(2024, 3, 1), EncodeDate(2024, 3, 31)));
  // Entries 8 (28 February) and 9 (2 April) are outside; 10 to 12 belong to
  // account 0002.
  EXPECT_EQ(Numbers(march), (std::set<std::string>{"1", "2", "3", "4", "5", "6", "7"}));
  auto rows = PacketRows(march);
  // Dates come back as "yyyy-mm-dd".
  EXPECT_EQ(rows[0]["Data"], "2024-03-01");
  EXPECT_EQ(rows[0]["Codigo_da_Conta"], "0001");
  EXPECT_DOUBLE_EQ(rows[0]["Valor"].get<double>(), -5000.0);
  EXPECT_EQ(rows[0]["Codigo_Transacao_Banco"], "240301000001");
  // An entry with no bank transaction code is sent as null.
  EXPECT_TRUE(rows[2]["Codigo_Transacao_Banco"].is_null());

  // Start and end on the same day keep only that day, 11 March, because both ends are inclusive.
  json one_day = GetDados(Ledger("0001", EncodeDate(2024, 3, 11), EncodeDate(2024, 3, 11)));
  EXPECT_EQ(Numbers(one_day), (std::set<std::string>{"4"}));
  json other_account = GetDados(Ledger("0002", EncodeDate(2024, 3, 1), EncodeDate(2024, 3, 31)));
  EXPECT_EQ(Numbers(other_account), (std::set<std::string>{"10", "11", "12"}));
  json unknown = GetDados(Ledger("9999", EncodeDate(2024, 3, 1), EncodeDate(2024, 3, 31)));
  // An unknown account gives an empty packet, not an error.
  EXPECT_TRUE(unknown["rows"].empty());
}

TEST_P(QueryTest, RegistrationLookupMatchesBankAndTextTogether) {
  // Builds a `TCOR_REG_OFX` registration as JSON; every one uses cost centre "003".
  auto registration = [](const char* bank, const char* text, const char* chart) {
    auto object = CreateObject("TCOR_REG_OFX");
    object->SetPropertyValue("Codigo_do_Banco", bank);
    object->SetPropertyValue("Ocorrencia", text);
    object->SetPropertyValue("Codigo_Plano_Conta", chart);
    object->SetPropertyValue("Codigo_CCusto", "003");
    return json::parse(TClasseBase::ObjectToJSON(object.get()));
  };
  // The demo company holds 237 "TARIFA TED" (id 1).
  EXPECT_EQ(Result("Cor_Reg_OFX_Inserir", {registration("237", "IOF", "3.1.01.003")}), true);
  EXPECT_EQ(Result("Cor_Reg_OFX_Inserir", {registration("001", "TARIFA TED", "3.1.01.002")}), true);
  // The three new registrations each differ from the demo's 237 "TARIFA TED" only in the bank or
  // the text, and "TARIFA TED X" shows the text must match exactly, not as a prefix.
  EXPECT_EQ(Result("Cor_Reg_OFX_Inserir", {registration("237", "TARIFA TED X", "3.1.01.002")}), true);

  auto command = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
  command->Comando().AddTabela("COR_REG_OFX");
  command->Where().AddTabela("COR_REG_OFX");
  command->Where().Tabelas(0).AddCampo("Codigo_do_Banco", Variant("237"), TOperador::toIgual);
  command->Where().AddOperador(TOperador::toAnd);
  command->Where().Tabelas(0).AddCampo("Ocorrencia", Variant("TARIFA TED"), TOperador::toIgual);
  auto rows = PacketRows(GetDados(std::move(command)));
  ASSERT_EQ(rows.size(), 1u);
  // Only the demo's own registration, id 1, matches both conditions.
  EXPECT_EQ(rows[0]["Codigo_Plano_Conta"], "3.1.01.001");
  EXPECT_EQ(rows[0]["ID_REG_OFX"], 1);
}

// Conditions beyond the client's own: values in the regional form, read by
// their kind word and compared as the column's kind.
TEST_P(QueryTest, ConditionsReadRegionalValuesAndCompareByColumnKind) {
  struct Case {
    const char* name;
    const char* table;
    const char* column;
    Variant value;
    TTipoCampo kind;
    TOperador op;
    size_t rows;
  };
  // For example, "date with time" gives 10: of the 13 entries, 2 are before 1 March, and the 12:00
  // time also drops what the plain date would keep. "0237" matches bank 237 because an integer
  // column compares as a number. "in" splits on ";", and "0009" finds nothing. An empty text
  // matches the 9 null codes, and not-equal keeps the nulls, 12 of 13.
  const Case cases[] = {
      {"decimal comma", "COR_MOVCONT", "Valor", Variant("487,35"), TTipoCampo::tpcDouble, TOperador::toIgual, 1},
      {"real above", "COR_MOVCONT", "Valor", Variant("1000"), TTipoCampo::tpcDouble, TOperador::toMaiorQue, 2},
      {"integer column, leading zero", "COR_CONTA", "Numero do Banco", Variant("0237"), TTipoCampo::tpcString, TOperador::toIgual, 1},
      {"integer column, integer kind", "COR_CONTA", "Numero_do_Banco", Variant(341), TTipoCampo::tpcInteger, TOperador::toIgual, 1},
      {"text column is exact", "COR_CONTA", "Numero da Conta", Variant("12345-6 "), TTipoCampo::tpcString, TOperador::toIgual, 0},
      {"letter case counts in text", "COR_CCUSTO", "Descricao CCusto", Variant("comercial"), TTipoCampo::tpcString, TOperador::toIgual, 0},
      {"like", "CAD_HISTORIC", "Descricao_do_Historico", Variant("%CLIENTE"), TTipoCampo::tpcString, TOperador::toLike, 1},
      {"in", "COR_CONTA", "Codigo da Conta", Variant("0001;0003;0009"), TTipoCampo::tpcString, TOperador::toIn, 2},
      {"empty text finds null", "COR_MOVCONT", "Codigo_Transacao_Banco", Variant(""), TTipoCampo::tpcString, TOperador::toIgual, 9},
      {"not equal keeps null", "COR_MOVCONT", "Codigo_Transacao_Banco", Variant("240301000001"), TTipoCampo::tpcString, TOperador::toDiferente, 12},
      {"date with time", "COR_MOVCONT", "Data", Variant("01/03/2024 12:00"), TTipoCampo::tpcData, TOperador::toMaiorOuIgual, 10},
      {"date before", "COR_MOVCONT", "Data", Variant("01/03/2024"), TTipoCampo::tpcData, TOperador::toMenorQue, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto command = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
    command->Comando().AddTabela(c.table);
    // `AddTabela` and `AddCampo` return what they add, so one condition is chained onto a fresh
    // Where.
    command->Where().AddTabela(c.table).AddCampo(c.column).AddValor(c.value, c.kind, c.op);
    EXPECT_EQ(GetDados(std::move(command))["rows"].size(), c.rows);
  }
}

TEST_P(QueryTest, ValuesThatTheirKindOrColumnCannotReadAreRefused) {
  struct Case {
    const char* column;
    const char* value;
    TTipoCampo kind;
    TOperador op;
    const char* error;
  };
  // Refused values: 31 February does not exist, dates must be dd/mm/yyyy, a thousands separator is
  // not read, a date kind does not fit a float column, a number kind does not fit a date column,
  // and Like and Or are not taken here as comparisons on "Valor".
  const Case cases[] = {
      {"Data", "31/02/2024", TTipoCampo::tpcData, TOperador::toIgual, "Data"},
      {"Data", "2024-03-01", TTipoCampo::tpcData, TOperador::toIgual, "Data"},
      {"Valor", "1.234,56", TTipoCampo::tpcDouble, TOperador::toIgual, "Valor"},
      {"Valor", "01/03/2024", TTipoCampo::tpcData, TOperador::toIgual, "Valor"},
      {"Data", "12,5", TTipoCampo::tpcDouble, TOperador::toIgual, "Data"},
      {"Valor", "10", TTipoCampo::tpcDouble, TOperador::toLike, "like"},
      {"Valor", "10", TTipoCampo::tpcDouble, TOperador::toOr, "or"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " " + c.value);
    auto command = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
    command->Comando().AddTabela("COR_MOVCONT");
    command->Where().AddTabela("COR_MOVCONT").AddCampo(c.column).AddValor(Variant(c.value), c.kind, c.op);
    Answer answer = Post("GetDados", {Serializa(std::move(command))});
    EXPECT_EQ(answer.status, 400);
    // The error text must name the column or the operator at fault.
    EXPECT_NE(answer.body["error"].get<std::string>().find(c.error), std::string::npos)
        << answer.body.dump();
  }
}

TEST_P(QueryTest, OrderByColumnsOfTheCommandTable) {
  auto command = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
  command->Comando().AddTabela("COR_CCUSTO");
  // Orders by a column named with spaces; the rows come back ascending, from "ADMINISTRATIVO" to
  // "PRODUCAO".
  command->OrderBy().AddTabela("COR_CCUSTO", "Descricao CCusto");
  auto rows = PacketRows(GetDados(std::move(command)));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0]["Descricao_CCusto"], "ADMINISTRATIVO");
  EXPECT_EQ(rows[3]["Descricao_CCusto"], "PRODUCAO");
}

// Runs every `QueryTest` case once for each backend.
CONCILIACAO_SERVER_BACKENDS(QueryTest);

}  // namespace
}  // namespace conciliacao::server::testing

// Inserting and updating ledger entries and registrations as the client's
// controllers send them.
#include <set>
#include <thread>

#include "RowCodec.h"
#include "ServerHarness.h"
#include "Schema.h"
#include "data/model/UModel.h"
#include "data/sql/uObjSQL.h"

namespace conciliacao::server::testing {
namespace {

class WriteTest : public ServerTest {
 protected:
  // The two bank accounts the entries below belong to.
  void SetUp() override {
    ServerTest::SetUp();
    if (IsSkipped()) return;
    auto connection = server_->Methods().Pool().Acquire();
    const TableDef& accounts = *FindServerTable("COR_CONTA");
    for (const char* code : {"0001", "0002"}) {
      auto account = accounts.Class->Create();
      account->SetPropertyValue("Codigo_da_Conta", code);
      InsertObject(*connection, server_->Database(), accounts, *account);
    }
  }

  // A generated bank fee as the entry generation dialog fills it.
  static std::unique_ptr<TClasseBase> Fee(const std::string& account, const std::string& id) {
    auto entry = CreateObject("TCOR_MOVCONT");
    entry->SetPropertyValue("Codigo_da_Conta", account);
    entry->SetPropertyValue("Tipo_de_Operacao", "13");
    entry->SetPropertyValue("Descricao_Operacao", "TARIFA BANCARIA");
    entry->SetPropertyValue("Tipo_Movimento", "S");
    entry->SetPropertyValue("Data", Variant::FromDate(EncodeDate(2024, 3, 5)));
    entry->SetPropertyValue("Valor", 12.9);
    entry->SetPropertyValue("Descricao_do_Historico", "TARIFA PACOTE SERVICOS");
    entry->SetPropertyValue("Data_Inclusao", Variant::FromDate(EncodeDate(2024, 4, 2) + EncodeTime(14, 30, 0)));
    entry->SetPropertyValue("Hora_Inclusao", "14:30");
    entry->SetPropertyValue("Codigo_Transacao_Banco", id);
    return entry;
  }
  static json ToJson(const TClasseBase& object) {
    return json::parse(TClasseBase::ObjectToJSON(&object));
  }

  std::vector<json> Ledger() {
    auto command = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
    command->Comando().AddTabela("COR_MOVCONT");
    return PacketRows(Result("GetDados", {Serializa(std::move(command))}));
  }
};

TEST_P(WriteTest, InsertAssignsTheNextNumberAndAnswersTheStoredRow) {
  auto fee = Fee("0001", "240305000003");
  fee->SetPropertyValue("Numero_do_Lancamento", "777");  // the server numbers, not the client
  json first = Result("Cor_MovCont_Inserir", {ToJson(*fee)});
  ASSERT_TRUE(first.is_object());
  EXPECT_EQ(first["type"], "UModel.TCOR_MOVCONT");
  const json& fields = first["fields"];
  EXPECT_EQ(fields["FNumero_do_Lancamento"], "1");
  EXPECT_EQ(fields["FCodigo_Transacao_Banco"], "240305000003");
  EXPECT_DOUBLE_EQ(fields["FValor"].get<double>(), 12.9);
  EXPECT_EQ(fields["FData"], EncodeDate(2024, 3, 5));
  // The ledger keeps days: the time of inclusion lives in Hora_Inclusao.
  EXPECT_EQ(fields["FData_Inclusao"], EncodeDate(2024, 4, 2));
  EXPECT_EQ(fields["FData_Cheque_Pre_Datado"], 0);
  EXPECT_EQ(fields["FCodigo_CCusto"], "");

  json second = Result("Cor_MovCont_Inserir", {ToJson(*Fee("0002", "X"))});
  EXPECT_EQ(second["fields"]["FNumero_do_Lancamento"], "2");

  auto rows = Ledger();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["Data"], "2024-03-05");
  EXPECT_TRUE(rows[0]["Codigo_CCusto"].is_null());

  EXPECT_TRUE(Result("Cor_MovCont_Inserir", {nullptr}).is_null());
  // An entry of an account that does not exist is refused the same way.
  EXPECT_TRUE(Result("Cor_MovCont_Inserir", {ToJson(*Fee("0009", "Y"))}).is_null());
  EXPECT_TRUE(Result("Cor_MovCont_Inserir", {ToJson(*Fee("", "Y"))}).is_null());
  EXPECT_EQ(Ledger().size(), 2u);
  EXPECT_EQ(Result("Cor_MovCont_Inserir", {ToJson(*Fee("0002", "Z"))})["fields"]["FNumero_do_Lancamento"], "3");
}

TEST_P(WriteTest, UpdateTakesTheRowOfBothKeysAndClearsEmptyValues) {
  auto fee = Fee("0001", "");
  fee->SetPropertyValue("Data_Cheque_Pre_Datado", Variant::FromDate(EncodeDate(2024, 3, 7)));
  json stored = Result("Cor_MovCont_Inserir", {ToJson(*fee)});
  auto entry = TClasseBase::JSONToObject(stored);

  // Reconciling: the line's id goes into the entry.
  entry->SetPropertyValue("Codigo_Transacao_Banco", "240305000003");
  EXPECT_EQ(Result("Cor_MovCont_Atualizar", {ToJson(*entry), "1", "0001"}), true);
  EXPECT_EQ(Ledger()[0]["Codigo_Transacao_Banco"], "240305000003");
  EXPECT_EQ(Ledger()[0]["Data_Cheque_Pre_Datado"], "2024-03-07");

  // Keys that name no row: nothing changes.
  entry->SetPropertyValue("Codigo_Transacao_Banco", "OUTRO");
  EXPECT_EQ(Result("Cor_MovCont_Atualizar", {ToJson(*entry), "1", "0002"}), false);
  EXPECT_EQ(Result("Cor_MovCont_Atualizar", {ToJson(*entry), "2", "0001"}), false);
  EXPECT_EQ(Ledger()[0]["Codigo_Transacao_Banco"], "240305000003");

  // Undoing: an empty text and a zero date clear their columns.
  entry->SetPropertyValue("Codigo_Transacao_Banco", "");
  entry->SetPropertyValue("Data_Cheque_Pre_Datado", 0.0);
  EXPECT_EQ(Result("Cor_MovCont_Atualizar", {ToJson(*entry), "1", "0001"}), true);
  json row = Ledger()[0];
  EXPECT_TRUE(row["Codigo_Transacao_Banco"].is_null());
  EXPECT_TRUE(row["Data_Cheque_Pre_Datado"].is_null());
  EXPECT_EQ(row["Data"], "2024-03-05");

  EXPECT_EQ(Result("Cor_MovCont_Atualizar", {nullptr, "1", "0001"}), false);
}

TEST_P(WriteTest, RegistrationsGetIdsAndUpdateById) {
  auto registration = CreateObject("TCOR_REG_OFX");
  registration->SetPropertyValue("Codigo_do_Banco", "237");
  registration->SetPropertyValue("Ocorrencia", "TARIFA PACOTE SERVICOS");
  registration->SetPropertyValue("Codigo_Plano_Conta", "3.1.01.001");
  registration->SetPropertyValue("ID_REG_OFX", 55);  // ignored: the server numbers
  EXPECT_EQ(Result("Cor_Reg_OFX_Inserir", {ToJson(*registration)}), true);
  EXPECT_EQ(Result("Cor_Reg_OFX_Inserir", {ToJson(*registration)}), true);
  EXPECT_EQ(Result("Cor_Reg_OFX_Inserir", {nullptr}), false);

  registration->SetPropertyValue("Codigo_CCusto", "003");
  EXPECT_EQ(Result("Cor_Reg_OFX_Atualizar", {ToJson(*registration), 2}), true);
  EXPECT_EQ(Result("Cor_Reg_OFX_Atualizar", {ToJson(*registration), 3}), false);

  auto command = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
  command->Comando().AddTabela("COR_REG_OFX");
  auto rows = PacketRows(Result("GetDados", {Serializa(std::move(command))}));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["ID_REG_OFX"], 1);
  EXPECT_TRUE(rows[0]["Codigo_CCusto"].is_null());
  EXPECT_EQ(rows[1]["ID_REG_OFX"], 2);
  EXPECT_EQ(rows[1]["Codigo_CCusto"], "003");
}

TEST_P(WriteTest, ARefusedInsertLeavesNothingBehind) {
  auto fee = Fee("0001", "1");
  fee->SetPropertyValue("Tipo_Movimento", "SS");  // the column holds one character
  Answer answer = Post("Cor_MovCont_Inserir", {ToJson(*fee)});
  EXPECT_EQ(answer.status, 400);
  EXPECT_NE(answer.body["error"].get<std::string>().find("Tipo Movimento"), std::string::npos);
  EXPECT_TRUE(Ledger().empty());
  // The numbering goes on as if nothing had happened.
  EXPECT_EQ(Result("Cor_MovCont_Inserir", {ToJson(*Fee("0001", "1"))})["fields"]["FNumero_do_Lancamento"], "1");
}

// Amounts no book has: beyond what the month's proof sums in cents, they are
// refused when written, whichever amount column and whichever method; the
// largest amount a book may hold is stored and summed to the cent.
TEST_P(WriteTest, AmountsBeyondWhatTheBooksSumAreRefusedNamingTheColumn) {
  const json stored = Result("Cor_MovCont_Inserir", {ToJson(*Fee("0001", ""))});
  auto entry = TClasseBase::JSONToObject(stored);
  const struct {
    const char* column;
    double amount;
    const char* named;
  } refused[] = {
      {"Valor", 1e308, "coluna Valor: "},
      {"Valor", -1e14, "coluna Valor: "},
      {"Valor", 1e13 + 1, "coluna Valor: "},
      {"Valor_do_Juros", 1e308, "coluna Valor do Juros: "},
      {"Valor_do_Desconto", -1e14, "coluna Valor do Desconto: "},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(std::string(c.column) + " " + std::to_string(c.amount));
    auto fee = Fee("0001", "");
    fee->SetPropertyValue(c.column, c.amount);
    Answer inserted = Post("Cor_MovCont_Inserir", {ToJson(*fee)});
    EXPECT_EQ(inserted.status, 400);
    EXPECT_NE(inserted.body.value("error", "").find(c.named), std::string::npos) << inserted.body.dump();
    auto changed = TClasseBase::JSONToObject(stored);
    changed->SetPropertyValue(c.column, c.amount);
    Answer updated = Post("Cor_MovCont_Atualizar", {ToJson(*changed), "1", "0001"});
    EXPECT_EQ(updated.status, 400);
    EXPECT_NE(updated.body.value("error", "").find(c.named), std::string::npos) << updated.body.dump();
  }
  const auto ledger = Ledger();
  ASSERT_EQ(ledger.size(), 1u);
  EXPECT_DOUBLE_EQ(ledger[0]["Valor"].get<double>(), 12.9);

  // A close's figures are amounts too.
  const json figures = {{"SaldoExtrato", 1e308},         {"SaldoSistema", 0}, {"SomaPendentesSistema", 0},
                        {"SomaPendentesExtrato", 0}, {"Diferenca", 0}};
  Answer close = Post("Fechar", {"0002", "2024-03-31", figures.dump()});
  EXPECT_EQ(close.status, 400);
  EXPECT_NE(close.body.value("error", "").find("SaldoExtrato"), std::string::npos) << close.body.dump();

  // The largest amount a book may hold: stored, and the proof sums it (in
  // cents) with another entry exactly.
  auto largest = Fee("0002", "");
  largest->SetPropertyValue("Tipo_Movimento", "E");
  largest->SetPropertyValue("Valor", -9999999999999.99);
  ASSERT_TRUE(Result("Cor_MovCont_Inserir", {ToJson(*largest)}).is_object());
  auto cent = Fee("0002", "");
  cent->SetPropertyValue("Valor", 0.01);
  ASSERT_TRUE(Result("Cor_MovCont_Inserir", {ToJson(*cent)}).is_object());
  const json proof = Result("GetFechamento", {"0002", "2024-03-31", "[]"});
  EXPECT_EQ(proof["SaldoSistema"].get<double>(), 9999999999999.98) << proof.dump();
  EXPECT_EQ(proof["SomaPendentesSistema"].get<double>(), 9999999999999.98) << proof.dump();
}

// A ledger whose numbers were not all given by this server (other programs
// share it): the next number is one above the largest number of digits
// stored, other text ignored. A database made before the numbering had its
// index gets it when the server starts, and the largest number is then found
// through it rather than by reading the whole ledger.
TEST_P(WriteTest, NumbersFollowTheLargestStoredOneThroughAnIndex) {
  SqlDatabase& database = server_->Database();
  const TableDef& ledger = *FindServerTable("COR_MOVCONT");
  const std::string number = ledger.FindColumn("Numero_do_Lancamento")->Quoted();
  {
    auto connection = server_->Methods().Pool().Acquire();
    connection->Execute("DROP INDEX IF EXISTS " + QuoteIdentifier("COR_MOVCONT_NUMERACAO"));
    for (const char* stored : {"9", "0041", "ABC", "12A", "7"}) {
      auto entry = Fee("0001", stored);
      entry->SetPropertyValue("Numero_do_Lancamento", stored);
      InsertObject(*connection, database, ledger, *entry);
    }
  }
  server_->Methods().PrepareDatabase();  // what the next start does

  EXPECT_EQ(Result("Cor_MovCont_Inserir", {ToJson(*Fee("0001", "N"))})["fields"]["FNumero_do_Lancamento"], "42");
  EXPECT_EQ(Result("Cor_MovCont_Inserir", {ToJson(*Fee("0002", "N"))})["fields"]["FNumero_do_Lancamento"], "43");

  auto connection = server_->Methods().Pool().Acquire();
  const std::string largest = "SELECT " + database.MaxDigitsExpression(number) + " FROM " + ledger.Quoted();
  const bool sqlite = GetParam() == "sqlite";
  // PostgreSQL would read a table this small whole anyway: asked not to,
  // it shows whether the index can serve the query.
  if (!sqlite) connection->Execute("SET enable_seqscan = off");
  std::string plan;
  auto rows = connection->Query((sqlite ? "EXPLAIN QUERY PLAN " : "EXPLAIN ") + largest);
  while (rows->Next()) plan += std::string(rows->Text(sqlite ? 3 : 0)) + "\n";
  rows.reset();
  if (!sqlite) connection->Execute("SET enable_seqscan = on");
  EXPECT_NE(plan.find("COR_MOVCONT_NUMERACAO"), std::string::npos) << plan;
}

TEST_P(WriteTest, ConcurrentInsertsNeverShareANumber) {
  constexpr int kThreads = 6, kEach = 8;
  std::vector<std::thread> threads;
  std::vector<std::vector<std::string>> numbers(kThreads);
  const json entry = ToJson(*Fee("0001", "C"));
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        Answer answer = PostRaw(server_->Port(), "/datasnap/rest/TServerMethods1/Cor_MovCont_Inserir",
                                "{\"_parameters\":[" + entry.dump() + "]}");
        if (answer.status == 200) {
          numbers[t].push_back(answer.body["result"][0]["fields"]["FNumero_do_Lancamento"]);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::string> distinct;
  for (const auto& list : numbers) distinct.insert(list.begin(), list.end());
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads * kEach));
  EXPECT_EQ(Ledger().size(), static_cast<size_t>(kThreads * kEach));
}

CONCILIACAO_SERVER_BACKENDS(WriteTest);

}  // namespace
}  // namespace conciliacao::server::testing

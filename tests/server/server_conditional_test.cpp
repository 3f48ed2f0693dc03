// Writes conditional on what the operator saw, who made them, and the record
// of every change, through real HTTP on both databases.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <regex>
#include <thread>

#include "Operators.h"
#include "RowCodec.h"
#include "Schema.h"
#include "ServerProgram.h"
#include "data/model/UModel.h"
#include "data/sql/uObjSQL.h"
#include "support/Regional.h"

namespace conciliacao::server::testing {
namespace {

const std::string kMaria = std::string(64, 'a');
const std::string kJoao = std::string(64, 'b');

// Parameters as a list, so that a single object stays one parameter.
Answer PostWith(int port, const std::string& method, const std::vector<json>& parameters,
                const httplib::Headers& headers) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(30);
  json body = json::object();
  body["_parameters"] = json::array();
  for (const json& parameter : parameters) body["_parameters"].push_back(parameter);
  auto response = client.Post(("/datasnap/rest/TServerMethods1/" + method).c_str(), headers, body.dump(),
                              "application/json");
  Answer answer;
  if (!response) return answer;
  answer.status = response->status;
  answer.body = json::parse(response->body, nullptr, false);
  return answer;
}

httplib::Headers As(const std::string& secret, const std::string& workstation, const json& condition = nullptr) {
  httplib::Headers headers = {{"Authorization", "Bearer " + secret}, {"X-Conciliacao-Estacao", workstation},
                              // Declared, and ignored where a secret names the operator.
                              {"X-Conciliacao-Operador", "intruso"}};
  if (!condition.is_null()) headers.emplace("X-Conciliacao-Condicao", condition.dump());
  return headers;
}

json Reconcile(const std::string& line, const json& seenId, double seenAmount) {
  return {{"operacao", "conciliar"},
          {"esperado", {{"Codigo_Transacao_Banco", seenId}, {"Valor", seenAmount}}},
          {"campos", {"Codigo_Transacao_Banco"}},
          {"linha", line},
          {"arquivo", "extrato-237-exemplo.ofx"}};
}

json Undo(const std::string& line, double seenAmount) {
  return {{"operacao", "desfazer"},
          {"esperado", {{"Codigo_Transacao_Banco", line}, {"Valor", seenAmount}}},
          {"campos", {"Codigo_Transacao_Banco"}},
          {"linha", line}};
}

// Who changed it and when, as the refusal words it.
const std::regex kChangedBy(
    "Lançamento 4 foi alterado por maria \\(estação ESTACAO-A\\) em \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d: "
    "a tela foi atualizada");

class ConditionalWriteTest : public DemoServerTest {
 protected:
  HttpOptions Options() const override {
    HttpOptions options;
    options.Operators = {{"maria", Sha256(kMaria)}, {"joao", Sha256(kJoao)}};
    return options;
  }

  // Entry `number` of the demo ledger as the client loaded it: the body of
  // an update, every column as read.
  json Entry(const std::string& number) {
    auto command = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
    command->Comando().AddTabela("COR_MOVCONT");
    command->Where().AddTabela("COR_MOVCONT").AddCampo("Numero do Lancamento", Variant(number), TOperador::toIgual);
    Answer answer = PostWith(server_->Port(), "GetDados", {Serializa(std::move(command))}, As(kMaria, "X"));
    const auto rows = PacketRows(answer.body["result"][0]);
    return rows.empty() ? json() : rows[0];
  }
  // The update body: the loaded row turned into the client's object.
  static json Body(const json& row, const std::string& newId) {
    auto entry = CreateObject("TCOR_MOVCONT");
    for (const auto& [name, value] : row.items()) {
      if (value.is_null()) continue;
      if (name == "Data" || name.rfind("Data_", 0) == 0) {
        entry->SetPropertyValue(name, Variant::FromDate(*TryISOToDateTime(value.get<std::string>())));
      } else if (value.is_string()) {
        entry->SetPropertyValue(name, value.get<std::string>());
      } else if (value.is_number_integer()) {
        entry->SetPropertyValue(name, Variant(value.get<int64_t>()));
      } else {
        entry->SetPropertyValue(name, value.get<double>());
      }
    }
    entry->SetPropertyValue("Codigo_Transacao_Banco", newId);
    return json::parse(TClasseBase::ObjectToJSON(entry.get()));
  }
  Answer Update(const json& body, const httplib::Headers& headers, const std::string& number = "4") {
    return PostWith(server_->Port(), "Cor_MovCont_Atualizar", {body, number, "0001"}, headers);
  }
  json History(const std::string& account = "0001") {
    Answer answer =
        PostWith(server_->Port(), "GetHistorico", {account, "2024-03-01", "2024-03-31"}, As(kJoao, "X"));
    EXPECT_EQ(answer.status, 200) << answer.body.dump();
    return answer.body["result"][0];
  }
  // Another program writing the ledger straight into the database.
  void OtherProgram(const std::string& sql) {
    auto connection = server_->Methods().Pool().Acquire();
    connection->Execute(sql);
  }
};

TEST_P(ConditionalWriteTest, AWriteHoldsOnlyWhileTheEntryIsAsTheOperatorSawIt) {
  const json seen = Entry("4");  // 3.200,00, not reconciled
  ASSERT_TRUE(seen["Codigo_Transacao_Banco"].is_null());

  // Two workstations reconcile entry 4, the second from its old copy.
  Answer first = Update(Body(seen, "240311000005"), As(kMaria, "ESTACAO-A", Reconcile("240311000005", "", 3200)));
  ASSERT_EQ(first.status, 200) << first.body.dump();
  EXPECT_EQ(first.body["result"][0], true);
  Answer second = Update(Body(seen, "240315000007"), As(kJoao, "ESTACAO-B", Reconcile("240315000007", "", 3200)));
  EXPECT_EQ(second.status, 409);
  EXPECT_TRUE(std::regex_match(second.body["error"].get<std::string>(), kChangedBy)) << second.body.dump();
  EXPECT_EQ(Entry("4")["Codigo_Transacao_Banco"], "240311000005");

  // An undo from a view that saw another line changes nothing either.
  EXPECT_EQ(Update(Body(seen, ""), As(kJoao, "ESTACAO-B", Undo("240315000007", 3200))).status, 409);
  EXPECT_EQ(Entry("4")["Codigo_Transacao_Banco"], "240311000005");
  EXPECT_EQ(Update(Body(seen, ""), As(kJoao, "ESTACAO-B", Undo("240311000005", 3200))).status, 200);
  EXPECT_TRUE(Entry("4")["Codigo_Transacao_Banco"].is_null());

  // Another program corrects the amount and the text: a reconcile from a
  // copy that saw the old amount is refused, and one that saw the new
  // amount writes the id alone (the body's old text stays out).
  OtherProgram("UPDATE \"COR_MOVCONT\" SET \"Valor\" = 3201, \"Descricao do Historico\" = 'ALUGUEL MARCO' "
               "WHERE \"Numero do Lancamento\" = '4'");
  Answer stale = Update(Body(seen, "240311000005"), As(kMaria, "ESTACAO-A", Reconcile("240311000005", "", 3200)));
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(stale.body["error"], "Lançamento 4 foi alterado por outro programa: a tela foi atualizada");
  Answer fresh = Update(Body(seen, "240311000005"), As(kMaria, "ESTACAO-A", Reconcile("240311000005", "", 3201)));
  EXPECT_EQ(fresh.status, 200) << fresh.body.dump();
  const json now = Entry("4");
  EXPECT_EQ(now["Codigo_Transacao_Banco"], "240311000005");
  EXPECT_DOUBLE_EQ(now["Valor"].get<double>(), 3201);
  EXPECT_EQ(now["Descricao_do_Historico"], "ALUGUEL MARCO");

  // An entry gone meanwhile, and a condition that names no real column.
  EXPECT_EQ(Update(Body(seen, "X"), As(kMaria, "A", Reconcile("X", "", 3200)), "999").status, 409);
  json wrong = Reconcile("X", "", 3200);
  wrong["campos"] = {"Coluna_Que_Nao_Existe"};
  EXPECT_EQ(Update(Body(seen, "X"), As(kMaria, "A", wrong)).status, 400);
  wrong["campos"] = {"Numero_do_Lancamento"};
  EXPECT_EQ(Update(Body(seen, "X"), As(kMaria, "A", wrong)).status, 400);

  // Without a condition, an update keeps its plain meaning: every column.
  EXPECT_EQ(Update(Body(seen, "240311000005"), As(kJoao, "ESTACAO-B")).body["result"][0], true);
  EXPECT_DOUBLE_EQ(Entry("4")["Valor"].get<double>(), 3200);

  // Only what was stored is in the history, with who, where and which line;
  // the refusals left nothing.
  const json history = History();
  std::vector<std::string> seen_rows;
  for (const json& row : history) {
    seen_rows.push_back(row["Operacao"].get<std::string>() + " " + row["Operador"].get<std::string>() + " " +
                        row["Campo"].get<std::string>() + " " + row["Antes"].dump() + "->" + row["Depois"].dump());
    EXPECT_EQ(row["Lancamento"], "4");
    EXPECT_TRUE(std::regex_match(row["Momento"].get<std::string>(),
                                 std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d")));
  }
  EXPECT_EQ(seen_rows, (std::vector<std::string>{
                           "conciliar maria Codigo_Transacao_Banco null->\"240311000005\"",
                           "desfazer joao Codigo_Transacao_Banco \"240311000005\"->null",
                           "conciliar maria Codigo_Transacao_Banco null->\"240311000005\"",
                           "alterar joao Valor \"3201\"->\"3200\"",
                           "alterar joao Descricao_do_Historico \"ALUGUEL MARCO\"->\"ALUGUEL MARCO/2024\"",
                       }));
  EXPECT_EQ(history[0]["Estacao"], "ESTACAO-A");
  EXPECT_EQ(history[0]["Linha"], "240311000005");
  EXPECT_EQ(history[0]["Arquivo"], "extrato-237-exemplo.ofx");
}

TEST_P(ConditionalWriteTest, ALineIsGeneratedOnceAndTheSecondWorkstationIsToldWhoDidIt) {
  auto fee = CreateObject("TCOR_MOVCONT");
  fee->SetPropertyValue("Codigo_da_Conta", "0001");
  fee->SetPropertyValue("Tipo_Movimento", "S");
  fee->SetPropertyValue("Data", Variant::FromDate(EncodeDate(2024, 3, 25)));
  fee->SetPropertyValue("Valor", 25.0);
  fee->SetPropertyValue("Codigo_Transacao_Banco", "240325000010");
  const json body = json::parse(TClasseBase::ObjectToJSON(fee.get()));
  const json generate = {{"operacao", "gerar"}, {"linha", "240325000010"}, {"arquivo", "extrato.ofx"}};

  Answer first = PostWith(server_->Port(), "Cor_MovCont_Inserir", {body}, As(kMaria, "ESTACAO-A", generate));
  ASSERT_EQ(first.status, 200) << first.body.dump();
  const std::string number = first.body["result"][0]["fields"]["FNumero_do_Lancamento"];
  Answer second = PostWith(server_->Port(), "Cor_MovCont_Inserir", {body}, As(kJoao, "ESTACAO-B", generate));
  EXPECT_EQ(second.status, 409);
  EXPECT_TRUE(std::regex_match(second.body["error"].get<std::string>(),
                               std::regex("A linha 240325000010 já tem o lançamento " + number +
                                          ", gravado por maria \\(estação ESTACAO-A\\) em .*: a tela foi atualizada")))
      << second.body.dump();
  // Without a condition, an insert is stored as before.
  EXPECT_EQ(PostWith(server_->Port(), "Cor_MovCont_Inserir", {body}, As(kJoao, "B")).status, 200);

  // The generation is recorded column by column, as "gerar"; the plain
  // insert as "incluir".
  int generated = 0, included = 0;
  for (const json& row : History()) {
    if (row["Operacao"] == "gerar") ++generated;
    if (row["Operacao"] == "incluir") ++included;
    if (row["Operacao"] == "gerar" && row["Campo"] == "Valor") EXPECT_EQ(row["Depois"], "25");
  }
  EXPECT_GT(generated, 3);
  EXPECT_EQ(generated, included);
}

TEST_P(ConditionalWriteTest, OperatorsAreKnownByTheirSecretAndNamesAreRecordedAsDeclaredWithout) {
  EXPECT_EQ(PostWith(server_->Port(), "GetDiretorio", {}, As(std::string(64, 'c'), "A")).status, 401);

  // A server without secrets records what its clients declare.
  RunningServer open(scratch_->Url());
  httplib::Headers declared = {{"X-Conciliacao-Operador", "Jo%C3%A3o%0A"}, {"X-Conciliacao-Estacao", "CAIXA-2"},
                               {"X-Conciliacao-Condicao", Reconcile("240311000005", "", 3200).dump()}};
  Answer answer = PostWith(open.Port(), "Cor_MovCont_Atualizar", {Body(Entry("4"), "240311000005"), "4", "0001"},
                           declared);
  ASSERT_EQ(answer.status, 200) << answer.body.dump();
  const json history = History();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0]["Operador"], "João");  // control characters dropped
  EXPECT_EQ(history[0]["Estacao"], "CAIXA-2");
}

// Several workstations, through two server instances on one database, ask
// at the same moment: exactly one reconcile and one generation win.
TEST_P(ConditionalWriteTest, SimultaneousWritesThroughTwoServersLetExactlyOneWin) {
  RunningServer other(scratch_->Url(), Options());
  const json seen = Entry("4");
  auto fee = CreateObject("TCOR_MOVCONT");
  fee->SetPropertyValue("Codigo_da_Conta", "0001");
  fee->SetPropertyValue("Data", Variant::FromDate(EncodeDate(2024, 3, 25)));
  fee->SetPropertyValue("Valor", 25.0);
  fee->SetPropertyValue("Codigo_Transacao_Banco", "240325000010");
  const json fee_body = json::parse(TClasseBase::ObjectToJSON(fee.get()));
  const json generate = {{"operacao", "gerar"}, {"linha", "240325000010"}};

  constexpr int kWorkstations = 8;
  std::atomic<int> reconciled{0}, reconcile_refused{0}, generated{0}, generate_refused{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < kWorkstations; ++i) {
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      const int port = i % 2 ? other.Port() : server_->Port();
      const std::string line = "LINHA-" + std::to_string(i);
      const int status = PostWith(port, "Cor_MovCont_Atualizar", {Body(seen, line), "4", "0001"},
                                  As(kMaria, "E" + std::to_string(i), Reconcile(line, "", 3200)))
                             .status;
      (status == 200 ? reconciled : status == 409 ? reconcile_refused : generated) += status == 200 || status == 409 ? 1 : 100;
      const int inserted =
          PostWith(port, "Cor_MovCont_Inserir", {fee_body}, As(kJoao, "E" + std::to_string(i), generate)).status;
      (inserted == 200 ? generated : inserted == 409 ? generate_refused : reconciled) += inserted == 200 || inserted == 409 ? 1 : 100;
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(reconciled, 1);
  EXPECT_EQ(reconcile_refused, kWorkstations - 1);
  EXPECT_EQ(generated, 1);
  EXPECT_EQ(generate_refused, kWorkstations - 1);

  int reconcile_rows = 0, carrying_line = 0;
  for (const json& row : History()) {
    if (row["Operacao"] == "conciliar") {
      ++reconcile_rows;
      EXPECT_EQ(row["Depois"], Entry("4")["Codigo_Transacao_Banco"]);
    }
    if (row["Operacao"] == "gerar" && row["Campo"] == "Codigo_Transacao_Banco") ++carrying_line;
  }
  EXPECT_EQ(reconcile_rows, 1);
  EXPECT_EQ(carrying_line, 1);
}

// Two workstations reconcile one line at the same moment, each with another
// entry and each through its own server instance, both having seen the line
// without entries: the line gets one entry, and the other workstation is
// told which and who stored it.
TEST_P(ConditionalWriteTest, ALineReconciledAtOnceWithTwoEntriesKeepsOne) {
  RunningServer other(scratch_->Url(), Options());
  const std::string numbers[2] = {"4", "5"};
  const json seen[2] = {Entry("4"), Entry("5")};
  const double amounts[2] = {3200, 487.35};
  const char* names[2] = {"maria", "joao"};
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("rodada " + std::to_string(round));
    const std::string line = "LINHA-" + std::to_string(round);
    std::atomic<bool> go{false};
    Answer answers[2];
    std::thread threads[2];
    for (int i = 0; i < 2; ++i) {
      threads[i] = std::thread([&, i] {
        json condition = Reconcile(line, "", amounts[i]);
        condition["lancamentos_da_linha"] = json::array();
        const json body = Body(seen[i], line);
        while (!go) std::this_thread::yield();
        answers[i] = PostWith(i ? other.Port() : server_->Port(), "Cor_MovCont_Atualizar",
                              {body, numbers[i], "0001"},
                              As(i ? kJoao : kMaria, i ? "ESTACAO-B" : "ESTACAO-A", condition));
      });
    }
    go = true;
    for (auto& thread : threads) thread.join();
    const int winner = answers[0].status == 200 ? 0 : 1;
    const int loser = 1 - winner;
    ASSERT_EQ(answers[winner].status, 200) << answers[winner].body.dump();
    ASSERT_EQ(answers[loser].status, 409) << answers[loser].body.dump();
    const std::string message = answers[loser].body["error"];
    EXPECT_TRUE(std::regex_match(message, std::regex("A linha " + line + " já tem o lançamento " + numbers[winner] +
                                                     ", gravado por " + names[winner] +
                                                     " \\(estação ESTACAO-[AB]\\) em \\d\\d/\\d\\d/\\d{4} "
                                                     "\\d\\d:\\d\\d: a tela foi atualizada")))
        << message;
    EXPECT_EQ(Entry(numbers[winner])["Codigo_Transacao_Banco"], line);
    EXPECT_TRUE(Entry(numbers[loser])["Codigo_Transacao_Banco"].is_null());
    OtherProgram("UPDATE \"COR_MOVCONT\" SET \"Codigo_Transacao_Banco\" = NULL "
                 "WHERE \"Numero do Lancamento\" IN ('4', '5')");
  }

  // A group: the second entry goes in while the line has just the first one
  // that the client saw; a client that saw an entry which has left the line
  // since is refused as well.
  json first = Reconcile("GRUPO", "", 3200);
  first["lancamentos_da_linha"] = json::array();
  ASSERT_EQ(Update(Body(seen[0], "GRUPO"), As(kMaria, "ESTACAO-A", first), "4").status, 200);
  json second = Reconcile("GRUPO", "", 487.35);
  second["lancamentos_da_linha"] = {"4"};
  ASSERT_EQ(Update(Body(seen[1], "GRUPO"), As(kMaria, "ESTACAO-A", second), "5").status, 200);
  OtherProgram("UPDATE \"COR_MOVCONT\" SET \"Codigo_Transacao_Banco\" = NULL WHERE \"Numero do Lancamento\" = '5'");
  json stale = Reconcile("GRUPO", "", 487.35);
  stale["lancamentos_da_linha"] = {"4", "5"};
  Answer refused = Update(Body(seen[1], "GRUPO"), As(kJoao, "ESTACAO-B", stale), "5");
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.body["error"],
            "A linha GRUPO não tem mais o lançamento 5, alterado por outro programa: a tela foi atualizada");
  // The new member goes with a reconcile only.
  json undo = Undo("GRUPO", 3200);
  undo["lancamentos_da_linha"] = {"4"};
  EXPECT_EQ(Update(Body(seen[0], ""), As(kJoao, "ESTACAO-B", undo), "4").status, 400);
}

// A closed period stays as it was closed whatever an update moves into or
// out of it: a change of account as much as a change of date, with or
// without a condition. A move between open periods is recorded under the
// account the entry left and the one it joined.
TEST_P(ConditionalWriteTest, AnUpdateMovesNoEntryIntoOrOutOfAClosedPeriod) {
  const Answer proof = PostWith(server_->Port(), "GetFechamento", {"0001", "2024-03-31", "[]"}, As(kMaria, "A"));
  ASSERT_EQ(proof.status, 200);
  const double book = proof.body["result"][0]["SaldoSistema"], outstanding = proof.body["result"][0]["SomaPendentesSistema"];
  const json figures = {{"SaldoExtrato", book - outstanding}, {"SaldoSistema", book},
                        {"SomaPendentesSistema", outstanding}, {"SomaPendentesExtrato", 0},
                        {"Diferenca", 0}, {"Linhas", json::array()}};
  ASSERT_EQ(PostWith(server_->Port(), "Fechar", {"0001", "2024-03-31", figures.dump()}, As(kMaria, "A")).status, 200);
  // Entry 4: 0001 on 11/03 (closed); 9: 0001 on 02/04 (open); 10: 0002 on 05/03 (open).
  struct Case {
    const char* what;
    const char* number;
    const char* account;  // the key the client sends: the entry's account
    const char* newAccount;
    double newDay;  // 0: as it is
    json columns;   // written by a conditional update; null: a plain update
    int status;
  };
  const double march30 = EncodeDate(2024, 3, 30);
  const std::vector<Case> cases = {
      {"conta para a fechada", "10", "0002", "0001", 0, {"Codigo_da_Conta"}, 409},
      {"conta para a fechada, sem condição", "10", "0002", "0001", 0, nullptr, 409},
      {"conta e data para a fechada", "9", "0001", "0001", march30, {"Data"}, 409},
      {"da conta fechada para a aberta", "4", "0001", "0002", 0, {"Codigo_da_Conta"}, 409},
      {"entre contas abertas", "10", "0002", "0003", 0, {"Codigo_da_Conta"}, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const json row = Entry(c.number);
    json body = Body(row, "");
    body["fields"]["FCodigo_da_Conta"] = c.newAccount;
    if (c.newDay) body["fields"]["FData"] = c.newDay;
    json condition = nullptr;
    if (!c.columns.is_null()) {
      condition = {{"operacao", "conciliar"},
                   {"esperado", {{"Codigo_Transacao_Banco", ""}}},
                   {"campos", c.columns},
                   {"linha", "X"}};
    }
    Answer answer = PostWith(server_->Port(), "Cor_MovCont_Atualizar", {body, c.number, c.account},
                             As(kJoao, "ESTACAO-B", condition));
    EXPECT_EQ(answer.status, c.status) << answer.body.dump();
    if (c.status == 409) {
      EXPECT_EQ(answer.body.value("error", "").rfind("Período fechado até 31/03/2024 por maria em ", 0), 0u)
          << answer.body.dump();
      EXPECT_EQ(Entry(c.number), row);
    }
  }
  EXPECT_EQ(Entry("10")["Codigo_da_Conta"], "0003");
  for (const char* account : {"0002", "0003"}) {
    SCOPED_TRACE(account);
    const json history = History(account);
    ASSERT_EQ(history.size(), 1u) << history.dump();
    EXPECT_EQ(history[0]["Lancamento"], "10");
    EXPECT_EQ(history[0]["Campo"], "Codigo_da_Conta");
    EXPECT_EQ(history[0]["Antes"], "0002");
    EXPECT_EQ(history[0]["Depois"], "0003");
    EXPECT_EQ(history[0]["Operador"], "joao");
  }
}

CONCILIACAO_SERVER_BACKENDS(ConditionalWriteTest);

// A server without operators: a close names nobody.
class UnnamedCloseTest : public DemoServerTest {};

TEST_P(UnnamedCloseTest, ASecondCloseSaysTheOperatorIsUnknown) {
  const json figures = CloseFigures("0001", "2024-03-31");
  EXPECT_EQ(Result("Fechar", {"0001", "2024-03-31", figures.dump()}), true);
  const Answer again = Post("Fechar", {"0001", "2024-03-31", figures.dump()});
  EXPECT_EQ(again.status, 409);
  const std::string message = again.body.value("error", "");
  EXPECT_TRUE(std::regex_match(
      message, std::regex("Período fechado até 31/03/2024 por operador desconhecido em \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d")))
      << message;
}

CONCILIACAO_SERVER_BACKENDS(UnnamedCloseTest);

TEST(OperatorsFile, NewOperatorsGetASecretShownOnceAndOnlyItsDigestIsStored) {
  const auto folder = std::filesystem::temp_directory_path() / ("conciliacao-operadores-" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const auto file = folder / "servidor.token";

  std::vector<std::string> secrets;
  for (const char* name : {"maria", "joao"}) {
    Program program({"--novo-operador", name, "--token-arquivo", file.string()}, folder / "erros.txt");
    ASSERT_EQ(program.Wait(10), 0) << ReadFile(folder / "erros.txt");
  }
  struct stat info{};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::vector<Operator> operators = ReadOperatorsFile(file.string());
  ASSERT_EQ(operators.size(), 2u);
  EXPECT_EQ(operators[0].Name, "maria");
  const std::string text = ReadFile(file);
  EXPECT_TRUE(std::regex_match(text, std::regex("maria:[0-9a-f]{64}\njoao:[0-9a-f]{64}\n"))) << text;

  // The secret printed is the one the digest stands for, and is nowhere in the file.
  const std::string secret = AddOperator(file.string(), "Ana Souza");
  EXPECT_EQ(secret.size(), 64u);
  EXPECT_EQ(ReadFile(file).find(secret), std::string::npos);
  EXPECT_EQ(FindOperator(ReadOperatorsFile(file.string()), "Bearer " + secret)->Name, "Ana Souza");
  EXPECT_EQ(FindOperator(ReadOperatorsFile(file.string()), "Bearer " + secret + "x"), nullptr);
  EXPECT_THROW(AddOperator(file.string(), "maria"), std::invalid_argument);
  EXPECT_THROW(AddOperator(file.string(), "a:b"), std::invalid_argument);

  // The single shared secret of earlier versions is the operator "padrão",
  // whatever follows it.
  const auto legacy = folder / "antigo.token";
  std::ofstream(legacy) << std::string(40, 'z') << "\nnotas do administrador\n";
  std::filesystem::permissions(legacy, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(FindOperator(ReadOperatorsFile(legacy.string()), "Bearer " + std::string(40, 'z'))->Name, "padrão");
  // In a file of operators, a line that is none is an error naming it.
  std::ofstream(file, std::ios::app) << "linha qualquer\n";
  EXPECT_THROW(ReadOperatorsFile(file.string()), std::runtime_error);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace conciliacao::server::testing

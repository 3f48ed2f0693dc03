// The server's PostgreSQL connections when the database drops them: a
// session ended under a request, and the whole database restarted under an
// idle server. Reads come through; a write that was cut off is not repeated.
#include <cstdlib>
#include <functional>
#include <future>

#include "DemoData.h"
#include "ServerHarness.h"
#include "data/model/UModel.h"
#include "data/sql/uObjSQL.h"

namespace conciliacao::server::testing {
namespace {

class ReconnectTest : public ::testing::Test {
 protected:
  // REQUIRES: called first; skips the test when the database is missing.
  void Start(const char* urlVariable) {
    scratch_ = std::make_unique<ScratchDatabase>("postgresql", urlVariable);
    if (scratch_->Url().empty()) GTEST_SKIP() << scratch_->Skip();
    server_ = std::make_unique<RunningServer>(scratch_->Url());
    auto connection = server_->Methods().Pool().Acquire();
    ASSERT_TRUE(SeedDemoData(*connection, server_->Database()));
  }
  void TearDown() override {
    server_.reset();
    scratch_.reset();
  }

  Answer Call(const std::string& method, const json& parameters) {
    return PostRaw(server_->Port(), "/datasnap/rest/TServerMethods1/" + method,
                   json{{"_parameters", parameters}}.dump());
  }
  Answer Read(const char* table) {
    auto command = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
    command->Comando().AddTabela(table);
    return Call("GetDados", json::array({Serializa(std::move(command))}));
  }
  Answer Write() {
    auto entry = CreateObject("TCOR_MOVCONT");
    entry->SetPropertyValue("Codigo_da_Conta", "0001");
    entry->SetPropertyValue("Descricao_do_Historico", "DEPOIS DA QUEDA");
    return Call("Cor_MovCont_Inserir", json::array({json::parse(TClasseBase::ObjectToJSON(entry.get()))}));
  }

  std::unique_ptr<ScratchDatabase> scratch_;
  std::unique_ptr<RunningServer> server_;
};

// The session that waits for `holder`'s lock, once there is one (0 after
// ten seconds without).
int WaitingSession(SqlConnection& watcher, int64_t holder, int64_t other_than = 0) {
  for (int i = 0; i < 500; ++i) {
    auto rows = watcher.Query("SELECT pid FROM pg_stat_activity WHERE $1 = ANY(pg_blocking_pids(pid)) AND pid <> $2",
                              {holder, other_than});
    if (rows->Next()) return static_cast<int>(rows->Integer(0));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

// A request is made to wait on a lock the test holds; its session is then
// ended, as a restart or an administrator would end it.
TEST_F(ReconnectTest, AReadWhoseSessionEndsIsReadAgainAndAWriteIsNot) {
  Start("CONCILIACAO_PG_URL");
  if (IsSkipped()) return;
  auto database = OpenDatabase(scratch_->Url());
  auto holder = database->Connect();
  auto watcher = database->Connect();
  int64_t holder_pid = 0;
  {
    auto rows = holder->Query("SELECT pg_backend_pid()");
    ASSERT_TRUE(rows->Next());
    holder_pid = rows->Integer(0);
  }

  struct Case {
    const char* name;
    const char* table;
    std::function<Answer()> request;
    int status;
    size_t ledger_rows;  // after the lock is released
  };
  const Case cases[] = {
      {"read", "COR_CONTA", [this] { return Read("COR_CONTA"); }, 200, 13},
      {"write", "COR_MOVCONT", [this] { return Write(); }, 500, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    holder->Begin(true);
    holder->Execute(std::string("LOCK TABLE ") + QuoteIdentifier(c.table) + " IN ACCESS EXCLUSIVE MODE");
    auto answer = std::async(std::launch::async, c.request);
    const int first = WaitingSession(*watcher, holder_pid);
    ASSERT_NE(first, 0);
    auto ended = watcher->Query("SELECT pg_terminate_backend($1)", {int64_t{first}});
    ASSERT_TRUE(ended->Next());
    if (c.status == 200) {
      // The read comes back on a new session and waits again.
      EXPECT_NE(WaitingSession(*watcher, holder_pid, first), 0);
    } else {
      ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }
    holder->Rollback();
    Answer result = answer.get();
    EXPECT_EQ(result.status, c.status) << result.body.dump().substr(0, 300);
    if (c.status == 200) EXPECT_EQ(result.body["result"][0]["rows"].size(), 3u);
    EXPECT_EQ(Read("COR_MOVCONT").body["result"][0]["rows"].size(), c.ledger_rows);
  }
  // The pool goes on with sound connections.
  EXPECT_EQ(Write().status, 200);
  EXPECT_EQ(Read("COR_MOVCONT").body["result"][0]["rows"].size(), 14u);
}

// scripts/test.sh gives this test a cluster of its own, which it may
// restart without disturbing the tests running beside it.
TEST_F(ReconnectTest, RequestsAfterADatabaseRestartAreServed) {
  const char* restart = std::getenv("CONCILIACAO_PG_RESTART");
  if (!restart || !*restart) {
    GTEST_SKIP() << "CONCILIACAO_PG_RESTART não definida: sem um PostgreSQL que o teste possa reiniciar "
                    "(scripts/test.sh cria um)";
  }
  Start("CONCILIACAO_PG_RESTART_URL");
  if (IsSkipped()) return;
  // Several idle connections in the pool, all of which the restart ends.
  {
    std::vector<std::future<Answer>> reads;
    for (int i = 0; i < 8; ++i) reads.push_back(std::async(std::launch::async, [this] { return Read("COR_MOVCONT"); }));
    for (auto& read : reads) EXPECT_EQ(read.get().status, 200);
  }
  ASSERT_EQ(std::system(restart), 0) << restart;

  for (int i = 0; i < 16; ++i) {
    Answer answer = Read("COR_MOVCONT");
    EXPECT_EQ(answer.status, 200) << i << ": " << answer.body.dump().substr(0, 300);
  }
  EXPECT_EQ(Write().status, 200);
  EXPECT_EQ(Read("COR_MOVCONT").body["result"][0]["rows"].size(), 14u);
}

}  // namespace
}  // namespace conciliacao::server::testing

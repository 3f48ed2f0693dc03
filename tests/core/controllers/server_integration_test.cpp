// The controllers against the real application server (SQLite, demo data),
// when the server program has been built beside the tests.
#include <gtest/gtest.h>

#include "support/DemoServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "data/controllers/uBaseController.h"
#include "data/proxy/uBaseProxy.h"

// Declared here so `posix_spawn` can hand the server child the same environment the test runner
// has.
extern char** environ;

namespace conciliacao {
namespace {

namespace fs = std::filesystem;

using teste::PortaLivre;

// Each test gets its own server process and its own SQLite file in a temporary folder, so tests
// never share data. `SetUp` starts the server and connects to it. `TearDown` undoes these steps in
// reverse.
class ServerIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // `CONCILIACAO_BIN_DIR` is a compile-time path; when the server program is not there, the test
    // is skipped rather than failed.
    const fs::path programa = fs::path(CONCILIACAO_BIN_DIR) / "conciliacao-server";
    if (!fs::exists(programa)) GTEST_SKIP() << "conciliacao-server not built";
    // The folder name combines the process id and the test name, so parallel runs and successive
    // tests in one run never reuse a database file.
    pasta_ = fs::temp_directory_path() /
             ("conciliacao-controllers-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(pasta_);
    // One port string feeds both the server's `--port` argument and the client's connection
    // parameters, so both sides agree.
    const std::string porta = std::to_string(PortaLivre());
    std::vector<std::string> args = {programa.string(), "--db", "sqlite:" + (pasta_ / "t.db").string(),
                                     "--port", porta, "--demo"};
    // `posix_spawn` wants a null-terminated array of mutable `char*`; these point into `args`,
    // which must stay alive until the call returns.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // If spawning fails, `pid_` keeps 0 and `TearDown` sends no signal.
    ASSERT_EQ(::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ), 0);

    conexao_.Params().SetValues("hostname", "127.0.0.1");
    conexao_.Params().SetValues("port", porta);
    // The server needs time to open its socket, so connecting is retried up to 100 times, 50 ms
    // apart (about 5 seconds). Only `EConnectionError` is swallowed; any other exception ends
    // `SetUp`.
    for (int tentativa = 0; tentativa < 100 && !conexao_.Connected(); ++tentativa) {
      try {
        conexao_.Open();
      } catch (const EConnectionError&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    ASSERT_TRUE(conexao_.Connected());
    // The client proxy is built only once the connection is open.
    ServerMethods = std::make_unique<TServerMethods1Client>(conexao_.DBXConnection());
  }

  // The proxy is released before the connection it was built on is closed. The server is then
  // stopped with `SIGTERM` and reaped with `waitpid`, so no zombie stays. The folder is removed
  // last, after the server has exited.
  void TearDown() override {
    ServerMethods.reset();
    conexao_.Close();
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    // `pasta_` is empty when `SetUp` skipped before naming the folder.
    if (!pasta_.empty()) fs::remove_all(pasta_);
  }

  // Zero means no child was started.
  pid_t pid_ = 0;
  fs::path pasta_;
  TSQLConnection conexao_;
};

// Loads the lookup tables and the ledger's empty structure. It then reads the first account's
// ledger rows, inserts and updates one row, and reloads from the server to see that both changes
// persisted.
TEST_F(ServerIntegrationTest, LookupsLedgerLoadInsertAndUpdate) {
  TCOR_CONTAController contas(true);
  TCOR_PLCONTASController planos(true);
  TCOR_CCUSTOController centros(true);
  TCAD_TPLANCController tipos(true);
  TCOR_MOVCONTController ledger(true);
  TCAD_HISTORICController historicos(true);
  contas.ListarTodos(true);
  planos.ListarTodos(true);
  centros.ListarTodos(true);
  tipos.ListarTodos(true);
  // Only the structure is fetched here: the fields must exist and the table must hold no rows.
  ledger.CarregaEstruturaTabela();
  historicos.ListarTodos(true);

  TClientDataSet& c = *contas.Tabela();
  ASSERT_GT(c.RecordCount(), 0);
  TClientDataSet& m = *ledger.Tabela();
  ASSERT_NE(m.FindField("Selecao"), nullptr);
  ASSERT_NE(m.FindField("Codigo_Transacao_Banco"), nullptr);
  EXPECT_EQ(m.FieldByName("Data").DataType(), TFieldType::ftDate);
  EXPECT_EQ(m.RecordCount(), 0);

  c.First();
  const std::string conta = c.FieldByName("Codigo_da_Conta").AsString();
  // `ObjSQL` is moved into `CarregaDados`, so the query is rebuilt on every call. It selects the
  // account's rows with `Data` between 1990-01-01 and 2100-01-01.
  auto carrega = [&] {
    ObjSQL = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
    ObjSQL->Comando().AddTabela("COR_MOVCONT");
    TTabela& onde = ObjSQL->Where().AddTabela("COR_MOVCONT");
    onde.AddCampo("Codigo da conta", Variant(conta), TOperador::toIgual);
    ObjSQL->Where().AddOperador(TOperador::toAnd);
    onde.AddCampo("Data", Variant::FromDate(EncodeDate(1990, 1, 1)), TOperador::toMaiorOuIgual);
    onde.AddOperador(TOperador::toAnd);
    // `Campos(1)` is the second condition added, the `Data` one, which gets the upper bound as a
    // second value.
    onde.Campos(1).AddValor(Variant::FromDate(EncodeDate(2100, 1, 1)), TTipoCampo::tpcData,
                            TOperador::toMenorOuIgual);
    CarregaDados(m, std::move(ObjSQL), false);
  };
  carrega();
  // Counted after the first load so the later reload can expect exactly one more row.
  const int antes = m.RecordCount();

  m.Append();
  m.FieldByName("Codigo_da_Conta").SetValue(Variant(conta));
  m.FieldByName("Data").SetValue(Variant::FromDate(EncodeDate(2011, 1, 5)));
  m.FieldByName("Valor").SetValue(Variant(-9.9));
  // `Inserir` runs while the row is still in insert state, before `Post`. The test expects
  // `Numero_do_Lancamento` to be filled by then.
  ASSERT_TRUE(ledger.Inserir());
  const std::string numero = m.FieldByName("Numero_do_Lancamento").AsString();
  EXPECT_FALSE(numero.empty());
  m.Post();

  m.Edit();
  m.FieldByName("Codigo_Transacao_Banco").SetValue(Variant("TX-INTEGRACAO"));
  EXPECT_TRUE(ledger.Atualizar());
  m.Post();

  // Reloading from the server, instead of trusting the local rows, proves the insert and the
  // update both reached the database.
  carrega();
  EXPECT_EQ(m.RecordCount(), antes + 1);
  ASSERT_TRUE(m.Locate("Numero_do_Lancamento", Variant(numero)));
  EXPECT_EQ(m.FieldByName("Codigo_Transacao_Banco").AsString(), "TX-INTEGRACAO");
  EXPECT_DOUBLE_EQ(m.FieldByName("Valor").AsFloat(), -9.9);
  EXPECT_EQ(m.FieldByName("Data").AsDateTime(), EncodeDate(2011, 1, 5));
}

// The lookup value has an accented letter and single quotes, so it must survive quoting in the
// WHERE clause. On a fresh demo database the first lookup finds nothing, and after the insert it
// finds exactly one row.
TEST_F(ServerIntegrationTest, RegistrationLookupAndInsert) {
  TCOR_REG_OFXController registro(true);
  auto procura = [&] {
    ObjSQL = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
    ObjSQL->Comando().AddTabela("COR_REG_OFX");
    TTabela& onde = ObjSQL->Where().AddTabela("COR_REG_OFX");
    onde.AddCampo("Codigo_do_Banco", Variant("237"), TOperador::toIgual);
    ObjSQL->Where().AddOperador(TOperador::toAnd);
    onde.AddCampo("Ocorrencia", Variant("TARIFA BANCÁRIA 'PACOTE'"), TOperador::toIgual);
    CarregaDados(*registro.Tabela(), std::move(ObjSQL), true);
  };
  procura();
  TClientDataSet& r = *registro.Tabela();
  EXPECT_EQ(r.RecordCount(), 0);
  r.Append();
  r.FieldByName("Codigo_do_Banco").SetValue(Variant("237"));
  r.FieldByName("Ocorrencia").SetValue(Variant("TARIFA BANCÁRIA 'PACOTE'"));
  r.FieldByName("Codigo_Plano_Conta").SetValue(Variant("3.01"));
  EXPECT_TRUE(registro.Inserir());
  r.Post();

  procura();
  ASSERT_EQ(r.RecordCount(), 1);
  EXPECT_EQ(r.FieldByName("Codigo_Plano_Conta").AsString(), "3.01");
  // Only the result of `Atualizar` is checked; the edited row is not reloaded.
  r.Edit();
  r.FieldByName("Codigo_CCusto").SetValue(Variant("01"));
  EXPECT_TRUE(registro.Atualizar());
}

}  // namespace
}  // namespace conciliacao

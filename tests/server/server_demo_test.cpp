// The demo company against the example statement: read the statement as the
// client does, find its account, load its ledger for the period and mark
// every line. All three states must show.
#include "DemoData.h"
#include "ServerHarness.h"
#include "data/sql/uObjSQL.h"
#include "statement/OFXReader.h"

namespace conciliacao::server::testing {
namespace {

// Gives the parameterized suite its own name; server_ comes from ServerTest.
class DemoTest : public ServerTest {};

// The verdict for each statement line: Reconciled when a ledger entry carries the line's ID,
// ValueFound when none does but an entry holds the opposite amount, NotFound otherwise.
enum class State { Reconciled, ValueFound, NotFound };

TEST_P(DemoTest, ExampleStatementShowsAllThreeStates) {
  {
    // The braces end this connection's scope before the statement is read and the server is called
    // below.
    auto connection = server_->Methods().Pool().Acquire();
    ASSERT_TRUE(SeedDemoData(*connection, server_->Database()));
    EXPECT_FALSE(SeedDemoData(*connection, server_->Database()));  // only into an empty database
  }

  TOFXReader reader;
  reader.OFXFile = CONCILIACAO_SOURCE_DIR "/examples/extrato-237-exemplo.ofx";
  ASSERT_TRUE(reader.Process());
  // The expected vector at the end holds one state for each of these 12 lines, in statement order.
  ASSERT_EQ(reader.Count(), 12);

  // The account: bank number compared as a number, account number as text.
  auto accounts = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
  accounts->Comando().AddTabela("COR_CONTA");
  std::string account;
  // The loop does not stop at a match, so if several rows matched, the last one would be kept.
  for (const json& row : PacketRows(Result("GetDados", {Serializa(std::move(accounts))}))) {
    // StrToInt makes a text bank ID such as "0341" equal the stored number 341.
    if (row["Numero_do_Banco"] == StrToInt(reader.BankID) && row["Numero_da_Conta"] == reader.AccountID) {
      account = row["Codigo_da_Conta"];
    }
  }
  ASSERT_EQ(account, "0001");

  auto command = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
  command->Comando().AddTabela("COR_MOVCONT");
  command->Where().AddTabela("COR_MOVCONT");
  command->Where().Tabelas(0).AddCampo("Codigo da conta", Variant(account), TOperador::toIgual);
  command->Where().AddOperador(TOperador::toAnd);
  // The period is inclusive at both ends: Data at least DtStart here, and at most DtEnd below.
  command->Where().Tabelas(0).AddCampo("Data", Variant::FromDate(reader.DtStart), TOperador::toMaiorOuIgual);
  command->Where().Tabelas(0).AddOperador(TOperador::toAnd);
  // Campos(1) is the Data field added above, so DtEnd becomes its second bound.
  command->Where().Tabelas(0).Campos(1).AddValor(Variant::FromDate(reader.DtEnd), TTipoCampo::tpcData,
                                                 TOperador::toMenorOuIgual);
  auto ledger = PacketRows(Result("GetDados", {Serializa(std::move(command))}));

  std::vector<State> states;
  for (int i = 0; i < reader.Count(); ++i) {
    const TOFXItem& line = reader.Get(i);
    State state = State::NotFound;
    for (const json& entry : ledger) {
      if (entry["Codigo_Transacao_Banco"] == line.ID) state = State::Reconciled;
    }
    for (const json& entry : ledger) {
      // Only lines with no ID match compare amounts. The ledger holds the opposite sign, so a
      // statement debit of -64.90 matches an entry of 64.90, both rounded by ToCurrency.
      if (state == State::NotFound &&
          ToCurrency(entry["Valor"].get<double>()) == ToCurrency(-line.Value)) {
        state = State::ValueFound;
      }
    }
    states.push_back(state);
  }
  using S = State;
  EXPECT_EQ(states, (std::vector<State>{S::Reconciled, S::Reconciled, S::NotFound, S::ValueFound,
                                        S::ValueFound, S::NotFound, S::ValueFound, S::Reconciled,
                                        S::NotFound, S::NotFound, S::NotFound, S::NotFound}));
}

// Instantiates the parameterized suite; TEST_P cases run only through an instantiation.
CONCILIACAO_SERVER_BACKENDS(DemoTest);

}  // namespace
}  // namespace conciliacao::server::testing

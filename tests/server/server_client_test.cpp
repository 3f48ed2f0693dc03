// The desktop client's own proxy talking to the server: both ends share the
// model registry, the object form and the command objects, so what one
// writes the other reads.
#include "DemoData.h"
#include "ServerHarness.h"
#include "data/model/UModel.h"
#include "data/proxy/uBaseProxy.h"
#include "data/sql/uObjSQL.h"

namespace conciliacao::server::testing {
namespace {

class ClientProxyTest : public DemoServerTest {
 protected:
  void SetUp() override {
    DemoServerTest::SetUp();
    // A skip leaves server_ null, and a failed ASSERT in the base SetUp only returns from that
    // function, so both are checked here before the server's port is read.
    if (IsSkipped() || HasFatalFailure()) return;
    proxy_ = std::make_unique<TServerMethods1Client>(
        std::make_shared<TDBXConnection>("127.0.0.1", server_->Port(), TConnectionTimeouts{}));
  }
  // Stays null when the test is skipped or seeding failed.
  std::unique_ptr<TServerMethods1Client> proxy_;
};

TEST_P(ClientProxyTest, TheClientsCallsAreAnsweredAsItExpects) {
  EXPECT_FALSE(proxy_->GetDiretorio().empty());

  auto structure = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
  structure->Comando().AddTabela("COR_MOVCONT");
  // Entry number -1 matches no row, so the packet still describes every column but carries no
  // rows.
  structure->Where().AddTabela("COR_MOVCONT").AddCampo("Numero do Lancamento", Variant(-1), TOperador::toIgual);
  nlohmann::json packet = proxy_->GetDados(std::move(structure));
  EXPECT_EQ(packet["fields"].size(), 48u);
  EXPECT_TRUE(packet["rows"].empty());

  auto fee = CreateObject("TCOR_MOVCONT");
  fee->SetPropertyValue("Codigo_da_Conta", "0001");
  fee->SetPropertyValue("Valor", 12.9);
  fee->SetPropertyValue("Codigo_Transacao_Banco", "240305000003");
  // The insert's answer is the stored object in the client's form, with the entry number the
  // server assigned after the demo entries.
  std::string answer = proxy_->Cor_MovCont_Inserir(TClasseBase::ObjectToJSON(fee.get()));
  auto stored = TClasseBase::JSONToObject(answer);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->GetPropertyValue("Numero_do_Lancamento").AsString(), "14");
  // A body of "null" comes back as "null".
  EXPECT_EQ(proxy_->Cor_MovCont_Inserir("null"), "null");

  stored->SetPropertyValue("Codigo_Transacao_Banco", "");
  EXPECT_TRUE(proxy_->Cor_MovCont_Atualizar(TClasseBase::ObjectToJSON(stored.get()), "14", "0001"));
  // The key names account 0002 while the entry is stored under 0001, so nothing matches and the
  // call answers false.
  EXPECT_FALSE(proxy_->Cor_MovCont_Atualizar(TClasseBase::ObjectToJSON(stored.get()), "14", "0002"));

  auto registration = CreateObject("TCOR_REG_OFX");
  registration->SetPropertyValue("Codigo_do_Banco", "237");
  registration->SetPropertyValue("Ocorrencia", "TARIFA PACOTE SERVICOS");
  EXPECT_TRUE(proxy_->Cor_Reg_OFX_Inserir(TClasseBase::ObjectToJSON(registration.get())));
  // An update command with no table is answered false rather than with an error.
  EXPECT_FALSE(proxy_->SetComando(std::make_unique<TObjSQL>(TTipoComando::tcUpdate)));

  // A refusal reaches the caller as an error carrying the server's message.
  auto unknown = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
  unknown->Comando().AddTabela("COR_NADA");
  try {
    (void)proxy_->GetDados(std::move(unknown));
    FAIL() << "an unknown table was answered";
  } catch (const std::exception& error) {
    EXPECT_NE(std::string(error.what()).find("tabela desconhecida: COR_NADA"), std::string::npos)
        << error.what();
  }
}

// Runs each test once on SQLite and once on PostgreSQL; the PostgreSQL run is skipped when
// CONCILIACAO_PG_URL is unset.
CONCILIACAO_SERVER_BACKENDS(ClientProxyTest);

}  // namespace
}  // namespace conciliacao::server::testing

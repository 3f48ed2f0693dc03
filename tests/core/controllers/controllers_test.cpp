/*
 * Checks the table controllers against a RecordingServer. Each test queues a canned JSON answer
 * for a server method, drives a controller, and then compares the request paths and bodies, the
 * dataset's fields, rows and state, and the lines written to the log pane. The fixture points a
 * TSQLConnection at the recording server's port and installs the global Log and ServerMethods the
 * controllers go through. It clears the recorded requests and the pane so each test sees only its
 * own traffic. Expected bodies are built with the same serializers the code under test uses,
 * Serializa for a TObjSQL and TClasseBase::ObjectToJSON for a model object, so no body text is
 * written by hand.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/proxy/RecordingServer.h"
#include "data/controllers/uBaseController.h"
#include "data/proxy/uBaseProxy.h"
#include "log/LogSinks.h"
#include "log/uClassesUtil.h"

namespace conciliacao {
namespace {

using testing::RecordingServer;

// The ledger columns as the server describes them, with some of the types
// that the local structure leaves out.
constexpr const char* kEstruturaMovCont = R"({"result":[{"fields":[
  {"name":"Numero_do_Lancamento","type":"string","size":10},
  {"name":"Codigo_da_Conta","type":"string","size":6},
  {"name":"Data","type":"date"},
  {"name":"Valor","type":"float"},
  {"name":"Valor_do_Juros","type":"currency"},
  {"name":"Sequencia_Gerador","type":"smallint"},
  {"name":"Numero_Controle_Dia","type":"integer"},
  {"name":"Descricao do Historico","type":"memo"},
  {"name":"Data_Inclusao","type":"datetime"},
  {"name":"Codigo_Usuario","type":"largeint"},
  {"name":"Cheque_Pre_Datado","type":"boolean"},
  {"name":"Codigo_Transacao_Banco","type":"string","size":40}],"rows":[]}]})";

// These rows feed LedgerCarregado. So_No_Servidor has no field in the local structure and must be
// dropped on load, and the second row's null Codigo_Transacao_Banco must stay null.
constexpr const char* kLancamentos = R"({"result":[{"fields":[
  {"name":"Numero_do_Lancamento","type":"string","size":10},
  {"name":"Codigo_da_Conta","type":"string","size":6},
  {"name":"Data","type":"date"},
  {"name":"Valor","type":"float"},
  {"name":"So_No_Servidor","type":"string","size":5},
  {"name":"Codigo_Transacao_Banco","type":"string","size":40}],"rows":[
  ["000101","0001","2011-01-03",-12.5,"x","TX1"],
  ["000102","0001","2011-01-04",100,"y",null]]}]})";

class ControllersTest : public ::testing::Test {
 protected:
  // Log must exist before anything logs, and ServerMethods can only be built on the opened
  // connection. The requests and the pane are cleared last, so anything the opening sent or wrote
  // is not counted by a test.
  void SetUp() override {
    log_ = std::make_unique<TLog>(pane_);
    Log = log_.get();
    conexao_.Params().SetValues("hostname", "127.0.0.1");
    conexao_.Params().SetValues("port", std::to_string(servidor_.Port()));
    conexao_.Open();
    ServerMethods = std::make_unique<TServerMethods1Client>(conexao_.DBXConnection());
    servidor_.ClearRequests();
    pane_.Clear();
  }
  // Drops the globals so no later test reaches this test's client or log. ServerMethods goes
  // before the fixture destroys the connection it was built on.
  void TearDown() override {
    ServerMethods.reset();
    Log = nullptr;
  }

  // The lines of the pane that carry text, without the frame.
  std::vector<std::string> Linhas() const {
    // Example: a pane text "|COR_CONTA carregado   |" becomes "COR_CONTA carregado". A text that
    // is only frame and spaces is dropped, and the frame is stripped only when both ends are '|'.
    std::vector<std::string> linhas;
    for (std::string t : pane_.Texts()) {
      if (t.size() >= 2 && t.front() == '|' && t.back() == '|') t = t.substr(1, t.size() - 2);
      while (!t.empty() && t.back() == ' ') t.pop_back();
      if (!t.empty()) linhas.push_back(t);
    }
    return linhas;
  }

  // The body sent for a select of `tabela` (with the conditions `where`).
  static std::string CorpoDoSelect(std::unique_ptr<TObjSQL> obj) {
    // The expected body is the serialized command wrapped in a one-element _parameters array.
    // Every GetDados request in these tests is compared against this form.
    return R"({"_parameters":[)" + nlohmann::json(Serializa(std::move(obj))).dump() + "]}";
  }

  // A ledger controller whose dataset has the local ledger structure and the
  // two rows of kLancamentos.
  std::unique_ptr<TCOR_MOVCONTController> LedgerCarregado() {
    // Each Answer is queued just before the call that sends the GetDados it answers: first the
    // structure, then the two rows. The requests are cleared at the end, so a test's checks see
    // only what that test sent.
    auto c = std::make_unique<TCOR_MOVCONTController>(true);
    servidor_.Answer("GetDados", kEstruturaMovCont);
    c->CarregaEstruturaTabela();
    servidor_.Answer("GetDados", kLancamentos);
    auto obj = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
    obj->Comando().AddTabela("COR_MOVCONT");
    CarregaDados(*c->Tabela(), std::move(obj), false);
    servidor_.ClearRequests();
    return c;
  }

  // Members are destroyed in reverse order of declaration. So log_ goes before pane_, the sink it
  // was made with, and the connection goes before the server it talks to.
  RecordingServer servidor_;
  TSQLConnection conexao_;
  MemoryLogSink pane_;
  std::unique_ptr<TLog> log_;
};

TEST_F(ControllersTest, ListarTodosSendsOneSelectOfTheTableAndTakesTheAnswer) {
  servidor_.Answer("GetDados", R"({"result":[{"fields":[
      {"name":"Codigo_da_Conta","type":"string","size":6},
      {"name":"Numero_do_Banco","type":"integer"}],"rows":[["0001",237],["0002",1]]}]})");
  // The dataset starts with a local field "Antiga" and one row. After ListarTodos it holds exactly
  // the server's two fields and two rows, so the load replaces both the structure and the data.
  TCOR_CONTAController contas(true);
  contas.Tabela()->AddField("Antiga", TFieldType::ftString, 3);
  contas.Tabela()->CreateDataSet();
  contas.Tabela()->Append();
  contas.Tabela()->FieldByName("Antiga").SetValue(Variant("abc"));
  contas.Tabela()->Post();

  contas.ListarTodos(true);

  auto esperado = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
  esperado->Comando().AddTabela("COR_CONTA");
  const auto pedidos = servidor_.Requests();
  ASSERT_EQ(pedidos.size(), 1u);
  EXPECT_EQ(pedidos[0].path, "/datasnap/rest/TServerMethods1/GetDados");
  EXPECT_EQ(pedidos[0].body, CorpoDoSelect(std::move(esperado)));
  TClientDataSet& t = *contas.Tabela();
  EXPECT_TRUE(t.Active());
  ASSERT_EQ(t.FieldCount(), 2);
  EXPECT_EQ(t.Fields(0).FieldName(), "Codigo_da_Conta");
  EXPECT_EQ(t.RecordCount(), 2);
  EXPECT_EQ(t.FindField("Antiga"), nullptr);
  // A successful load leaves exactly these two lines in the pane, in this order.
  EXPECT_EQ(Linhas(), (std::vector<std::string>{"Aguarde Carregando COR_CONTA", "COR_CONTA carregado"}));
  // ObjSQL, the global command, is null again once the call has ended.
  EXPECT_EQ(ObjSQL, nullptr);
}

TEST_F(ControllersTest, EveryControllerListsTheTableOfItsModelClass) {
  std::vector<std::unique_ptr<TBaseController>> controladores;
  controladores.push_back(std::make_unique<TCAD_HISTORICController>(true));
  controladores.push_back(std::make_unique<TCAD_TPLANCController>(true));
  controladores.push_back(std::make_unique<TCOR_CCUSTOController>(true));
  controladores.push_back(std::make_unique<TCOR_CONTAController>(true));
  controladores.push_back(std::make_unique<TCOR_MOVCONTController>(true));
  controladores.push_back(std::make_unique<TCOR_PLCONTASController>(true));
  controladores.push_back(std::make_unique<TCOR_REG_OFXController>(true));
  const std::vector<std::string> tabelas = {"CAD_HISTORIC", "CAD_TPLANC", "COR_CCUSTO", "COR_CONTA",
                                            "COR_MOVCONT", "COR_PLCONTAS", "COR_REG_OFX"};
  // Queued once, before the loop, for all seven controllers. The requests are cleared on each
  // pass, so at(0) is that controller's own select.
  servidor_.Answer("GetDados", R"({"result":[{"fields":[{"name":"A","type":"integer"}],"rows":[]}]})");
  for (size_t i = 0; i < controladores.size(); ++i) {
    SCOPED_TRACE(tabelas[i]);
    EXPECT_EQ(controladores[i]->NomeTabela(), tabelas[i]);
    // Each model class is named "T" followed by its table, for example TCOR_CONTA for COR_CONTA.
    EXPECT_EQ(controladores[i]->Objeto().ClassName(), "T" + tabelas[i]);
    servidor_.ClearRequests();
    controladores[i]->ListarTodos(true);
    auto esperado = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
    esperado->Comando().AddTabela(tabelas[i]);
    EXPECT_EQ(servidor_.Requests().at(0).body, CorpoDoSelect(std::move(esperado)));
  }
}

TEST_F(ControllersTest, ControllersWithoutTableOrProxyFailClearly) {
  TCOR_CONTAController sem_tabela(false);
  EXPECT_EQ(sem_tabela.Tabela(), nullptr);
  // A controller built with false has no dataset, and ListarTodos then throws EInvalidOperation.
  EXPECT_THROW(sem_tabela.ListarTodos(true), EInvalidOperation);

  sem_tabela.SetTabela(std::make_unique<TClientDataSet>());
  // With a dataset but no ServerMethods, the failure is the connection message, which is checked
  // word for word.
  ServerMethods.reset();
  try {
    sem_tabela.ListarTodos(true);
    FAIL();
  } catch (const EInvalidOperation& e) {
    EXPECT_STREQ(e.what(), "Connection cannot be nil.  Make sure the connection has been opened.");
  }
  EXPECT_EQ(ObjSQL, nullptr);  // the command was released all the same
}

TEST_F(ControllersTest, CarregaEstruturaTabelaBuildsTheLocalLedgerStructure) {
  servidor_.Answer("GetDados", kEstruturaMovCont);
  TCOR_MOVCONTController ledger(true);
  ledger.CarregaEstruturaTabela();

  auto esperado = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
  esperado->Comando().AddTabela("COR_MOVCONT");
  // The structure is fetched by a select whose condition is Numero do Lancamento equal to -1, with
  // spaces in the field name.
  esperado->Where().AddTabela("COR_MOVCONT").AddCampo("Numero do Lancamento", Variant(-1),
                                                        TOperador::toIgual);
  ASSERT_EQ(servidor_.Requests().size(), 1u);
  EXPECT_EQ(servidor_.Requests()[0].body, CorpoDoSelect(std::move(esperado)));

  struct Campo {
    std::string nome;
    TFieldType tipo;
    int tamanho;
  };
  // What the type mapping must give: currency and float become ftFloat, smallint and integer
  // become ftInteger, and memo becomes ftString. The answer's datetime, largeint and boolean
  // columns get no local field. The spaces in "Descricao do Historico" become underscores, and
  // Selecao, a boolean absent from the answer, is added last.
  const std::vector<Campo> esperados = {
      {"Numero_do_Lancamento", TFieldType::ftString, 10},
      {"Codigo_da_Conta", TFieldType::ftString, 6},
      {"Data", TFieldType::ftDate, 0},
      {"Valor", TFieldType::ftFloat, 0},
      {"Valor_do_Juros", TFieldType::ftFloat, 0},
      {"Sequencia_Gerador", TFieldType::ftInteger, 0},
      {"Numero_Controle_Dia", TFieldType::ftInteger, 0},
      {"Descricao_do_Historico", TFieldType::ftString, 0},
      {"Codigo_Transacao_Banco", TFieldType::ftString, 40},
      {"Selecao", TFieldType::ftBoolean, 0},
  };
  // String sizes are checked only for ftString fields; every other size is ignored.
  auto confere = [&](const TClientDataSet& t) {
    ASSERT_EQ(t.FieldCount(), static_cast<int>(esperados.size()));
    for (size_t i = 0; i < esperados.size(); ++i) {
      SCOPED_TRACE(esperados[i].nome);
      const TField& f = t.Fields(static_cast<int>(i));
      EXPECT_EQ(f.FieldName(), esperados[i].nome);
      EXPECT_EQ(f.DataType(), esperados[i].tipo);
      if (esperados[i].tipo == TFieldType::ftString) EXPECT_EQ(f.Size(), esperados[i].tamanho);
    }
    EXPECT_TRUE(t.Active());
    EXPECT_EQ(t.RecordCount(), 0);
  };
  confere(*ledger.Tabela());
  EXPECT_EQ(Linhas(), (std::vector<std::string>{"Aguarde Carregando COR_MOVCONT",
                                                "COR_MOVCONT carregado"}));

  // Again, over a dataset holding rows: nothing is added twice, rows go.
  ledger.Tabela()->Append();
  ledger.Tabela()->FieldByName("Valor").SetValue(Variant(1.5));
  ledger.Tabela()->Post();
  ledger.CarregaEstruturaTabela();
  confere(*ledger.Tabela());
}

TEST_F(ControllersTest, CarregaDadosKeepsTheStructureAndReplacesTheRows) {
  auto ledger = LedgerCarregado();
  TClientDataSet& t = *ledger->Tabela();
  // LedgerCarregado leaves two rows. The first shows a server date turned into a TDateTime, the
  // server-only column dropped, and Selecao set to false rather than null.
  ASSERT_EQ(t.RecordCount(), 2);
  t.First();
  EXPECT_EQ(t.FieldByName("Numero_do_Lancamento").AsString(), "000101");
  EXPECT_EQ(t.FieldByName("Data").AsDateTime(), EncodeDate(2011, 1, 3));
  EXPECT_DOUBLE_EQ(t.FieldByName("Valor").AsFloat(), -12.5);
  EXPECT_EQ(t.FindField("So_No_Servidor"), nullptr);
  EXPECT_FALSE(t.FieldByName("Selecao").AsBoolean());
  EXPECT_FALSE(t.FieldByName("Selecao").IsNull());
  t.Next();
  EXPECT_TRUE(t.FieldByName("Codigo_Transacao_Banco").IsNull());

  // A second load, with a filter hiding every row: the old rows still go.
  t.SetFilter("Valor > 1000");
  // The filter hides every current row, so a load that removed only the visible rows would leave
  // them behind. The new answer carries only the number, so Valor of the new row is null.
  t.SetFiltered(true);
  servidor_.Answer("GetDados", R"({"result":[{"fields":[
      {"name":"Numero_do_Lancamento","type":"string","size":10}],"rows":[["000200"]]}]})");
  auto obj = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
  obj->Comando().AddTabela("COR_MOVCONT");
  CarregaDados(t, std::move(obj), false);
  t.SetFiltered(false);
  ASSERT_EQ(t.RecordCount(), 1);
  EXPECT_EQ(t.FieldByName("Numero_do_Lancamento").AsString(), "000200");
  EXPECT_TRUE(t.FieldByName("Valor").IsNull());
}

// A load that fails, refused by the server or with a malformed packet,
// raises the error, leaves the opening line without the closing one, and
// keeps the rows and the structure of the previous load until new ones have
// arrived.
TEST_F(ControllersTest, AFailedLoadPassesItsErrorWithoutTheClosingLineAndKeepsThePreviousRows) {
  // Each case names the expected exception class and its message. inteira picks an exact
  // comparison; otherwise the message only has to contain mensagem.
  const struct {
    const char* nome;
    const char* tabela;
    const char* resposta;
    int status;
    bool do_servidor;      // EServerError (the server's answer); else EDatabaseError (the packet)
    const char* mensagem;  // the whole message, or part of it
    bool inteira;
  } casos[] = {
      {"the server's error", "COR_XYZ", R"({"error":"Tabela desconhecida: COR_XYZ"})", 400, true,
       "Tabela desconhecida: COR_XYZ", true},
      {"a malformed packet names its row and field", "COR_MOVCONT", R"({"result":[{"fields":[
      {"name":"Numero_do_Lancamento","type":"string","size":10},{"name":"Data","type":"date"}],
      "rows":[["000200","2011-01-03"],["000201","2011-02-30"]]}]})",
       200, false, "row 2, field 'Data'", false},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    // A fresh ledger for each case, so each failure is checked against the same two loaded rows.
    auto ledger = LedgerCarregado();
    const int antes = ledger->Tabela()->RecordCount();
    ASSERT_GT(antes, 0);
    pane_.Clear();
    // The status is the HTTP code the recording server answers with: 400 for the refusal, 200 for
    // the packet whose second row has an invalid date.
    servidor_.Answer("GetDados", caso.resposta, caso.status);
    auto obj = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
    obj->Comando().AddTabela(caso.tabela);
    try {
      CarregaDados(*ledger->Tabela(), std::move(obj), false);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      if (caso.do_servidor)
        EXPECT_NE(dynamic_cast<const EServerError*>(&e), nullptr) << e.what();
      else
        EXPECT_NE(dynamic_cast<const EDatabaseError*>(&e), nullptr) << e.what();
      if (caso.inteira)
        EXPECT_STREQ(e.what(), caso.mensagem);
      else
        EXPECT_NE(std::string(e.what()).find(caso.mensagem), std::string::npos) << e.what();
    }
    EXPECT_EQ(Linhas(), (std::vector<std::string>{std::string("Aguarde Carregando ") + caso.tabela}));
    EXPECT_EQ(ledger->Tabela()->RecordCount(), antes);
    EXPECT_NE(ledger->Tabela()->FindField("Selecao"), nullptr);  // the structure stays
  }
}

TEST_F(ControllersTest, CarregaObjetoCopiesTheRowAsItStandsAndClearsNulls) {
  auto ledger = LedgerCarregado();
  TClientDataSet& t = *ledger->Tabela();
  auto& obj = static_cast<TCOR_MOVCONT&>(ledger->Objeto());
  // Set before loading. The model has a Descricao_CCusto property but the dataset has no such
  // field, so CarregaObjeto must leave it as set.
  obj.SetDescricao_CCusto("sem campo");

  t.First();
  ledger->CarregaObjeto();
  EXPECT_EQ(obj.Numero_do_Lancamento(), "000101");
  EXPECT_EQ(obj.Codigo_Transacao_Banco(), "TX1");
  EXPECT_EQ(obj.Data(), EncodeDate(2011, 1, 3));
  EXPECT_DOUBLE_EQ(obj.Valor(), -12.5);
  EXPECT_EQ(obj.Descricao_CCusto(), "sem campo");  // no field of that name

  // The transaction code just cleared, not yet posted.
  t.Edit();
  // The cleared code is read from the row being edited, before any Post. Cancel then restores the
  // row for the next step.
  t.FieldByName("Codigo_Transacao_Banco").Clear();
  t.FieldByName("Valor").SetValue(Variant(7.25));
  ledger->CarregaObjeto();
  EXPECT_EQ(obj.Codigo_Transacao_Banco(), "");
  EXPECT_DOUBLE_EQ(obj.Valor(), 7.25);
  t.Cancel();

  t.Next();  // a row whose code is null
  // A value left over from before must be replaced by "" when the row's field is null, not kept.
  obj.SetCodigo_Transacao_Banco("DE OUTRA LINHA");
  ledger->CarregaObjeto();
  EXPECT_EQ(obj.Codigo_Transacao_Banco(), "");
}

TEST_F(ControllersTest, AtualizaRegistroWritesOnlyTheFieldsThatDiffer) {
  auto ledger = LedgerCarregado();
  TClientDataSet& t = *ledger->Tabela();
  t.First();
  ledger->CarregaObjeto();
  auto& obj = static_cast<TCOR_MOVCONT&>(ledger->Objeto());
  obj.SetValor(99.9);
  obj.SetCodigo_Transacao_Banco("TX9");

  std::vector<std::string> escritos;
  for (int i = 0; i < t.FieldCount(); ++i) {
    // Records each field as it is written, so the expected list checks both which fields change
    // and in what order.
    t.Fields(i).OnChange = [&](TField& f) { escritos.push_back(f.FieldName()); };
  }
  ledger->AtualizaRegistro();
  // AtualizaRegistro puts the row in edit and leaves the Post to the caller.
  EXPECT_EQ(t.State(), TDataSetState::dsEdit);
  // Valor and the code differ; the fields the load left null differ from
  // every value and take the property's; "Numero_do_Lancamento", "Data" and
  // "Codigo_da_Conta" are equal and stay untouched; "Selecao" has no property.
  EXPECT_EQ(escritos, (std::vector<std::string>{"Valor", "Valor_do_Juros", "Descricao_do_Historico",
                                                "Sequencia_Gerador", "Numero_Controle_Dia",
                                                "Codigo_Transacao_Banco"}));
  EXPECT_DOUBLE_EQ(t.FieldByName("Valor").AsFloat(), 99.9);
  t.Post();
  EXPECT_EQ(t.FieldByName("Codigo_Transacao_Banco").AsString(), "TX9");
}

TEST_F(ControllersTest, InserirOfALedgerEntryTakesTheServersAnswerIntoTheRow) {
  auto ledger = LedgerCarregado();
  TClientDataSet& t = *ledger->Tabela();
  t.Append();
  t.FieldByName("Codigo_da_Conta").SetValue(Variant("0001"));
  t.FieldByName("Valor").SetValue(Variant(-3.5));
  t.FieldByName("Data").SetValue(Variant::FromDate(EncodeDate(2011, 1, 31)));

  // Refused first: nothing changes, and a second attempt sends the same row.
  servidor_.Answer("Cor_MovCont_Inserir", R"({"result":[null]})");
  // A null result is a refusal, and Inserir returns false. The body is the current model object as
  // JSON inside _parameters, and it is the same on both tries.
  EXPECT_FALSE(ledger->Inserir());
  EXPECT_FALSE(ledger->Inserir());
  const auto pedidos = servidor_.Requests();
  ASSERT_EQ(pedidos.size(), 2u);
  EXPECT_EQ(pedidos[0].path, "/datasnap/rest/TServerMethods1/Cor_MovCont_Inserir");
  EXPECT_EQ(pedidos[0].body, pedidos[1].body);
  EXPECT_EQ(pedidos[0].body,
            R"({"_parameters":[)" + TClasseBase::ObjectToJSON(&ledger->Objeto()) + "]}");
  EXPECT_TRUE(t.FieldByName("Numero_do_Lancamento").IsNull());

  TCOR_MOVCONT resposta;
  resposta.SetNumero_do_Lancamento("000777");
  resposta.SetCodigo_da_Conta("0001");
  resposta.SetValor(-3.5);
  resposta.SetData(EncodeDate(2011, 1, 31));
  servidor_.Answer("Cor_MovCont_Inserir",
                   R"({"result":[)" + TClasseBase::ObjectToJSON(&resposta) + "]}");
  // On success the controller replaces its model object with a new one that carries the answer's
  // values. A pointer to the old object no longer refers to the model.
  const TClasseBase* antigo = &ledger->Objeto();
  EXPECT_TRUE(ledger->Inserir());
  EXPECT_NE(&ledger->Objeto(), antigo);
  EXPECT_EQ(static_cast<TCOR_MOVCONT&>(ledger->Objeto()).Numero_do_Lancamento(), "000777");
  // The answer's number is written into the row, which stays in insert for the caller to Post.
  // After the Post the ledger has three rows.
  EXPECT_EQ(t.State(), TDataSetState::dsInsert);
  EXPECT_EQ(t.FieldByName("Numero_do_Lancamento").AsString(), "000777");
  t.Post();
  EXPECT_EQ(t.RecordCount(), 3);
}

TEST_F(ControllersTest, AtualizarOfALedgerEntrySendsTheRowWithItsKeys) {
  auto ledger = LedgerCarregado();
  TClientDataSet& t = *ledger->Tabela();
  t.Last();
  t.Edit();
  t.FieldByName("Codigo_Transacao_Banco").SetValue(Variant("TX2"));

  // A false result is a refusal. The next call, answered with true, succeeds.
  servidor_.Answer("Cor_MovCont_Atualizar", R"({"result":[false]})");
  EXPECT_FALSE(ledger->Atualizar());
  servidor_.Answer("Cor_MovCont_Atualizar", R"({"result":[true]})");
  EXPECT_TRUE(ledger->Atualizar());

  const auto pedidos = servidor_.Requests();
  ASSERT_EQ(pedidos.size(), 2u);
  EXPECT_EQ(pedidos[1].path, "/datasnap/rest/TServerMethods1/Cor_MovCont_Atualizar");
  // The body is the object followed by the row's keys, its Numero_do_Lancamento and
  // Codigo_da_Conta, here "000102" and "0001" of the last row.
  EXPECT_EQ(pedidos[1].body, R"({"_parameters":[)" +
                                 TClasseBase::ObjectToJSON(&ledger->Objeto()) +
                                 R"(,"000102","0001"]})");
  EXPECT_NE(pedidos[1].body.find(R"("FCodigo_Transacao_Banco":"TX2")"), std::string::npos);
  EXPECT_EQ(t.State(), TDataSetState::dsEdit);  // left as the caller had it
}

TEST_F(ControllersTest, RegistrationControllerInsertsAndUpdatesByItsId) {
  TCOR_REG_OFXController registro(true);
  servidor_.Answer("GetDados", R"({"result":[{"fields":[
      {"name":"ID_REG_OFX","type":"integer"},
      {"name":"Codigo_do_Banco","type":"string","size":3},
      {"name":"Ocorrencia","type":"string","size":60},
      {"name":"Codigo_Plano_Conta","type":"string","size":10},
      {"name":"Codigo_CCusto","type":"string","size":10}],"rows":[[12,"237","TARIFA","3.01","01"]]}]})");
  auto obj = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
  obj->Comando().AddTabela("COR_REG_OFX");
  obj->Where().AddTabela("COR_REG_OFX").AddCampo("Codigo_do_Banco", Variant("237"), TOperador::toIgual);
  // Loaded with a condition on Codigo_do_Banco. Atualizar below then works on the loaded row,
  // whose ID is 12.
  CarregaDados(*registro.Tabela(), std::move(obj), true);
  servidor_.ClearRequests();

  servidor_.Answer("Cor_Reg_OFX_Atualizar", R"({"result":[true]})");
  EXPECT_TRUE(registro.Atualizar());
  const std::string json = TClasseBase::ObjectToJSON(&registro.Objeto());
  EXPECT_NE(json.find(R"("FID_REG_OFX":12,"FCodigo_do_Banco":"237","FOcorrencia":"TARIFA")"),
            std::string::npos)
      << json;
  // Atualizar for this table sends the object followed by its ID_REG_OFX, 12, as the only key.
  EXPECT_EQ(servidor_.Requests().back().body, R"({"_parameters":[)" + json + ",12]}");

  TClientDataSet& t = *registro.Tabela();
  t.Append();
  t.FieldByName("Codigo_do_Banco").SetValue(Variant("001"));
  t.FieldByName("Ocorrencia").SetValue(Variant("TAR DOC"));
  servidor_.Answer("Cor_Reg_OFX_Inserir", R"({"result":[false]})");
  // A refused insert leaves ID_REG_OFX at 0, and the request still carries the object as it
  // stands.
  EXPECT_FALSE(registro.Inserir());
  EXPECT_EQ(static_cast<TCOR_REG_OFX&>(registro.Objeto()).ID_REG_OFX(), 0);
  EXPECT_EQ(servidor_.Requests().back().path, "/datasnap/rest/TServerMethods1/Cor_Reg_OFX_Inserir");
  EXPECT_EQ(servidor_.Requests().back().body,
            R"({"_parameters":[)" + TClasseBase::ObjectToJSON(&registro.Objeto()) + "]}");
}

}  // namespace
}  // namespace conciliacao

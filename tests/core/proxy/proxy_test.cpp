/*
 * Tests the proxy client and the connection against a RecordingServer on loopback. The fixture
 * opens a connection to that server, clears the request the opening made, and builds a proxy on
 * the open DBX connection. Tests check, for each server method, the path posted and the exact
 * "_parameters" body, then how answers map to results or errors: EServerError for the server's own
 * error JSON, EConnectionError for answers outside the protocol and for transport failures. Other
 * tests cover command reuse, the answer timeout, parameter names, and the open and close handlers
 * of the connection.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "core/proxy/RecordingServer.h"
#include "data/proxy/DBXConnection.h"
#include "data/proxy/uBaseProxy.h"
#include "data/sql/uObjSQL.h"

namespace conciliacao {
namespace {

using testing::RecordingServer;

// Exact text expected from EInvalidOperation when a proxy is built on a null connection.
constexpr const char* kNil = "Connection cannot be nil.  Make sure the connection has been opened.";
// A model object sent as a parameter; the tests expect it embedded in the body as raw JSON, not as
// a quoted string.
constexpr const char* kObj = R"({"type":"UModel.TCOR_REG_OFX","id":1,"fields":{"FID_REG_OFX":0}})";

class ProxyTest : public ::testing::Test {
 protected:
  // Open posts GetDiretorio, which RecordingServer answers by default, so the log is cleared
  // afterwards and each test starts with no requests; the proxy is built only after Open because
  // it needs the DBX connection that Open creates.
  void SetUp() override {
    conexao_.Params().SetValues("HostName", "127.0.0.1");
    conexao_.Params().SetValues("port", std::to_string(servidor_.Port()));
    conexao_.Open();
    servidor_.ClearRequests();
    proxy_ = std::make_unique<TServerMethods1Client>(conexao_.DBXConnection());
  }

  // Declared before the connection so it is already listening when SetUp opens it, and, with
  // members destroyed in reverse order, it outlives both the proxy and the connection.
  RecordingServer servidor_;
  TSQLConnection conexao_;
  std::unique_ptr<TServerMethods1Client> proxy_;
};

// Both a null connection and one that is already closed must be refused at construction, before
// any call is made.
TEST(ProxyConstructionTest, RefusesAMissingOrClosedConnection) {
  try {
    TServerMethods1Client proxy(nullptr);
    FAIL();
  } catch (const EInvalidOperation& e) {
    EXPECT_STREQ(e.what(), kNil);
  }
  auto fechada = std::make_shared<TDBXConnection>("127.0.0.1", 1, TConnectionTimeouts{});
  fechada->Close();
  EXPECT_THROW(TServerMethods1Client proxy(fechada, false), EInvalidOperation);
}

// Every method: the path it posts to, the exact parameter list it sends, the
// answer the server gives and what the caller gets from it.
TEST_F(ProxyTest, EveryMethodSendsItsCommandTextAndParametersByPosition) {
  // One row per server method. Some proxy names differ in letter case from their paths
  // (Rec_ALTBOLI_Inserir posts to Rec_AltBolI_Inserir), so each row pins the path that is actually
  // posted.
  struct Caso {
    const char* path_method;
    std::string parametros;  // the body's "_parameters" array
    std::string resposta;    // the answer's "result" entry
    std::function<std::string(TServerMethods1Client&)> chamada;  // the result as text
    std::string esperado;
  };
  // Turns Boolean results into text so every row compares strings.
  auto b = [](bool v) { return std::string(v ? "true" : "false"); };
  const std::string obj = kObj;
  const Caso casos[] = {
      {"GetDiretorio", "[]", R"("D:\\Quor")",
       [](auto& p) { return p.GetDiretorio(); }, "D:\\Quor"},
      {"SetComando", "", "true",
       [&](auto& p) {
         // This row leaves parametros empty, so only its path and result are checked, not its
         // body.
         auto o = std::make_unique<TObjSQL>(TTipoComando::tcUpdate);
         o->Comando().AddTabela("COR_CONTA");
         return b(p.SetComando(std::move(o)));
       },
       "true"},
      {"Cad_FichaCli_Atualizar", "[" + obj + R"(,"00012"])", "true",
       [&](auto& p) { return b(p.Cad_FichaCli_Atualizar(obj, "00012")); }, "true"},
      {"Cad_FichaCli_Inserir", "[" + obj + "]", "false",
       [&](auto& p) { return b(p.Cad_FichaCli_Inserir(obj)); }, "false"},
      {"Rec_AltBolC_Inserir", "[" + obj + "]", obj,
       [&](auto& p) { return p.Rec_AltBolC_Inserir(obj); }, obj},
      {"Rec_AltBolI_Inserir", "[" + obj + "]", "null",
       [&](auto& p) { return p.Rec_ALTBOLI_Inserir(obj); }, "null"},
      {"Rec_Duplic_Atualizar", "[" + obj + R"(,"123"])", "true",
       [&](auto& p) { return b(p.Rec_Duplic_Atualizar(obj, "123")); }, "true"},
      {"Rec_DupliC_Inserir", "[" + obj + "]", "null",
       [&](auto& p) { return p.Rec_DupliC_Inserir(obj); }, "null"},
      {"Rec_DupBaixa_Atualizar", "[" + obj + R"(,"123","2"])", "true",
       [&](auto& p) { return b(p.Rec_DupBaixa_Atualizar(obj, "123", "2")); }, "true"},
      {"Rec_DupBaixa_Inserir", "[" + obj + "]", "true",
       [&](auto& p) { return b(p.Rec_DupBaixa_Inserir(obj)); }, "true"},
      {"Rec_ConfBol_Atualizar", "[" + obj + ",-7]", "true",
       [&](auto& p) { return b(p.Rec_ConfBol_Atualizar(obj, -7)); }, "true"},
      {"Rec_ConfBol_Excluir", "[2147483647]", "false",
       [&](auto& p) { return b(p.Rec_ConfBol_Excluir(2147483647)); }, "false"},
      {"Rec_ConfBol_Inserir", "[" + obj + "]", "null",
       [&](auto& p) { return p.Rec_ConfBol_Inserir(obj); }, "null"},
      {"Rec_Cedente_Atualizar", "[" + obj + R"(,"CED1"])", "true",
       [&](auto& p) { return b(p.Rec_Cedente_Atualizar(obj, "CED1")); }, "true"},
      {"Rec_Cedente_Excluir", R"(["CED1"])", "true",
       [&](auto& p) { return b(p.Rec_Cedente_Excluir("CED1")); }, "true"},
      {"Rec_Cedente_Inserir", "[" + obj + "]", "null",
       [&](auto& p) { return p.Rec_Cedente_Inserir(obj); }, "null"},
      {"Cor_MovCont_Atualizar", "[" + obj + R"(,"000123","0001"])", "true",
       [&](auto& p) { return b(p.Cor_MovCont_Atualizar(obj, "000123", "0001")); }, "true"},
      {"Cor_MovCont_Inserir", "[" + obj + "]", obj,
       [&](auto& p) { return p.Cor_MovCont_Inserir(obj); }, obj},
      {"Cor_SaldCont_Atualizar", "[" + obj + R"(,"0001","2011","01"])", "false",
       [&](auto& p) { return b(p.Cor_SaldCont_Atualizar(obj, "0001", "2011", "01")); }, "false"},
      {"Cor_SaldCont_Inserir", "[" + obj + "]", "true",
       [&](auto& p) { return b(p.Cor_SaldCont_Inserir(obj)); }, "true"},
      {"Cor_Reg_OFX_Atualizar", "[" + obj + ",42]", "true",
       [&](auto& p) { return b(p.Cor_Reg_OFX_Atualizar(obj, 42)); }, "true"},
      {"Cor_Reg_OFX_Inserir", "[null]", "true",
       [&](auto& p) { return b(p.Cor_Reg_OFX_Inserir("null")); }, "true"},
      {"Pag_Titulos_Atualizar", "[" + obj + R"(,"9"])", "false",
       [&](auto& p) { return b(p.Pag_TITULOS_Atualizar(obj, "9")); }, "false"},
      {"Pag_Titulos_Inserir", "[" + obj + "]", "null",
       [&](auto& p) { return p.Pag_TITULOS_Inserir(obj); }, "null"},
  };
  // Each row runs against a fresh log and its own answer, wrapped as {"result":[...]}. For
  // example, the Rec_ConfBol_Atualizar row must post {"_parameters":[kObj,-7]}: integers go as
  // JSON numbers, strings are quoted, and 2147483647 is sent without being altered.
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.path_method);
    servidor_.ClearRequests();
    servidor_.Answer(caso.path_method, R"({"result":[)" + caso.resposta + "]}");
    EXPECT_EQ(caso.chamada(*proxy_), caso.esperado);
    const auto pedidos = servidor_.Requests();
    ASSERT_EQ(pedidos.size(), 1u);
    EXPECT_EQ(pedidos[0].path, std::string("/datasnap/rest/TServerMethods1/") + caso.path_method);
    // An empty parametros marks a row whose body is not compared.
    if (!caso.parametros.empty()) {
      EXPECT_EQ(pedidos[0].body, R"({"_parameters":)" + caso.parametros + "}");
    }
  }
}

// The command is sent as text: the single parameter is Serializa's output quoted as a JSON string,
// not a nested object.
TEST_F(ProxyTest, GetDadosSendsTheSerialisedCommandAsTextAndReturnsThePacket) {
  servidor_.Answer("GetDados",
                   R"({"result":[{"fields":[{"name":"Codigo_da_Conta","type":"string","size":10}],)"
                   R"("rows":[["0001"]]}]})");
  auto obj = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
  obj->Comando().AddTabela("COR_CONTA");
  // GetDados takes ownership of obj, so an identical command is built separately to produce the
  // expected text.
  auto copia = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
  copia->Comando().AddTabela("COR_CONTA");
  const std::string texto = Serializa(std::move(copia));

  const nlohmann::json pacote = proxy_->GetDados(std::move(obj));
  EXPECT_EQ(pacote["rows"][0][0], "0001");
  const auto pedidos = servidor_.Requests();
  ASSERT_EQ(pedidos.size(), 1u);
  EXPECT_EQ(pedidos[0].path, "/datasnap/rest/TServerMethods1/GetDados");
  EXPECT_EQ(pedidos[0].body, R"({"_parameters":[)" + nlohmann::json(texto).dump() + "]}");
}

TEST_F(ProxyTest, GetDadosTextoHandsBackThePacketAsTheServerWroteIt) {
  const std::string pacote =
      R"({"fields":[{"name":"T","type":"memo"}],"rows":[["a\"]}\\"],["\u00e7 ]"]]})";
  // The second answer adds spaces, keys before and after "result", a "]" inside an earlier string
  // and a trailing null element; the packet must still be the first element of "result".
  const std::string respostas[] = {
      R"({"result":[)" + pacote + "]}",
      " { \"antes\" : [1,{\"x\":\"]\"}] , \"result\" : [ " + pacote + " , null ] , \"depois\":true } ",
  };
  for (const auto& resposta : respostas) {
    SCOPED_TRACE(resposta);
    servidor_.Answer("GetDados", resposta);
    auto obj = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
    obj->Comando().AddTabela("COR_CONTA");
    EXPECT_EQ(proxy_->GetDadosTexto(std::move(obj)).View(), pacote);
  }
  // The document form reads the same answer alike.
  auto obj = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
  obj->Comando().AddTabela("COR_CONTA");
  EXPECT_EQ(proxy_->GetDados(std::move(obj)), nlohmann::json::parse(pacote));
}

TEST_F(ProxyTest, GetDadosTextoRaisesTheServersErrorAndRefusesAnswersWithoutAPacket) {
  auto chamar = [this] {
    auto obj = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
    obj->Comando().AddTabela("COR_CONTA");
    (void)proxy_->GetDadosTexto(std::move(obj));
  };
  // A 400 answer carrying {"error":...} becomes EServerError with exactly that text.
  servidor_.Answer("GetDados", R"({"error":"Tabela desconhecida: X"})", 400);
  try {
    chamar();
    FAIL();
  } catch (const EServerError& e) {
    EXPECT_STREQ(e.what(), "Tabela desconhecida: X");
  }
  // Covers null, a string, an empty array, a wrong key, a document missing its closing brace, text
  // after the document, an unterminated string, HTML, "result" as an object rather than an array,
  // and an empty body. Each must raise EConnectionError.
  const char* sem_pacote[] = {
      R"({"result":[null]})",           R"({"result":["texto"]})",
      R"({"result":[]})",               R"({"resultado":[{}]})",
      R"({"result":[{"fields":[]}])",   R"({"result":[{"rows":"]}"}]} x)",
      R"({"result":[{"a":"sem fim}]})", "<html>erro</html>",
      R"({"result":{"fields":[]}})",    "",
  };
  for (const char* corpo : sem_pacote) {
    SCOPED_TRACE(corpo);
    servidor_.Answer("GetDados", corpo);
    EXPECT_THROW(chamar(), EConnectionError);
  }
  // The command stays usable.
  servidor_.Answer("GetDados", R"({"result":[{"fields":[]}]})");
  EXPECT_NO_THROW(chamar());
}

TEST_F(ProxyTest, EachMethodPreparesOneCommandAndReusesIt) {
  servidor_.Answer("Cor_Reg_OFX_Inserir", R"({"result":[true]})");
  // The baseline is taken after SetUp, so commands created while opening the connection are not
  // counted.
  const int antes = conexao_.DBXConnection()->CommandsCreated();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(proxy_->GetDiretorio(), "C:\\Dados\\Empresa");
    EXPECT_TRUE(proxy_->Cor_Reg_OFX_Inserir(kObj));
  }
  // Six requests but only two new commands, one per method, so each command is prepared once and
  // reused.
  EXPECT_EQ(conexao_.DBXConnection()->CommandsCreated() - antes, 2);
  EXPECT_EQ(servidor_.Requests().size(), 6u);

  // A second proxy on the same connection has commands of its own.
  TServerMethods1Client outro(conexao_.DBXConnection());
  (void)outro.GetDiretorio();
  // A second proxy's first call adds a third command; commands are not shared between proxies.
  EXPECT_EQ(conexao_.DBXConnection()->CommandsCreated() - antes, 3);
}

TEST_F(ProxyTest, ServerErrorsCarryTheServersMessageAndLeaveTheCommandUsable) {
  servidor_.Answer("Cor_MovCont_Atualizar", R"({"error":"Coluna desconhecida: Xyz"})", 400);
  try {
    (void)proxy_->Cor_MovCont_Atualizar(kObj, "1", "0001");
    FAIL();
  } catch (const EServerError& e) {
    EXPECT_STREQ(e.what(), "Coluna desconhecida: Xyz");
  }
  // After the error the same proxy method succeeds, and its body carries kObj raw followed by the
  // quoted strings.
  servidor_.Answer("Cor_MovCont_Atualizar", R"({"result":[true]})");
  EXPECT_TRUE(proxy_->Cor_MovCont_Atualizar(kObj, "1", "0001"));
  EXPECT_EQ(servidor_.Requests().back().body,
            std::string(R"({"_parameters":[)") + kObj + R"(,"1","0001"]})");
}

// None of these is the server's error JSON, so each, including the 500 HTML page, must be
// EConnectionError and not EServerError.
TEST_F(ProxyTest, AnswersOutsideTheProtocolAreErrors) {
  struct Caso {
    const char* corpo;
    int status;
  } casos[] = {
      {R"({"result":["sim"]})", 200},      // not a Boolean
      {R"({"resultado":[true]})", 200},    // no result
      {"<html>erro</html>", 500},          // not our server
      {R"({"result":[]})", 200},           // empty result
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.corpo);
    servidor_.Answer("Cor_Reg_OFX_Inserir", caso.corpo, caso.status);
    EXPECT_THROW((void)proxy_->Cor_Reg_OFX_Inserir(kObj), EConnectionError);
  }
}

TEST_F(ProxyTest, CallsAfterTheConnectionClosedFailInsteadOfReachingTheServer) {
  // The proxy still holds the DBX connection from SetUp; the call must fail with a message naming
  // host:port, and the log, cleared in SetUp, must stay empty.
  conexao_.Close();
  try {
    (void)proxy_->GetDiretorio();
    FAIL();
  } catch (const EConnectionError& e) {
    EXPECT_NE(std::string(e.what()).find("127.0.0.1:" + std::to_string(servidor_.Port())),
              std::string::npos)
        << e.what();
  }
  EXPECT_TRUE(servidor_.Requests().empty());
}

TEST_F(ProxyTest, AReadTimeOutEndsACallThatTheServerNeverAnswers) {
  // The one-second limit is set between Close and Open, and a new proxy is built on the reopened
  // connection.
  conexao_.Close();
  conexao_.Timeouts.AnswerSeconds = 1;
  conexao_.Open();
  TServerMethods1Client proxy(conexao_.DBXConnection());
  // 2500 ms is well past the one-second answer limit, so the call must end in EConnectionError
  // rather than waiting for the answer.
  servidor_.SetDelay(std::chrono::milliseconds(2500));
  EXPECT_THROW((void)proxy.GetDiretorio(), EConnectionError);
  servidor_.SetDelay(std::chrono::milliseconds(0));
}

// ---- The connection --------------------------------------------------------

TEST(ConnectionParamsTest, NamesCompareWithoutLetterCase) {
  // Names match regardless of letter case. Setting "hostname" replaces the value of "HostName" but
  // keeps its first spelling and position, so there are 3 items and index 1 is "HostName" holding
  // 10.0.0.6. An unknown name yields "".
  TConnectionParams p;
  p.SetValues("drivername", "DataSnap");
  p.SetValues("HostName", "10.0.0.5");
  p.SetValues("hostname", "10.0.0.6");
  p.SetValues("port", "211");
  EXPECT_EQ(p.Values("HOSTNAME"), "10.0.0.6");
  EXPECT_EQ(p.Values("Port"), "211");
  EXPECT_EQ(p.Values("servercharset"), "");
  ASSERT_EQ(p.Items().size(), 3u);
  EXPECT_EQ(p.Items()[1].first, "HostName");
}

TEST(ConnectionTest, OpenReachesTheServerAndRunsTheHandlers) {
  RecordingServer servidor;
  TSQLConnection conexao;
  std::vector<std::string> eventos;
  conexao.AfterConnect = [&](TSQLConnection& c) {
    eventos.push_back("conectado " + c.Params().Values("hostname"));
  };
  conexao.AfterDisconnect = [&](TSQLConnection&) { eventos.push_back("desconectado"); };
  conexao.Params().SetValues("hostname", "127.0.0.1");
  conexao.Params().SetValues("PORT", std::to_string(servidor.Port()));

  // Open posts exactly one GetDiretorio and exposes its answer as ServerDirectory. A second Open
  // or Close does nothing and runs no handler, and SetConnected(true) opens again, which the event
  // list shows.
  conexao.Open();
  EXPECT_TRUE(conexao.Connected());
  EXPECT_EQ(conexao.ServerDirectory(), "C:\\Dados\\Empresa");
  ASSERT_EQ(servidor.Requests().size(), 1u);
  EXPECT_EQ(servidor.Requests()[0].path, "/datasnap/rest/TServerMethods1/GetDiretorio");
  conexao.Open();  // already open: nothing happens
  conexao.Close();
  conexao.Close();
  EXPECT_FALSE(conexao.Connected());
  EXPECT_EQ(conexao.DBXConnection(), nullptr);
  conexao.SetConnected(true);
  EXPECT_EQ(eventos, (std::vector<std::string>{"conectado 127.0.0.1", "desconectado",
                                               "conectado 127.0.0.1"}));
}

// A port that was free a moment ago and that nobody listens on.
int PortaSemServidor() {
  // Binding port 0 makes the kernel choose a free loopback port; getsockname reads it back, and
  // the socket is closed without listening, so connecting there should be refused unless another
  // process takes the port in the meantime.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Cases are a refused port, an HTTP server answering 404 HTML, a non-numeric port, a port above
// 65535, an empty host, and a name under the reserved .invalid domain. Each must raise
// EConnectionError whose message contains host:port as given, leave the connection closed, and
// never run AfterConnect.
TEST(ConnectionTest, AFailedOpeningNamesHostAndPortAndStaysClosed) {
  const int porta_livre = PortaSemServidor();
  RecordingServer outro;  // answers HTTP, but refuses our method
  outro.Answer("GetDiretorio", "<html>not found</html>", 404);

  struct Caso {
    std::string host;
    std::string porta;
  } casos[] = {
      {"127.0.0.1", std::to_string(porta_livre)},
      {"127.0.0.1", std::to_string(outro.Port())},
      {"127.0.0.1", "porta"},
      {"127.0.0.1", "70000"},
      {"", "211"},
      {"host.invalid", "211"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.host + ":" + caso.porta);
    TSQLConnection conexao;
    bool conectou = false;
    conexao.AfterConnect = [&](TSQLConnection&) { conectou = true; };
    // Bounds each connection attempt at two seconds.
    conexao.Timeouts.ConnectSeconds = 2;
    conexao.Params().SetValues("hostname", caso.host);
    conexao.Params().SetValues("port", caso.porta);
    try {
      conexao.Open();
      FAIL() << "opened";
    } catch (const EConnectionError& e) {
      EXPECT_NE(std::string(e.what()).find(caso.host + ":" + caso.porta), std::string::npos)
          << e.what();
    }
    EXPECT_FALSE(conexao.Connected());
    EXPECT_FALSE(conectou);
  }
}

TEST(ConnectionTest, AnErrorOfTheAfterConnectHandlerLeavesTheConnectionOpen) {
  RecordingServer servidor;
  TSQLConnection conexao;
  // The handler's exception escapes Open, yet the connection still reports itself connected,
  // because AfterConnect runs only once the link is established.
  conexao.AfterConnect = [](TSQLConnection&) { throw std::runtime_error("Unable to write to x.ini"); };
  conexao.Params().SetValues("hostname", "127.0.0.1");
  conexao.Params().SetValues("port", std::to_string(servidor.Port()));
  EXPECT_THROW(conexao.Open(), std::runtime_error);
  EXPECT_TRUE(conexao.Connected());
}

}  // namespace
}  // namespace conciliacao

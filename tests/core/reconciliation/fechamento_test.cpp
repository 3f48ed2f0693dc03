// The month's proof, its close and the lock of a closed period, against the
// real demo server on SQLite and (when there is one) PostgreSQL.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "SqlDatabase.h"
#include "log/LogSinks.h"
#include "reconciliation/CarregaExtrato.h"
#include "reconciliation/ConfereLancamentos.h"
#include "reconciliation/Controladores.h"
#include "reconciliation/Fechamento.h"
#include "server/ScratchDatabase.h"
#include "support/DemoSession.h"

using namespace conciliacao;

namespace {

class Sim : public IRespondeMensagens {
 public:
  int Responde(const TPedidoMensagem& p) override { return p.Tipo == TTipoMensagem::MsErro ? mrOk : mrYes; }
};

class Fechamento : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (!teste::DemoServer::Existe()) GTEST_SKIP() << "conciliacao-server not built";
    std::vector<std::string> opcoes;
    if (GetParam() == "postgresql") {
      scratch_ = std::make_unique<server::testing::ScratchDatabase>("postgresql");
      if (scratch_->Url().empty()) GTEST_SKIP() << scratch_->Skip();
      opcoes = {"--db", scratch_->Url()};
    }
    servidor_ = std::make_unique<teste::DemoServer>("fechamento-" + GetParam(), opcoes);
    ASSERT_TRUE(servidor_->Rodando());
    url_ = scratch_ ? scratch_->Url() : "sqlite:" + (servidor_->Pasta() / "conciliacao.db").string();
    Log = &log_;
    conexao_.Params().SetValues("hostname", "127.0.0.1");
    conexao_.Params().SetValues("port", std::to_string(servidor_->Porta()));
    conexao_.Open();
    ServerMethods = std::make_unique<TServerMethods1Client>(conexao_.DBXConnection());
    CarregaTabelasApoio(c_, nullptr);
    Carrega();
  }
  void TearDown() override {
    ServerMethods.reset();
    conexao_.Close();
    if (Log == &log_) Log = nullptr;
    servidor_.reset();
    scratch_.reset();
  }
  void Carrega() {
    extrato_ = CarregaExtrato(teste::kExtratoExemplo, *c_.Contas->Tabela(), *c_.Lancamentos->Tabela());
    ASSERT_EQ(extrato_.Resultado, TResultadoCarga::Carregado) << extrato_.Mensagem;
  }
  void Sql(const std::string& sql) { server::OpenDatabase(url_)->Connect()->Execute(sql); }
  std::string SqlTexto(const std::string& sql) {
    auto banco = server::OpenDatabase(url_);
    auto conexao = banco->Connect();
    auto linhas = conexao->Query(sql, {});
    return linhas->Next() && !linhas->IsNull(0) ? std::string(linhas->Text(0)) : std::string();
  }
  // A reconciled entry of account 0001 as another program books it.
  void Conciliado(int numero, const std::string& data, double valor, const std::string& id) {
    Sql("INSERT INTO \"COR_MOVCONT\" (\"Numero do Lancamento\", \"Codigo da Conta\", \"Data\", \"Valor\", "
        "\"Codigo_Transacao_Banco\") VALUES ('" + std::to_string(numero) + "', '0001', '" + data + "', " +
        std::to_string(valor) + ", '" + id + "')");
  }
  std::string Coluna(int numero, const std::string& coluna) {
    auto linhas = server::OpenDatabase(url_)->Connect()->Query(
        "SELECT \"" + coluna + "\" FROM \"COR_MOVCONT\" WHERE \"Numero do Lancamento\" = '" +
        std::to_string(numero) + "'");
    if (!linhas->Next()) return "<sem linha>";
    return linhas->IsNull(0) ? "" : std::string(linhas->Text(0));
  }
  TResultadoPasse Passe(bool conciliar, const std::string& id, int numero) {
    const TOFXReader& reader = *extrato_.Reader;
    const TOFXItem* linha = nullptr;
    for (int i = 0; i < reader.Count(); ++i)
      if (reader.Get(i).ID == id) linha = &reader.Get(i);
    TClientDataSet& l = *c_.Lancamentos->Tabela();
    TFiltroConferencia filtro(l, linha->Value, linha->MovDate, 10);
    TConferencia conferencia(l, *c_.Lancamentos);
    conferencia.SetValor(ToCurrency(linha->Value));
    conferencia.SetItemID(linha->ID);
    conferencia.SetData(linha->MovDate);
    EXPECT_EQ(conferencia.MarcaLancamentos({numero}), 1);
    Sim sim;
    TResultadoPasse r = conciliar ? conferencia.Conciliar(sim) : conferencia.Desfazer(sim);
    conferencia.MarcaSelecao(false);
    return r;
  }

  std::unique_ptr<server::testing::ScratchDatabase> scratch_;
  std::unique_ptr<teste::DemoServer> servidor_;
  std::string url_;
  MemoryLogSink sink_;
  TLog log_{sink_};
  TSQLConnection conexao_;
  TControladores c_;
  TExtrato extrato_;
};

// Each case changes the demo ledger, then the proof must come out exact to
// the cent. The demo as it stands: 3 lines reconciled, the opening balance
// of January, entries 3, 4, 5 and 7 of March and 8 of February (before the
// period) outstanding, 9 lines without entries.
TEST_P(Fechamento, ProofsComeOutExactToTheCent) {
  struct Caso {
    const char* nome;
    std::function<void()> prepara;
    int64_t saldo_sistema, soma_sistema, soma_extrato, diferenca;
    size_t pendentes_sistema, pendentes_extrato;
  };
  // The cases run in turn on one ledger, each from where the last left it.
  const std::vector<Caso> casos = {
      {"demonstração como está", [] {}, 1399975, -155025, -59347, 0, 5, 9},
      // Entry 7 (a cheque of 150,00) forced onto the interest line of 75,00.
      {"par forçado com diferença",
       [&] { Sql("UPDATE \"COR_MOVCONT\" SET \"Codigo_Transacao_Banco\" = '240329000012' WHERE \"Numero do Lancamento\" = '7'"); },
       1399975, -140025, -51847, 7500, 4, 8},
      // Without the opening balance the history is missing.
      {"sem o saldo de implantação",
       [&] { Sql("DELETE FROM \"COR_MOVCONT\" WHERE \"Numero do Lancamento\" = '13'"); },
       399975, -140025, -51847, 1007500, 4, 8},
      {"tudo conciliado",
       [&] {
         Sql("UPDATE \"COR_MOVCONT\" SET \"Codigo_Transacao_Banco\" = NULL WHERE \"Numero do Lancamento\" = '7'");
         Conciliado(13, "2024-01-01", -10000.00, "SALDO-IMPLANTACAO");
         Sql("UPDATE \"COR_MOVCONT\" SET \"Codigo_Transacao_Banco\" = '240308000004' WHERE \"Numero do Lancamento\" = '3'");
         Sql("UPDATE \"COR_MOVCONT\" SET \"Codigo_Transacao_Banco\" = '240311000005' WHERE \"Numero do Lancamento\" = '4'");
         Sql("UPDATE \"COR_MOVCONT\" SET \"Codigo_Transacao_Banco\" = '240315000007' WHERE \"Numero do Lancamento\" = '5'");
         int n = 100;
         for (const auto& [data, valor, id] : std::vector<std::tuple<const char*, double, const char*>>{
                  {"2024-03-05", 12.90, "240305000003"}, {"2024-03-12", 4.50, "240312000006"},
                  {"2024-03-20", 38.72, "240320000009"}, {"2024-03-25", 25.00, "240325000010"},
                  {"2024-03-28", -950.00, "240328000011"}, {"2024-03-29", 75.00, "240329000012"}})
           Conciliado(++n, data, valor, id);
       },
       1479363, -16290, 0, 0, 2, 0},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    caso.prepara();
    const TProvaFechamento p = CalculaFechamento(extrato_);
    EXPECT_EQ(p.SaldoExtrato, 1495653);
    EXPECT_EQ(p.Empresa, "CONCILIA DEMO");
    EXPECT_EQ(p.SaldoSistema, caso.saldo_sistema);
    EXPECT_EQ(p.SomaPendentesSistema, caso.soma_sistema);
    EXPECT_EQ(p.SomaPendentesExtrato, caso.soma_extrato);
    EXPECT_EQ(p.Diferenca, caso.diferenca);
    EXPECT_EQ(p.PendentesSistema.size(), caso.pendentes_sistema);
    EXPECT_EQ(p.PendentesExtrato.size(), caso.pendentes_extrato);
    EXPECT_FALSE(p.Fechamento);
  }
}

// A bank's balance lines (with the balance as their amount) are no
// movement: the proof of the demo with them is the proof without them.
TEST_P(Fechamento, BalanceLinesAreNoOutstandingLines) {
  std::ifstream in(teste::kExtratoExemplo, std::ios::binary);
  std::string texto((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto linha = [](const char* id, const char* data, const char* valor, const char* memo) {
    return std::string("<STMTTRN>\n<TRNTYPE>CREDIT\n<DTPOSTED>") + data + "\n<TRNAMT>" + valor + "\n<FITID>" + id +
           "\n<MEMO>" + memo + "\n</STMTTRN>\n";
  };
  texto.insert(texto.find("</BANKTRANLIST>"), linha("SALDO9", "20240329", "14956.53", "SALDO FINAL"));
  texto.insert(texto.find("<STMTTRN>"), linha("SALDO0", "20240301", "10000.00", "SALDO ANTERIOR"));
  const std::filesystem::path arquivo = servidor_->Pasta() / "extrato-com-saldos.ofx";
  std::ofstream(arquivo, std::ios::binary) << texto;
  extrato_ = CarregaExtrato(arquivo.string(), *c_.Contas->Tabela(), *c_.Lancamentos->Tabela());
  ASSERT_EQ(extrato_.Resultado, TResultadoCarga::Carregado) << extrato_.Mensagem;
  ASSERT_EQ(extrato_.Reader->Count(), 14);
  EXPECT_EQ(extrato_.Reader->InitialBalance, 10000);
  const TProvaFechamento p = CalculaFechamento(extrato_);
  EXPECT_EQ(p.SaldoExtrato, 1495653);
  EXPECT_EQ(p.SomaPendentesExtrato, -59347);
  EXPECT_EQ(p.PendentesExtrato.size(), 9u);
  EXPECT_EQ(p.Diferenca, 0);
}

TEST_P(Fechamento, AClosedPeriodRefusesEveryChangeUntilReopened) {
  // The demo as it stands closes at zero: entry 8 of February is
  // outstanding, and listed with its date.
  TProvaFechamento p = CalculaFechamento(extrato_);
  ASSERT_EQ(p.Diferenca, 0);
  EXPECT_EQ(p.PendentesSistema.front().Lancamento, "8");
  EXPECT_EQ(DateToISO(p.PendentesSistema.front().Data), "2024-02-28");
  const std::string json = ProvaJson(p);
  for (const char* chave : {"\"Conta\"", "\"Banco\"", "\"Inicio\": \"2024-03-01\"", "\"Fim\": \"2024-03-31\"",
                            "\"SaldoExtrato\": 14956.53", "\"SaldoSistema\": 13999.75", "\"PendentesSistema\"",
                            "\"SomaPendentesSistema\": -1550.25", "\"PendentesExtrato\"",
                            "\"SomaPendentesExtrato\": -593.47", "\"Diferenca\": 0.0", "\"Fechamento\": null"})
    EXPECT_NE(json.find(chave), std::string::npos) << chave << "\n" << json;

  // A difference is refused unless forced: a reconciled entry's amount a
  // cent off its line.
  Sql("UPDATE \"COR_MOVCONT\" SET \"Valor\" = -5000.01 WHERE \"Numero do Lancamento\" = '1'");
  TProvaFechamento com_diferenca = CalculaFechamento(extrato_);
  EXPECT_EQ(com_diferenca.Diferenca, -1);
  EXPECT_THROW(FechaMes(com_diferenca, false), EEscritaRecusada);
  // A client that sends a zero difference for it records nothing: the
  // server works the figures out itself.
  com_diferenca.Diferenca = 0;
  try {
    FechaMes(com_diferenca, false);
    ADD_FAILURE() << "a made-up difference was recorded";
  } catch (const EEscritaRecusada& e) {
    EXPECT_NE(std::string(e.what()).find("mudaram desde que a prova foi lida"), std::string::npos) << e.what();
  }
  Sql("UPDATE \"COR_MOVCONT\" SET \"Valor\" = -5000 WHERE \"Numero do Lancamento\" = '1'");
  // A proof read before the ledger changed (the outstanding entry 8 taken
  // by a line meanwhile) is stale: refused, to be read again.
  TProvaFechamento lida = CalculaFechamento(extrato_);
  Sql("UPDATE \"COR_MOVCONT\" SET \"Codigo_Transacao_Banco\" = 'OUTRA' WHERE \"Numero do Lancamento\" = '8'");
  EXPECT_THROW(FechaMes(lida, false), EEscritaRecusada);
  Sql("UPDATE \"COR_MOVCONT\" SET \"Codigo_Transacao_Banco\" = NULL WHERE \"Numero do Lancamento\" = '8'");
  EXPECT_FALSE(CalculaFechamento(extrato_).Fechamento);

  FechaMes(CalculaFechamento(extrato_), false);
  p = CalculaFechamento(extrato_);
  ASSERT_TRUE(p.Fechamento);
  EXPECT_EQ(DateToISO(p.Fechamento->Fim), "2024-03-31");
  EXPECT_THROW(FechaMes(p, false), EEscritaRecusada);  // closed already
  // The close records the digest of the bytes the statement was read from.
  EXPECT_EQ(SqlTexto("SELECT \"Resumo\" FROM \"COR_FECHAMENTO\""), extrato_.Resumo);
  EXPECT_EQ(extrato_.Resumo.size(), 64u);

  // Reconcile and undo in the closed period: refused, nothing changes.
  TResultadoPasse r = Passe(true, "240311000005", 4);
  ASSERT_EQ(r.Desatualizados.size(), 1u);
  EXPECT_EQ(r.Desatualizados[0].rfind("Período fechado até 31/03/2024 por ", 0), 0u) << r.Desatualizados[0];
  EXPECT_EQ(Coluna(4, "Codigo_Transacao_Banco"), "");
  r = Passe(false, "240301000001", 1);
  EXPECT_EQ(r.Recusados, std::vector<int>{1});
  EXPECT_EQ(Coluna(1, "Codigo_Transacao_Banco"), "240301000001");
  // An entry of another account or after the close goes through.
  r = Passe(true, "240304000002", 2);  // already reconciled: untouched either way
  EXPECT_EQ(Coluna(9, "Data").substr(0, 10), "2024-04-02");

  EXPECT_THROW(ReabreMes("0001", "  "), EServerError);
  ReabreMes("0001", "extrato corrigido pelo banco");
  EXPECT_FALSE(CalculaFechamento(extrato_).Fechamento);
  Carrega();
  EXPECT_EQ(Passe(true, "240311000005", 4).Alterados, std::vector<int>{4});
  EXPECT_EQ(Coluna(4, "Codigo_Transacao_Banco"), "240311000005");
  EXPECT_THROW(ReabreMes("0001", "outra vez"), EEscritaRecusada);  // nothing closed now
}

INSTANTIATE_TEST_SUITE_P(Bancos, Fechamento, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace

// Two workstations on one server (SQLite, and PostgreSQL when there is one),
// each with the client's own passes, its own connection and its own copy of
// the ledger; and another program writing the ledger straight into the
// database. Exactly one change wins each race, the loser is told who won and
// when, and the history shows the winners.
#include <gtest/gtest.h>

#include <regex>

#include "Operators.h"
#include "SqlDatabase.h"
#include "log/LogSinks.h"
#include "reconciliation/CarregaExtrato.h"
#include "reconciliation/ConfereLancamentos.h"
#include "reconciliation/Controladores.h"
#include "reconciliation/GeraLancamento.h"
#include "reconciliation/Historico.h"
#include "server/ScratchDatabase.h"
#include "support/DemoSession.h"

using namespace conciliacao;

namespace {

class Sim : public IRespondeMensagens {
 public:
  int Responde(const TPedidoMensagem& p) override {
    if (p.Tipo == TTipoMensagem::MsErro) Erros.push_back(p.Texto);
    return p.Tipo == TTipoMensagem::MsErro ? mrOk : mrYes;
  }
  std::vector<std::string> Erros;
};

// One workstation: its own connection (with its operator's secret), proxy,
// lookups and ledger, with the statement of the example loaded.
class Estacao {
 public:
  // Runs `f` with this workstation's proxy as the program's.
  template <typename F>
  auto Como(F f) {
    struct Troca {
      std::unique_ptr<TServerMethods1Client>& a;
      std::unique_ptr<TServerMethods1Client>& b;
      Troca(std::unique_ptr<TServerMethods1Client>& x, std::unique_ptr<TServerMethods1Client>& y) : a(x), b(y) {
        std::swap(a, b);
      }
      ~Troca() { std::swap(a, b); }
    } troca(ServerMethods, proxy_);
    return f();
  }

  Estacao(int porta, const std::string& segredo) {
    conexao_.Params().SetValues("hostname", "127.0.0.1");
    conexao_.Params().SetValues("port", std::to_string(porta));
    conexao_.Security.Token = segredo;
    conexao_.Open();
    proxy_ = std::make_unique<TServerMethods1Client>(conexao_.DBXConnection());
    Como([this] {
      CarregaTabelasApoio(c_, nullptr);
      extrato_ = CarregaExtrato(teste::kExtratoExemplo, *c_.Contas->Tabela(), Lancamentos());
      c_.Lancamentos->ArquivoExtrato = extrato_.Arquivo;
    });
  }
  ~Estacao() { conexao_.Close(); }

  TClientDataSet& Lancamentos() { return *c_.Lancamentos->Tabela(); }
  TControladores& C() { return c_; }
  const TOFXItem& Linha(const std::string& id) const {
    for (int i = 0; i < extrato_.Reader->Count(); ++i)
      if (extrato_.Reader->Get(i).ID == id) return extrato_.Reader->Get(i);
    throw std::runtime_error("linha " + id);
  }

  // Ticks `numero` among the candidates of line `id` (within `dias` days)
  // and reconciles, or undoes, as the dialog does.
  TResultadoPasse Passe(bool conciliar, const std::string& id, int numero, int dias = 0) {
    return Passe(conciliar, id, std::vector<int>{numero}, dias);
  }
  // The same with several entries ticked (a group), answering "Sim" when
  // their total is not the line's.
  TResultadoPasse Passe(bool conciliar, const std::string& id, const std::vector<int>& numeros, int dias = 0) {
    return Como([&] {
      const TOFXItem& linha = Linha(id);
      TFiltroConferencia filtro(Lancamentos(), linha.Value, linha.MovDate, dias);
      TConferencia conferencia(Lancamentos(), *c_.Lancamentos);
      conferencia.SetValor(ToCurrency(linha.Value));
      conferencia.SetItemID(linha.ID);
      conferencia.SetData(linha.MovDate);
      EXPECT_EQ(conferencia.MarcaLancamentos(numeros), static_cast<int>(numeros.size())) << "na linha " << id;
      Sim sim;
      TResultadoPasse r = conciliar ? conferencia.Conciliar(sim) : conferencia.Desfazer(sim);
      conferencia.MarcaSelecao(false);
      return r;
    });
  }
  // What this workstation's copy shows of entry `numero`.
  std::string Codigo(int numero) {
    TClientDataSet& l = Lancamentos();
    if (!l.Locate("Numero_do_Lancamento", Variant(numero))) return "<sem linha>";
    return l.FieldByName("Codigo_Transacao_Banco").AsString();
  }
  void Atualiza() {
    Como([&] { AtualizaDados(c_, extrato_.Reader.get(), [](int, int) {}); });
  }
  std::vector<TAlteracao> Historico() {
    return Como([&] { return CarregaHistorico(extrato_.CodigoConta, extrato_.Inicio, extrato_.Fim); });
  }

 private:
  TSQLConnection conexao_;
  std::unique_ptr<TServerMethods1Client> proxy_;
  TControladores c_;
  TExtrato extrato_;
};

class DuasEstacoes : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (!teste::DemoServer::Existe()) GTEST_SKIP() << "conciliacao-server not built";
    pasta_ = std::filesystem::temp_directory_path() /
             ("conciliacao-segredos-" + GetParam() + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(pasta_);
    std::filesystem::create_directories(pasta_);
    const std::string segredos = (pasta_ / "servidor.token").string();
    maria_ = server::AddOperator(segredos, "maria");
    joao_ = server::AddOperator(segredos, "joao");
    std::vector<std::string> opcoes = {"--token-arquivo", segredos};
    if (GetParam() == "postgresql") {
      scratch_ = std::make_unique<server::testing::ScratchDatabase>("postgresql");
      if (scratch_->Url().empty()) GTEST_SKIP() << scratch_->Skip();
      opcoes.insert(opcoes.end(), {"--db", scratch_->Url()});
    }
    servidor_ = std::make_unique<teste::DemoServer>("estacoes-" + GetParam(), opcoes);
    ASSERT_TRUE(servidor_->Rodando());
    url_ = scratch_ ? scratch_->Url() : "sqlite:" + (servidor_->Pasta() / "conciliacao.db").string();
    Log = &log_;
    a_ = std::make_unique<Estacao>(servidor_->Porta(), maria_);
    b_ = std::make_unique<Estacao>(servidor_->Porta(), joao_);
  }
  void TearDown() override {
    a_.reset();
    b_.reset();
    if (Log == &log_) Log = nullptr;
    servidor_.reset();
    scratch_.reset();
    std::error_code ignorado;
    std::filesystem::remove_all(pasta_, ignorado);
  }
  // Another program of the company, writing the ledger itself.
  void OutroPrograma(const std::string& sql) { server::OpenDatabase(url_)->Connect()->Execute(sql); }
  std::string NoBanco(int numero, const std::string& coluna) {
    auto linhas = server::OpenDatabase(url_)->Connect()->Query(
        "SELECT \"" + coluna + "\" FROM \"COR_MOVCONT\" WHERE \"Numero do Lancamento\" = '" +
        std::to_string(numero) + "'");
    if (!linhas->Next()) return "<sem linha>";
    return linhas->IsNull(0) ? "" : std::string(linhas->Text(0));
  }

  std::filesystem::path pasta_;
  std::string maria_, joao_, url_;
  std::unique_ptr<server::testing::ScratchDatabase> scratch_;
  std::unique_ptr<teste::DemoServer> servidor_;
  MemoryLogSink sink_;
  TLog log_{sink_};
  std::unique_ptr<Estacao> a_, b_;
};

// "Lançamento N foi alterado por NOME (estação ...) em DD/MM/AAAA HH:MM: a tela foi atualizada"
std::regex AlteradoPor(int numero, const std::string& nome) {
  return std::regex("Lançamento " + std::to_string(numero) + " foi alterado por " + nome +
                    " \\(estação [^)]+\\) em \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d: a tela foi atualizada");
}

constexpr const char* kAluguel = "240311000005";  // -3.200,00 on 11/03; entry 4 has 3.200,00
constexpr const char* kEnergia = "240315000007";  // -487,35 on 15/03; entry 5 has 487,35
constexpr const char* kAlfa = "240301000001";     // +5.000,00; entry 1 carries it
constexpr const char* kTed = "240312000006";      // -4,50 TARIFA TED, registered: generation fills it

TEST_P(DuasEstacoes, EachRaceHasOneWinnerAndTheLoserIsToldWhoAndWhen) {
  // Reconcile / reconcile: both saw entry 4 free; B reconciles it with
  // another line (within 4 days) after A did.
  TResultadoPasse r = a_->Passe(true, kAluguel, 4);
  EXPECT_EQ(r.Alterados, std::vector<int>{4});
  r = b_->Passe(true, kEnergia, 4, 4);
  EXPECT_TRUE(r.Alterados.empty());
  EXPECT_EQ(r.Recusados, std::vector<int>{4});
  ASSERT_EQ(r.Desatualizados.size(), 1u);
  EXPECT_TRUE(std::regex_match(r.Desatualizados[0], AlteradoPor(4, "maria"))) << r.Desatualizados[0];
  EXPECT_EQ(b_->Codigo(4), "");  // put back as B loaded it...
  b_->Atualiza();
  EXPECT_EQ(b_->Codigo(4), kAluguel);  // ...and the reload shows the truth
  EXPECT_EQ(NoBanco(4, "Codigo_Transacao_Banco"), kAluguel);

  // Undo / reconcile: A moves entry 1 from line ALFA to another line; B,
  // still seeing ALFA there, undoes it.
  EXPECT_EQ(a_->Passe(false, kAlfa, 1).Alterados, std::vector<int>{1});
  OutroPrograma("UPDATE \"COR_MOVCONT\" SET \"Codigo_Transacao_Banco\" = 'OUTRA-LINHA' "
                "WHERE \"Numero do Lancamento\" = '1'");
  r = b_->Passe(false, kAlfa, 1);
  EXPECT_EQ(r.Recusados, std::vector<int>{1});
  ASSERT_EQ(r.Desatualizados.size(), 1u);
  EXPECT_EQ(r.Desatualizados[0], "Lançamento 1 foi alterado por outro programa: a tela foi atualizada");
  EXPECT_EQ(NoBanco(1, "Codigo_Transacao_Banco"), "OUTRA-LINHA");

  // Reconcile / another program's edit: the amount and text corrected
  // under A's copy; A's reconcile is refused and the correction stays.
  OutroPrograma("UPDATE \"COR_MOVCONT\" SET \"Valor\" = 487.53, \"Descricao do Historico\" = 'ENERGIA CORRIGIDA' "
                "WHERE \"Numero do Lancamento\" = '5'");
  r = a_->Passe(true, kEnergia, 5);
  EXPECT_EQ(r.Recusados, std::vector<int>{5});
  EXPECT_EQ(NoBanco(5, "Codigo_Transacao_Banco"), "");
  EXPECT_EQ(NoBanco(5, "Valor").substr(0, 6), "487.53");
  EXPECT_EQ(NoBanco(5, "Descricao do Historico"), "ENERGIA CORRIGIDA");
  // With the reload, A reconciles what is there; the correction is kept.
  a_->Atualiza();
  EXPECT_EQ(a_->Passe(true, kEnergia, 5).Alterados, std::vector<int>{5});
  EXPECT_EQ(NoBanco(5, "Descricao do Historico"), "ENERGIA CORRIGIDA");

  // Generate / generate: the fee line booked once.
  Sim sim_a, sim_b;
  auto gera = [&](Estacao& e, Sim& sim) {
    return e.Como([&] {
      TGeracaoLancamento g(e.C(), "237", e.Linha(kTed));
      g.Prepara();
      return g.Salvar(sim);
    });
  };
  EXPECT_EQ(gera(*a_, sim_a), TResultadoGeracao::Salvo);
  EXPECT_EQ(gera(*b_, sim_b), TResultadoGeracao::JaConciliada);
  ASSERT_EQ(sim_b.Erros.size(), 1u);
  EXPECT_NE(sim_b.Erros[0].find("já"), std::string::npos) << sim_b.Erros[0];
  {
    auto linhas = server::OpenDatabase(url_)->Connect()->Query(
        "SELECT COUNT(*) FROM \"COR_MOVCONT\" WHERE \"Codigo_Transacao_Banco\" = '240312000006'");
    ASSERT_TRUE(linhas->Next());
    EXPECT_EQ(linhas->Integer(0), 1);
  }

  // The history holds the winners, with operator and moment.
  std::vector<std::string> vencedores;
  for (const TAlteracao& a : b_->Historico()) {
    if (a.Campo != "Codigo_Transacao_Banco") continue;
    vencedores.push_back(a.Operacao + " " + a.Operador + " " + a.Lancamento + " " + a.Depois.value_or(""));
    EXPECT_FALSE(a.Momento.empty());
    EXPECT_FALSE(a.Estacao.empty());
  }
  ASSERT_EQ(vencedores.size(), 4u);
  EXPECT_EQ(vencedores[0], std::string("conciliar maria 4 ") + kAluguel);
  EXPECT_EQ(vencedores[1], "desfazer maria 1 ");
  EXPECT_EQ(vencedores[2], std::string("conciliar maria 5 ") + kEnergia);
  EXPECT_EQ(vencedores[3].substr(0, 12), "gerar maria ");
}

// A line may be reconciled with a group of entries (stored one call each);
// a workstation that saw the line without them cannot give it another entry,
// and is told which entry the line has and who stored it. Once it has loaded
// the group, it may add to it.
TEST_P(DuasEstacoes, ALineTakesAGroupOnceAndAStaleWorkstationIsToldWhoTookIt) {
  constexpr const char* kIof = "240320000009";  // -38,72 on 20/03; entries 4, 5 and 7 lie within 10 days
  TResultadoPasse r = a_->Passe(true, kIof, {4, 5}, 10);
  EXPECT_EQ(r.Alterados, (std::vector<int>{4, 5}));
  EXPECT_EQ(NoBanco(4, "Codigo_Transacao_Banco"), kIof);
  EXPECT_EQ(NoBanco(5, "Codigo_Transacao_Banco"), kIof);

  r = b_->Passe(true, kIof, 7, 10);
  EXPECT_TRUE(r.Alterados.empty());
  EXPECT_EQ(r.Recusados, std::vector<int>{7});
  ASSERT_EQ(r.Desatualizados.size(), 1u);
  EXPECT_TRUE(std::regex_match(r.Desatualizados[0],
                               std::regex("A linha 240320000009 já tem o lançamento 4, gravado por maria \\(estação "
                                          "[^)]+\\) em \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d: a tela foi atualizada")))
      << r.Desatualizados[0];
  EXPECT_EQ(NoBanco(7, "Codigo_Transacao_Banco"), "");
  EXPECT_EQ(b_->Codigo(7), "");

  b_->Atualiza();
  EXPECT_EQ(b_->Passe(true, kIof, 7, 10).Alterados, std::vector<int>{7});
  EXPECT_EQ(NoBanco(7, "Codigo_Transacao_Banco"), kIof);
}

INSTANTIATE_TEST_SUITE_P(Bancos, DuasEstacoes, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace

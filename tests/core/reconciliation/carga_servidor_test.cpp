// Statement loading and the lookup loads against the real demo server.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "reconciliation/CarregaExtrato.h"
#include "reconciliation/Controladores.h"
#include "reconciliation/EstadoConciliacao.h"
#include "support/LancamentosDemo.h"
#include "support/WithDemoServer.h"
#include "support/DemoSession.h"

using namespace conciliacao;

namespace {

// Reads the file's bytes unchanged, in binary mode, so the example statement can be cut and
// rewritten below exactly as it is on disk.
std::string Ler(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

using CargaDoExtrato = teste::WithDemoServer<teste::DemoSession>;
using CargaDasTabelasApoio = teste::WithDemoServer<teste::DemoSession>;
using AtualizacaoDosDados = teste::WithDemoServer<teste::DemoSession>;

}  // namespace

TEST_F(CargaDoExtrato, DemoStatementBringsHeaderLinesAccountAndTheLedgerOfItsDays) {
  teste::DemoSession& s = Demo();
  // The accounts controller's own table is passed in, so the cursor that CarregaExtrato leaves on
  // the statement's account is the one the rest of the session sees.
  TClientDataSet& contas = *s.C().Contas->Tabela();
  TExtrato e = CarregaExtrato(teste::kExtratoExemplo, contas, s.Lancamentos());
  ASSERT_EQ(e.Resultado, TResultadoCarga::Carregado) << e.Mensagem;
  ASSERT_TRUE(e.Reader);
  EXPECT_EQ(e.Reader->Count(), 12);
  EXPECT_EQ(e.CodigoConta, "0001");
  // The accounts are left on the statement's account, for the entries made
  // from its lines.
  EXPECT_EQ(contas.FieldByName("Codigo_da_Conta").AsString(), "0001");
  // Only account 0001 and March 2024: the entries of February, April and of
  // the other account stay out.
  TClientDataSet& l = s.Lancamentos();
  // Without at least one entry, the loop below would pass while checking nothing.
  ASSERT_GT(l.RecordCount(), 0);
  for (l.First(); !l.Eof(); l.Next()) {
    EXPECT_EQ(l.FieldByName("Codigo_da_Conta").AsString(), "0001");
    // Both ends of March are inclusive: the filter keeps entries dated from 01/03 through 31/03.
    EXPECT_GE(l.FieldByName("Data").AsDateTime(), EncodeDate(2024, 3, 1));
    EXPECT_LE(l.FieldByName("Data").AsDateTime(), EncodeDate(2024, 3, 31));
  }
  // The loaded ledger must carry the Selecao field, which the reconcile tests set to tick entries.
  EXPECT_TRUE(l.FindField("Selecao"));
}

TEST_F(CargaDoExtrato, UnusableFilesAndUnknownAccountsAskTheServerNothing) {
  teste::DemoSession& s = Demo();
  TClientDataSet& contas = *s.C().Contas->Tabela();
  // A good load comes first, so there is a ledger whose size can show that none of the failures
  // below replaced it.
  ASSERT_EQ(CarregaExtrato(teste::kExtratoExemplo, contas, s.Lancamentos()).Resultado,
            TResultadoCarga::Carregado);
  const int antes = s.Lancamentos().RecordCount();

  const auto pasta = s.Servidor().Pasta();
  // A file that exists but holds no OFX at all must be told apart from the empty statement.
  std::ofstream(pasta / "nada.ofx") << "isto não é um extrato\n";
  std::string texto = Ler(teste::kExtratoExemplo);
  // Keeps the header up to the first transaction and closes the open tags, giving a well-formed
  // statement with zero lines.
  std::string sem_linhas = texto.substr(0, texto.find("<STMTTRN>")) + "</BANKTRANLIST></STMTRS></OFX>\n";
  std::ofstream(pasta / "vazio.ofx") << sem_linhas;
  // The 15 characters replaced are "<ACCTID>" (8) plus "12345-6" (7), so only the account number
  // changes; 99999-9 is not in the accounts table.
  texto.replace(texto.find("<ACCTID>12345-6"), 15, "<ACCTID>99999-9");
  std::ofstream(pasta / "outra.ofx") << texto;

  const struct {
    std::string arquivo;
    TResultadoCarga resultado;
    std::string mensagem;
  } casos[] = {
      {(pasta / "nao-existe.ofx").string(), TResultadoCarga::ArquivoInvalido, "Arquivo Inválido"},
      {(pasta / "nada.ofx").string(), TResultadoCarga::ArquivoInvalido, "Arquivo Inválido"},
      {(pasta / "vazio.ofx").string(), TResultadoCarga::SemRegistros, "Arquivo sem registros"},
      {(pasta / "outra.ofx").string(), TResultadoCarga::ContaNaoLocalizada,
       "Conta não localizada no sistema\r\nBanco: 237\r\nConta:99999-9"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.arquivo);
    // The log is taken before each case, so the comparison shows that a failed load writes no log
    // line.
    const std::string log_antes = s.TextoLog();
    TExtrato e = CarregaExtrato(caso.arquivo, contas, s.Lancamentos());
    EXPECT_EQ(e.Resultado, caso.resultado);
    EXPECT_EQ(e.Mensagem, caso.mensagem);
    // On every failure no reader is handed back, so the caller has no lines to show.
    EXPECT_FALSE(e.Reader);
    // The ledger of the statement before stays, and nothing was loaded.
    EXPECT_EQ(s.Lancamentos().RecordCount(), antes);
    EXPECT_EQ(s.TextoLog(), log_antes);
  }
}

TEST_F(CargaDasTabelasApoio, SixStepsInOrderWithProgress) {
  teste::DemoSession& s = Demo();
  std::vector<std::pair<int, int>> passos;
  // Only the registry lines written by this load are inspected; earlier session lines are skipped.
  const size_t linhas_antes = s.Registro().Texts().size();
  CarregaTabelasApoio(s.C(), [&](int feitos, int total) { passos.emplace_back(feitos, total); });
  // The callback runs seven times for six tables: once at 0 before any load, then once after each
  // table.
  EXPECT_EQ(passos, (std::vector<std::pair<int, int>>{{0, 6}, {1, 6}, {2, 6}, {3, 6}, {4, 6}, {5, 6}, {6, 6}}));
  std::vector<std::string> carregadas;
  const auto textos = s.Registro().Texts();
  for (size_t i = linhas_antes; i < textos.size(); ++i)
    if (textos[i].find(" carregado") != std::string::npos) carregadas.push_back(textos[i]);
  ASSERT_EQ(carregadas.size(), 6u);
  const char* ordem[] = {"COR_CONTA", "COR_PLCONTAS", "COR_CCUSTO", "CAD_TPLANC", "COR_MOVCONT", "CAD_HISTORIC"};
  // The i-th " carregado" line must name the i-th table, which fixes the load order as well as the
  // count.
  for (int i = 0; i < 6; ++i) EXPECT_NE(carregadas[i].find(ordem[i]), std::string::npos) << carregadas[i];
  EXPECT_GT(s.C().PlanoContas->Tabela()->RecordCount(), 0);
  EXPECT_TRUE(s.Lancamentos().Active());
  // With no statement loaded, the ledger is opened but holds no entries.
  EXPECT_TRUE(s.Lancamentos().IsEmpty());
}

// "Atualizar" with a statement on screen: the ledger as the server holds it
// now (what another workstation changed shows), never emptied; with the
// server gone, the last ledger stays whole.
TEST_F(AtualizacaoDosDados, ReloadsTheLedgerOfTheStatementAndKeepsItWhenTheServerIsGone) {
  teste::DemoSession& s = Demo();
  TClientDataSet& contas = *s.C().Contas->Tabela();
  TExtrato e = CarregaExtrato(teste::kExtratoExemplo, contas, s.Lancamentos());
  ASSERT_EQ(e.Resultado, TResultadoCarga::Carregado) << e.Mensagem;
  TClientDataSet& l = s.Lancamentos();
  const int antes = l.RecordCount();
  ASSERT_GT(antes, 0);
  // Walks to the first statement line that the loaded ledger does not already show as reconciled,
  // so the later change is visible.
  int n = 0;
  while (n < e.Reader->Count() &&
         EstadoDaLinha(l, e.Reader->Get(n).ID, e.Reader->Get(n).Value) == TEstadoLinha::Conciliado)
    ++n;
  ASSERT_LT(n, e.Reader->Count());
  const TOFXItem& linha = e.Reader->Get(n);

  // Another workstation reconciles an entry with the first line meanwhile.
  {
    // The direct database handle lives only in this block, so it is gone before AtualizaDados
    // reloads from the server.
    teste::BancoDemo banco(s.Servidor().Pasta());
    // Gives the lowest-numbered March entry of account 0001 the line's ID, as a reconcile made
    // elsewhere would.
    banco.Executa("UPDATE \"COR_MOVCONT\" SET \"Codigo_Transacao_Banco\" = '" + linha.ID +
                  "' WHERE \"Numero do Lancamento\" = (SELECT MIN(\"Numero do Lancamento\") FROM \"COR_MOVCONT\""
                  " WHERE \"Codigo da Conta\" = '0001' AND \"Data\" >= '2024-03-01' AND \"Data\" <= '2024-03-31')");
  }
  // Moving the accounts off 0001 lets the later check show that AtualizaDados puts the cursor back
  // on the statement's account.
  contas.First();
  std::vector<std::pair<int, int>> passos;
  // Seven progress calls, as with the six-table load that reports 0 through 6.
  const TAtualizacao a = AtualizaDados(s.C(), e.Reader.get(), [&](int f, int t) { passos.emplace_back(f, t); });
  EXPECT_TRUE(a.LancamentosAtualizados) << a.Mensagem;
  EXPECT_EQ(passos.size(), 7u);
  // The record count stays the same, while the entry changed on the server now reconciles the
  // line.
  EXPECT_EQ(l.RecordCount(), antes);
  EXPECT_EQ(EstadoDaLinha(l, linha.ID, linha.Value), TEstadoLinha::Conciliado);
  EXPECT_EQ(contas.FieldByName("Codigo_da_Conta").AsString(), "0001");
  EXPECT_TRUE(l.FindField("Selecao"));

  // Once the server is stopped, the reload throws, and the ledger keeps both its size and the
  // reconciled line.
  s.Servidor().Parar();
  EXPECT_ANY_THROW(AtualizaDados(s.C(), e.Reader.get(), nullptr));
  EXPECT_EQ(l.RecordCount(), antes);
  EXPECT_EQ(EstadoDaLinha(l, linha.ID, linha.Value), TEstadoLinha::Conciliado);
}

// Reconcile and undo passes against the real demo server.
#include <gtest/gtest.h>

#include <unistd.h>

#include <deque>
#include <filesystem>

#include "reconciliation/CarregaExtrato.h"
#include "reconciliation/ConfereLancamentos.h"
#include "reconciliation/EstadoConciliacao.h"
#include "support/LancamentosDemo.h"
#include "support/WithDemoServer.h"
#include "support/DemoSession.h"

using namespace conciliacao;

namespace {

// Answers in order (yes when none is left) and keeps every question.
class Respostas : public IRespondeMensagens {
 public:
  // Answers are consumed from the front in the order the questions come.
  explicit Respostas(std::deque<bool> respostas = {}) : respostas_(std::move(respostas)) {}
  // Records every question text, so a test can check which confirmations were asked. Once the
  // queue is empty every answer is yes.
  int Responde(const TPedidoMensagem& p) override {
    Perguntas.push_back(p.Texto);
    bool sim = true;
    if (!respostas_.empty()) {
      sim = respostas_.front();
      respostas_.pop_front();
    }
    return sim ? mrYes : mrNo;
  }
  std::vector<std::string> Perguntas;

 private:
  std::deque<bool> respostas_;
};

// Pairs a demo session with a direct handle on the same database folder. s must stay declared
// before banco, because members are built in declaration order and banco's initializer reads
// s.Servidor().
struct Cenario {
  explicit Cenario(const std::string& nome) : s(nome), banco(s.Servidor().Pasta()) {}
  teste::DemoServer& Servidor() { return s.Servidor(); }
  // Loads the example statement again and filters the ledger to `id`'s line.
  const TOFXItem& Linha(const std::string& id) {
    // Each call reloads the statement into extrato, so the reference returned points into the
    // reader that extrato now holds.
    extrato = CarregaExtrato(teste::kExtratoExemplo, *s.C().Contas->Tabela(), s.Lancamentos());
    for (int i = 0; i < extrato.Reader->Count(); ++i)
      if (extrato.Reader->Get(i).ID == id) return extrato.Reader->Get(i);
    throw std::runtime_error("linha " + id);
  }
  // The passes for `linha`, as the window hands it to the dialog.
  TConferencia Conferencia(const TOFXItem& linha) {
    // Built as the window builds it: the line's amount converted to currency, its ID and its date.
    TConferencia conf(s.Lancamentos(), *s.C().Lancamentos);
    conf.SetValor(ToCurrency(linha.Value));
    conf.SetItemID(linha.ID);
    conf.SetData(linha.MovDate);
    return conf;
  }
  // Locate searches the current, possibly filtered, view, so only an entry the filter shows can be
  // ticked. The ASSERT ends the helper when it fails.
  void Marca(int numero) {
    TClientDataSet& l = s.Lancamentos();
    ASSERT_TRUE(l.Locate("Numero_do_Lancamento", Variant(numero))) << numero;
    l.Edit();
    l.FieldByName("Selecao").SetValue(Variant(true));
    l.Post();
  }
  // Lifts the filter for the search so that entries outside the window can be read, then restores
  // the filter as it was. A missing entry yields "<sem linha>".
  std::string Local(int numero, const char* campo) {
    TClientDataSet& l = s.Lancamentos();
    const bool filtrado = l.Filtered();
    l.SetFiltered(false);
    const std::string v = l.Locate("Numero_do_Lancamento", Variant(numero))
                              ? l.FieldByName(campo).AsString() : "<sem linha>";
    l.SetFiltered(filtrado);
    return v;
  }
  teste::DemoSession s;
  teste::BancoDemo banco;
  TExtrato extrato;
};

using Conferencia = teste::WithDemoServer<Cenario>;

constexpr const char* kAluguel = "240311000005";  // -3.200,00 on 11/03/2024
constexpr const char* kPix = "240328000011";      // 950,00 on 28/03/2024

}  // namespace

TEST(FiltroConferencia, KindByTheLinesSignAndTheDayInRegionalForm) {
  // A zero or negative amount selects money-out entries ('S'), and a positive one selects money-in
  // entries ('E'). The day is written as dd/mm/yyyy.
  EXPECT_EQ(FiltroConferencia(-30, EncodeDate(2011, 1, 31)), "Tipo_Movimento='S' and Data = '31/01/2011'");
  EXPECT_EQ(FiltroConferencia(0, EncodeDate(2011, 1, 31)), "Tipo_Movimento='S' and Data = '31/01/2011'");
  EXPECT_EQ(FiltroConferencia(0.01, EncodeDate(2024, 3, 5)), "Tipo_Movimento='E' and Data = '05/03/2024'");
  // A day window either side, across the month's end.
  EXPECT_EQ(FiltroConferencia(-30, EncodeDate(2011, 1, 31), 2),
            "Tipo_Movimento='S' and Data >= '29/01/2011' and Data <= '02/02/2011'");
}

TEST(FiltroConferencia, RemembersTheDayWindowWithinItsRange) {
  // The folder is named with the process id so that runs sharing the temporary folder do not
  // clash.
  const auto pasta = std::filesystem::temp_directory_path() / ("dias_" + std::to_string(::getpid()));
  std::filesystem::create_directories(pasta);
  const std::string arquivo = (pasta / "conciliacao.ini").string();
  const struct {
    const char* gravado;  // nullptr: no key
    int lido;
  } casos[] = {{nullptr, 0}, {"3", 3}, {" 10 ", 10}, {"15", 10}, {"-2", 0}, {"dois", 0}};
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.gravado ? caso.gravado : "(none)");
    std::filesystem::remove(arquivo);
    TIniFile ini(arquivo);
    // A key in another section must survive the writes to the day-window section.
    ini.WriteString("CONEXAO", "porta", "211");
    if (caso.gravado) ini.WriteString(kSecaoConferencia, "dias", caso.gravado);
    EXPECT_EQ(LeDiasConferencia(TIniFile(arquivo)), caso.lido);
  }
  TIniFile ini(arquivo);
  // Storing 12 writes 10, the same cap the reader applies, and leaves the CONEXAO section
  // untouched.
  GuardaDiasConferencia(ini, 12);
  EXPECT_EQ(TIniFile(arquivo).ReadString("CONFERENCIA", "dias", ""), "10");
  EXPECT_EQ(TIniFile(arquivo).ReadString("CONEXAO", "porta", ""), "211");
  std::filesystem::remove_all(pasta);
}

TEST_F(Conferencia, DebitLineTwoEntriesThatAddUpReconcileWithTheChequeRuleThenUndo) {
  Cenario& c = Demo();
  TCOR_MOVCONTController& ctl = *c.s.C().Lancamentos;
  CarregaExtrato(teste::kExtratoExemplo, *c.s.C().Contas->Tabela(), c.s.Lancamentos());
  // Three money-out entries of the line's day sum 2.000,00 + 1.100,00 + 100,00 = 3.200,00, the
  // rent line's amount. The money-in entry is there to be filtered out.
  const int cheque05 = teste::InsereLancamento(ctl, {"S", 2000.00, 2024, 3, 11, "05", "B"});
  const int cheque08m = teste::InsereLancamento(ctl, {"S", 1100.00, 2024, 3, 11, "08", "M"});
  const int outro08 = teste::InsereLancamento(ctl, {"S", 100.00, 2024, 3, 11, "08", "B"});
  const int credito = teste::InsereLancamento(ctl, {"E", -3200.00, 2024, 3, 11});
  // A cheque date the rule must leave alone: operation "08" with kind "B".
  c.banco.Executa("UPDATE \"COR_MOVCONT\" SET \"Data Cheque Descontado\" = (SELECT \"Data\" FROM "
                  "\"COR_MOVCONT\" WHERE \"Numero do Lancamento\" = 1) WHERE \"Numero do Lancamento\" = " +
                  std::to_string(outro08));
  const std::string cheque_outro = c.banco.Coluna(outro08, "Data Cheque Descontado");
  ASSERT_NE(cheque_outro, "");

  const TOFXItem& linha = c.Linha(kAluguel);
  TFiltroConferencia filtro(c.s.Lancamentos(), linha.Value, linha.MovDate);
  // Only the money-out entries of that day: entry 4 (3.200,00) and ours.
  EXPECT_EQ(c.s.Lancamentos().RecordCount(), 4);
  EXPECT_FALSE(c.s.Lancamentos().Locate("Numero_do_Lancamento", Variant(credito)));

  TConferencia conf = c.Conferencia(linha);
  // The -3.200,00 line reads as 32000000: currency in units of 1/10000, positive, as money-out
  // entries are stored.
  EXPECT_EQ(conf.Valor(), 32000000);
  EXPECT_TRUE(conf.ValorDaLinha(3200.0));
  EXPECT_FALSE(conf.ValorDaLinha(2000.0));
  for (int n : {cheque05, cheque08m, outro08}) c.Marca(n);
  conf.RecontaSelecao();
  // The three ticks add up to 3.200,00, the same as the line, so the selection is drawn as equal.
  EXPECT_EQ(conf.ValorSelecao(), 32000000);
  EXPECT_EQ(conf.CorSelecao(), TCorSelecao::Igual);

  Respostas sim;
  // With equal amounts, only the confirmation question is asked.
  TResultadoPasse r = conf.Conciliar(sim);
  EXPECT_EQ(sim.Perguntas, std::vector<std::string>{kPerguntaConciliar});
  EXPECT_EQ(r.Alterados, (std::vector<int>{cheque05, cheque08m, outro08}));
  for (int n : {cheque05, cheque08m, outro08}) {
    EXPECT_EQ(c.banco.Coluna(n, "Codigo_Transacao_Banco"), kAluguel) << n;
    EXPECT_NE(c.s.TextoLog().find("Registro " + std::to_string(n) + " atualizado"), std::string::npos);
  }
  // Entries with operation "05", and "08" with kind "M", get the line's day as their cheque date,
  // on the server and locally.
  EXPECT_NE(c.banco.Coluna(cheque05, "Data Cheque Descontado"), "");
  EXPECT_EQ(c.banco.Coluna(cheque05, "Data Cheque Descontado"),
            c.banco.Coluna(cheque08m, "Data Cheque Descontado"));
  EXPECT_EQ(c.Local(cheque05, "Data_Cheque_Descontado"), "11/03/2024");
  EXPECT_EQ(c.banco.Coluna(outro08, "Data Cheque Descontado"), cheque_outro);
  EXPECT_EQ(c.s.TextoLog().find("Nenhum registro foi alterado"), std::string::npos);
  EXPECT_EQ(EstadoDaLinha(c.s.Lancamentos(), linha.ID, linha.Value), TEstadoLinha::Conciliado);

  // Reconciling them again changes nothing.
  r = conf.Conciliar(sim);
  EXPECT_TRUE(r.Alterados.empty());
  EXPECT_EQ(r.Ignorados.size(), 3u);
  EXPECT_NE(c.s.TextoLog().find("Nenhum registro foi alterado"), std::string::npos);

  Respostas sim_desfazer;
  // Undo clears the bank code and the cheque dates that the rule set, both on the server and in
  // the local rows, but it leaves outro08's earlier date.
  r = conf.Desfazer(sim_desfazer);
  EXPECT_EQ(sim_desfazer.Perguntas, std::vector<std::string>{kPerguntaDesfazer});
  EXPECT_EQ(r.Alterados.size(), 3u);
  for (int n : {cheque05, cheque08m, outro08}) EXPECT_EQ(c.banco.Coluna(n, "Codigo_Transacao_Banco"), "") << n;
  EXPECT_EQ(c.banco.Coluna(cheque05, "Data Cheque Descontado"), "");
  EXPECT_EQ(c.banco.Coluna(cheque08m, "Data Cheque Descontado"), "");
  EXPECT_EQ(c.banco.Coluna(outro08, "Data Cheque Descontado"), cheque_outro);
  EXPECT_EQ(c.Local(cheque05, "Codigo_Transacao_Banco"), "");
  EXPECT_EQ(c.Local(cheque05, "Data_Cheque_Descontado"), "");

  // Unticking everything leaves no selection and no colour.
  conf.MarcaSelecao(false);
  EXPECT_FALSE(conf.HaSelecao());
  EXPECT_EQ(conf.CorSelecao(), TCorSelecao::Nenhuma);
}

TEST_F(Conferencia, CreditLineComparesMagnitudes) {
  Cenario& c = Demo();
  TCOR_MOVCONTController& ctl = *c.s.C().Lancamentos;
  CarregaExtrato(teste::kExtratoExemplo, *c.s.C().Contas->Tabela(), c.s.Lancamentos());
  // Money-in entries are stored negative. -600,00 + -350,00 = -950,00, matching the 950,00 line,
  // which reads as -9500000.
  const int a = teste::InsereLancamento(ctl, {"E", -600.00, 2024, 3, 28, "01", "D"});
  const int b = teste::InsereLancamento(ctl, {"E", -350.00, 2024, 3, 28, "01", "D"});
  const int inteira = teste::InsereLancamento(ctl, {"E", -950.00, 2024, 3, 28, "01", "D"});
  const TOFXItem& linha = c.Linha(kPix);
  TFiltroConferencia filtro(c.s.Lancamentos(), linha.Value, linha.MovDate);
  TConferencia conf = c.Conferencia(linha);
  EXPECT_TRUE(conf.ValorDaLinha(-950.0));  // drawn blue
  c.Marca(a);
  c.Marca(b);
  conf.RecontaSelecao();
  EXPECT_EQ(conf.ValorSelecao(), -9500000);
  EXPECT_EQ(conf.CorSelecao(), TCorSelecao::Igual);
  Respostas sim;
  EXPECT_EQ(conf.Conciliar(sim).Alterados, (std::vector<int>{a, b}));
  EXPECT_EQ(sim.Perguntas.size(), 1u);
  EXPECT_EQ(c.banco.Coluna(a, "Codigo_Transacao_Banco"), kPix);
  // Only ticked entries are changed: the single -950,00 entry of the same day stays unreconciled.
  EXPECT_EQ(c.banco.Coluna(inteira, "Codigo_Transacao_Banco"), "");
}

TEST_F(Conferencia, AmountQuestionAnsweredNoChangesAndLogsNothing) {
  Cenario& c = Demo();
  const TOFXItem& linha = c.Linha(kAluguel);
  TFiltroConferencia filtro(c.s.Lancamentos(), linha.Value, linha.MovDate);
  TConferencia conf(c.s.Lancamentos(), *c.s.C().Lancamentos);
  // An amount of 1.000,00 against entry 4's 3.200,00 makes the selection differ, which adds a
  // second question.
  conf.SetValor(ToCurrency(1000.0));  // not the entry's 3.200,00
  conf.SetItemID(linha.ID);
  c.Marca(4);
  conf.RecontaSelecao();
  EXPECT_EQ(conf.CorSelecao(), TCorSelecao::Diferente);
  const std::string log_antes = c.s.TextoLog();
  // Yes to the confirmation, then no to the amount question: the pass stops before any write.
  Respostas sim_nao({true, false});
  TResultadoPasse r = conf.Conciliar(sim_nao);
  EXPECT_FALSE(r.Confirmado);
  EXPECT_EQ(sim_nao.Perguntas, (std::vector<std::string>{kPerguntaConciliar, kPerguntaValorDiferente}));
  EXPECT_EQ(c.s.TextoLog(), log_antes);
  EXPECT_EQ(c.banco.Coluna(4, "Codigo_Transacao_Banco"), "");
  EXPECT_EQ(c.Local(4, "Codigo_Transacao_Banco"), "");
}

TEST_F(Conferencia, ARefusedUpdateIsPutBackAndTheLineIsNotReconciled) {
  Cenario& c = Demo();
  const TOFXItem& linha = c.Linha(kAluguel);
  TFiltroConferencia filtro(c.s.Lancamentos(), linha.Value, linha.MovDate);
  TConferencia conf = c.Conferencia(linha);
  c.Marca(4);
  // Another workstation removed the entry meanwhile.
  c.banco.Executa("DELETE FROM \"COR_MOVCONT\" WHERE \"Numero do Lancamento\" = 4");
  Respostas sim;
  TResultadoPasse r = conf.Conciliar(sim);
  EXPECT_EQ(r.Recusados, std::vector<int>{4});
  EXPECT_TRUE(r.Alterados.empty());
  // The refused row is put back locally, without the line's ID.
  EXPECT_EQ(c.Local(4, "Codigo_Transacao_Banco"), "");
  EXPECT_NE(c.s.TextoLog().find("Registro 4 não foi atualizado"), std::string::npos);
  // Checks only that the registry holds at least one line after the pass.
  EXPECT_EQ(c.s.Registro().Lines().size() > 0, true);
  EXPECT_NE(c.s.TextoLog().find("Nenhum registro foi alterado"), std::string::npos);
  // The filter is lifted so that the state check sees the whole ledger.
  c.s.Lancamentos().SetFiltered(false);
  EXPECT_NE(EstadoDaLinha(c.s.Lancamentos(), linha.ID, linha.Value), TEstadoLinha::Conciliado);
}

TEST_F(Conferencia, AConnectionLostDuringAPassPutsTheRowBackAndPassesTheError) {
  Cenario& c = Demo();
  const TOFXItem& linha = c.Linha(kAluguel);
  TFiltroConferencia filtro(c.s.Lancamentos(), linha.Value, linha.MovDate);
  TConferencia conf = c.Conferencia(linha);
  c.Marca(4);
  // With the server stopped, the pass must raise its error rather than report a result.
  c.s.Servidor().Parar();
  Respostas sim;
  EXPECT_ANY_THROW(conf.Conciliar(sim));
  // The local dataset is left browsing, not in edit, and the row keeps its old code.
  EXPECT_EQ(c.s.Lancamentos().State(), TDataSetState::dsBrowse);
  EXPECT_EQ(c.Local(4, "Codigo_Transacao_Banco"), "");
  EXPECT_NE(c.s.TextoLog().find("Nenhum registro foi alterado"), std::string::npos);
}

TEST_F(Conferencia, ADayWindowListsAnEntryBookedDaysOffAndDropsTicksThatLeaveIt) {
  Cenario& c = Demo();
  // The rent (entry 4, line of 11/03) booked two days late; another payment
  // the day after the line.
  c.banco.Executa("UPDATE \"COR_MOVCONT\" SET \"Data\" = date(\"Data\", '+2 day') WHERE \"Numero do Lancamento\" = 4");
  const int perto = teste::InsereLancamento(*c.s.C().Lancamentos, {"S", 100.00, 2024, 3, 12});
  const TOFXItem& linha = c.Linha(kAluguel);
  TClientDataSet& l = c.s.Lancamentos();

  TFiltroConferencia filtro(l, linha.Value, linha.MovDate);
  EXPECT_TRUE(l.IsEmpty());
  // The line's own day is empty: it opens on the nearest window with entries.
  ASSERT_TRUE(filtro.AlargaAteTerLancamentos());
  EXPECT_EQ(filtro.Dias(), 1);
  EXPECT_EQ(l.RecordCount(), 1);

  TConferencia conf = c.Conferencia(linha);
  conf.TrocaDias(filtro, 2);
  EXPECT_EQ(l.RecordCount(), 2);
  c.Marca(4);
  c.Marca(perto);
  conf.RecontaSelecao();
  // A window of 2 reaches 13/03. The ticks total 3.200,00 + 100,00 = 3.300,00, which reads as
  // 33000000.
  EXPECT_EQ(conf.ValorSelecao(), 33000000);

  // Narrowed: the rent leaves the list and its tick with it; the other stays.
  conf.TrocaDias(filtro, 1);
  EXPECT_EQ(l.RecordCount(), 1);
  EXPECT_EQ(conf.ValorSelecao(), 1000000);
  // Widened again, the rent comes back unticked.
  conf.TrocaDias(filtro, 2);
  EXPECT_EQ(l.RecordCount(), 2);
  EXPECT_EQ(conf.ValorSelecao(), 1000000);

  // With only entry 4 ticked, its 3.200,00 equals the line, so a single question is asked.
  conf.MarcaSelecao(false);
  c.Marca(4);
  conf.RecontaSelecao();
  Respostas sim;
  EXPECT_EQ(conf.Conciliar(sim).Alterados, std::vector<int>{4});
  EXPECT_EQ(sim.Perguntas, std::vector<std::string>{kPerguntaConciliar});
  EXPECT_EQ(c.banco.Coluna(4, "Codigo_Transacao_Banco"), kAluguel);

  // Nothing of the line's kind within the widest window: the window stays.
  TFiltroConferencia longe(l, -1.0, EncodeDate(2024, 6, 1), 3);
  EXPECT_FALSE(longe.AlargaAteTerLancamentos());
  EXPECT_EQ(longe.Dias(), 3);
}

TEST_F(Conferencia, AnEntryReconciledWithAnotherLineIsRefusedNamingThatLine) {
  Cenario& c = Demo();
  // Line 240305000003 (-12,90 on 05/03); entry 2, of 04/03, carries 240304000002.
  const TOFXItem& linha = c.Linha("240305000003");
  // A 1-day window around 05/03 brings in entry 2 of 04/03.
  TFiltroConferencia filtro(c.s.Lancamentos(), linha.Value, linha.MovDate, 1);
  TConferencia conf = c.Conferencia(linha);
  c.Marca(2);
  conf.RecontaSelecao();
  Respostas sim;
  const TResultadoPasse r = conf.Conciliar(sim);
  // An entry already holding another line's ID is ignored, not overwritten. The log names that ID,
  // and the server keeps it.
  EXPECT_EQ(r.Ignorados, std::vector<int>{2});
  EXPECT_TRUE(r.Alterados.empty());
  EXPECT_NE(c.s.TextoLog().find("Lançamento 2 já está conciliado com 240304000002"), std::string::npos)
      << c.s.TextoLog();
  EXPECT_NE(c.s.TextoLog().find("Nenhum registro foi alterado"), std::string::npos);
  EXPECT_EQ(c.banco.Coluna(2, "Codigo_Transacao_Banco"), "240304000002");
}

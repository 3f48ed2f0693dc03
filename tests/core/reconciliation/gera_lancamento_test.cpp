// Generating the entry of a statement line against the real demo server.
#include <gtest/gtest.h>

#include "reconciliation/CarregaExtrato.h"
#include "reconciliation/EstadoConciliacao.h"
#include "reconciliation/GeraLancamento.h"
#include "support/LancamentosDemo.h"
#include "support/WithDemoServer.h"
#include "support/DemoSession.h"

using namespace conciliacao;

namespace {

// Answers the questions yes or no; keeps the questions and, apart, the
// errors shown.
class Resposta : public IRespondeMensagens {
 public:
  explicit Resposta(bool sim) : sim_(sim) {}
  int Responde(const TPedidoMensagem& p) override {
    if (p.Tipo == TTipoMensagem::MsErro) {
      Erros.push_back(p.Texto);
      return mrOk;
    }
    Perguntas.push_back(p.Texto);
    PadraoNao.push_back(p.Padrao == TBotoesMensagem::BtNao);
    return sim_ ? mrYes : mrNo;
  }
  std::vector<std::string> Perguntas;
  std::vector<bool> PadraoNao;
  std::vector<std::string> Erros;

 private:
  bool sim_;
};

constexpr const char* kPacote = "240305000003";  // -12,90 TARIFA PACOTE SERVICOS on 05/03/2024
constexpr const char* kTed = "240312000006";     // -4,50 TARIFA TED, registered in the demo
constexpr const char* kIof = "240320000009";     // -38,72 IOF
constexpr const char* kPix = "240328000011";     // +950,00 PIX RECEBIDO CLIENTE EPSILON
constexpr const char* kAluguel = "240311000005"; // -3.200,00, entry 4 has 3.200,00 (value found)
constexpr const char* kAlfa = "240301000001";    // +5.000,00, entry 1 carries it (reconciled)

struct Cenario {
  // The session `s` is declared before `banco`, so it is already built when `banco` asks it for
  // the server folder. The statement is loaded against the session's accounts table and local
  // entries, so lines already carried by an entry can be told apart.
  explicit Cenario(const std::string& nome) : s(nome), banco(s.Servidor().Pasta()) {
    extrato = CarregaExtrato(teste::kExtratoExemplo, *s.C().Contas->Tabela(), s.Lancamentos());
  }
  // Scans the reader in order and returns a copy of the first line with that ID, so tests may
  // change the copy freely. An ID not in the statement throws, naming it, rather than handing back
  // an empty line.
  TOFXItem Linha(const std::string& id) const {
    for (int i = 0; i < extrato.Reader->Count(); ++i)
      if (extrato.Reader->Get(i).ID == id) return extrato.Reader->Get(i);
    throw std::runtime_error("linha " + id);
  }
  // Every generator gets the statement's own bank ID. The tests that need a different bank build
  // `TGeracaoLancamento` directly. A `unique_ptr` lets a test reset it and observe what ending a
  // generation does to the local row.
  std::unique_ptr<TGeracaoLancamento> Gera(const TOFXItem& item) {
    return std::make_unique<TGeracaoLancamento>(s.C(), extrato.Reader->BankID, item);
  }
  // Reads the current record of the session's local entries, which after `Prepara` or a code
  // choice is the row being generated.
  std::string Campo(const char* nome) { return s.Lancamentos().FieldByName(nome).AsString(); }
  // Entries on the server carrying `id`.
  int NoServidor(const std::string& id) {
    // Queries the server directly, bypassing the local dataset, so it counts only entries that
    // were really sent.
    return banco.Conta("SELECT COUNT(*) FROM COR_MOVCONT WHERE Codigo_Transacao_Banco = '" + id + "'");
  }
  // The count is always for bank `237` and an exact occurrence text, which is how the test expects
  // registrations to be keyed.
  int Registros(const std::string& texto) {
    return banco.Conta("SELECT COUNT(*) FROM COR_REG_OFX WHERE Codigo_do_Banco = '237' AND Ocorrencia = '" +
                       texto + "'");
  }
  teste::DemoServer& Servidor() { return s.Servidor(); }
  teste::DemoSession s;
  teste::BancoDemo banco;
  TExtrato extrato;
};

using GeraLancamento = teste::WithDemoServer<Cenario>;

}  // namespace

TEST_F(GeraLancamento, FreshLineIsFilledStoredWithItsRegistrationAndTheNextLineStartsFromIt) {
  Cenario& c = Demo();
  TClientDataSet& l = c.s.Lancamentos();
  const int antes = l.RecordCount();
  const TOFXItem linha = c.Linha(kPacote);
  ASSERT_DOUBLE_EQ(linha.Value, -12.90);

  auto g = c.Gera(linha);
  // A minute before midnight: day and time come from the same reading.
  const TDateTime agora = EncodeDate(2026, 12, 13) + EncodeTime(23, 59, 59, 900);
  // The time is taken a tenth of a second before midnight, so a second reading of the clock would
  // fall on the next day. The expected `Data_Inclusao` and `Hora_Inclusao` below prove both were
  // taken from this one value.
  g->Prepara(agora);
  EXPECT_FALSE(g->RegistroEncontrado());
  // `Prepara` appends one row and posts it, leaving the dataset in browse state with the new row
  // visible locally before any save.
  EXPECT_EQ(l.RecordCount(), antes + 1);
  EXPECT_EQ(l.State(), TDataSetState::dsBrowse);
  // For this debit line, `OFXItem` is held with its sign flipped, so -12.90 becomes 12.90, the
  // same as `Valor`. A credit keeps its sign and `Valor` takes the opposite; see the PIX test.
  EXPECT_DOUBLE_EQ(g->OFXItem().Value, 12.90);
  // No registration exists yet for this text, so the chart, cost-centre and history codes start
  // empty. The history description is the line's own text, and the entry has no number until
  // saved.
  const std::pair<const char*, const char*> esperados[] = {
      {"Codigo_da_Conta", "0001"}, {"Codigo_da_Empresa", "0001"},
      {"Nome_Fantasia_Empresa", "CONCILIA DEMO"}, {"Tipo_da_Conta", "CC"},
      {"Descricao_da_Conta", "BRADESCO C/C 12345-6"}, {"Tipo_de_Operacao", "13"},
      {"Descricao_Operacao", "TARIFA BANCARIA"}, {"Tipo_Movimento", "S"}, {"Data", "05/03/2024"},
      {"Sistema_Gerador", "MA"}, {"Tipo_do_Lancamento", "H"},
      {"Descricao_do_Lancamento", "CHQ. E OUTROS"}, {"Data_Inclusao", "13/12/2026"},
      {"Hora_Inclusao", "23:59"}, {"Codigo_Transacao_Banco", kPacote},
      {"Codigo_Plano_Conta", ""}, {"Descricao_Plano_Conta", ""}, {"Codigo_CCusto", ""},
      {"Descricao_CCusto", ""}, {"Codigo_do_Historico", ""},
      {"Descricao_do_Historico", "TARIFA PACOTE SERVICOS"}, {"Numero_do_Lancamento", ""}};
  for (const auto& [campo, valor] : esperados) EXPECT_EQ(c.Campo(campo), valor) << campo;
  EXPECT_DOUBLE_EQ(l.FieldByName("Valor").AsFloat(), 12.90);
  // The log line shows `Prepara` loaded `COR_REG_OFX` to look the text up.
  EXPECT_NE(c.s.TextoLog().find("Aguarde Carregando COR_REG_OFX"), std::string::npos);
  // Posted locally only: the line counts as reconciled, nothing is stored.
  EXPECT_EQ(EstadoDaLinha(l, kPacote, linha.Value), TEstadoLinha::Conciliado);
  EXPECT_EQ(c.NoServidor(kPacote), 0);

  // Choosing a chart code fills its description and its standard history code and text. Choosing a
  // cost centre fills its description.
  g->EscolhePlanoConta("3.1.01.001");
  g->EscolheCCusto("003");
  EXPECT_EQ(c.Campo("Descricao_Plano_Conta"), "TARIFAS BANCARIAS");
  EXPECT_EQ(c.Campo("Codigo_do_Historico"), "010");
  EXPECT_EQ(c.Campo("Descricao_do_Historico"), "TARIFA BANCARIA S/ CONTA CORRENTE");
  EXPECT_EQ(c.Campo("Descricao_CCusto"), "FINANCEIRO");

  Resposta sim(true);
  // With both codes chosen, the only question is the save confirmation; answering yes stores the
  // entry.
  EXPECT_EQ(g->Salvar(sim), TResultadoGeracao::Salvo);
  EXPECT_EQ(sim.Perguntas, std::vector<std::string>{"Confirma salvar registro ?"});
  // The number is assigned by the save and read back from the local row. It is then used as the
  // key to read the server row's columns.
  const int numero = static_cast<int>(l.FieldByName("Numero_do_Lancamento").AsInteger());
  EXPECT_GT(numero, 12);
  // Server columns mostly use spaces where local fields use underscores, but `Hora_Inclusao` and
  // `Codigo_Transacao_Banco` keep theirs. `Valor` reads back as `12.9`.
  const std::pair<const char*, const char*> gravados[] = {
      {"Codigo da Conta", "0001"}, {"Codigo da Empresa", "0001"},
      {"Nome Fantasia Empresa", "CONCILIA DEMO"}, {"Tipo da Conta", "CC"},
      {"Descricao da Conta", "BRADESCO C/C 12345-6"}, {"Tipo de Operacao", "13"},
      {"Descricao Operacao", "TARIFA BANCARIA"}, {"Tipo Movimento", "S"}, {"Valor", "12.9"},
      {"Sistema Gerador", "MA"}, {"Tipo do Lancamento", "H"},
      {"Descricao do Lancamento", "CHQ. E OUTROS"}, {"Hora_Inclusao", "23:59"},
      {"Codigo_Transacao_Banco", kPacote}, {"Codigo Plano_Conta", "3.1.01.001"},
      {"Descricao Plano_Conta", "TARIFAS BANCARIAS"}, {"Codigo CCusto", "003"},
      {"Descricao CCusto", "FINANCEIRO"}, {"Codigo do Historico", "010"},
      {"Descricao do Historico", "TARIFA BANCARIA S/ CONTA CORRENTE"}};
  for (const auto& [coluna, valor] : gravados) EXPECT_EQ(c.banco.Coluna(numero, coluna), valor) << coluna;
  // Only the first ten characters are compared, since the server returns the date with a time
  // part.
  EXPECT_EQ(c.banco.Coluna(numero, "Data").substr(0, 10), "2024-03-05");
  EXPECT_EQ(c.banco.Coluna(numero, "Data_Inclusao").substr(0, 10), "2026-12-13");
  // Exactly one registration exists, and it carries the chosen chart and cost-centre codes.
  EXPECT_EQ(c.Registros("TARIFA PACOTE SERVICOS"), 1);
  EXPECT_EQ(c.banco.Conta("SELECT COUNT(*) FROM COR_REG_OFX WHERE Ocorrencia = 'TARIFA PACOTE SERVICOS' "
                          "AND Codigo_Plano_Conta = '3.1.01.001' AND Codigo_CCusto = '003'"), 1);
  // The entry is stored before the registration.
  const std::string log = c.s.TextoLog();
  const size_t entrada = log.find("Ok     : Registro Cor_MovCont salvo com sucesso");
  const size_t registro = log.find("Ok     : Registro Cor_Reg_OFX salvo com sucesso");
  ASSERT_NE(entrada, std::string::npos);
  ASSERT_NE(registro, std::string::npos);
  EXPECT_LT(entrada, registro);
  // Ending the generator after a successful save leaves the stored row in place. The later tests
  // show an unsaved row being removed instead.
  g.reset();
  EXPECT_EQ(l.RecordCount(), antes + 1);  // a saved row stays

  // Another line of the bank with exactly that text starts from the
  // registration; the operator's other choice replaces the remembered one.
  TOFXItem segunda = linha;
  // A new ID with the same text is not reconciled, so it generates again. The registration is
  // found by text and bank, not by line.
  segunda.ID = "240305999999";
  g = c.Gera(segunda);
  g->Prepara();
  EXPECT_TRUE(g->RegistroEncontrado());
  EXPECT_EQ(c.Campo("Codigo_Plano_Conta"), "3.1.01.001");
  EXPECT_EQ(c.Campo("Descricao_Plano_Conta"), "TARIFAS BANCARIAS");
  EXPECT_EQ(c.Campo("Codigo_do_Historico"), "010");
  EXPECT_EQ(c.Campo("Descricao_do_Historico"), "TARIFA BANCARIA S/ CONTA CORRENTE");
  EXPECT_EQ(c.Campo("Codigo_CCusto"), "003");
  EXPECT_EQ(c.Campo("Descricao_CCusto"), "FINANCEIRO");
  // This overrides the cost centre the registration filled in.
  g->EscolheCCusto("001");
  EXPECT_EQ(g->Salvar(sim), TResultadoGeracao::Salvo);
  EXPECT_EQ(c.NoServidor("240305999999"), 1);
  // The registration is updated in place: the count stays at one, and it now carries cost centre
  // `001`.
  EXPECT_TRUE(g->RegistroAtualizado());
  EXPECT_EQ(c.Registros("TARIFA PACOTE SERVICOS"), 1);
  EXPECT_EQ(c.banco.Conta("SELECT COUNT(*) FROM COR_REG_OFX WHERE Ocorrencia = 'TARIFA PACOTE SERVICOS' "
                          "AND Codigo_Plano_Conta = '3.1.01.001' AND Codigo_CCusto = '001'"), 1);
  EXPECT_NE(c.s.TextoLog().find("Ok     : Registro Cor_Reg_OFX atualizado com sucesso"), std::string::npos);

  // The same choice again touches nothing.
  TOFXItem terceira = linha;
  terceira.ID = "240305999998";
  g = c.Gera(terceira);
  g->Prepara();
  EXPECT_EQ(c.Campo("Codigo_CCusto"), "001");
  EXPECT_EQ(g->Salvar(sim), TResultadoGeracao::Salvo);
  // The choices equal the registration, so saving neither updates it nor writes a new one.
  EXPECT_FALSE(g->RegistroAtualizado());
  EXPECT_FALSE(g->RegistroGravado());
}

TEST_F(GeraLancamento, ChartEntryWithoutStandardDescriptionLeavesTheLinesTextAndUnknownCodesFillNothing) {
  Cenario& c = Demo();
  auto g = c.Gera(c.Linha(kIof));
  g->Prepara();
  g->EscolhePlanoConta("3.1.01.001");
  EXPECT_EQ(c.Campo("Codigo_do_Historico"), "010");
  // This account has no standard history, so choosing it clears the history code and description
  // left by the previous choice.
  g->EscolhePlanoConta("3.1.01.003");
  EXPECT_EQ(c.Campo("Descricao_Plano_Conta"), "IOF");
  EXPECT_EQ(c.Campo("Codigo_do_Historico"), "");
  EXPECT_EQ(c.Campo("Descricao_do_Historico"), "");

  // Exact lookups: a code not in its table fills nothing from it.
  g->EscolheCCusto("003");
  // `03` is not an exact cost-centre code, so the description from `003` stays.
  g->EscolheCCusto("03");
  EXPECT_EQ(c.Campo("Descricao_CCusto"), "FINANCEIRO");
  // `3.1.01` is not a chart code on its own, and the description reads empty afterwards.
  g->EscolhePlanoConta("3.1.01");
  EXPECT_EQ(c.Campo("Descricao_Plano_Conta"), "");
  g->EscolhePlanoConta("3.1.01.003");

  Resposta sim(true);
  ASSERT_EQ(g->Salvar(sim), TResultadoGeracao::Salvo);
  const int numero = static_cast<int>(c.s.Lancamentos().FieldByName("Numero_do_Lancamento").AsInteger());
  // With no standard history, the stored history text falls back to the line's text `IOF` and the
  // code stays empty. The -38.72 debit is stored as 38.72.
  EXPECT_EQ(c.banco.Coluna(numero, "Descricao do Historico"), "IOF");
  EXPECT_EQ(c.banco.Coluna(numero, "Codigo do Historico"), "");
  EXPECT_EQ(c.banco.Coluna(numero, "Valor"), "38.72");
  EXPECT_EQ(c.Registros("IOF"), 1);
}

// The demo holds a registration of `TARIFA TED` for bank `237`, the bank of the sample statement.
TEST_F(GeraLancamento, RegisteredTextStartsFilledOnlyForItsBank) {
  Cenario& c = Demo();
  TOFXItem ted = c.Linha(kTed);
  auto g = c.Gera(ted);
  g->Prepara();
  EXPECT_TRUE(g->RegistroEncontrado());
  EXPECT_EQ(c.Campo("Codigo_Plano_Conta"), "3.1.01.001");
  EXPECT_EQ(c.Campo("Codigo_do_Historico"), "010");
  EXPECT_EQ(c.Campo("Codigo_CCusto"), "003");
  EXPECT_EQ(c.Campo("Descricao_CCusto"), "FINANCEIRO");
  g.reset();

  // A different bank with the same text has no registration.
  g = std::make_unique<TGeracaoLancamento>(c.s.C(), "001", ted);
  g->Prepara();
  EXPECT_FALSE(g->RegistroEncontrado());
  EXPECT_EQ(c.Campo("Codigo_Plano_Conta"), "");
  g.reset();

  // A bank that writes its number in four digits ("0237") is the same bank.
  g = std::make_unique<TGeracaoLancamento>(c.s.C(), "0237", ted);
  // `Banco()` holds the number after `NumeroDoBanco`, which turns `0237` into `237`.
  EXPECT_EQ(g->Banco(), "237");
  g->Prepara();
  EXPECT_TRUE(g->RegistroEncontrado());
  g.reset();

  // What the window kept under a four-digit number's first three digits
  // ("034" for "0341") is still found, and only for that number.
  c.banco.Executa(
      "INSERT INTO COR_REG_OFX (ID_REG_OFX, Codigo_do_Banco, Ocorrencia, Codigo_Plano_Conta, Codigo_CCusto) "
      "VALUES (90, '034', 'TARIFA TED', '3.1.01.001', '003')");
  // A row kept under `034` is found for `0341` through its first three digits, and for `034`
  // itself. It is not found for `341`, whose normalised number is different.
  for (const auto& [banco, achado] : std::vector<std::pair<std::string, bool>>{{"0341", true}, {"341", false}, {"034", true}}) {
    SCOPED_TRACE(banco);
    g = std::make_unique<TGeracaoLancamento>(c.s.C(), banco, ted);
    g->Prepara();
    EXPECT_EQ(g->RegistroEncontrado(), achado);
    g.reset();
  }
}

TEST(NumeroDoBanco, IsTheBanksThreeDigitsAsTheAccountsHaveThem) {
  const std::pair<const char*, const char*> casos[] = {
      {"0341", "341"}, {"00237", "237"}, {"0001", "001"}, {"341", "341"}, {"001", "001"},
      {"1", "1"},      {"0000", "000"},  {"1234", "1234"}, {"BANK", "BANK"}, {"", ""},
  };
  // Leading zeros are dropped only while the text is longer than three characters. So `0341`
  // becomes `341` and `0001` becomes `001`, while `1`, `1234`, `BANK` and the empty text stay as
  // they are.
  for (const auto& [escrito, numero] : casos) EXPECT_EQ(NumeroDoBanco(escrito), numero) << escrito;
}

TEST_F(GeraLancamento, ACreditLineBooksMoneyInWithTheSignTheColoursRead) {
  Cenario& c = Demo();
  const TOFXItem credito = c.Linha(kPix);
  ASSERT_DOUBLE_EQ(credito.Value, 950.0);
  auto g = c.Gera(credito);
  Resposta sim(true);
  // `Confere` runs before `Prepara`. A plain credit with no matching value passes without asking
  // anything.
  ASSERT_EQ(g->Confere(sim), TLiberacaoGeracao::Liberada);
  EXPECT_TRUE(sim.Perguntas.empty());
  g->Prepara();
  EXPECT_DOUBLE_EQ(g->OFXItem().Value, 950.0);
  // The line's +950 stays positive in `OFXItem`, while the local `Valor` is -950, the sign the
  // colours read. The server stores `-950.0`.
  EXPECT_DOUBLE_EQ(c.s.Lancamentos().FieldByName("Valor").AsFloat(), -950.0);
  const std::pair<const char*, const char*> esperados[] = {
      {"Tipo_Movimento", "E"}, {"Tipo_de_Operacao", "01"}, {"Descricao_Operacao", "CREDITO EM CONTA"},
      {"Tipo_do_Lancamento", "D"}, {"Descricao_do_Lancamento", "DEPOSITO"}, {"Sistema_Gerador", "MA"},
      {"Codigo_Transacao_Banco", kPix}};
  for (const auto& [campo, valor] : esperados) EXPECT_EQ(c.Campo(campo), valor) << campo;
  g->EscolhePlanoConta("1.1.02.001");
  g->EscolheCCusto("002");
  ASSERT_EQ(g->Salvar(sim), TResultadoGeracao::Salvo);
  const int numero = static_cast<int>(c.s.Lancamentos().FieldByName("Numero_do_Lancamento").AsInteger());
  EXPECT_EQ(c.banco.Coluna(numero, "Tipo Movimento"), "E");
  EXPECT_EQ(c.banco.Coluna(numero, "Valor"), "-950.0");
  EXPECT_EQ(c.banco.Coluna(numero, "Tipo de Operacao"), "01");
  EXPECT_EQ(EstadoDaLinha(c.s.Lancamentos(), kPix, credito.Value), TEstadoLinha::Conciliado);
}

TEST_F(GeraLancamento, ConfereRefusesWhatCannotBeBookedAndAsksWithNaoByDefaultOnAFoundValue) {
  Cenario& c = Demo();
  TClientDataSet& l = c.s.Lancamentos();
  const int antes = l.RecordCount();
  TOFXItem zero = c.Linha(kIof);
  // Both copies get IDs the statement does not carry, so neither is refused as reconciled. They
  // exercise only the zero-value and balance-text checks.
  zero.ID = "240320999999";
  zero.Value = 0;
  TOFXItem saldo = c.Linha(kIof);
  saldo.ID = "260202SALDO";
  saldo.Value = 725075.56;
  saldo.Desc = "SALDO TOTAL DISPONÍVEL DIA";

  struct Caso {
    const char* nome;
    TOFXItem linha;
    std::string motivo;
  };
  const Caso recusas[] = {
      {"reconciled", c.Linha(kAlfa), "A linha 240301000001 já está conciliada"},
      {"zero", zero, "A linha 240320999999 tem valor zero: não há lançamento a gerar"},
      {"balance line", saldo, "A linha 260202SALDO é uma linha de saldo: não há lançamento a gerar"},
  };
  // Each refusal reaches the operator as an error message whose text equals `Motivo()`, and no
  // question is ever asked.
  for (const Caso& caso : recusas) {
    SCOPED_TRACE(caso.nome);
    auto g = c.Gera(caso.linha);
    Resposta sim(true);
    EXPECT_EQ(g->Confere(sim), TLiberacaoGeracao::Recusada);
    EXPECT_EQ(g->Motivo(), caso.motivo);
    EXPECT_EQ(sim.Erros, std::vector<std::string>{caso.motivo});
    EXPECT_TRUE(sim.Perguntas.empty());
  }

  // An existing entry with the same value makes `Confere` ask once, with No as the default button.
  // Answering no gives `NaoConfirmada` and yes gives `Liberada`.
  for (const bool resposta : {false, true}) {
    auto g = c.Gera(c.Linha(kAluguel));
    Resposta r(resposta);
    EXPECT_EQ(g->Confere(r), resposta ? TLiberacaoGeracao::Liberada : TLiberacaoGeracao::NaoConfirmada);
    EXPECT_EQ(r.Perguntas, std::vector<std::string>{"Já existe lançamento com este valor. Gerar mesmo assim?"});
    EXPECT_EQ(r.PadraoNao, std::vector<bool>{true});
  }

  // Without an entry type for the credit operation a credit cannot be
  // booked: refused, and Prepara leaves no row (never an outgoing entry).
  TClientDataSet& tipos = *c.s.C().TiposLancamento->Tabela();
  while (tipos.Locate("OpTpOper_Bco", Variant("01"))) tipos.Delete();
  // Every entry type for operation `01` was deleted above, so the PIX credit has no entry type to
  // book.
  auto g = c.Gera(c.Linha(kPix));
  Resposta sim(true);
  EXPECT_EQ(g->Confere(sim), TLiberacaoGeracao::Recusada);
  EXPECT_NE(g->Motivo().find("operação 01"), std::string::npos) << g->Motivo();
  // `Prepara` throws instead of falling back to an outgoing entry, and it leaves no local row and
  // nothing on the server.
  EXPECT_ANY_THROW(g->Prepara());
  EXPECT_FALSE(g->TemLinha());
  EXPECT_EQ(l.RecordCount(), antes);
  EXPECT_EQ(c.NoServidor(kPix), 0);
}

TEST_F(GeraLancamento, SavingNeedsBothCodesAndLooksForTheLineAgainHereAndOnTheServer) {
  Cenario& c = Demo();
  TClientDataSet& l = c.s.Lancamentos();
  const int antes = l.RecordCount();
  // This is the baseline server count, used to prove later that no failed save wrote anything.
  const int no_servidor = c.banco.Conta("SELECT COUNT(*) FROM COR_MOVCONT");

  auto g = c.Gera(c.Linha(kIof));
  g->Prepara();
  Resposta sim(true);
  // The chart code is checked before the cost centre. Each missing one is shown as an error, not a
  // question, and the prepared row stays.
  EXPECT_EQ(g->Salvar(sim), TResultadoGeracao::FaltaCodigo);
  EXPECT_EQ(g->Motivo(), "Informe o Pl. Contas");
  g->EscolhePlanoConta("3.1.01.003");
  EXPECT_EQ(g->Salvar(sim), TResultadoGeracao::FaltaCodigo);
  EXPECT_EQ(g->Motivo(), "Informe o C. Custo");
  EXPECT_EQ(sim.Erros, (std::vector<std::string>{"Informe o Pl. Contas", "Informe o C. Custo"}));
  EXPECT_TRUE(sim.Perguntas.empty());
  EXPECT_TRUE(g->TemLinha());
  EXPECT_EQ(c.banco.Conta("SELECT COUNT(*) FROM COR_MOVCONT"), no_servidor);
  EXPECT_EQ(c.Registros("IOF"), 0);

  // Another workstation reconciles the line with entry 7 meanwhile: nothing
  // is written, and entry 7's local row shows it.
  g->EscolheCCusto("003");
  // The server row of entry 7 is changed behind the generator's back, as another workstation would
  // do it.
  c.banco.Executa("UPDATE COR_MOVCONT SET Codigo_Transacao_Banco = '" + std::string(kIof) +
                  "' WHERE \"Numero do Lancamento\" = '7'");
  // `Salvar` looks for the line on the server again before writing. Finding entry 7, it names that
  // entry, removes the unsent row and leaves the local copy of entry 7 showing the line.
  EXPECT_EQ(g->Salvar(sim), TResultadoGeracao::JaConciliada);
  EXPECT_EQ(g->Motivo(), "A linha 240320000009 já está conciliada (lançamento 7)");
  EXPECT_FALSE(g->Salvo());
  EXPECT_FALSE(g->TemLinha());
  g.reset();
  EXPECT_EQ(c.banco.Conta("SELECT COUNT(*) FROM COR_MOVCONT"), no_servidor);
  EXPECT_EQ(c.Registros("IOF"), 0);
  EXPECT_EQ(l.RecordCount(), antes);
  ASSERT_TRUE(l.Locate("Codigo_Transacao_Banco", Variant(std::string(kIof))));
  EXPECT_EQ(c.Campo("Numero_do_Lancamento"), "7");

  // The line reconciled locally (the reconcile dialog) after the row was
  // prepared: the row goes, nothing is sent.
  g = c.Gera(c.Linha(kPacote));
  g->Prepara();
  g->EscolhePlanoConta("3.1.01.001");
  g->EscolheCCusto("003");
  // Marking local entry 4 with the line's ID stands for reconciling it through the dialog. Found
  // locally, the reason names no entry number.
  ASSERT_TRUE(l.Locate("Numero_do_Lancamento", Variant("4")));
  l.Edit();
  l.FieldByName("Codigo_Transacao_Banco").SetValue(Variant(std::string(kPacote)));
  l.Post();
  EXPECT_EQ(g->Salvar(sim), TResultadoGeracao::JaConciliada);
  EXPECT_EQ(g->Motivo(), "A linha 240305000003 já está conciliada");
  EXPECT_EQ(l.RecordCount(), antes);
  EXPECT_EQ(c.NoServidor(kPacote), 0);
}

TEST_F(GeraLancamento, EveryEndOtherThanASaveRemovesTheUnsentRowAndTheChangeRules) {
  Cenario& c = Demo();
  TClientDataSet& l = c.s.Lancamentos();
  const int antes = l.RecordCount();
  const TOFXItem linha = c.Linha(kPacote);

  {  // "Cancelar"
    auto g = c.Gera(linha);
    g->Prepara();
    g->EscolhePlanoConta("3.1.01.001");
    // `Descarta` removes the row at once, without waiting for the generator to end.
    g->Descarta();
    EXPECT_FALSE(g->TemLinha());
    EXPECT_EQ(l.RecordCount(), antes);
  }
  {  // The question answered no, then the window closed.
    auto g = c.Gera(linha);
    g->Prepara();
    g->EscolhePlanoConta("3.1.01.001");
    g->EscolheCCusto("003");
    Resposta nao(false);
    // A declined confirmation keeps the row while the generator lives. Leaving the block ends it
    // and the row goes.
    EXPECT_EQ(g->Salvar(nao), TResultadoGeracao::NaoConfirmado);
    EXPECT_EQ(l.RecordCount(), antes + 1);
  }
  EXPECT_EQ(l.RecordCount(), antes);
  EXPECT_NE(EstadoDaLinha(l, kPacote, linha.Value), TEstadoLinha::Conciliado);
  EXPECT_EQ(c.NoServidor(kPacote), 0);
  EXPECT_EQ(c.Registros("TARIFA PACOTE SERVICOS"), 0);

  // Outside a generation, choosing a code fills nothing.
  l.First();
  // Editing the local dataset directly, with no generator active, fires no lookup. Entry 1's
  // description stays and the edit is cancelled.
  l.Edit();
  l.FieldByName("Codigo_Plano_Conta").SetValue(Variant("3.1.01.003"));
  EXPECT_EQ(c.Campo("Descricao_Plano_Conta"), "CLIENTES");  // entry 1's, untouched
  l.Cancel();
}

TEST_F(GeraLancamento, ARefusedEntryStaysUnsentWithoutARegistrationUntilTheEnd) {
  Cenario& c = Demo();
  TClientDataSet& l = c.s.Lancamentos();
  const int antes = l.RecordCount();
  {
    auto g = c.Gera(c.Linha(kPacote));
    g->Prepara();
    g->EscolhePlanoConta("3.1.01.001");
    g->EscolheCCusto("003");
    // Another workstation removed the account meanwhile.
    c.banco.Executa("DELETE FROM COR_CONTA WHERE \"Codigo da Conta\" = '0001'");
    Resposta sim(true);
    // The server refuses the entry because its account was deleted. The result can be repeated,
    // and the row stays unsent until the generator ends.
    EXPECT_EQ(g->Salvar(sim), TResultadoGeracao::Recusado);
    EXPECT_EQ(g->Salvar(sim), TResultadoGeracao::Recusado);  // may be tried again
    EXPECT_FALSE(g->Salvo());
    EXPECT_TRUE(g->TemLinha());
    EXPECT_EQ(l.RecordCount(), antes + 1);
    const std::string log = c.s.TextoLog();
    EXPECT_NE(log.find("Erro   : O registro Cor_MovCont não foi salvo"), std::string::npos) << log;
    // The registration is never attempted when the entry itself was not saved.
    EXPECT_EQ(log.find("Cor_Reg_OFX"), std::string::npos) << log;
  }
  // Ending the generator removed the refused row, and neither the entry nor a registration reached
  // the server.
  EXPECT_EQ(l.RecordCount(), antes);
  EXPECT_EQ(c.NoServidor(kPacote), 0);
  EXPECT_EQ(c.Registros("TARIFA PACOTE SERVICOS"), 0);
}

TEST_F(GeraLancamento, ALostConnectionLeavesNothingHalfDone) {
  Cenario& c = Demo();
  TClientDataSet& l = c.s.Lancamentos();
  const int antes = l.RecordCount();
  const TOFXItem linha = c.Linha(kPacote);

  {  // While saving: the error passes on, the row stays unsent until the end.
    auto g = c.Gera(linha);
    g->Prepara();
    g->EscolhePlanoConta("3.1.01.001");
    g->EscolheCCusto("003");
    c.s.Servidor().Parar();
    Resposta sim(true);
    // With the server stopped, the error from `Salvar` propagates to the caller, and the row stays
    // until the block ends.
    EXPECT_ANY_THROW(g->Salvar(sim));
    EXPECT_FALSE(g->Salvo());
    EXPECT_EQ(l.RecordCount(), antes + 1);
  }
  // Ending the generator after the exception removes the row and returns the dataset to browse
  // state.
  EXPECT_EQ(l.RecordCount(), antes);
  EXPECT_EQ(l.State(), TDataSetState::dsBrowse);

  {  // While loading the registration: no row is left at all.
    auto g = c.Gera(linha);
    // Loading `COR_REG_OFX` fails, so `Prepara` throws before any row is appended.
    EXPECT_ANY_THROW(g->Prepara());
    EXPECT_FALSE(g->TemLinha());
    EXPECT_EQ(l.RecordCount(), antes);
    EXPECT_EQ(l.State(), TDataSetState::dsBrowse);
  }
  // The server is started again so the final count can query it.
  c.s.Servidor().Iniciar();
  EXPECT_EQ(c.NoServidor(kPacote), 0);
}

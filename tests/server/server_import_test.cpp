// Importing a company's books: files read by core, rows checked and stored
// by the server in one transaction, each import a batch that can be undone.
#include "ServerHarness.h"
#include "Schema.h"
#include "importacao/Importacao.h"
#include "support/PlanilhaXlsx.h"

namespace conciliacao::server::testing {
namespace {

using namespace conciliacao::importacao;

// A small company: one bank account, three chart entries, two cost centres.
const char* const kHistoricos = "codigo;texto\n010;TARIFA BANCARIA\n";
// Only cost centres 001 and 002 exist, so a ledger row that names 003 is refused in
// ARefusedRowStoresNothingUnlessPartial as not registered.
const char* const kCCusto = "codigo;descricao\n001;Loja\n002;Produção\n";
const char* const kPlano =
    "codigo;descricao;tipo;historico\n1.1.02.001;Banco Itaú;A;\n3.1.01.001;Tarifas;A;010\n4.1.01.001;Vendas;A;\n";
// Account 0001 is the only account, and its bank number 45678-9 is later used in place of the code
// to name it in a ledger row.
const char* const kContas = "codigo;banco;conta corrente;nome do banco;descricao;plano de contas\n"
                            "0001;0341;45678-9;Itaú;Itaú C/C 45678-9;1.1.02.001\n";

// Rows are converted locally with the same core functions the command line uses (LerCsv,
// Converter, ConverterTudo) and sent to Importar, then the stored rows are checked with SQL run
// directly on the server's pool.
class ImportTest : public ServerTest {
 protected:
  // Builds the array Importar takes as its second parameter: one {"Linha", "Campos"} object per
  // converted record, in record order, so the server can report refusals by the file's own line
  // number.
  static json RowsOf(const Conversao& c) {
    json rows = json::array();
    for (const Registro& r : c.registros) rows.push_back({{"Linha", r.linha}, {"Campos", r.campos}});
    return rows;
  }
  // The answer of Importar for a CSV of one kind, read as the command line reads it.
  json Import(const std::string& kind, const std::string& csv, json info = json::object(),
              OpcoesImportacao options = {}) {
    // The result of TipoPorNome is dereferenced directly, so `kind` must be a name it knows.
    const Conversao c = Converter(*TipoPorNome(kind), LerCsv(csv), options);
    // A refusal during local conversion fails the test, so every CSV given here must convert
    // cleanly; front() is only reached when the list is non-empty, because gtest evaluates the
    // streamed message only on failure.
    EXPECT_TRUE(c.recusas.empty()) << c.recusas.front().Texto();
    // Keys the caller put in `info`, such as Simular and Parcial, are kept; the headers and a file
    // name of kind + ".csv" are added, and GetImportacoes later reports that name.
    info["Cabecalhos"] = c.cabecalhos;
    info["Arquivo"] = kind + ".csv";
    // The rows and the info go as JSON text inside string parameters, not as nested JSON values.
    return Result("Importar", {kind, RowsOf(c).dump(), info.dump()});
  }
  // The ledger CSVs used with this helper have no account column, so the option names 0001, the
  // only account kContas creates.
  json Ledger(const std::string& csv, json info = json::object()) {
    OpcoesImportacao o;
    o.conta = "0001";
    return Import("lancamentos", csv, std::move(info), o);
  }
  // The masters go in the order their codes depend on. An ASSERT in a void helper returns only
  // from the helper, so a test calling it carries on after a failure here.
  void Company() {
    for (auto [kind, csv] : {std::pair{"historicos", kHistoricos}, {"ccusto", kCCusto}, {"plano", kPlano},
                             {"contas", kContas}}) {
      const json a = Import(kind, csv);
      ASSERT_TRUE(a["Recusados"].empty()) << kind << ": " << a.dump();
      ASSERT_TRUE(a["Importacao"].is_number()) << kind;
    }
  }
  // Counts rows of COR_MOVCONT. `where` is appended verbatim, so it must begin with a space, as
  // every caller's " WHERE ..." does; -1 means the query returned no row.
  int64_t Count(const std::string& where = "") {
    auto connection = server_->Methods().Pool().Acquire();
    auto rows = connection->Query("SELECT COUNT(*) FROM " + FindServerTable("COR_MOVCONT")->Quoted() + where);
    return rows->Next() ? rows->Integer(0) : -1;
  }
  // Used to create states no method offers, such as marking an entry as reconciled or deleting
  // entries between imports.
  void Execute(const std::string& sql) {
    auto connection = server_->Methods().Pool().Acquire();
    connection->Execute(sql);
  }
  // Each refusal becomes one line, "linha N, coluna C: "valor" motivo", so a single string
  // comparison checks rows, columns, values, reasons and their order together.
  static std::string Refused(const json& answer) {
    std::string s;
    for (const json& r : answer["Recusados"])
      s += "linha " + std::to_string(r["Linha"].get<int>()) + ", coluna " + r["Coluna"].get<std::string>() + ": \"" +
           r["Valor"].get<std::string>() + "\" " + r["Motivo"].get<std::string>() + "\n";
    return s;
  }
};

// The last two rows are identical, and the tariff of -64,90 goes out of the account.
const char* const kNovembro =
    "data;documento;historico;valor;plano de contas;centro de custo\n"
    "03/11/2026;DEP1;Depósito;3.180,40;4.1.01.001;001\n"
    "03/11/2026;TAR;Tarifa;-64,90;3.1.01.001;002\n"
    "03/11/2026;TAR;Tarifa;-64,90;3.1.01.001;002\n";

TEST_P(ImportTest, ImportingAgainAddsNothingTwiceAndAnOverlapOnlyTheNewRows) {
  Company();
  const json first = Ledger(kNovembro);
  // "3" also shows that matching within a file does not merge the duplicate row.
  EXPECT_EQ(first["Novos"], 3) << first.dump();  // two identical rows are two entries
  EXPECT_TRUE(first["Importacao"].is_number());
  EXPECT_EQ(Count(), 3);
  // Stored as the product stores entries: money in negative with E.
  EXPECT_EQ(Count(" WHERE " + QuoteIdentifier("Tipo Movimento") + " = 'E' AND " + QuoteIdentifier("Valor") +
                  " = -3180.4 AND " + QuoteIdentifier("Descricao Plano_Conta") + " = 'Vendas'"),
            1);

  // A run that adds nothing creates no batch, so Importacao is null and there is nothing to undo.
  const json again = Ledger(kNovembro);
  EXPECT_EQ(again["Novos"], 0);
  EXPECT_EQ(again["Existentes"], 3);
  EXPECT_TRUE(again["Importacao"].is_null());
  EXPECT_EQ(Count(), 3);

  // Only the appended DEP2 row is new, so the count goes from 3 to 4.
  const json overlap = Ledger(std::string(kNovembro) + "04/11/2026;DEP2;Depósito;100,00;4.1.01.001;001\n");
  EXPECT_EQ(overlap["Novos"], 1);
  EXPECT_EQ(overlap["Existentes"], 3);
  EXPECT_EQ(Count(), 4);

  // A row with the file's own code that changed is reported, and left as stored.
  const char* const codigo = "data;historico;valor;lancamento\n05/11/2026;Aluguel;-1.000,00;A-1\n";
  // The "lancamento" column gives the row a code of the file's own, by which it is matched on the
  // next import.
  EXPECT_EQ(Ledger(codigo)["Novos"], 1);
  const json changed = Ledger("data;historico;valor;lancamento\n05/11/2026;Aluguel;-1.100,00;A-1\n");
  EXPECT_EQ(changed["Novos"], 0);
  ASSERT_EQ(changed["AlteradosNoArquivo"].size(), 1u) << changed.dump();
  EXPECT_EQ(changed["AlteradosNoArquivo"][0]["Motivo"], "Alterado no arquivo");
  EXPECT_EQ(changed["AlteradosNoArquivo"][0]["Linha"], 2);
  // The stored value is still 1000, from the first import, and not 1100.
  EXPECT_EQ(Count(" WHERE " + QuoteIdentifier("Valor") + " = 1000"), 1);

  // Once the month is closed, the same file still finds its entries stored.
  ASSERT_EQ(Result("Fechar", {"0001", "2026-11-30", CloseFigures("0001", "2026-11-30").dump()}), true);
  const json closed = Ledger(kNovembro);
  // Rows already stored are found even inside the closed period; only new rows there would be
  // refused.
  EXPECT_EQ(closed["Existentes"], 3) << closed.dump();
  EXPECT_TRUE(closed["Recusados"].empty());

  // A master that differs is updated and recorded in the history; an equal one is left.
  const json plano = Import("plano", "codigo;descricao\n3.1.01.001;Tarifas bancárias\n4.1.01.001;Vendas\n");
  EXPECT_EQ(plano["Atualizados"], 1);
  EXPECT_EQ(plano["Existentes"], 1);
  auto connection = server_->Methods().Pool().Acquire();
  auto rows = connection->Query("SELECT " + QuoteIdentifier("Antes") + ", " + QuoteIdentifier("Depois") +
                                " FROM " + QuoteIdentifier("COR_HISTORICO") + " WHERE " + QuoteIdentifier("Campo") +
                                " = 'Descricao_Plano_Conta'");
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->Text(0), "Tarifas");
  EXPECT_EQ(rows->Text(1), "Tarifas bancárias");
}

TEST_P(ImportTest, ARefusedRowStoresNothingUnlessPartial) {
  Company();
  // Closing through 31/10/2026 puts the row dated 31/10 inside the closed period.
  ASSERT_EQ(Result("Fechar", {"0001", "2026-10-31", CloseFigures("0001", "2026-10-31").dump()}), true);
  const std::string csv =
      "data;historico;valor;plano de contas;centro de custo\n"
      "03/11/2026;Bom;10,00;4.1.01.001;001\n"
      "31/10/2026;No mês fechado;10,00;4.1.01.001;001\n"
      "04/11/2026;Plano que não existe;10,00;9.9.99.999;001\n"
      "05/11/2026;" + std::string(61, 'x') + ";10,00;4.1.01.001;003\n";
  const json refused = Ledger(csv);
  // Row 5 fails twice, on its histórico length and on its cost centre, so three bad rows give four
  // refusals. The good row 2 is not listed.
  EXPECT_EQ(Refused(refused),
            "linha 3, coluna data: \"31/10/2026\" está no período fechado até 31/10/2026\n"
            "linha 4, coluna plano de contas: \"9.9.99.999\" não está no plano de contas\n"
            "linha 5, coluna historico: \"" + std::string(61, 'x') +
                "\" tem 61 caracteres e a coluna só guarda 60\n"
            "linha 5, coluna centro de custo: \"003\" não é um centro de custo cadastrado\n");
  // Without Parcial, one refusal stores nothing: no batch and no entries.
  EXPECT_TRUE(refused["Importacao"].is_null());
  EXPECT_EQ(Count(), 0);

  // Simular reports what a partial run would add (one new row) but stores nothing and creates no
  // batch.
  const json simulated = Ledger(csv, {{"Simular", true}, {"Parcial", true}});
  EXPECT_EQ(simulated["Novos"], 1);
  EXPECT_TRUE(simulated["Importacao"].is_null());
  EXPECT_EQ(Count(), 0);

  // Parcial stores the one good row as a batch and still reports all four refusals.
  const json partial = Ledger(csv, {{"Parcial", true}});
  EXPECT_EQ(partial["Novos"], 1);
  EXPECT_EQ(partial["Recusados"].size(), 4u);
  EXPECT_TRUE(partial["Importacao"].is_number());
  EXPECT_EQ(Count(), 1);

  // The chart-of-accounts code where the bank account goes is named as such.
  const json wrong = Import("lancamentos", "data;historico;valor;conta\n03/11/2026;x;1,00;4.1.01.001\n");
  // Without Ledger's option the row names its account in the "conta" column; here that column
  // holds a chart code, and the reason says so.
  ASSERT_EQ(wrong["Recusados"].size(), 1u) << wrong.dump();
  EXPECT_NE(wrong["Recusados"][0]["Motivo"].get<std::string>().find("é um código do plano de contas"),
            std::string::npos);
  // A row cannot give what the product fills: the entry's statement line.
  json line = json::array({{{"Linha", 2},
                            {"Campos", {{"Data", "2026-11-03"}, {"Valor", "-1.00"}, {"Tipo_Movimento", "E"},
                                        {"Codigo_da_Conta", "0001"}, {"Descricao_do_Historico", "x"},
                                        {"Sistema_Gerador", "IM"}, {"Lancamento_Gerador", "X1"},
                                        {"Sequencia_Gerador", "1"}, {"Codigo_Transacao_Banco", "FIT-1"}}}}});
  // A row that sets the product's own fields fails the whole call with 400, instead of being
  // listed in Recusados.
  EXPECT_EQ(Post("Importar", {"lancamentos", line.dump(), "{}"}).status, 400);
  // The account's number as the bank writes it names the account.
  EXPECT_EQ(Import("lancamentos", "data;historico;valor;conta\n06/11/2026;x;1,00;45678-9\n")["Novos"], 1);
}

TEST_P(ImportTest, UndoRemovesExactlyTheBatchAndRefusesAReconciledEntry) {
  Company();
  // This entry is in an earlier batch, so undoing the later batch must leave it.
  ASSERT_EQ(Ledger("data;historico;valor\n01/11/2026;Antes;5,00\n")["Novos"], 1);
  const json batch = Ledger("data;historico;valor\n02/11/2026;Um;1,00\n03/11/2026;Dois;2,00\n");
  const int number = batch["Importacao"].get<int>();
  ASSERT_EQ(Count(), 3);

  // A bank transaction code on the entry "Dois" makes it reconciled, and the whole undo is refused
  // with 409: the count stays 3.
  Execute("UPDATE " + FindServerTable("COR_MOVCONT")->Quoted() + " SET " + QuoteIdentifier("Codigo_Transacao_Banco") +
          " = 'FIT-9' WHERE " + QuoteIdentifier("Descricao do Historico") + " = 'Dois'");
  const Answer refused = Post("DesfazerImportacao", {number});
  EXPECT_EQ(refused.status, 409);
  EXPECT_NE(refused.body.dump().find("está conciliado com a linha FIT-9"), std::string::npos) << refused.body.dump();
  EXPECT_EQ(Count(), 3);

  // Once the code is cleared, undo removes both rows of the batch (3 − 2 = 1).
  Execute("UPDATE " + FindServerTable("COR_MOVCONT")->Quoted() + " SET " + QuoteIdentifier("Codigo_Transacao_Banco") +
          " = NULL");
  const json undone = Result("DesfazerImportacao", {number});
  EXPECT_EQ(undone["Removidos"], 2);
  EXPECT_EQ(Count(), 1);
  // A batch already undone gives 409, while a number that was never issued gives 404.
  EXPECT_EQ(Post("DesfazerImportacao", {number}).status, 409);
  EXPECT_EQ(Post("DesfazerImportacao", {999}).status, 404);

  const json list = Result("GetImportacoes", {});
  // List positions: 0 to 3 are Company's four masters, 4 is the first ledger and 5 is the batch
  // that was undone.
  ASSERT_EQ(list.size(), 6u);  // four masters, two ledgers
  EXPECT_EQ(list[5]["Importacao"], number);
  EXPECT_EQ(list[5]["Tipo"], "lancamentos");
  EXPECT_EQ(list[5]["Arquivo"], "lancamentos.csv");
  EXPECT_EQ(list[5]["Novos"], 2);
  EXPECT_TRUE(list[5]["Desfeita"].is_string());
  EXPECT_TRUE(list[4]["Desfeita"].is_null());
  // Importing the batch again stores it again.
  EXPECT_EQ(Ledger("data;historico;valor\n02/11/2026;Um;1,00\n03/11/2026;Dois;2,00\n")["Novos"], 2);
}

TEST_P(ImportTest, EverythingInOneRunAndTheOpeningBalance) {
  // Codes named by later kinds of the same run are found.
  json rows = json::object();
  // Each kind is converted separately and keyed by its name; one Importar call with "tudo" then
  // stores all of them.
  json headers = json::object();
  for (auto [kind, csv] : {std::pair{"historicos", kHistoricos}, {"ccusto", kCCusto}, {"plano", kPlano},
                           {"contas", kContas}, {"lancamentos", kNovembro}}) {
    OpcoesImportacao o;
    if (std::string(kind) == "lancamentos") o.conta = "0001";
    const Conversao c = Converter(*TipoPorNome(kind), LerCsv(csv), o);
    rows[kind] = RowsOf(c);
    headers[kind] = c.cabecalhos;
  }
  const json all =
      Result("Importar", {"tudo", rows.dump(), json{{"Cabecalhos", headers}, {"Arquivo", "livros.xlsx"}}.dump()});
  // 1 histórico + 2 cost centres + 3 chart entries + 1 account + 3 entries = 10.
  EXPECT_EQ(all["Novos"], 1 + 2 + 3 + 1 + 3) << all.dump();
  EXPECT_TRUE(all["Recusados"].empty());

  // One refused kind stops every kind.
  rows["ccusto"][0]["Campos"]["Descricao_CCusto"] = std::string(61, 'y');
  // The entries are deleted so that a count of zero after the refused run shows no entry of that
  // run was stored.
  Execute("DELETE FROM " + FindServerTable("COR_MOVCONT")->Quoted());
  const json refused = Result("Importar", {"tudo", rows.dump(), json{{"Cabecalhos", headers}}.dump()});
  ASSERT_EQ(refused["Recusados"].size(), 1u);
  EXPECT_EQ(refused["Recusados"][0]["Tipo"], "ccusto");
  // The refusal gives the CSV's header name, "descricao", not the field name Descricao_CCusto.
  EXPECT_EQ(refused["Recusados"][0]["Coluna"], "descricao");
  EXPECT_EQ(Count(), 0);

  // The opening balance, booked once, brings the book balance to it.
  const json balance = Result("SaldoInicial", {"0001", "2026-10-31", "18432.15"});
  // The only entry left is the opening balance, since the refused run stored nothing.
  EXPECT_TRUE(balance["Lancamento"].is_string());
  const Answer second = Post("SaldoInicial", {"0001", "2026-10-31", "1.00"});
  EXPECT_EQ(second.status, 409);
  EXPECT_NE(second.body.dump().find("já tem saldo de implantação"), std::string::npos);
  // With no other entry, the system balance at 31/10 equals the 18432.15 booked, and nothing is
  // pending.
  const json p = Result("GetFechamento", {"0001", "2026-10-31", "[]"});
  EXPECT_DOUBLE_EQ(p["SaldoSistema"].get<double>(), 18432.15);
  EXPECT_TRUE(p["PendentesSistema"].empty()) << p.dump();
}

// A workbook with a sheet of each kind, as the command line reads it for
// `--importar tudo` and sends it: one request, one transaction.
TEST_P(ImportTest, AWorkbookOfEveryKindInOneRequest) {
  auto livro = [](const std::string& dataRuim) {
    teste::LivroXlsx x;
    x.Planilha("Leia-me", {{"Livros da empresa"}});  // no kind: left out
    // Sheets out of order, named as people write them: the order of import
    // is the one the codes need.
    lxw_worksheet* razao = x.Planilha("Lançamentos", {{"data", "historico", "valor", "plano de contas"}});
    // A date written as a serial number with a date format, while row 4's date is text from
    // `dataRuim`, so both forms of date are read.
    lxw_format* dia = workbook_add_format(x.wb);
    format_set_num_format(dia, "dd/mm/yyyy");
    worksheet_write_number(razao, 1, 0, 46329, dia);  // 03/11/2026
    worksheet_write_string(razao, 1, 1, "Depósito", nullptr);
    worksheet_write_number(razao, 1, 2, 3180.4, nullptr);
    worksheet_write_string(razao, 1, 3, "4.1.01.001", nullptr);
    worksheet_write_string(razao, 3, 0, dataRuim.c_str(), nullptr);  // row 4; row 3 blank
    worksheet_write_string(razao, 3, 1, "Tarifa", nullptr);
    // Only the formula's cached value, -64.9, is given; the test at the end of this test body
    // finds it stored as 64.9 with type S.
    worksheet_write_formula_num(razao, 3, 2, "=-60-4.9", nullptr, -60 - 4.9);
    worksheet_write_string(razao, 3, 3, "3.1.01.001", nullptr);
    x.Planilha("Contas", {{"codigo", "banco", "conta corrente", "nome do banco", "descricao", "plano de contas"},
                          {"0001", "0341", "45678-9", "Itaú", "Itaú C/C 45678-9", "1.1.02.001"}});
    // TIPOS is a kind only this workbook has, so the counts here differ from those of the CSV
    // tests.
    x.Planilha("TIPOS", {{"codigo", "descricao", "operacao"}, {"D", "DEPOSITO", "01"}});
    x.Planilha("Plano", {{"codigo", "descricao", "tipo", "historico"},
                         {"1.1.02.001", "Banco Itaú", "A", ""},
                         {"3.1.01.001", "Tarifas", "A", "010"},
                         {"4.1.01.001", "Vendas", "A", ""}});
    x.Planilha("ccusto", {{"codigo", "descricao"}, {"001", "Loja"}});
    x.Planilha("Históricos", {{"codigo", "texto"}, {"010", "TARIFA BANCARIA"}});
    return x.Bytes();
  };
  // Checks the order ConverterTudo returns, which follows the codes' dependencies and not the
  // workbook's sheet order, and that the sheet with no kind is ignored.
  auto importa = [&](const std::string& bytes) {
    OpcoesImportacao o;
    o.conta = "0001";
    const ConversaoTudo tudo = ConverterTudo(bytes, o);
    json rows = json::object(), headers = json::object();
    std::vector<std::string> order;
    for (const PlanilhaConvertida& f : tudo.planilhas) {
      order.push_back(f.planilha);
      rows[NomeDoTipo(f.conversao.tipo)] = RowsOf(f.conversao);
      headers[NomeDoTipo(f.conversao.tipo)] = f.conversao.cabecalhos;
      for (const Recusa& r : f.conversao.recusas) ADD_FAILURE() << r.Texto();
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Históricos", "ccusto", "Plano", "TIPOS", "Contas", "Lançamentos"}));
    EXPECT_EQ(tudo.ignoradas, std::vector<std::string>{"Leia-me"});
    return Result("Importar", {"tudo", rows.dump(), json{{"Cabecalhos", headers}, {"Arquivo", "livros.xlsx"}}.dump()});
  };

  const json first = importa(livro("04/11/2026"));
  EXPECT_TRUE(first["Recusados"].empty()) << first.dump();
  EXPECT_TRUE(first["Importacao"].is_number());
  // 1 histórico, 1 cost centre, 3 chart entries, 1 tipo, 1 account and 2 entries give 9.
  EXPECT_EQ(first["Novos"], 1 + 1 + 3 + 1 + 1 + 2);
  EXPECT_EQ(first["PorTipo"].dump(),
            json::parse(R"([{"Tipo":"historicos","Novos":1,"Existentes":0,"Atualizados":0,"Recusados":0},
                            {"Tipo":"ccusto","Novos":1,"Existentes":0,"Atualizados":0,"Recusados":0},
                            {"Tipo":"plano","Novos":3,"Existentes":0,"Atualizados":0,"Recusados":0},
                            {"Tipo":"tipos","Novos":1,"Existentes":0,"Atualizados":0,"Recusados":0},
                            {"Tipo":"contas","Novos":1,"Existentes":0,"Atualizados":0,"Recusados":0},
                            {"Tipo":"lancamentos","Novos":2,"Existentes":0,"Atualizados":0,"Recusados":0}])")
                .dump());
  // The day is checked as a range from 04/11 up to but not including 05/11, not as an equality.
  EXPECT_EQ(Count(" WHERE " + QuoteIdentifier("Valor") + " = 64.9 AND " + QuoteIdentifier("Tipo Movimento") +
                  " = 'S' AND " + QuoteIdentifier("Data") + " >= '2026-11-04' AND " + QuoteIdentifier("Data") +
                  " < '2026-11-05'"),
            1);
  EXPECT_EQ(Count(" WHERE " + QuoteIdentifier("Valor") + " = -3180.4 AND " + QuoteIdentifier("Data") +
                  " >= '2026-11-03' AND " + QuoteIdentifier("Data") + " < '2026-11-04'"),
            1);

  const json again = importa(livro("04/11/2026"));
  EXPECT_TRUE(again["Importacao"].is_null()) << again.dump();
  EXPECT_EQ(again["Novos"], 0);
  // All 9 rows from the first run are found again.
  EXPECT_EQ(again["Existentes"], 9);

  // A refused row in the ledger's sheet stores nothing of any sheet: the
  // server refuses the ledger's new row (its account's period is closed),
  // and the new chart entry of the same workbook goes back with it.
  ASSERT_EQ(Result("Fechar", {"0001", "2026-11-30", CloseFigures("0001", "2026-11-30").dump()}), true);
  // Only the tariff has Valor > 0 (64.9, against -3180.4 for the deposit), so the tariff becomes a
  // new row again, dated inside the now closed November.
  Execute("DELETE FROM " + FindServerTable("COR_MOVCONT")->Quoted() + " WHERE " + QuoteIdentifier("Valor") + " > 0");
  const TableDef& centres = *FindServerTable("COR_CCUSTO");
  // Renaming the cost centre gives the ccusto sheet an update, so the test can show that the
  // update is rolled back too.
  Execute("UPDATE " + centres.Quoted() + " SET " + centres.FindColumn("Descricao_CCusto")->Quoted() + " = 'Antiga'");
  const json refused = importa(livro("04/11/2026"));
  ASSERT_EQ(refused["Recusados"].size(), 1u) << refused.dump();
  EXPECT_EQ(refused["Recusados"][0]["Tipo"], "lancamentos");
  EXPECT_EQ(refused["Recusados"][0]["Linha"], 4);
  EXPECT_EQ(refused["Recusados"][0]["Coluna"], "data");
  // PorTipo[1] is ccusto, and it still reports the update it would have made.
  EXPECT_EQ(refused["PorTipo"][1]["Atualizados"], 1);
  EXPECT_TRUE(refused["Importacao"].is_null());
  EXPECT_EQ(Count(" WHERE " + QuoteIdentifier("Valor") + " > 0"), 0);
  auto connection = server_->Methods().Pool().Acquire();
  auto rows = connection->Query("SELECT " + centres.FindColumn("Descricao_CCusto")->Quoted() + " FROM " + centres.Quoted());
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->Text(0), "Antiga");
}

TEST_P(ImportTest, LayoutsAreSavedReplacedAndListedForEveryWorkstation) {
  const json saved = Result("SalvaLayoutImportacao", {"Razão Itaú", "lancamentos", "data=Dt. Mov;valor=Valor R$", "banco"});
  // "Substituido" tells whether a layout of that name already existed.
  EXPECT_EQ(saved["Substituido"], false) << saved.dump();
  Result("SalvaLayoutImportacao", {"Contas ERP", "contas", "codigo=Cod", ""});
  const json replaced = Result("SalvaLayoutImportacao", {"Razão Itaú", "lancamentos", "data=Dia", ""});
  EXPECT_EQ(replaced["Substituido"], true);
  const json list = Result("GetLayoutsImportacao", {});
  ASSERT_EQ(list.size(), 2u) << list.dump();
  EXPECT_EQ(list[0]["Nome"], "Contas ERP");
  EXPECT_EQ(list[1]["Nome"], "Razão Itaú");
  EXPECT_EQ(list[1]["Tipo"], "lancamentos");
  // The replaced layout holds only what the last save sent, including its empty D/C.
  EXPECT_EQ(list[1]["Colunas"], "data=Dia");
  EXPECT_EQ(list[1]["DC"], "");
  EXPECT_FALSE(list[1]["Momento"].get<std::string>().empty());
  {
    // Both the saving and the replacing are in the history, the replacing
    // with what the layout said before.
    auto connection = server_->Methods().Pool().Acquire();
    // History rows are read in ID order: the two saves, then the replace, whose Antes column holds
    // the old name, kind, columns and D/C.
    auto rows = connection->Query("SELECT " + QuoteIdentifier("Operacao") + ", " + QuoteIdentifier("Antes") + " FROM " +
                                  QuoteIdentifier("COR_HISTORICO") + " WHERE " + QuoteIdentifier("Tabela") +
                                  " = 'COR_IMPORTACAO_LAYOUT' ORDER BY " + QuoteIdentifier("ID"));
    std::vector<std::string> seen;
    while (rows->Next()) seen.push_back(std::string(rows->Text(0)) + "|" + (rows->IsNull(1) ? "" : std::string(rows->Text(1))));
    EXPECT_EQ(seen, (std::vector<std::string>{"salvar layout|", "salvar layout|",
                                              "substituir layout|Razão Itaú (lancamentos): data=Dt. Mov;valor=Valor R$; D/C banco"}));
  }

  // What the server refuses to keep, whatever client sends it.
  struct Case {
    const char* what;
    std::vector<json> parameters;
    const char* message;
  };
  // Each case breaks one rule; the last check of this test shows that none of them added a layout.
  const Case cases[] = {
      {"empty name", {"", "contas", "codigo=Cod", ""}, "está vazio"},
      {"blank name", {"   ", "contas", "codigo=Cod", ""}, "está vazio"},
      {"name too long", {std::string(61, 'x'), "contas", "codigo=Cod", ""}, "máximo é 60"},
      {"line break in the name", {"um\ndois", "contas", "codigo=Cod", ""}, "caractere de controle"},
      {"unknown kind", {"x", "clientes", "codigo=Cod", ""}, "tipo desconhecido"},
      {"D/C of something else", {"x", "lancamentos", "data=Dia", "talvez"}, "D/C deve ser"},
      {"D/C of a master", {"x", "contas", "codigo=Cod", "banco"}, "só vale para lançamentos"},
      {"nothing to keep", {"x", "contas", "", ""}, "não diz nada"},
      {"columns too long", {"x", "contas", "codigo=" + std::string(2000, 'c'), ""}, "passam de 2000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Answer a = Post("SalvaLayoutImportacao", c.parameters);
    EXPECT_EQ(a.status, 400);
    EXPECT_NE(a.body.dump().find(c.message), std::string::npos) << a.body.dump();
  }
  EXPECT_EQ(Result("GetLayoutsImportacao", {}).size(), 2u);
}

TEST_P(ImportTest, AWholeLedgerGoesInOneRequestPastTheOrdinaryBodyLimit) {
  Company();
  // Some 3 MB of rows: over the 1 MiB of any other request.
  std::string csv = "data;historico;valor;documento\n";
  // The day is 1 + i % 9, giving 01 to 09; with i = 1 the row is "02/11/2026;PAGAMENTO FORNECEDOR
  // 1;-11,50;D1". Each row's document code D<i> is distinct.
  for (int i = 1; i <= 12000; ++i)
    csv += "0" + std::to_string(1 + i % 9) + "/11/2026;PAGAMENTO FORNECEDOR " + std::to_string(i) + ";-" +
           std::to_string(10 + i % 900) + ",50;D" + std::to_string(i) + "\n";
  const json first = Ledger(csv);
  EXPECT_EQ(first["Novos"], 12000) << first.dump().substr(0, 300);
  EXPECT_EQ(Count(), 12000);
  // The same file again: every entry found, none stored twice.
  EXPECT_EQ(Ledger(csv)["Existentes"], 12000);
  // The second run adds nothing, so the count stays at 12000.
  EXPECT_EQ(Count(), 12000);
  // Any other method still holds to 1 MiB.
  const Answer other = PostRaw(server_->Port(), "/datasnap/rest/TServerMethods1/GetHistorico",
                               json{{"_parameters", {std::string((1 << 20) + 100, 'x'), "", ""}}}.dump());
  // A single string parameter just over 1 MiB is enough to get 413.
  EXPECT_EQ(other.status, 413);
}

CONCILIACAO_SERVER_BACKENDS(ImportTest);

}  // namespace
}  // namespace conciliacao::server::testing

/*
 * Test the import path from file bytes to records. LerCsv finds the separator, header and rows of
 * a CSV and keeps each row's starting line in the file. LerCentavos and LerData read amounts as
 * cents and dates as ISO text. Converter maps a Planilha onto the fields of a TipoImportacao under
 * OpcoesImportacao (column mapping, D/C meaning, account). It returns records, refused rows with
 * their reasons and the columns it used, or throws ImportacaoRecusada when the file as a whole
 * cannot be read.
 */
#include <gtest/gtest.h>

#include "importacao/Csv.h"
#include "importacao/Importacao.h"

namespace conciliacao::importacao {
namespace {

// One CSV case: the raw bytes, the separator LerCsv must pick, the header it must read, and the
// rows it must return.
struct CasoCsv {
  const char* nome;
  std::string bytes;
  char separador;
  std::vector<std::string> cabecalho;
  std::vector<std::pair<int, std::vector<std::string>>> linhas;  // line of the file, fields
};

TEST(LerCsv, AsFormasQueAsPlanilhasEscrevem) {
  const std::vector<CasoCsv> casos = {
      {"ponto e vírgula, LF", "data;valor\n01/11/2026;1.234,56\n", ';', {"data", "valor"},
       {{2, {"01/11/2026", "1.234,56"}}}},
      {"vírgula, CRLF, BOM", "\xEF\xBB\xBF" "data,valor\r\n2026-11-01,1234.56\r\n", ',',
       {"data", "valor"}, {{2, {"2026-11-01", "1234.56"}}}},
      {"aspas com separador, aspas dobradas e quebra de linha dentro; linhas depois contam",
       "a;b\r\n\"x;y\";\"diz \"\"oi\"\"\"\r\n\"linha1\r\nlinha2\";z\r\nu;v", ';', {"a", "b"},
       {{2, {"x;y", "diz \"oi\""}}, {3, {"linha1\r\nlinha2", "z"}}, {5, {"u", "v"}}}},
      {"linhas em branco e só de separadores ficam fora; campo vazio no fim fica", "\n a ; b \n\n;;\n1;\n",
       ';', {"a", "b"}, {{5, {"1", ""}}}},
      {"vírgula no cabeçalho entre aspas não decide", "\"Valor, R$\";Data\n1;2\n", ';',
       {"Valor, R$", "Data"}, {{2, {"1", "2"}}}},
      {"Windows-1252", "hist\xF3rico;valor\n\"Pa\xE7oca\";1\n", ';', {"histórico", "valor"},
       {{2, {"Paçoca", "1"}}}},
      {"CR sozinho", "a;b\r1;2\r", ';', {"a", "b"}, {{2, {"1", "2"}}}},
  };
  for (const CasoCsv& c : casos) {
    SCOPED_TRACE(c.nome);
    const Planilha p = LerCsv(c.bytes);
    EXPECT_EQ(p.separador, c.separador);
    EXPECT_EQ(p.cabecalho, c.cabecalho);
    // The count is asserted first so the indexed comparisons below stay in range.
    ASSERT_EQ(p.linhas.size(), c.linhas.size());
    for (size_t i = 0; i < c.linhas.size(); ++i) {
      EXPECT_EQ(p.linhas[i].linha, c.linhas[i].first);
      EXPECT_EQ(p.linhas[i].campos, c.linhas[i].second);
    }
  }
}

// Text with no header, including a BOM followed only by blank lines, is refused. An unclosed quote
// is reported at the line where it opens, not at the end of the file.
TEST(LerCsv, ArquivoQueNaoSeLe) {
  EXPECT_THROW(LerCsv(""), ArquivoIlegivel);
  EXPECT_THROW(LerCsv("\xEF\xBB\xBF\r\n\r\n"), ArquivoIlegivel);
  try {
    LerCsv("a;b\n1;2\n3;\"sem fim\n4;5\n");
    FAIL();
  } catch (const ArquivoIlegivel& e) {
    EXPECT_STREQ(e.what(), "linha 3: um campo abre aspas que não se fecham até o fim do arquivo");
  }
}

// Amounts come back in cents and take either comma or dot decimals. A dot followed by exactly
// three digits is a thousands mark: "1.234" gives 123400, while "1.2345" and "1234.567" are
// refused. Parentheses mean negative, but not together with a minus sign. Dates take d/m/yyyy or
// ISO and check real calendar days: 29/02 passes in 2028 and fails in 2026.
TEST(LerValores, ValoresEDatas) {
  const std::vector<std::pair<const char*, std::optional<long long>>> valores = {
      {"1.234,56", 123456}, {"-1.234,56", -123456}, {"1234.56", 123456}, {"(1.234,56)", -123456},
      {"1234,5", 123450},   {" R$ 10,00 ", 1000},   {"1.234", 123400},   {"1.234.567,89", 123456789},
      {"0,01", 1},          {"12", 1200},           {"-(1,00)", std::nullopt}, {"1,234,56", std::nullopt},
      {"12,345", std::nullopt}, {"1.23,45", std::nullopt}, {"12.34.56", std::nullopt},
      {"abc", std::nullopt}, {"", std::nullopt},    {"1,", std::nullopt}, {".5", std::nullopt},
      {"1.2345", std::nullopt}, {"1234.567", std::nullopt}, {"1e5", std::nullopt},
  };
  for (auto& [texto, esperado] : valores) EXPECT_EQ(LerCentavos(texto), esperado) << texto;

  const std::vector<std::pair<const char*, std::optional<std::string>>> datas = {
      {"03/11/2026", "2026-11-03"}, {"3/1/2026", "2026-01-03"}, {"2026-11-03", "2026-11-03"},
      {"29/02/2028", "2028-02-29"}, {"31/02/2026", std::nullopt}, {"29/02/2026", std::nullopt},
      {"2026-13-01", std::nullopt}, {"03/11/26", std::nullopt},   {"03-11-2026", std::nullopt},
      {"", std::nullopt},           {"00/11/2026", std::nullopt}, {"3/11/2026x", std::nullopt},
  };
  for (auto& [texto, esperado] : datas) EXPECT_EQ(LerData(texto), esperado) << texto;
}

// Supplies account "0001" unless the caller gives one, because without an account column or option
// the file is refused as a whole.
Conversao Lancamentos(const std::string& csv, OpcoesImportacao opcoes = {}) {
  if (opcoes.conta.empty()) opcoes.conta = "0001";
  return Converter(TipoImportacao::Lancamentos, LerCsv(csv), opcoes);
}

// Joins each refusal's text on its own line, so a whole set of refusals compares as one string and
// "" means none.
std::string Refusas(const Conversao& c) {
  std::string s;
  for (const Recusa& r : c.recusas) s += r.Texto() + "\n";
  return s;
}

// A positive amount is an entry (E) stored negated: 1.000,00 becomes "-1000.00". A negative or
// parenthesised amount is an exit (S) stored positive: -2,50 becomes "2.50". Where both Entrada
// and Saída columns exist, a zero in one lets the other decide, so row c is S 8.00. D/C needs dc:
// Banco reads D as S and Contabil reads D as E.
TEST(Converter, SentidoDoValorEmCadaFormaAceita) {
  struct Caso {
    const char* nome;
    std::string csv;
    std::optional<SentidoDC> dc;
    std::vector<std::pair<std::string, std::string>> esperado;  // Tipo_Movimento, Valor
  };
  const std::vector<Caso> casos = {
      {"valor com sinal: positivo entra", "Data;Histórico;Valor\n01/11/2026;a;1.000,00\n02/11/2026;b;-2,50\n"
       "03/11/2026;c;(3,00)\n", {}, {{"E", "-1000.00"}, {"S", "2.50"}, {"S", "3.00"}}},
      {"Tipo E/S ou Entrada/Saída", "data;historico;tipo;valor\n01/11/2026;a;E;10\n01/11/2026;b;Saída;20\n"
       "01/11/2026;c;entrada;30\n", {}, {{"E", "-10.00"}, {"S", "20.00"}, {"E", "-30.00"}}},
      {"colunas Entrada e Saída", "Data;Descrição;Entrada;Saída\n01/11/2026;a;5,00;\n01/11/2026;b;;7,00\n"
       "01/11/2026;c;0,00;8,00\n", {}, {{"E", "-5.00"}, {"S", "7.00"}, {"S", "8.00"}}},
      {"D/C como no extrato", "data;historico;D/C;valor\n01/11/2026;a;D;10\n01/11/2026;b;C;20\n",
       SentidoDC::Banco, {{"S", "10.00"}, {"E", "-20.00"}}},
      {"D/C como no razão da conta", "data;historico;D/C;valor\n01/11/2026;a;D;10\n01/11/2026;b;C;20\n",
       SentidoDC::Contabil, {{"E", "-10.00"}, {"S", "20.00"}}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    OpcoesImportacao o;
    o.dc = c.dc;
    // Lancamentos keeps the dc just set and only fills in the account.
    const Conversao conv = Lancamentos(c.csv, o);
    EXPECT_EQ(Refusas(conv), "");
    ASSERT_EQ(conv.registros.size(), c.esperado.size());
    for (size_t i = 0; i < c.esperado.size(); ++i) {
      EXPECT_EQ(conv.registros[i].campos.at("Tipo_Movimento"), c.esperado[i].first);
      EXPECT_EQ(conv.registros[i].campos.at("Valor"), c.esperado[i].second);
      EXPECT_EQ(conv.registros[i].campos.at("Codigo_da_Conta"), "0001");
    }
  }
}

// Problems with the header or options reject the whole file by exception, before any row is read.
// The braces set the mapping text, dc and account in that order, as the mapping cases show.
TEST(Converter, ArquivosRecusadosPorInteiro) {
  struct Caso {
    const char* nome;
    std::string csv;
    OpcoesImportacao opcoes;
    const char* trecho;  // of the message
  };
  const std::vector<Caso> casos = {
      {"D/C sem --dc", "data;historico;D/C;valor\n01/11/2026;a;D;10\n", {"", {}, "0001"},
       "diga qual com --dc banco (D é saída) ou --dc contabil (D é entrada)"},
      {"entrada/saída e valor", "data;historico;entrada;saida;valor\n", {"", {}, "0001"}, "ambíguo"},
      {"sem valor", "data;historico\n", {"", {}, "0001"}, "falta a coluna valor"},
      {"sem conta", "data;historico;valor\n", {}, "falta a coluna conta"},
      {"coluna conta e --conta", "data;historico;valor;conta\n", {"", {}, "0001"},
       "--colunas \"plano=conta\""},
      {"mapeamento para coluna que não existe", "data;historico;valor\n", {"data=Dt. Mov", {}, "0001"},
       "o arquivo não tem a coluna \"Dt. Mov\""},
      {"mapeamento de campo que não existe", "data;historico;valor\n", {"quando=data", {}, "0001"},
       "não tem o campo \"quando\""},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    try {
      Converter(TipoImportacao::Lancamentos, LerCsv(c.csv), c.opcoes);
      ADD_FAILURE() << "aceito";
    } catch (const ImportacaoRecusada& e) {
      EXPECT_NE(std::string(e.what()).find(c.trecho), std::string::npos) << e.what();
    }
  }
}

// The last header alone maps VALOR to Valor. Sistema_Gerador and Sequencia_Gerador are fixed here,
// and Lancamento_Gerador is copied from the result because it is generated.
TEST(Converter, CabecalhosPorSinonimoOuMapeamento) {
  // Accents, case, blanks and punctuation of the header do not matter; a
  // mapping names the columns the synonyms do not know.
  const Conversao a = Lancamentos(
      "DATA DO MOVIMENTO;  Histórico ;Documento;Plano de Contas;Centro de Custo;VALOR\n"
      "03/11/2026;Depósito;DEP1;4.1.01.001;001;3.180,40\n");
  ASSERT_EQ(Refusas(a), "");
  ASSERT_EQ(a.registros.size(), 1u);
  const std::map<std::string, std::string> esperado = {
      {"Data", "2026-11-03"}, {"Descricao_do_Historico", "Depósito"}, {"Numero_do_Documento", "DEP1"},
      {"Codigo_Plano_Conta", "4.1.01.001"}, {"Codigo_CCusto", "001"}, {"Valor", "-3180.40"},
      {"Tipo_Movimento", "E"}, {"Codigo_da_Conta", "0001"}, {"Sistema_Gerador", "IM"},
      {"Lancamento_Gerador", a.registros[0].campos.at("Lancamento_Gerador")}, {"Sequencia_Gerador", "1"}};
  // The whole field map is compared, so any extra or missing field fails.
  EXPECT_EQ(a.registros[0].campos, esperado);

  // The bakery's ledger names the chart of accounts "conta".
  OpcoesImportacao o;
  o.conta = "0001";
  // Spaces around "=" are tolerated. Mapping plano to "conta" keeps that column from being read as
  // the account, so Codigo_da_Conta still comes from the option.
  o.colunas = "data=Dt. Mov;valor=Valor R$; plano = conta";
  const Conversao b = Converter(TipoImportacao::Lancamentos,
                                LerCsv("Dt. Mov;Valor R$;historico;conta\n03/11/2026;-64,90;Tarifa;3.1.01.001\n"), o);
  ASSERT_EQ(Refusas(b), "");
  EXPECT_EQ(b.registros.at(0).campos.at("Codigo_Plano_Conta"), "3.1.01.001");
  EXPECT_EQ(b.registros.at(0).campos.at("Codigo_da_Conta"), "0001");
  // The file's -64,90 is an exit, stored as positive "64.90".
  EXPECT_EQ(b.registros.at(0).campos.at("Valor"), "64.90");
}

// The window offers, for each field, the file's headers with the one the
// field took chosen; "campo=" leaves a field without a column.
TEST(Converter, ColunaQueCadaCampoUsou) {
  const std::string csv = "Dt. Mov;Valor R$;Histórico;conta;Doc\n03/11/2026;-64,90;Tarifa;3.1.01.001;9\n";
  OpcoesImportacao o;
  o.colunas = "data=Dt. Mov;valor=Valor R$;plano=conta";
  o.conta = "0001";
  const Conversao a = Converter(TipoImportacao::Lancamentos, LerCsv(csv), o);
  ASSERT_EQ(Refusas(a), "");
  EXPECT_EQ(a.colunas, (std::map<std::string, std::string>{
                           {"data", "Dt. Mov"}, {"valor", "Valor R$"}, {"historico", "Histórico"},
                           {"plano", "conta"}, {"documento", "Doc"}}));
  EXPECT_EQ(a.cabecalhoDoArquivo, (std::vector<std::string>{"Dt. Mov", "Valor R$", "Histórico", "conta", "Doc"}));

  // "documento=": the document column is not read, though its header is known.
  o.colunas += ";documento=";
  // An empty mapping drops the field even though a synonym would have matched. The record still
  // holds Numero_do_Documento, empty.
  Conversao b = Converter(TipoImportacao::Lancamentos, LerCsv(csv), o);
  EXPECT_EQ(b.colunas.count("documento"), 0u);
  EXPECT_EQ(b.registros.at(0).campos["Numero_do_Documento"], "");

  // A file refused as a whole still says its header and what was found.
  o.colunas = "historico=";
  try {
    Converter(TipoImportacao::Lancamentos, LerCsv(csv), o);
    ADD_FAILURE() << "aceito";
  } catch (const ImportacaoRecusada& e) {
    EXPECT_NE(std::string(e.what()).find("falta a coluna historico"), std::string::npos) << e.what();
    EXPECT_EQ(e.cabecalhoDoArquivo, a.cabecalhoDoArquivo);
    EXPECT_EQ(e.colunas.count("historico"), 0u);
    EXPECT_EQ(e.colunas.at("documento"), "Doc");
  }

  // A refused row keeps what converted of it, for the window's preview.
  const Conversao c = Lancamentos("Data;Histórico;Valor\n31/02/2026;ruim;10,00\n01/11/2026;bom;1,00\n");
  ASSERT_EQ(c.recusados.size(), 1u);
  EXPECT_EQ(c.recusados[0].linha, 2);
  EXPECT_EQ(c.recusados[0].campos.at("Descricao_do_Historico"), "ruim");
  EXPECT_EQ(c.recusados[0].campos.count("Data"), 0u);
  EXPECT_EQ(ColunasDoTipo(TipoImportacao::Lancamentos).at(1), "Tipo_Movimento");
}

TEST(Converter, LinhasRecusadasDizemLinhaColunaEMotivo) {
  const Conversao c = Lancamentos(
      "Data;Histórico;Valor;Tipo\n"
      "01/11/2026;ok;10,00;E\n"
      "31/02/2026;data ruim;10,00;E\n"
      "\"02/11/2026\";\"texto em\nduas linhas\";abc;S\n"
      "03/11/2026;;0,00;X\n");
  EXPECT_EQ(Refusas(c),
            "linha 3, coluna Data: \"31/02/2026\" não é uma data\n"
            "linha 4, coluna Valor: \"abc\" não é um valor\n"
            "linha 6, coluna Histórico: \"\" está vazio\n"
            "linha 6, coluna Tipo: \"X\" não é E nem S (entrada ou saída)\n"
            "linha 6, coluna Valor: \"0,00\" é zero\n");
  ASSERT_EQ(c.registros.size(), 1u);
  EXPECT_EQ(c.registros[0].linha, 2);
}

// Lancamento_Gerador is a 10-character key that depends on the row's content and the account, and
// it repeats across runs of the same file. Identical rows share it and are told apart by
// Sequencia_Gerador 1, 2.
TEST(Converter, ChaveDeOrigemDosLancamentos) {
  const std::string csv =
      "data;historico;valor\n"
      "01/11/2026;Tarifa;-5,00\n"
      "01/11/2026;Tarifa;-5,00\n"
      "01/11/2026;Tarifa;-6,00\n";
  const Conversao a = Lancamentos(csv), b = Lancamentos(csv);
  ASSERT_EQ(a.registros.size(), 3u);
  auto chave = [](const Registro& r) {
    return r.campos.at("Lancamento_Gerador") + "/" + r.campos.at("Sequencia_Gerador");
  };
  // Two identical rows are two entries; the same file gives the same keys.
  EXPECT_EQ(a.registros[0].campos.at("Lancamento_Gerador"), a.registros[1].campos.at("Lancamento_Gerador"));
  EXPECT_EQ(a.registros[0].campos.at("Sequencia_Gerador"), "1");
  EXPECT_EQ(a.registros[1].campos.at("Sequencia_Gerador"), "2");
  EXPECT_NE(chave(a.registros[0]), chave(a.registros[2]));
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(chave(a.registros[i]), chave(b.registros[i]));
    EXPECT_EQ(a.registros[i].campos.at("Lancamento_Gerador").size(), 10u);
  }
  // Another account's identical row is another entry.
  OpcoesImportacao o;
  o.conta = "0002";
  EXPECT_NE(chave(Lancamentos(csv, o).registros[0]), chave(a.registros[0]));

  // The file's own code is the key, and given twice is refused.
  const Conversao d = Lancamentos(
      "data;historico;valor;Código externo\n01/11/2026;a;1;L-7\n01/11/2026;b;2;L-8\n01/11/2026;c;3;L-7\n");
  EXPECT_EQ(Refusas(d), "linha 4, coluna Código externo: \"L-7\" repete o código da linha 2\n");
  ASSERT_EQ(d.registros.size(), 2u);
  EXPECT_EQ(d.registros[0].campos.at("Lancamento_Gerador"), "L-7");
}

// Master types keep codes as text but normalise some values: bank "0341" becomes "341", tipo "a"
// becomes "A", and operation "1" becomes "01".
TEST(Converter, Mestres) {
  struct Caso {
    TipoImportacao tipo;
    std::string csv;
    std::map<std::string, std::string> primeiro;
  };
  const std::vector<Caso> casos = {
      {TipoImportacao::Contas,
       "Código;Banco;Conta corrente;Nome do banco;Descrição;Plano de contas\n"
       "0001;0341;45678-9;Itaú;Itaú C/C;1.1.02.001\n",
       {{"Codigo_da_Conta", "0001"}, {"Numero_do_Banco", "341"}, {"Numero_da_Conta", "45678-9"},
        {"Nome_do_Banco", "Itaú"}, {"Descricao_da_Conta", "Itaú C/C"}, {"Conta_Contabil", "1.1.02.001"}}},
      {TipoImportacao::Plano, "codigo;descricao;tipo;tipo de custo\n3.1.01.001;Tarifas;a;d\n",
       {{"Codigo_Plano_Conta", "3.1.01.001"}, {"Descricao_Plano_Conta", "Tarifas"},
        {"Tipo_de_Conta", "A"}, {"Tipo_Custo", "D"}}},
      {TipoImportacao::CCusto, "codigo;descricao\n001;Loja\n",
       {{"Codigo_CCusto", "001"}, {"Descricao_CCusto", "Loja"}}},
      {TipoImportacao::Tipos, "Código;Descrição;Operação\nD;DEPOSITO;1\n",
       {{"Tipo_de_Lancamento", "D"}, {"Descricao_do_Lancamento", "DEPOSITO"}, {"OpTpOper_Bco", "01"}}},
      {TipoImportacao::Historicos, "codigo;texto;conta debito;conta credito\n010;TARIFA;3.1.01.001;1.1.02.001\n",
       {{"Codigo_do_Historico", "010"}, {"Descricao_do_Historico", "TARIFA"},
        {"Conta_Debito", "3.1.01.001"}, {"Conta_Credito", "1.1.02.001"}}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(NomeDoTipo(c.tipo));
    const Conversao conv = Converter(c.tipo, LerCsv(c.csv), {});
    EXPECT_EQ(Refusas(conv), "");
    ASSERT_EQ(conv.registros.size(), 1u);
    EXPECT_EQ(conv.registros[0].campos, c.primeiro);
  }
  // A code given twice in one file, a bank number that is no number, a
  // required column missing.
  const Conversao dup = Converter(TipoImportacao::Contas,
                                  LerCsv("codigo;banco;conta\n0001;341;1-2\n0002;x41;3-4\n0001;341;5-6\n"), {});
  EXPECT_EQ(Refusas(dup),
            "linha 3, coluna banco: \"x41\" não é um número\n"
            "linha 4, coluna codigo: \"0001\" repete o código da linha 2\n");
  // A cost centre file without a description column is refused as a whole.
  EXPECT_THROW(Converter(TipoImportacao::CCusto, LerCsv("codigo\n001\n"), {}), ImportacaoRecusada);
}

// Every type's name must map back to that type. The accented spelling is also accepted, and an
// unknown name gives nullopt.
TEST(Converter, NomesDosTipos) {
  for (auto t : {TipoImportacao::Contas, TipoImportacao::Plano, TipoImportacao::CCusto,
                 TipoImportacao::Tipos, TipoImportacao::Historicos, TipoImportacao::Lancamentos})
    EXPECT_EQ(TipoPorNome(NomeDoTipo(t)), t);
  EXPECT_EQ(TipoPorNome("Lançamentos"), TipoImportacao::Lancamentos);
  EXPECT_EQ(TipoPorNome("tudo"), std::nullopt);
}

}  // namespace
}  // namespace conciliacao::importacao

/*
 * Tests how TObjSQL builds a command tree: a command kind, then Comando, Where and OrderBy, each
 * holding tables whose fields carry values, kinds and operators. Serializa writes the tree as
 * JSON, where each object is type, id and fields, ids run from 1 in the order written, and every
 * list is followed by its count, even when empty. Further tests cover how AddCampo takes a
 * column's kind from the model, how TCampo keeps its three lists apart, the table lookup by name,
 * and references that stay valid while the tree grows.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "data/model/UModel.h"
#include "data/sql/uObjSQL.h"
#include "support/Errors.h"

namespace conciliacao {
namespace {

// The select with which a whole table is listed.
std::unique_ptr<TObjSQL> ListaTabela(const std::string& tabela) {
  // A select with one table in Comando and Where and OrderBy left empty. It is returned as a
  // unique_ptr because Serializa takes ownership.
  auto obj = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
  obj->Comando().AddTabela(tabela);
  return obj;
}

// Ids follow the order written: TObjSQL 1, Comando 2, its table 3, Where 4, OrderBy 5. Empty lists
// are still written as [] with a count of 0.
TEST(SerializaTest, ListingOfAWholeTable) {
  EXPECT_EQ(Serializa(ListaTabela("COR_CONTA")),
            R"({"type":"uObjSQL.TObjSQL","id":1,"fields":{"FTipoComando":"tcSelect",)"
            R"("FComando":{"type":"uObjSQL.TComando","id":2,"fields":{"FTabelas":[)"
            R"({"type":"uObjSQL.TTabela","id":3,"fields":{"FNome":"COR_CONTA","FCampos":[],)"
            R"("FCamposCount":0,"FOperadores":[],"FOperadoresCount":0}}],"FTabelasCount":1}},)"
            R"("FWhere":{"type":"uObjSQL.TWhere","id":4,"fields":{"FTabelas":[],"FTabelasCount":0,)"
            R"("FOperadores":[],"FOperadorCount":0}},)"
            R"("FOrderBy":{"type":"uObjSQL.TOrderBy","id":5,"fields":{"FTabelas":[],"FTabelasCount":0}}}})");
}

// Account and period filter. The first field is an equality on the account, and the date field
// gets >= at AddCampo, then a second value with <= through Campos(1).AddValor. The result is one
// field with two operators and two values, not two fields. The "and" added on Where lands in
// Where's own FOperadores, and the one added on the table lands in the table's.
TEST(SerializaTest, LedgerEntriesOfAnAccountAndPeriod) {
  auto obj = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
  obj->Comando().AddTabela("COR_MOVCONT");
  obj->Where().AddTabela("COR_MOVCONT");
  // This reference is taken before two more AddCampo calls on the same table, and it stays usable,
  // as ReferencesStayValidWhileTheTreeGrows checks.
  TTabela& onde = obj->Where().Tabelas(0);
  onde.AddCampo("Codigo da conta", Variant("0001"), TOperador::toIgual);
  obj->Where().AddOperador(TOperador::toAnd);
  // The dates serialize as dd/mm/yyyy and take the kind tpcData, as the model gives Data in
  // COR_MOVCONT.
  onde.AddCampo("Data", Variant::FromDate(EncodeDate(2011, 1, 1)), TOperador::toMaiorOuIgual);
  onde.AddOperador(TOperador::toAnd);
  onde.Campos(1).AddValor(Variant::FromDate(EncodeDate(2011, 1, 31)), TTipoCampo::tpcData,
                          TOperador::toMenorOuIgual);

  EXPECT_EQ(Serializa(std::move(obj)),
            R"({"type":"uObjSQL.TObjSQL","id":1,"fields":{"FTipoComando":"tcSelect",)"
            R"("FComando":{"type":"uObjSQL.TComando","id":2,"fields":{"FTabelas":[)"
            R"({"type":"uObjSQL.TTabela","id":3,"fields":{"FNome":"COR_MOVCONT","FCampos":[],)"
            R"("FCamposCount":0,"FOperadores":[],"FOperadoresCount":0}}],"FTabelasCount":1}},)"
            R"("FWhere":{"type":"uObjSQL.TWhere","id":4,"fields":{"FTabelas":[)"
            R"({"type":"uObjSQL.TTabela","id":5,"fields":{"FNome":"COR_MOVCONT","FCampos":[)"
            R"({"type":"uObjSQL.TCampo","id":6,"fields":{"FNome":"Codigo da conta",)"
            R"("FOperadores":["="],"FValores":["0001"],"FTipos":["tpcString"],)"
            R"("FOperadoresCount":1,"FValoresCount":1,"FTiposCount":1}},)"
            R"({"type":"uObjSQL.TCampo","id":7,"fields":{"FNome":"Data",)"
            R"("FOperadores":[">=","<="],"FValores":["01/01/2011","31/01/2011"],)"
            R"("FTipos":["tpcData","tpcData"],)"
            R"("FOperadoresCount":2,"FValoresCount":2,"FTiposCount":2}}],)"
            R"("FCamposCount":2,"FOperadores":["and"],"FOperadoresCount":1}}],"FTabelasCount":1,)"
            R"("FOperadores":["and"],"FOperadorCount":1}},)"
            R"("FOrderBy":{"type":"uObjSQL.TOrderBy","id":8,"fields":{"FTabelas":[],"FTabelasCount":0}}}})");
}

// Only Where-level operators here, so the table's FOperadores stays empty. The embedded quotes are
// escaped as \" in the JSON, and Ç is written as it is.
TEST(SerializaTest, RegistrationLookupOfABankAndStatementText) {
  auto obj = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
  obj->Comando().AddTabela("COR_REG_OFX");
  obj->Where().AddTabela("COR_REG_OFX");
  obj->Where().Tabelas(0).AddCampo("Codigo_do_Banco", Variant("237"), TOperador::toIgual);
  obj->Where().AddOperador(TOperador::toAnd);
  obj->Where().Tabelas(0).AddCampo("Ocorrencia", Variant("TARIFA \"PACOTE\" SERVIÇOS"),
                                   TOperador::toIgual);

  EXPECT_EQ(Serializa(std::move(obj)),
            R"({"type":"uObjSQL.TObjSQL","id":1,"fields":{"FTipoComando":"tcSelect",)"
            R"("FComando":{"type":"uObjSQL.TComando","id":2,"fields":{"FTabelas":[)"
            R"({"type":"uObjSQL.TTabela","id":3,"fields":{"FNome":"COR_REG_OFX","FCampos":[],)"
            R"("FCamposCount":0,"FOperadores":[],"FOperadoresCount":0}}],"FTabelasCount":1}},)"
            R"("FWhere":{"type":"uObjSQL.TWhere","id":4,"fields":{"FTabelas":[)"
            R"({"type":"uObjSQL.TTabela","id":5,"fields":{"FNome":"COR_REG_OFX","FCampos":[)"
            R"({"type":"uObjSQL.TCampo","id":6,"fields":{"FNome":"Codigo_do_Banco",)"
            R"("FOperadores":["="],"FValores":["237"],"FTipos":["tpcString"],)"
            R"("FOperadoresCount":1,"FValoresCount":1,"FTiposCount":1}},)"
            R"({"type":"uObjSQL.TCampo","id":7,"fields":{"FNome":"Ocorrencia",)"
            R"("FOperadores":["="],"FValores":["TARIFA \"PACOTE\" SERVIÇOS"],"FTipos":["tpcString"],)"
            R"("FOperadoresCount":1,"FValoresCount":1,"FTiposCount":1}}],)"
            R"("FCamposCount":2,"FOperadores":[],"FOperadoresCount":0}}],"FTabelasCount":1,)"
            R"("FOperadores":["and"],"FOperadorCount":1}},)"
            R"("FOrderBy":{"type":"uObjSQL.TOrderBy","id":8,"fields":{"FTabelas":[],"FTabelasCount":0}}}})");
}

// -1 given as an integer is written as the text "-1" with kind tpcString, because the model's kind
// for Numero do Lancamento in COR_MOVCONT is string.
TEST(SerializaTest, StructureProbeSendsMinusOneAsTextOfATextColumn) {
  auto obj = ListaTabela("COR_MOVCONT");
  obj->Where().AddTabela("COR_MOVCONT").AddCampo("Numero do Lancamento", Variant(-1),
                                                   TOperador::toIgual);
  const std::string texto = Serializa(std::move(obj));
  EXPECT_NE(texto.find(R"("FNome":"Numero do Lancamento","FOperadores":["="],"FValores":["-1"],)"
                       R"("FTipos":["tpcString"])"),
            std::string::npos)
      << texto;
}

// AddValor with only a value, written in the regional forms: a decimal comma with no grouping
// (1234,5), dates as dd/mm/yyyy with hh:mm:ss added when there is a time part, and an empty
// Variant as "".
TEST(SerializaTest, ValuesUseTheRegionalTextForms) {
  struct Caso {
    Variant valor;
    const char* texto;
  } casos[] = {
      {Variant(1234.5), "1234,5"},
      {Variant(int64_t{-1}), "-1"},
      {Variant::FromDate(EncodeDate(2011, 1, 31)), "31/01/2011"},
      {Variant::FromDate(EncodeDate(2011, 1, 31) + EncodeTime(10, 30, 5)), "31/01/2011 10:30:05"},
      {Variant(), ""},
      {Variant("texto"), "texto"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.texto);
    auto obj = ListaTabela("X");
    obj->Where().AddTabela("X").AddCampo("C").AddValor(caso.valor);
    const std::string esperado = std::string(R"("FValores":[")") + caso.texto + R"("])";
    const std::string texto = Serializa(std::move(obj));
    EXPECT_NE(texto.find(esperado), std::string::npos) << texto;
  }
}

// A delete command also serializes an OrderBy. AddTabela with a column name gives one field with
// empty lists. OrderBy's id is 5 because Where is empty.
TEST(SerializaTest, OrderByAndOtherKindsOfCommand) {
  auto obj = std::make_unique<TObjSQL>(TTipoComando::tcDelete);
  obj->Comando().AddTabela("COR_CONTA");
  obj->OrderBy().AddTabela("COR_CONTA", "Codigo da Conta");
  const std::string texto = Serializa(std::move(obj));
  EXPECT_NE(texto.find(R"("FTipoComando":"tcDelete")"), std::string::npos);
  EXPECT_NE(texto.find(R"("FOrderBy":{"type":"uObjSQL.TOrderBy","id":5,"fields":{"FTabelas":[)"
                       R"({"type":"uObjSQL.TTabela","id":6,"fields":{"FNome":"COR_CONTA","FCampos":[)"
                       R"({"type":"uObjSQL.TCampo","id":7,"fields":{"FNome":"Codigo da Conta",)"
                       R"("FOperadores":[],"FValores":[],"FTipos":[],)"
                       R"("FOperadoresCount":0,"FValoresCount":0,"FTiposCount":0}}],"FCamposCount":1,)"),
            std::string::npos)
      << texto;
}

// AddCampo with a value takes its kind from the model by table and exact column name. "data" in
// lowercase falls to tpcString, while "Data" is tpcData. The value and the operator are each
// appended once.
TEST(TTabelaTest, AddCampoWithAValueTakesTheColumnKindOfTheModel) {
  struct Caso {
    const char* tabela;
    const char* campo;
    TTipoCampo tipo;
  } casos[] = {
      {"COR_MOVCONT", "Numero do Lancamento", TTipoCampo::tpcString},
      {"COR_MOVCONT", "Data", TTipoCampo::tpcData},
      {"COR_MOVCONT", "Valor", TTipoCampo::tpcDouble},
      {"COR_MOVCONT", "Codigo da conta", TTipoCampo::tpcString},  // letter case counts
      {"COR_MOVCONT", "data", TTipoCampo::tpcString},
      {"COR_REG_OFX", "ID_REG_OFX", TTipoCampo::tpcInteger},
      {"COR_CONTA", "Numero do Banco", TTipoCampo::tpcInteger},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(std::string(caso.tabela) + "." + caso.campo);
    TTabela tabela(caso.tabela);
    TCampo& campo = tabela.AddCampo(caso.campo, Variant("x"), TOperador::toIgual);
    ASSERT_EQ(campo.TiposCount(), 1);
    EXPECT_EQ(campo.Tipos(0), caso.tipo);
    ASSERT_EQ(campo.ValoresCount(), 1);
    EXPECT_EQ(campo.Valores(0), Variant("x"));
    ASSERT_EQ(campo.OperadoresCount(), 1);
    EXPECT_EQ(campo.Operadores(0), TOperador::toIgual);
  }
}

// For a table with no model class, AddCampo throws with the class name T plus the table name. The
// column is already appended by then, with no kind, value or operator, as the counts below expect.
TEST(TTabelaTest, AddCampoOnATableWithoutModelClassKeepsTheBareColumn) {
  TTabela tabela("SEM_CLASSE");
  try {
    (void)tabela.AddCampo("Coluna", Variant(1), TOperador::toIgual);
    FAIL() << "expected the class look-up to fail";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Class TSEM_CLASSE not found");
  }
  ASSERT_EQ(tabela.CamposCount(), 1);
  EXPECT_EQ(tabela.Campos(0).Nome(), "Coluna");
  EXPECT_EQ(tabela.Campos(0).TiposCount(), 0);
  EXPECT_EQ(tabela.Campos(0).ValoresCount(), 0);
  EXPECT_EQ(tabela.Campos(0).OperadoresCount(), 0);
}

// Kinds and operators are appended only when given, so the first AddValor adds just a value. Tipos
// becomes [tpcInteger, tpcDouble, tpcData] and Operadores becomes [toIn, toLike]. Indexes past
// either end, 3 or -1, throw EListError.
TEST(TCampoTest, AddValorAppendsKindValueAndOperatorIndependently) {
  TCampo campo("Data");
  campo.AddValor(Variant(1));
  campo.AddValor(Variant(2), TTipoCampo::tpcInteger);
  campo.AddValor(Variant(3), TTipoCampo::tpcDouble, TOperador::toIn);
  campo.AddOperador(TOperador::toLike);
  campo.AddTipo(TTipoCampo::tpcData);
  EXPECT_EQ(campo.ValoresCount(), 3);
  EXPECT_EQ(campo.TiposCount(), 3);
  EXPECT_EQ(campo.OperadoresCount(), 2);
  EXPECT_EQ(campo.Valores(2), Variant(3));
  EXPECT_EQ(campo.Tipos(0), TTipoCampo::tpcInteger);
  EXPECT_EQ(campo.Tipos(2), TTipoCampo::tpcData);
  EXPECT_EQ(campo.Operadores(1), TOperador::toLike);
  EXPECT_THROW((void)campo.Valores(3), EListError);
  EXPECT_THROW((void)campo.Operadores(-1), EListError);
}

// Duplicate table names are kept (three tables). The lookup returns the first exact,
// case-sensitive match, or nullptr when there is none.
TEST(TWhereTest, TabelaFromNameFindsTheFirstExactName) {
  TWhere where;
  TTabela& primeira = where.AddTabela("COR_MOVCONT");
  where.AddTabela("COR_CONTA");
  where.AddTabela("COR_MOVCONT");
  EXPECT_EQ(where.TabelaFromName("COR_MOVCONT"), &primeira);
  EXPECT_EQ(where.TabelaFromName("cor_movcont"), nullptr);
  EXPECT_EQ(where.TabelaFromName("COR_CCUSTO"), nullptr);
  EXPECT_EQ(where.TabelasCount(), 3);
}

// References to a table and a field taken early are still valid after 100 more tables and 100 more
// fields are added. NomePrimeiraTabela reads Comando only, so it stays "" while only Where has
// tables.
TEST(TObjSQLTest, ReferencesStayValidWhileTheTreeGrows) {
  TObjSQL obj(TTipoComando::tcSelect);
  TTabela& primeira = obj.Where().AddTabela("A");
  TCampo& campo = primeira.AddCampo("C");
  for (int i = 0; i < 100; ++i) obj.Where().AddTabela("B").AddCampo("D");
  for (int i = 0; i < 100; ++i) primeira.AddCampo("E");
  campo.AddValor(Variant("ainda valido"));
  EXPECT_EQ(obj.Where().Tabelas(0).Campos(0).Valores(0), Variant("ainda valido"));
  EXPECT_EQ(NomePrimeiraTabela(obj), "");
  obj.Comando().AddTabela("COR_CONTA");
  EXPECT_EQ(NomePrimeiraTabela(obj), "COR_CONTA");
}

}  // namespace
}  // namespace conciliacao

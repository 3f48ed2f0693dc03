#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "data/dataset/uDataSetHelpers.h"
#include "data/model/UModel.h"
#include "support/Errors.h"

namespace conciliacao {
namespace {

TEST(CriaCampo, AddsFieldAndDefinition) {
  TClientDataSet ds;
  CriaCampoString(ds, "Historico", 40);
  CriaCampoBoolean(ds, "Selecao");
  CriaCampoData(ds, "Data");
  CriaCampoInteger(ds, "Contador", TFieldKind::fkCalculated);
  CriaCampoFloat(ds, "Valor", TFieldKind::fkData);

  struct Expected {
    const char* name;
    TFieldType type;
    int size;
    TFieldKind kind;
  };
  const Expected expected[] = {
      {"Historico", TFieldType::ftString, 40, TFieldKind::fkData},
      {"Selecao", TFieldType::ftBoolean, 0, TFieldKind::fkData},
      {"Data", TFieldType::ftDate, 0, TFieldKind::fkData},
      {"Contador", TFieldType::ftInteger, 0, TFieldKind::fkCalculated},
      {"Valor", TFieldType::ftFloat, 0, TFieldKind::fkData},
  };
  ASSERT_EQ(ds.FieldCount(), 5);
  ASSERT_EQ(ds.FieldDefs().size(), 5u);
  for (int i = 0; i < 5; ++i) {
    const auto& e = expected[i];
    SCOPED_TRACE(e.name);
    const TField& f = ds.Fields(i);
    EXPECT_EQ(f.FieldName(), e.name);
    EXPECT_EQ(f.DataType(), e.type);
    EXPECT_EQ(f.Size(), e.size);
    EXPECT_EQ(f.FieldKind(), e.kind);
    EXPECT_EQ(f.DisplayLabel, e.name);
    EXPECT_EQ(f.ComponentName, e.name);
    EXPECT_TRUE(f.ProviderFlagsCleared);
    const TFieldDef& d = ds.FieldDefs()[static_cast<size_t>(i)];
    EXPECT_EQ(d.Name, e.name);
    EXPECT_EQ(d.DataType, e.type);  // a calculated integer still has an integer definition
    EXPECT_EQ(d.Size, e.size);
  }

  EXPECT_THROW(CriaCampoString(ds, "HISTORICO", 5), EDatabaseError);
  EXPECT_EQ(ds.FieldDefs().size(), 5u);  // nothing half-added

  ds.CreateDataSet();  // the storage follows the definitions, no field twice
  EXPECT_EQ(ds.FieldCount(), 5);
  EXPECT_TRUE(ds.Active());
}

class CopiaDadosTest : public ::testing::Test {
 protected:
  TClientDataSet source, target;
  void SetUp() override {
    source.LoadDataPacket(nlohmann::json::parse(R"({
      "fields":[{"name":"CODIGO","type":"string","size":5},{"name":"Valor","type":"float"},
                {"name":"Extra","type":"string","size":5}],
      "rows":[["A",1.5,"x"],[null,null,"y"],["C",-2,"z"]]})"));
    CriaCampoString(target, "Codigo", 5);
    CriaCampoFloat(target, "Valor", TFieldKind::fkData);
    CriaCampoString(target, "SoNoDestino", 5);
  }
  std::vector<std::string> Column(const char* field) {
    std::vector<std::string> out;
    for (target.First(); !target.Eof(); target.Next())
      out.push_back(target.FieldByName(field).IsNull() ? "<null>"
                                                       : target.FieldByName(field).AsString());
    return out;
  }
};

TEST_F(CopiaDadosTest, CopiesMatchingFieldsByNameAndKeepsNulls) {
  target.CreateDataSet();
  source.Last();
  CopiaDados(source, target);
  EXPECT_TRUE(source.Eof());
  EXPECT_EQ(target.RecordCount(), 3);  // copied from the first row whatever the cursor was
  EXPECT_EQ(Column("Codigo"), (std::vector<std::string>{"A", "<null>", "C"}));
  EXPECT_EQ(Column("Valor"), (std::vector<std::string>{"1,5", "<null>", "-2"}));
  EXPECT_EQ(Column("SoNoDestino"), (std::vector<std::string>{"<null>", "<null>", "<null>"}));
  EXPECT_EQ(target.FindField("Extra"), nullptr);
}

TEST_F(CopiaDadosTest, SelecaoIsFalseInEveryCopiedRow) {
  CriaCampoBoolean(target, "Selecao");
  target.CreateDataSet();
  CopiaDados(source, target);
  EXPECT_EQ(Column("Selecao"), (std::vector<std::string>{"False", "False", "False"}));
}

TEST_F(CopiaDadosTest, EmptySourceOpensTheTargetAndAddsNothing) {
  target.CreateDataSet();
  target.Close();
  source.EmptyDataSet();
  CopiaDados(source, target);
  EXPECT_TRUE(target.Active());
  EXPECT_EQ(target.RecordCount(), 0);
}

TEST_F(CopiaDadosTest, NotifiesOnceAndKeepsRowsPostedBeforeAFailure) {
  // "Extra" holds text that an integer field cannot take.
  CriaCampoInteger(target, "Extra", TFieldKind::fkData);
  target.CreateDataSet();
  int changes = 0;
  target.AddListener([&](TDataEvent e, TField*) { changes += e == TDataEvent::deDataSetChange; });
  EXPECT_THROW(CopiaDados(source, target), EConvertError);
  EXPECT_FALSE(target.ControlsDisabled());
  EXPECT_EQ(changes, 1);
  target.Cancel();
  EXPECT_EQ(target.RecordCount(), 0);  // the very first row failed

  // With the failure on the second row, the first stays.
  source.First();
  source.Edit();
  source.FieldByName("Extra").SetValue("7");
  source.Post();
  target.Cancel();
  EXPECT_THROW(CopiaDados(source, target), EConvertError);
  target.Cancel();
  EXPECT_EQ(target.RecordCount(), 1);
  EXPECT_EQ(Column("Extra"), (std::vector<std::string>{"7"}));
}

TEST(GetEstrutura, ColumnKindsFromTheModel) {
  struct Case {
    const char* tabela;
    const char* campo;
    const char* nome;
    const char* titulo;
    TTipoCampo tipo;
  };
  const Case cases[] = {
      {"COR_MOVCONT", "Numero do Lancamento", "Numero do Lancamento", "Numero do Lancamento",
       TTipoCampo::tpcString},
      {"COR_MOVCONT", "Data", "Data", "Data", TTipoCampo::tpcData},
      {"COR_MOVCONT", "Valor", "Valor", "Valor", TTipoCampo::tpcDouble},
      {"COR_MOVCONT", "Cheque Pre-Datado", "Cheque Pre-Datado", "Cheque Pre-Datado",
       TTipoCampo::tpcString},
      {"COR_MOVCONT", "Codigo da conta", "", "", TTipoCampo::tpcString},  // letter case counts
      {"COR_REG_OFX", "Codigo_do_Banco", "Codigo_do_Banco", "Codigo_do_Banco",
       TTipoCampo::tpcString},
      {"COR_REG_OFX", "ID_REG_OFX", "ID_REG_OFX", "ID_REG_OFX", TTipoCampo::tpcInteger},
      {"CAD_TPLANC", "Conta_Contabil", "", "", TTipoCampo::tpcString},  // no attributes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tabela) + "." + c.campo);
    auto e = TEstruturaCampo::GetEstrutura(c.tabela, c.campo);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Nome(), c.nome);
    EXPECT_EQ(e->Titulo(), c.titulo);
    EXPECT_EQ(e->Tipo(), c.tipo);
  }
}

TEST(GetEstrutura, TableWithoutModelClass) {
  try {
    (void)TEstruturaCampo::GetEstrutura("NAO_EXISTE", "Campo");
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Class TNAO_EXISTE not found");
  }
}

}  // namespace
}  // namespace conciliacao

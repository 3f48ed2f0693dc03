/*
 * Tests the global registry of model classes: the registration order, lookup by class or table
 * name, object creation, and the property lists of the classes the client works with. The registry
 * is state shared by the whole process; one test empties it and then registers again, and the
 * others depend on it being full. Class and table names differ only by the leading T, and each
 * type tag is "UModel." plus the class name.
 */
#include <gtest/gtest.h>

#include <set>

#include "data/model/UModel.h"
#include "support/Errors.h"

namespace conciliacao {
namespace {

TEST(ModelRegistry, HoldsEveryTableClassOnceUnderItsUnit) {
  const auto classes = RegisteredModelClasses();
  // There are 493 classes, each name appears once and starts with T, and FindClass returns the
  // very record the list holds.
  ASSERT_EQ(classes.size(), 493u);
  std::set<std::string> names;
  for (const TClassInfo* info : classes) {
    SCOPED_TRACE(info->ClassName());
    EXPECT_TRUE(names.insert(info->ClassName()).second);
    EXPECT_EQ(info->ClassName()[0], 'T');
    EXPECT_EQ(info->TypeTag(), "UModel." + info->ClassName());
    EXPECT_EQ(&FindClass(info->ClassName()), info);
  }
  // First and last of the registration order, and a few from the middle.
  EXPECT_EQ(classes.front()->ClassName(), "TAOP_EMPREGAD");
  EXPECT_EQ(classes.back()->ClassName(), "TVEN_VEICULOS");
  for (const char* name : {"TCAD_RE_0010", "TEST_RE_0010", "TIPI_SPEDH010", "TPRO_TOOLS"}) {
    EXPECT_TRUE(names.count(name)) << name;
  }
}

TEST(ModelRegistry, ClassAndTableNamesMirrorEachOther) {
  // The table name is the class name without its leading T, and lookup by table adds the T back.
  EXPECT_EQ(FindClass("TCOR_MOVCONT").TableName(), "COR_MOVCONT");
  EXPECT_EQ(FindClassOfTable("COR_REG_OFX").ClassName(), "TCOR_REG_OFX");
  auto object = CreateObject("TCOR_MOVCONT");
  EXPECT_EQ(object->TableName(), "COR_MOVCONT");
  EXPECT_EQ(object->TypeTag(), "UModel.TCOR_MOVCONT");
}

TEST(ModelRegistry, UnknownClassNamesTheClassLookedFor) {
  try {
    // The error names the class built from the table name, with the T put in front.
    FindClassOfTable("XYZ_NADA");
    FAIL() << "no error";
  } catch (const EClassNotFound& e) {
    EXPECT_STREQ(e.what(), "Class TXYZ_NADA not found");
  }
  // CreateObject and FindClass throw for an unknown name, while GetClass returns nullptr.
  EXPECT_THROW(CreateObject("TNADA"), EClassNotFound);
  EXPECT_EQ(GetClass("TNADA"), nullptr);
}

TEST(ModelRegistry, BaseClassIsRegisteredWithTheModelClasses) {
  // The base class is registered too; it has no properties and can still be created.
  const TClassInfo& base = FindClass("TClasseBase");
  EXPECT_TRUE(base.Properties().empty());
  EXPECT_NE(base.Create(), nullptr);
}

TEST(ModelRegistry, CreatesTheTypedClassWhereThereIsOne) {
  auto object = CreateObject("TCOR_MOVCONT");
  auto* movcont = dynamic_cast<TCOR_MOVCONT*>(object.get());
  ASSERT_NE(movcont, nullptr);
  movcont->SetValor(12.5);
  EXPECT_EQ(object->GetPropertyValue("Valor"), Variant(12.5));

  // A class with no typed definition still creates an object with the right ClassName, but with no
  // properties.
  auto other = CreateObject("TVEN_VEICULOS");
  EXPECT_EQ(other->ClassName(), "TVEN_VEICULOS");
  EXPECT_TRUE(other->Properties().empty());
}

TEST(ModelRegistry, UnregisteredClassesAreNotFoundUntilRegisteredAgain) {
  // Unregistering empties the registry for every test in the process, so this test registers again
  // before it ends, bringing the count back to 493.
  UnregisterModelClasses();
  EXPECT_THROW(FindClass("TCOR_MOVCONT"), EClassNotFound);
  EXPECT_TRUE(RegisteredModelClasses().empty());
  RegisterModelClasses();
  EXPECT_EQ(FindClass("TCOR_MOVCONT").ClassName(), "TCOR_MOVCONT");
  EXPECT_EQ(RegisteredModelClasses().size(), 493u);
}

// ---- The classes the client works with -----------------------------------

struct ClassShape {
  const char* class_name;
  size_t count;
  const char* first;
  const char* last;
  // Whether the properties carry a column attribute; in each listed class either all of them do or
  // none do.
  bool attributed;
};

TEST(ModelClasses, WorkingClassesHaveTheirColumnsInOrder) {
  const ClassShape shapes[] = {
      {"TCOR_MOVCONT", 48, "Numero_do_Lancamento", "Codigo_Transacao_Banco", true},
      {"TCOR_REG_OFX", 5, "ID_REG_OFX", "Codigo_CCusto", true},
      {"TCOR_CONTA", 27, "Codigo_da_Conta", "Codigo_Plano_Conta_SDI", true},
      {"TCOR_CCUSTO", 4, "Codigo_CCusto", "Tipo_de_Conta", true},
      {"TCOR_PLCONTAS", 6, "Codigo_Plano_Conta", "Tipo_Custo", false},
      {"TCAD_HISTORIC", 4, "Codigo_do_Historico", "Conta_Credito", false},
      {"TCAD_TPLANC", 6, "Tipo_de_Lancamento", "OpTpOper_Apl", false},
      {"TCAD_RE_0010", 0, nullptr, nullptr, false},
      {"TEST_RE_0010", 0, nullptr, nullptr, false},
  };
  for (const ClassShape& shape : shapes) {
    SCOPED_TRACE(shape.class_name);
    const auto& props = FindClass(shape.class_name).Properties();
    ASSERT_EQ(props.size(), shape.count);
    // Zero-count classes are registered but have no properties, so there is no first or last to
    // check.
    if (shape.count == 0) continue;
    EXPECT_EQ(props.front().Name, shape.first);
    EXPECT_EQ(props.back().Name, shape.last);
    // Index matches the position in the list, and each attribute's title equals its column name.
    for (size_t i = 0; i < props.size(); ++i) {
      EXPECT_EQ(props[i].Index, i);
      EXPECT_EQ(props[i].Attribute.has_value(), shape.attributed) << props[i].Name;
      if (props[i].Attribute) EXPECT_EQ(props[i].Attribute->Titulo(), props[i].Attribute->Name());
    }
  }
}

TEST(ModelClasses, KindsAndColumnNamesOfTheLedgerEntry) {
  const TClassInfo& info = FindClass("TCOR_MOVCONT");
  struct Row {
    size_t index;
    const char* name;
    const char* kind;
    const char* column;
  };
  // Column names mostly turn underscores into blanks, but not always: some keep the underscores,
  // one keeps only part of them, and Pre_Datado becomes Pre-Datado, so a column cannot be derived
  // from its property name.
  const Row rows[] = {
      {0, "Numero_do_Lancamento", "string", "Numero do Lancamento"},
      {9, "Data", "TDateTime", "Data"},
      {10, "Valor", "Double", "Valor"},
      {12, "Valor_do_Juros", "Double", "Valor do Juros"},
      {34, "Data_Cheque_Descontado", "TDateTime", "Data Cheque Descontado"},
      {37, "Cheque_Pre_Datado", "string", "Cheque Pre-Datado"},
      {38, "Data_Cheque_Pre_Datado", "TDateTime", "Data Cheque Pre-Datado"},
      {41, "Codigo_Plano_Conta", "string", "Codigo Plano_Conta"},
      {43, "Codigo_Usuario", "string", "Codigo_Usuario"},
      {44, "Data_Inclusao", "TDateTime", "Data_Inclusao"},
      {47, "Codigo_Transacao_Banco", "string", "Codigo_Transacao_Banco"},
  };
  int dates = 0, doubles = 0;
  for (const TPropInfo& p : info.Properties()) {
    dates += p.Kind == TPropKind::pkDateTime;
    doubles += p.Kind == TPropKind::pkDouble;
  }
  EXPECT_EQ(dates, 4);
  EXPECT_EQ(doubles, 3);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TPropInfo& p = info.Properties()[row.index];
    EXPECT_EQ(p.Name, row.name);
    EXPECT_EQ(p.KindName(), row.kind);
    ASSERT_TRUE(p.Attribute);
    EXPECT_EQ(p.Attribute->Name(), row.column);
  }
}

TEST(ModelClasses, BankAccountColumnsWithSlashAndIntegers) {
  const TClassInfo& info = FindClass("TCOR_CONTA");
  EXPECT_EQ(info.Properties()[16].Attribute->Name(), "CC Cheques Emitidos/NApre");
  // A double underscore in the property name stands where the column name has "/ ".
  EXPECT_EQ(info.Properties()[17].Name, "CC_Cheques_p__Caixa");
  EXPECT_EQ(info.Properties()[17].Attribute->Name(), "CC Cheques p/ Caixa");
  EXPECT_EQ(info.Properties()[23].KindName(), "Integer");
  EXPECT_EQ(info.Properties()[25].KindName(), "Integer");
  EXPECT_EQ(FindClass("TCOR_REG_OFX").Properties()[0].KindName(), "Integer");
}

}  // namespace
}  // namespace conciliacao

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "data/dataset/DataPacketDocument.h"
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
    LoadDataPacketDocument(source, nlohmann::json::parse(R"({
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

// The copy takes a bulk road when nobody can watch the rows one by one; with
// a listener on the source it goes row by row. Both must give the same
// target, cursor, notices and failures on a mixed structure.
class CopiaDadosRoadsTest : public ::testing::Test {
 protected:
  TClientDataSet source;
  void SetUp() override {
    LoadDataPacketDocument(source, nlohmann::json::parse(R"({"fields":[
        {"name":"Codigo","type":"string","size":10},{"name":"Texto","type":"memo"},
        {"name":"Numero","type":"integer"},{"name":"Grande","type":"largeint"},
        {"name":"Valor","type":"float"},{"name":"Juros","type":"currency"},
        {"name":"Data","type":"date"},{"name":"Momento","type":"datetime"},
        {"name":"Flag","type":"boolean"},{"name":"Selecao","type":"boolean"},
        {"name":"SoNaOrigem","type":"string","size":3}],
      "rows":[
        ["çãoABC","7",1,5,1.5,2.25,"2011-01-31","2011-01-31T10:30:00",true,true,"x"],
        [null,null,null,null,null,null,null,null,null,null,null],
        ["Z","12",-3,-9,-0.5,0,"2011-02-01","2011-02-01T23:59:59",false,null,"y"],
        ["W","",40000,7,3,1,"2011-02-02","2011-02-02T00:00:00",true,true,"z"]]})"));
  }
  // Same names in other letter case and other kinds, a local-only field and
  // "Selecao": cut texts, numbers into texts and back, dates into date-times
  // and back.
  static void Structure(TClientDataSet& t) {
    CriaCampoString(t, "CODIGO", 3);
    CriaCampoInteger(t, "Texto", TFieldKind::fkData);
    CriaCampoFloat(t, "numero", TFieldKind::fkData);
    CriaCampoString(t, "Grande", 4);
    t.AddField("Valor", TFieldType::ftCurrency);
    CriaCampoFloat(t, "Juros", TFieldKind::fkData);
    t.AddField("Data", TFieldType::ftDateTime);
    CriaCampoData(t, "Momento");
    CriaCampoBoolean(t, "Flag");
    CriaCampoBoolean(t, "Selecao");
    CriaCampoString(t, "SoNoDestino", 5);
    t.CreateDataSet();
  }
  struct Outcome {
    nlohmann::json rows;
    int recno = 0, count = 0, changes = 0;
    bool source_eof = false;
    std::string error;
    TDataSetState state = TDataSetState::dsInactive;
  };
  Outcome Copy(bool row_by_row, const char* target_filter) {
    TClientDataSet target;
    Structure(target);
    if (target_filter) {
      target.SetFilter(target_filter);
      target.SetFiltered(true);
    }
    Outcome out;
    target.AddListener([&](TDataEvent e, TField*) { out.changes += e == TDataEvent::deDataSetChange; });
    const int watcher = row_by_row ? source.AddListener([](TDataEvent, TField*) {}) : 0;
    try {
      CopiaDados(source, target);
    } catch (const EConvertError& e) {
      out.error = e.what();
    }
    if (watcher) source.RemoveListener(watcher);
    out.rows = target.ToDataPacket()["rows"];
    out.recno = target.RecNo();
    out.count = target.RecordCount();
    out.source_eof = source.Eof();
    out.state = target.State();
    return out;
  }
  static void ExpectSame(const Outcome& bulk, const Outcome& rows) {
    EXPECT_EQ(bulk.rows, rows.rows);
    EXPECT_EQ(bulk.recno, rows.recno);
    EXPECT_EQ(bulk.count, rows.count);
    EXPECT_EQ(bulk.changes, rows.changes);
    EXPECT_EQ(bulk.source_eof, rows.source_eof);
    EXPECT_EQ(bulk.error, rows.error);
    EXPECT_EQ(bulk.state, rows.state);
  }
};

TEST_F(CopiaDadosRoadsTest, BulkAndRowByRowGiveTheSameTarget) {
  // The row that an integer field cannot take (40000 is fine, "" is null).
  const Outcome bulk = Copy(false, nullptr), rows = Copy(true, nullptr);
  ExpectSame(bulk, rows);
  EXPECT_EQ(bulk.error, "");
  ASSERT_EQ(bulk.count, 4);
  EXPECT_EQ(bulk.rows[0][0], "ção");  // cut by characters
  EXPECT_EQ(bulk.rows[0][1], 7);
  EXPECT_EQ(bulk.rows[0][7], "2011-01-31");  // the date-time lost its time
  EXPECT_EQ(bulk.rows[0][9], false);         // Selecao is false whatever the source says
  EXPECT_TRUE(bulk.rows[1][0].is_null());
  EXPECT_EQ(bulk.rows[1][9], false);
  EXPECT_EQ(bulk.recno, 4);
  EXPECT_EQ(bulk.changes, 1);

  // A filtered source and a filtered target.
  source.SetFilter("Valor > 0");
  source.SetFiltered(true);
  ExpectSame(Copy(false, "Juros < 2"), Copy(true, "Juros < 2"));
  ExpectSame(Copy(false, "Juros > 100"), Copy(true, "Juros > 100"));
}

TEST_F(CopiaDadosRoadsTest, AFailingRowStopsBothRoadsAlike) {
  source.Last();
  source.Edit();
  source.FieldByName("Texto").SetValue("sete");  // not an integer
  source.Post();
  const Outcome bulk = Copy(false, nullptr), rows = Copy(true, nullptr);
  ExpectSame(bulk, rows);
  EXPECT_NE(bulk.error, "");
  EXPECT_EQ(bulk.count, 3);  // the rows before it stay
  EXPECT_EQ(bulk.state, TDataSetState::dsBrowse);  // no half-filled row is left
}

// The ledger's road: a packet's rows straight into the target, without a
// dataset of their own in between, must leave the target as copying a
// dataset loaded from the same packet does, row for row, cursor and notices
// included.
TEST_F(CopiaDadosRoadsTest, PacketRowsGoInAsACopyOfTheLoadedPacket) {
  enum class Road { ThroughADataset, Straight, StraightWithAHandler };
  auto copy = [](const std::string& packet, const char* filter, Road road) {
    TClientDataSet target;
    Structure(target);
    if (filter) {
      target.SetFilter(filter);
      target.SetFiltered(true);
    }
    // A field handler makes the straight road fall back to the row by row
    // copy, which the handler then sees.
    int handled = 0;
    if (road == Road::StraightWithAHandler) target.FieldByName("SoNoDestino").OnChange = [&](TField&) { ++handled; };
    Outcome out;
    target.AddListener([&](TDataEvent e, TField*) { out.changes += e == TDataEvent::deDataSetChange; });
    try {
      if (road == Road::ThroughADataset) {
        TClientDataSet loaded;
        loaded.LoadDataPacketText(packet);
        CopiaDados(loaded, target);
      } else {
        CopiaDados(TDataPacket::Read(packet), target);
      }
    } catch (const EConvertError& e) {
      out.error = e.what();
    }
    EXPECT_EQ(handled, 0);
    out.rows = target.ToDataPacket()["rows"];
    out.recno = target.RecNo();
    out.count = target.RecordCount();
    out.state = target.State();
    return out;
  };
  // Fields in the target's order and kinds: rows whose cells are already
  // what the target stores are taken as they are, the others (a text to cut,
  // an integer) copied, in one packet.
  const std::string in_order = R"({"fields":[{"name":"codigo","type":"string","size":10},
      {"name":"Texto","type":"integer"}],
      "rows":[["ABC",null],["ÇÃOXYZ",null],["A",5],[null,null],["B",null]]})";
  struct Case {
    const char* name;
    std::string packet;
    const char* filter;
  };
  const Case cases[] = {
      {"other names, kinds and order", source.ToDataPacket().dump(), nullptr},
      {"other names, filtered target", source.ToDataPacket().dump(), "Juros < 2"},
      {"the target's order", in_order, nullptr},
      {"the target's order, filtered target", in_order, "CODIGO <> 'A'"},
      {"no rows", R"({"fields":[{"name":"CODIGO","type":"string","size":3}],"rows":[]})", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome loaded = copy(c.packet, c.filter, Road::ThroughADataset);
    for (Road road : {Road::Straight, Road::StraightWithAHandler}) {
      const Outcome straight = copy(c.packet, c.filter, road);
      EXPECT_EQ(straight.rows, loaded.rows);
      EXPECT_EQ(straight.recno, loaded.recno);
      EXPECT_EQ(straight.count, loaded.count);
      EXPECT_EQ(straight.changes, loaded.changes);
      EXPECT_EQ(straight.error, loaded.error);
      EXPECT_EQ(straight.state, loaded.state);
    }
  }
  const Outcome taken = copy(in_order, nullptr, Road::Straight);
  ASSERT_EQ(taken.count, 5);
  EXPECT_EQ(taken.rows[1][0], "ÇÃO");
  EXPECT_EQ(taken.rows[2][1], 5);
  EXPECT_EQ(taken.rows[0][9], false);  // Selecao

  // A packet that a dataset would refuse is refused when read, before any
  // target is touched.
  EXPECT_THROW(TDataPacket::Read(R"({"fields":[],"rows":[]})"), EDatabaseError);
  EXPECT_THROW(TDataPacket::Read(R"({"fields":[{"name":"A","type":"string"}],"rows":[[1,2]]})"), EDatabaseError);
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

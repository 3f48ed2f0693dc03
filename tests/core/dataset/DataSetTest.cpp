/*
 * These tests exercise `TClientDataSet`, an in-memory table with typed fields, a cursor,
 * browse/edit/insert states, filters, value lookups and change notifications, together with
 * loading and writing JSON data packets. Most tests use `LedgerTest`, which reloads a four-row
 * ledger packet through `LoadDataPacketDocument` before each test, so tests never see each other's
 * edits. Values written to fields pass through `ConvertForField`, which reads regional text (comma
 * decimals, dd/mm/yyyy dates) and throws `EConvertError` on bad input. Misuse of structure or
 * state throws `EDatabaseError`. A field can only be written after `Edit` or `Append`, and a
 * `Post` or a cursor move commits it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "data/dataset/DataPacketDocument.h"
#include "data/dataset/TClientDataSet.h"
#include "support/Errors.h"

namespace conciliacao {
namespace {

using json = nlohmann::json;

// A small ledger: code, kind, date, amount, bank transaction id, notes.
json LedgerPacket() {
  // The searching and filter tests depend on these exact rows. Row 1 has a null code and row 2 an
  // empty one; rows 3 and 4 have codes that differ only in letter case. Row 4's notes hold a
  // quote, rows 1 and 2 share a date and type pattern, and row 2 has the only negative amount.
  return json::parse(R"({
    "fields":[
      {"name":"Numero_do_Lancamento","type":"integer"},
      {"name":"Tipo_Movimento","type":"string","size":1},
      {"name":"Data","type":"date"},
      {"name":"Valor","type":"float"},
      {"name":"Codigo_Transacao_Banco","type":"string","size":20},
      {"name":"Historico","type":"string","size":10}],
    "rows":[
      [1,"S","2011-01-31",30.0,null,"Tarifa"],
      [2,"E","2011-01-31",-100.0,"",null],
      [3,"S","2011-01-30",12.5,"ABC1","Cheque"],
      [4,"S","2011-01-31",7.25,"abc1","d'agua"]]})");
}

// The packet is loaded in `SetUp`, so each test starts on the same four rows.
struct LedgerTest : ::testing::Test {
  TClientDataSet ds;
  void SetUp() override { LoadDataPacketDocument(ds, LedgerPacket()); }
  int64_t Numero() const { return ds.FieldByName("Numero_do_Lancamento").AsInteger(); }
  // Walks the whole view from the first row, so it leaves the cursor at `Eof`.
  std::vector<int64_t> Numbers() {
    std::vector<int64_t> out;
    for (ds.First(); !ds.Eof(); ds.Next()) out.push_back(Numero());
    return out;
  }
};

// ---- Structure and values ---------------------------------------------------

TEST(DataSetStructure, FieldNamesIgnoreCaseAndAreUnique) {
  // `FieldByName` throws with a message naming the field, while `FindField` returns null for the
  // same miss. Names compare without regard to letter case, both for lookup and for the duplicate
  // check.
  TClientDataSet ds;
  ds.AddField("Valor", TFieldType::ftFloat);
  EXPECT_EQ(&ds.FieldByName("VALOR"), ds.FindField("valor"));
  EXPECT_EQ(ds.FindField("Outro"), nullptr);
  try {
    ds.FieldByName("Outro");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'Outro' not found");
  }
  try {
    ds.AddField("vALOR", TFieldType::ftString, 5);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Duplicate field name 'vALOR'");
  }
  ds.CreateDataSet();
  // Once `CreateDataSet` has made the set active, its fields can no longer be added or cleared.
  EXPECT_THROW(ds.AddField("Novo", TFieldType::ftString, 5), EDatabaseError);
  EXPECT_THROW(ds.ClearFields(), EDatabaseError);
  // `AddField` also appended a matching definition, which is why one definition exists here
  // although none was pushed directly.
  ASSERT_EQ(ds.FieldDefs().size(), 1u);  // the definition follows the field
  EXPECT_EQ(ds.FieldDefs()[0].DataType, TFieldType::ftFloat);
}

TEST(DataSetStructure, CreateDataSetMakesFieldsFromDefinitions) {
  TClientDataSet ds;
  // The alternative path: definitions are pushed first, and `CreateDataSet` builds the fields from
  // them in order. `DisplayLabel` starts as the field name, and a new set is active and empty.
  ds.FieldDefs().push_back({"Nome", TFieldType::ftString, 4});
  ds.FieldDefs().push_back({"Quando", TFieldType::ftDate, 0});
  ds.CreateDataSet();
  ASSERT_EQ(ds.FieldCount(), 2);
  EXPECT_EQ(ds.Fields(1).DataType(), TFieldType::ftDate);
  EXPECT_EQ(ds.Fields(0).DisplayLabel, "Nome");
  EXPECT_TRUE(ds.Active());
  EXPECT_TRUE(ds.IsEmpty());
  // Field indexes are zero-based, so index 2 of two fields is out of range and throws
  // `EListError`.
  EXPECT_THROW(ds.Fields(2), EListError);
}

TEST(DataSetValues, ConversionsToFieldTypes) {
  struct Case {
    const char* name;
    Variant value;
    TFieldType type;
    int size;
    Variant expected;
  };
  // Text is cut by characters, not bytes: "çãoéx" is 8 bytes in UTF-8, yet size 3 keeps "ção". Per
  // these cases, date 40574 is 31/01/2011 and its .75 fraction is 18:00. A `ftDate` field drops
  // that fraction; a `ftDateTime` field keeps it.
  const Case cases[] = {
      {"text cut to size", Variant("abcdef"), TFieldType::ftString, 4, Variant("abcd")},
      {"cut counts characters", Variant("çãoéx"), TFieldType::ftString, 3, Variant("ção")},
      {"memo is never cut", Variant("abcdef"), TFieldType::ftMemo, 2, Variant("abcdef")},
      {"number to text is regional", Variant(1.5), TFieldType::ftString, 10, Variant("1,5")},
      {"regional decimal text", Variant("-12,5"), TFieldType::ftFloat, 0, Variant(-12.5)},
      {"integer text", Variant(" 42 "), TFieldType::ftInteger, 0, Variant(int64_t{42})},
      {"empty text clears a number", Variant(""), TFieldType::ftFloat, 0, Variant()},
      {"regional date", Variant("31/01/2011"), TFieldType::ftDate, 0, Variant::FromDate(40574)},
      {"ISO date", Variant("2011-01-31"), TFieldType::ftDate, 0, Variant::FromDate(40574)},
      {"date drops the time", Variant::FromDate(40574.75), TFieldType::ftDate, 0,
       Variant::FromDate(40574)},
      {"date-time keeps the time", Variant("31/01/2011 18:00"), TFieldType::ftDateTime, 0,
       Variant::FromDate(40574.75)},
      {"Boolean text", Variant("true"), TFieldType::ftBoolean, 0, Variant(true)},
      {"null stays null", Variant(), TFieldType::ftString, 5, Variant()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ConvertForField(c.value, c.type, c.size), c.expected);
  }
}

TEST(DataSetValues, ConversionFailures) {
  struct Case {
    Variant value;
    TFieldType type;
  };
  // Each case must throw. "1,5" is not an integer, and "1.5" is not a float because the decimal
  // separator is the comma. 32/01 is no valid day, and 40000 exceeds smallint's -32768..32767.
  // 2^40 exceeds a 32-bit integer, and a Boolean is not a date.
  const Case cases[] = {
      {Variant("abc"), TFieldType::ftInteger},   {Variant("1,5"), TFieldType::ftInteger},
      {Variant("1.5"), TFieldType::ftFloat},     {Variant("32/01/2011"), TFieldType::ftDate},
      {Variant("talvez"), TFieldType::ftBoolean}, {Variant(int64_t{40000}), TFieldType::ftSmallint},
      {Variant(int64_t{1} << 40), TFieldType::ftInteger}, {Variant(true), TFieldType::ftDate},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.AsString());
    EXPECT_THROW(ConvertForField(c.value, c.type, 0), EConvertError);
  }
}

// Rows keep each value in as few bytes as it needs; every value must still
// read back as it was stored, whatever size it was kept in, through a post,
// an edit and a packet.
TEST(DataSetValues, StoredValuesReadBackExactly) {
  // 70000 bytes alone is more than 64 KB.
  const std::string long_text(70000, 'x');  // a row past 64 KB of values
  // Integers sit on both sides of the signed 8-, 16- and 32-bit limits and at the 64-bit extremes.
  // Floats include -0.0 and values at and past 2^31. Dates include fractions and zero. Empty text
  // and null both appear, so every stored width and the null/empty difference are covered.
  const std::vector<std::vector<Variant>> rows = {
      {Variant(int64_t{127}), Variant(0.5), Variant::FromDate(1.25), Variant(""), Variant(false)},
      {Variant(int64_t{-128}), Variant(-0.0), Variant::FromDate(45000), Variant("ç"), Variant(true)},
      {Variant(int64_t{128}), Variant(2147483647.0), Variant::FromDate(45000.5), Variant(long_text), Variant()},
      {Variant(int64_t{-32769}), Variant(2147483648.0), Variant::FromDate(2958465.0), Variant("a"), Variant()},
      {Variant(int64_t{2147483648}), Variant(-2147483648.0), Variant::FromDate(2958465.75), Variant(), Variant(true)},
      {Variant(INT64_MIN), Variant(1e300), Variant(), Variant("z"), Variant(false)},
      {Variant(INT64_MAX), Variant(), Variant::FromDate(0), Variant(long_text + "y"), Variant(true)},
      {Variant(), Variant(-1e-300), Variant::FromDate(0.25), Variant("fim"), Variant()},
  };
  TClientDataSet ds;
  ds.AddField("L", TFieldType::ftLargeint);
  ds.AddField("F", TFieldType::ftFloat);
  ds.AddField("D", TFieldType::ftDateTime);
  ds.AddField("T", TFieldType::ftMemo);
  ds.AddField("B", TFieldType::ftBoolean);
  ds.CreateDataSet();
  for (const auto& values : rows) {
    ds.Append();
    for (size_t f = 0; f < values.size(); ++f) ds.Fields(static_cast<int>(f)).SetValue(values[f]);
    ds.Post();
  }
  // A row's values shorter than `fields` expect null for the rest. That is how the column `N`,
  // added after the rows were stored, is checked to read null.
  auto expect_rows = [&](TClientDataSet& read, size_t fields) {
    ASSERT_EQ(read.RecordCount(), static_cast<int>(rows.size()));
    read.First();
    for (const auto& values : rows) {
      for (size_t f = 0; f < fields; ++f) {
        SCOPED_TRACE("row " + std::to_string(read.RecNo()) + ", field " + std::to_string(f));
        const Variant got = read.Fields(static_cast<int>(f)).Value();
        const Variant& want = f < values.size() ? values[f] : Variant();
        // The kind is compared as well as the value, so, for example, an integer coming back as a
        // double fails even if the numbers are equal.
        EXPECT_EQ(got.Kind(), want.Kind());
        EXPECT_TRUE(got == want);
        // -0.0 == 0.0 is true, so only `signbit` can tell whether the sign survived.
        if (want.Kind() == VarKind::Double) EXPECT_EQ(std::signbit(got.AsFloat()), std::signbit(want.AsFloat()));
      }
      read.Next();
    }
  };
  expect_rows(ds, 5);
  // Edit and post every row unchanged, then after a field added to the rows.
  for (ds.First(); !ds.Eof(); ds.Next()) {
    ds.Edit();
    ds.Fields(0).SetValue(ds.Fields(0).Value());
    ds.Post();
  }
  expect_rows(ds, 5);
  // `AddField` is refused while the set is active, so it is closed first; reopening keeps the rows
  // and extends them with the new column.
  ds.Close();
  ds.AddField("N", TFieldType::ftInteger);
  ds.Open();
  expect_rows(ds, 6);
  TClientDataSet again;
  // Writing the packet out as text and reading it back checks the same values in a fresh set.
  again.LoadDataPacketText(ds.ToDataPacket().dump());
  expect_rows(again, 6);
}

// A wide row: every cell is found past the cells before it, whatever their
// sizes (texts of 0, 1, 127, 128 and 70,000 bytes, nulls, numbers).
TEST(DataSetValues, EveryCellOfAWideRowReadsBack) {
  // 27 fields: every third is `ftLargeint`, the rest `ftMemo`.
  constexpr int kFields = 27;
  TClientDataSet ds;
  for (int f = 0; f < kFields; ++f)
    ds.AddField("C" + std::to_string(f), f % 3 == 0 ? TFieldType::ftLargeint : TFieldType::ftMemo);
  ds.CreateDataSet();
  const size_t text_sizes[] = {0, 1, 127, 128, 70000, 3};
  // Each value is computed from row and field, so reading can recompute it. With k = row*27+f,
  // every k%5==4 is null, so row 0 field 4 is null. Row 0 field 3 has k=3, which is odd, giving
  // 3*-70001 = -210003. Text length cycles by (row+f)%6 through 0, 1, 127, 128, 70000 and 3 bytes.
  auto value = [&](int row, int f) -> Variant {
    const int k = row * kFields + f;
    if (k % 5 == 4) return Variant();
    if (f % 3 == 0) return Variant(int64_t{k} * (k % 2 ? -70001 : 3));
    return Variant(std::string(text_sizes[(row + f) % 6], static_cast<char>('a' + k % 26)));
  };
  for (int row = 0; row < 6; ++row) {
    ds.Append();
    for (int f = 0; f < kFields; ++f) ds.Fields(f).SetValue(value(row, f));
    ds.Post();
  }
  ds.First();
  for (int row = 0; row < 6; ++row, ds.Next()) {
    for (int f = 0; f < kFields; ++f) {
      SCOPED_TRACE("row " + std::to_string(row) + ", field " + std::to_string(f));
      EXPECT_TRUE(ds.Fields(f).Value() == value(row, f));
      // Checked apart from the value because a zero-length text must not read as null.
      EXPECT_EQ(ds.Fields(f).IsNull(), value(row, f).IsNull());
    }
  }
  // The same cells through a copy of every row, fields in reverse order.
  TClientDataSet copy;
  // The copy's field f takes the type of source field 26-f, and `all` maps the copy's field f to
  // that source column. This reverses the column order, so each cell must be found regardless of
  // its position.
  for (int f = 0; f < kFields; ++f) copy.AddField("D" + std::to_string(f), ds.Fields(kFields - 1 - f).DataType());
  copy.CreateDataSet();
  std::vector<int> all(kFields);
  for (int f = 0; f < kFields; ++f) all[static_cast<size_t>(f)] = kFields - 1 - f;
  copy.AppendRows(ds, all, {});
  copy.First();
  for (int row = 0; row < 6; ++row, copy.Next())
    for (int f = 0; f < kFields; ++f) {
      SCOPED_TRACE("copied row " + std::to_string(row) + ", field " + std::to_string(f));
      EXPECT_TRUE(copy.Fields(f).Value() == value(row, kFields - 1 - f));
    }
}

// Packet rows taken with fixed values for fields the packet lacks keep
// every value: their own, the nulls between, the fixed ones, even when the
// row outgrows 64 KB with them.
TEST(DataSetValues, PacketRowsTakeFixedValuesPastTheirOwn) {
  // 65530 bytes is just under 64 KB, so adding the fixed values later pushes that row past it.
  const std::string near_limit(65530, 'n');
  json packet = {{"fields", json::array()}, {"rows", json::array()}};
  for (int f = 0; f < 10; ++f)
    packet["fields"].push_back({{"name", "P" + std::to_string(f)}, {"type", f % 2 ? "largeint" : "memo"}});
  std::vector<std::vector<Variant>> own;
  for (int r = 0; r < 3; ++r) {
    json row = json::array();
    std::vector<Variant> values;
    // A cell is null where (r+f)%4==3. Odd fields hold r*1000+f, and field 9 is multiplied by
    // 100000 (row 2: 2009*100000 = 200900000). Even fields hold f copies of letter 'a'+r, except
    // row 2 field 4, which holds the long text.
    for (int f = 0; f < 10; ++f) {
      Variant v;
      if ((r + f) % 4 == 3) v = Variant();
      else if (f % 2) v = Variant(int64_t{r * 1000 + f} * (f == 9 ? 100000 : 1));
      else v = Variant(r == 2 && f == 4 ? near_limit : std::string(static_cast<size_t>(f), 'a' + static_cast<char>(r)));
      values.push_back(v);
      // The JSON row mirrors `values`: null, string or integer by the variant's kind.
      row.push_back(v.IsNull() ? json(nullptr) : v.Kind() == VarKind::String ? json(v.AsString()) : json(v.AsInteger()));
    }
    own.push_back(values);
    packet["rows"].push_back(row);
  }
  TClientDataSet ds;
  // P0..P9 match the packet's fields; X10..X18 are absent from it, and X12 is the only memo among
  // them.
  for (int f = 0; f < 10; ++f) ds.AddField("P" + std::to_string(f), f % 2 ? TFieldType::ftLargeint : TFieldType::ftMemo);
  for (int f = 10; f < 19; ++f) ds.AddField("X" + std::to_string(f), f == 12 ? TFieldType::ftMemo : TFieldType::ftLargeint);
  ds.CreateDataSet();
  // Pairs of field index and value, given out of index order. X12 and X18 get these values on
  // every appended row; the other X fields stay null.
  const std::vector<std::pair<int, Variant>> fixed = {{18, Variant(int64_t{-5})}, {12, Variant("fixo 0123456789")}};
  ds.AppendRows(TDataPacket::Read(packet.dump()), fixed);
  ASSERT_EQ(ds.RecordCount(), 3);
  ds.First();
  for (int r = 0; r < 3; ++r, ds.Next()) {
    for (int f = 0; f < 19; ++f) {
      SCOPED_TRACE("row " + std::to_string(r) + ", field " + std::to_string(f));
      // Any field from 10 to 18 other than 12 and 18 keeps the default null `want`.
      Variant want;
      if (f < 10) want = own[static_cast<size_t>(r)][static_cast<size_t>(f)];
      else if (f == 12) want = Variant("fixo 0123456789");
      else if (f == 18) want = Variant(int64_t{-5});
      EXPECT_TRUE(ds.Fields(f).Value() == want);
      EXPECT_EQ(ds.Fields(f).IsNull(), want.IsNull());
    }
  }
  // Found again by value, the index read from the same cells.
  EXPECT_EQ(ds.CountEqual("X12", Variant("fixo 0123456789")), 3);
  // Only the third row (r=2) has the long text in P4, since (2+4)%4 is not 3, so `Locate` lands on
  // `RecNo` 3.
  EXPECT_TRUE(ds.Locate("P4;X18", {Variant(near_limit), Variant(int64_t{-5})}));
  EXPECT_EQ(ds.RecNo(), 3);
}

TEST_F(LedgerTest, NullIsNotEmpty) {
  // Rows 1 and 2 both read "" through `AsString`, so only `IsNull` tells the null code from the
  // empty one.
  TField& code = ds.FieldByName("Codigo_Transacao_Banco");
  ds.First();
  EXPECT_TRUE(code.IsNull());
  EXPECT_EQ(code.AsString(), "");
  ds.Next();
  EXPECT_FALSE(code.IsNull());
  EXPECT_EQ(code.AsString(), "");

  ds.Edit();
  // `Clear` makes the value null, while `SetValue("")` stores an empty text that is not null.
  code.Clear();
  ds.Post();
  EXPECT_TRUE(code.IsNull());
  ds.Edit();
  code.SetValue("");
  ds.Post();
  EXPECT_FALSE(code.IsNull());

  // The data packet keeps the difference too.
  const json rows = ds.ToDataPacket()["rows"];
  // Column 4 of each packet row is `Codigo_Transacao_Banco`.
  EXPECT_TRUE(rows[0][4].is_null());
  EXPECT_EQ(rows[1][4], "");
}

TEST_F(LedgerTest, FieldReadsAndDisplayTexts) {
  ds.First();
  // Dates read back as dd/mm/yyyy text, and a whole float shows no decimals (30.0 reads "30").
  EXPECT_EQ(ds.FieldByName("Data").AsString(), "31/01/2011");
  EXPECT_EQ(ds.FieldByName("Data").AsDateTime(), 40574);
  EXPECT_EQ(ds.FieldByName("Valor").AsString(), "30");
  // The part after ';' formats negative values, so -100 shows as "-100,00" with the comma
  // separator.
  ds.FieldByName("Valor").DisplayFormat = ",0.00;-,0.00";
  ds.Next();
  EXPECT_EQ(ds.FieldByName("Valor").DisplayText(), "-100,00");
  // `DisplayTextAt(row, field)` is zero-based and applies the field's `DisplayFormat`, so 12.5
  // shows "12,50". There are only four rows, so row 4 throws.
  EXPECT_EQ(ds.DisplayTextAt(2, 3), "12,50");
  EXPECT_EQ(ds.DisplayTextAt(0, 2), "31/01/2011");
  EXPECT_EQ(ds.ValueAt(3, 5), Variant("d'agua"));
  EXPECT_THROW(ds.ValueAt(4, 0), EListError);
  ds.First();
  // "Tarifa" cannot become a number, so reading it as a float throws instead of giving 0.
  EXPECT_THROW(ds.FieldByName("Historico").AsFloat(), EConvertError);
}

TEST_F(LedgerTest, SettingAFieldNeedsEditOrInsert) {
  ds.First();
  try {
    // The set is in browse state after `First`, so writing is refused before any conversion.
    ds.FieldByName("Valor").SetValue(1.0);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Dataset not in edit or insert mode");
  }
  ds.Edit();
  // "1.0" uses a dot, which the float conversion refuses.
  EXPECT_THROW(ds.FieldByName("Valor").SetValue("1.0"), EConvertError);
  EXPECT_EQ(ds.FieldByName("Valor").AsFloat(), 30.0);  // the failed set changed nothing
  ds.FieldByName("Historico").SetValue("Tarifa bancária mensal");
  // `Historico` has size 10, so the longer text is cut to its first 10 characters.
  EXPECT_EQ(ds.FieldByName("Historico").AsString(), "Tarifa ban");
}

// ---- Cursor and editing -------------------------------------------------------

TEST_F(LedgerTest, CursorWalksTheView) {
  // `RecNo` counts from 1. `Prior` on the first row stays there, and `MoveBy` past the end stops
  // on the last row with `Eof` set. `SetRecNo` beyond the count throws.
  EXPECT_EQ(ds.RecordCount(), 4);
  ds.First();
  EXPECT_TRUE(ds.Bof());
  EXPECT_EQ(ds.RecNo(), 1);
  ds.Prior();
  EXPECT_TRUE(ds.Bof());
  EXPECT_EQ(ds.RecNo(), 1);
  ds.Next();
  EXPECT_FALSE(ds.Bof());
  EXPECT_FALSE(ds.Eof());
  ds.MoveBy(10);
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(ds.RecNo(), 4);
  ds.SetRecNo(3);
  EXPECT_EQ(Numero(), 3);
  EXPECT_THROW(ds.SetRecNo(5), EDatabaseError);
  EXPECT_EQ(Numbers(), (std::vector<int64_t>{1, 2, 3, 4}));

  // On an empty set, `First` sets both `Bof` and `Eof`, `RecNo` is 0, and fields read null.
  ds.EmptyDataSet();
  ds.First();
  EXPECT_TRUE(ds.Eof());
  EXPECT_TRUE(ds.Bof());
  EXPECT_EQ(ds.RecNo(), 0);
  EXPECT_TRUE(ds.FieldByName("Valor").IsNull());
}

TEST_F(LedgerTest, MovingOffAnEditedRowPostsIt) {
  struct Move {
    const char* name;
    std::function<void(TClientDataSet&)> move;
  };
  // Every one of these moves, including `Append` and turning the filter off, must post the pending
  // edit of row 2 before acting.
  const Move moves[] = {
      {"Next", [](TClientDataSet& d) { d.Next(); }},
      {"Prior", [](TClientDataSet& d) { d.Prior(); }},
      {"First", [](TClientDataSet& d) { d.First(); }},
      {"Last", [](TClientDataSet& d) { d.Last(); }},
      {"Locate", [](TClientDataSet& d) { d.Locate("Numero_do_Lancamento", 1); }},
      {"Append", [](TClientDataSet& d) { d.Append(); }},
      {"SetFiltered", [](TClientDataSet& d) { d.SetFiltered(false); }},
  };
  for (const auto& m : moves) {
    SCOPED_TRACE(m.name);
    ds.SetRecNo(2);
    ds.Edit();
    ds.FieldByName("Codigo_Transacao_Banco").SetValue(m.name);
    m.move(ds);
    ds.Cancel();  // leaves an Append
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    // Finding row 2 still carrying the move's name shows the edit was posted, not dropped.
    ASSERT_TRUE(ds.Locate("Numero_do_Lancamento", 2));
    EXPECT_EQ(ds.FieldByName("Codigo_Transacao_Banco").AsString(), m.name);
  }
  // The `Append` case's row was cancelled, so the count stays at 4.
  EXPECT_EQ(ds.RecordCount(), 4);
}

TEST_F(LedgerTest, AppendPostCancelDelete) {
  ds.Append();
  EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
  EXPECT_TRUE(ds.FieldByName("Valor").IsNull());
  ds.First();  // an untouched new row is dropped, not posted
  EXPECT_EQ(ds.RecordCount(), 4);

  ds.Append();
  // Once a value is set, `Post` keeps the new row, adding it at the end as row 5 with the cursor
  // on it.
  ds.FieldByName("Numero_do_Lancamento").SetValue(5);
  ds.Post();
  EXPECT_EQ(ds.RecordCount(), 5);
  EXPECT_EQ(ds.RecNo(), 5);
  EXPECT_EQ(Numero(), 5);

  ds.SetRecNo(2);
  ds.Edit();
  ds.FieldByName("Valor").SetValue(1);
  // `Cancel` restores the row as last posted, so the value 1 is discarded.
  ds.Cancel();
  EXPECT_EQ(ds.FieldByName("Valor").AsFloat(), -100.0);

  ds.Delete();  // the next row takes the deleted row's place
  EXPECT_EQ(Numero(), 3);
  ds.Last();
  ds.Delete();  // deleting the last row leaves the cursor on the new last
  EXPECT_EQ(Numero(), 4);
  EXPECT_EQ(Numbers(), (std::vector<int64_t>{1, 3, 4}));

  ds.EmptyDataSet();
  EXPECT_THROW(ds.Delete(), EDatabaseError);
  // With no row to edit, `Edit` switches to insert.
  ds.Edit();  // on an empty dataset Edit starts a new row
  EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
}

TEST_F(LedgerTest, ClosedDatasetRefusesCursorWork) {
  ds.Close();
  // A closed set reports no rows and `Eof` instead of throwing, but moving, appending and
  // searching throw.
  EXPECT_EQ(ds.RecordCount(), 0);
  EXPECT_TRUE(ds.Eof());
  EXPECT_THROW(ds.First(), EDatabaseError);
  EXPECT_THROW(ds.Append(), EDatabaseError);
  EXPECT_THROW(ds.Locate("Valor", 30), EDatabaseError);
  ds.Open();  // rows kept across close/open
  EXPECT_EQ(ds.RecordCount(), 4);
}

// The bookmark follows the row, not its position. After row 1 is deleted, row number 3 sits at
// `RecNo` 2, yet `GotoBookmark` still reaches it. Once that row is deleted, the bookmark becomes
// invalid and going to it throws.
TEST_F(LedgerTest, BookmarksSurviveOtherRowsChanging) {
  ds.SetRecNo(3);
  const auto mark = ds.GetBookmark();
  ds.First();
  ds.Delete();
  ds.GotoBookmark(mark);
  EXPECT_EQ(Numero(), 3);
  ds.Delete();
  EXPECT_FALSE(ds.BookmarkValid(mark));
  EXPECT_THROW(ds.GotoBookmark(mark), EDatabaseError);
}

// ---- Searching ----------------------------------------------------------------

TEST_F(LedgerTest, LocateOverOneOrSeveralFields) {
  struct Case {
    const char* fields;
    std::vector<Variant> values;
    int64_t expected;  // 0: not found
  };
  // Each search starts from row 4, yet the third case finds row 1, not row 4, which also matches:
  // the search runs from the first row. Values are converted to the field's type ("12,5" and the
  // integer -100 match floats). Field names separated by ';' may carry spaces and any letter case.
  const Case cases[] = {
      {"Valor", {Variant("12,5")}, 3},
      {"Valor", {Variant(-100)}, 2},
      {"Tipo_Movimento;Data", {Variant("S"), Variant("31/01/2011")}, 1},
      {"tipo_movimento; Valor", {Variant("S"), Variant(7.25)}, 4},
      {"Tipo_Movimento;Data", {Variant("E"), Variant("30/01/2011")}, 0},
      {"Codigo_Transacao_Banco", {Variant("abc1")}, 4},   // letter case counts
      {"Codigo_Transacao_Banco", {Variant("")}, 2},       // empty is not null
      {"Codigo_Transacao_Banco", {Variant()}, 1},         // null finds null
      {"Historico", {Variant("TarifaXXXXXXX")}, 0},      // longer than the field: no match
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields);
    ds.SetRecNo(4);
    const bool found = ds.Locate(c.fields, c.values);
    EXPECT_EQ(found, c.expected != 0);
    EXPECT_EQ(Numero(), found ? c.expected : 4);  // a miss leaves the cursor
  }
}

TEST_F(LedgerTest, LocateWithAnUnconvertibleValueIsAnError) {
  // Unconvertible values, unknown fields and a field/value count mismatch all throw instead of
  // returning false, and the cursor stays on row 2.
  ds.SetRecNo(2);
  EXPECT_THROW(ds.Locate("Tipo_Movimento;Data", {Variant("S"), Variant("31/02/2011")}),
               EConvertError);
  EXPECT_THROW(ds.Locate("Numero_do_Lancamento", Variant("um")), EConvertError);
  EXPECT_THROW(ds.Locate("Nada", Variant(1)), EDatabaseError);
  EXPECT_THROW(ds.Locate("Valor;Data", {Variant(1)}), EDatabaseError);
  EXPECT_EQ(Numero(), 2);
}

TEST_F(LedgerTest, ContainsNeverMovesTheCursorAndFollowsChanges) {
  ds.SetRecNo(2);
  // Matching is case-sensitive: "ABC1" finds row 3, and nothing matches "abc2". Values are
  // converted, so the text "30" finds 30.0.
  EXPECT_TRUE(ds.Contains("Codigo_Transacao_Banco", "ABC1"));
  EXPECT_FALSE(ds.Contains("Codigo_Transacao_Banco", "abc2"));
  EXPECT_TRUE(ds.Contains("Valor", -100.0));
  EXPECT_TRUE(ds.Contains("Valor", Variant("30")));
  EXPECT_EQ(ds.CountEqual("Tipo_Movimento", "S"), 3);
  EXPECT_EQ(ds.CountEqual("Codigo_Transacao_Banco", Variant()), 1);
  EXPECT_EQ(Numero(), 2);
  EXPECT_THROW(ds.Contains("Valor", "trinta"), EConvertError);

  // Posted edits, appends and deletes keep the lookup current.
  ds.Edit();
  ds.FieldByName("Codigo_Transacao_Banco").SetValue("NOVO");
  // The lookup reflects posted rows only; the edit buffer is not seen.
  EXPECT_FALSE(ds.Contains("Codigo_Transacao_Banco", "NOVO"));  // not posted yet
  ds.Post();
  EXPECT_TRUE(ds.Contains("Codigo_Transacao_Banco", "NOVO"));
  // Row 2 held the only empty code, so after its change nothing empty remains.
  EXPECT_FALSE(ds.Contains("Codigo_Transacao_Banco", ""));
  ds.Append();
  ds.FieldByName("Valor").SetValue(55.5);
  ds.Post();
  EXPECT_TRUE(ds.Contains("Valor", 55.5));
  // The cursor is still on the appended row, so `Delete` removes exactly that row.
  ds.Delete();
  EXPECT_FALSE(ds.Contains("Valor", 55.5));
  EXPECT_EQ(ds.CountEqual("Tipo_Movimento", "S"), 3);

  // Only rows of the filtered view count.
  ds.SetFilter("Tipo_Movimento = 'E'");
  ds.SetFiltered(true);
  // With only type 'E' visible, only row 2, now coded "NOVO", is counted.
  EXPECT_FALSE(ds.Contains("Codigo_Transacao_Banco", "ABC1"));
  EXPECT_TRUE(ds.Contains("Codigo_Transacao_Banco", "NOVO"));
  ds.SetFiltered(false);
  EXPECT_TRUE(ds.Contains("Codigo_Transacao_Banco", "ABC1"));
}

TEST_F(LedgerTest, CountOfTwoFieldsTellsNullFromEmptyAndFollowsChanges) {
  struct Case {
    Variant valor, codigo;
    int expected;
  };
  // Both values must match on the same row. Each is converted to its field's type, and a null
  // value matches only null.
  const Case cases[] = {
      {30.0, Variant(), 1},                  // null code
      {30.0, Variant(std::string()), 0},     // null is not empty
      {-100.0, Variant(std::string()), 1},   // empty code
      {Variant("12,5"), Variant("ABC1"), 1}, // values converted to the field's type
      {7.25, Variant("ABC1"), 0},            // letter case counts
      {12.5, Variant("abc1"), 0},            // both must match on one row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.valor.AsString() + " " + (c.codigo.IsNull() ? "null" : c.codigo.AsString()));
    EXPECT_EQ(ds.CountEqual("Valor", c.valor, "Codigo_Transacao_Banco", c.codigo), c.expected);
  }
  // Row 1's code goes from null to "L1". Deleting that row then drops the pair from the count.
  ds.SetRecNo(1);
  ds.Edit();
  ds.FieldByName("Codigo_Transacao_Banco").SetValue("L1");
  ds.Post();
  EXPECT_EQ(ds.CountEqual("Valor", 30.0, "Codigo_Transacao_Banco", Variant()), 0);
  EXPECT_EQ(ds.CountEqual("Valor", 30.0, "Codigo_Transacao_Banco", "L1"), 1);
  ds.Delete();
  EXPECT_EQ(ds.CountEqual("Valor", 30.0, "Codigo_Transacao_Banco", "L1"), 0);
  ds.SetFilter("Tipo_Movimento = 'S'");
  ds.SetFiltered(true);
  // Row 2 is type 'E', so the 'S' filter hides its empty code.
  EXPECT_EQ(ds.CountEqual("Valor", -100.0, "Codigo_Transacao_Banco", Variant(std::string())), 0);
  EXPECT_THROW(ds.CountEqual("Valor", "trinta", "Codigo_Transacao_Banco", Variant()), EConvertError);
}

// ---- Filtering ----------------------------------------------------------------

TEST_F(LedgerTest, FilterExpressions) {
  struct Case {
    const char* filter;
    std::vector<int64_t> expected;
  };
  // Keywords and field names ignore letter case, and number literals accept both '.' and ','.
  // Dates are quoted dd/mm/yyyy, and '' stands for a quote inside a string. In `like`, '%' and '_'
  // are wildcards. Brackets may enclose a field name, and a blank filter shows every row.
  const Case cases[] = {
      {"Tipo_Movimento='S' and Data = '31/01/2011'", {1, 4}},
      {"Tipo_Movimento='E' and Data = '31/01/2011'", {2}},
      {"Valor > 0", {1, 3, 4}},
      {"valor >= 12.5 or Valor < -50", {1, 2, 3}},
      {"Valor <= 12,5 AND NOT (Tipo_Movimento = 'E')", {3, 4}},
      {"(Tipo_Movimento = 'E' or Historico = 'Cheque') and Valor < 100", {2, 3}},
      {"Data < '31/01/2011'", {3}},
      {"Data <> '31/01/2011'", {3}},
      {"Historico = 'd''agua'", {4}},
      {"Historico like 'T%'", {1}},
      {"Historico like '_heq%'", {3}},
      {"Codigo_Transacao_Banco is null", {1}},
      {"Codigo_Transacao_Banco is not null and Codigo_Transacao_Banco <> ''", {3, 4}},
      {"Historico <> 'Tarifa'", {3, 4}},  // a null value passes no comparison
      {"[Numero_do_Lancamento] = 2", {2}},
      {"  ", {1, 2, 3, 4}},
  };
  // With the filter switched on once, each `SetFilter` applies at once.
  ds.SetFiltered(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    ds.SetFilter(c.filter);
    EXPECT_EQ(Numbers(), c.expected);
    EXPECT_EQ(ds.RecordCount(), static_cast<int>(c.expected.size()));
  }
}

TEST_F(LedgerTest, FilterDateAgainstADateTimeFieldComparesTheWholeValue) {
  TClientDataSet dt;
  // A `datetime` field compared with a date literal matches only midnight, so the 10:30 row fails.
  LoadDataPacketDocument(dt, json::parse(R"({"fields":[{"name":"Data","type":"datetime"}],
      "rows":[["2011-01-31T00:00:00"],["2011-01-31T10:30:00"]]})"));
  dt.SetFilter("Data = '31/01/2011'");
  dt.SetFiltered(true);
  ASSERT_EQ(dt.RecordCount(), 1);
  EXPECT_EQ(dt.FieldByName("Data").AsDateTime(), 40574);
}

TEST_F(LedgerTest, BadFiltersAreRefused) {
  ds.SetFilter("Valor > 0");
  ds.SetFiltered(true);
  // Each is a syntax error: a missing operand, an unclosed quote or parenthesis, a missing
  // operator, a dangling `and`, a stray ')', an unknown operator, or a keyword in place of a
  // field.
  const char* syntax[] = {"Valor >", "Valor = 'x", "(Valor = 1", "Valor 1", "Valor = 1 and",
                          "Valor = 1)", "Valor # 1", "and = 1"};
  for (const char* f : syntax) {
    SCOPED_TRACE(f);
    EXPECT_THROW(ds.SetFilter(f), EDatabaseError);
  }
  EXPECT_THROW(ds.SetFilter("Nada = 1"), EDatabaseError);
  EXPECT_THROW(ds.SetFilter("Data = '32/01/2011'"), EConvertError);
  EXPECT_THROW(ds.SetFilter("Numero_do_Lancamento = 'um'"), EConvertError);
  // A refused filter leaves the one in force.
  EXPECT_EQ(ds.Filter(), "Valor > 0");
  EXPECT_EQ(ds.RecordCount(), 3);

  // An unknown field is caught when the filter is switched on.
  ds.SetFiltered(false);
  ds.SetFilter("Nada = 1");
  EXPECT_THROW(ds.SetFiltered(true), EDatabaseError);
  EXPECT_FALSE(ds.Filtered());
  EXPECT_EQ(ds.RecordCount(), 4);
}

TEST_F(LedgerTest, SwitchingTheFilterOffShowsEveryRowAndKeepsTheText) {
  ds.SetFilter("Tipo_Movimento='S' and Data = '31/01/2011'");
  ds.SetFiltered(true);
  EXPECT_EQ(ds.RecordCount(), 2);
  // `RecNo` counts within the view, so the last of the two visible rows is 2.
  ds.Last();
  EXPECT_EQ(ds.RecNo(), 2);
  ds.SetFiltered(false);
  EXPECT_EQ(ds.RecordCount(), 4);
  EXPECT_EQ(ds.Filter(), "Tipo_Movimento='S' and Data = '31/01/2011'");
}

TEST_F(LedgerTest, RowsFollowTheFilterWhenPosted) {
  ds.SetFilter("Tipo_Movimento = 'S'");
  ds.SetFiltered(true);
  ds.First();
  ds.Edit();
  ds.FieldByName("Tipo_Movimento").SetValue("E");
  // Row 1 no longer passes the filter, so after `Post` the view has rows 3 and 4, and the cursor
  // sits on row 3.
  ds.Post();  // the row leaves the view; the cursor lands on the next one
  EXPECT_EQ(ds.RecordCount(), 2);
  EXPECT_EQ(Numero(), 3);

  ds.Append();
  ds.FieldByName("Numero_do_Lancamento").SetValue(9);
  ds.FieldByName("Tipo_Movimento").SetValue("E");
  ds.Post();  // stored, but hidden by the filter
  EXPECT_EQ(ds.RecordCount(), 2);
  ds.SetFiltered(false);
  EXPECT_EQ(Numbers(), (std::vector<int64_t>{1, 2, 3, 4, 9}));
}

// ---- Notifications --------------------------------------------------------------

TEST_F(LedgerTest, NotificationsTellScrollFromRecordFromSetChanges) {
  std::vector<std::pair<TDataEvent, std::string>> seen;
  // `deUpdateState` events are ignored here, so only data events are recorded. A null field is
  // recorded as "".
  const int id = ds.AddListener([&](TDataEvent e, TField* f) {
    if (e != TDataEvent::deUpdateState) seen.emplace_back(e, f ? f->FieldName() : "");
  });
  int scrolls = 0;
  ds.AfterScroll = [&](TClientDataSet&) { ++scrolls; };
  auto take = [&] {
    auto out = seen;
    seen.clear();
    return out;
  };
  using P = std::vector<std::pair<TDataEvent, std::string>>;

  // The cursor already sits on the first row, so no scroll is raised.
  ds.First();
  EXPECT_EQ(take(), P{});  // already there: nothing moved
  ds.Next();
  EXPECT_EQ(take(), (P{{TDataEvent::deDataSetScroll, ""}}));
  EXPECT_EQ(scrolls, 1);
  ds.Edit();
  ds.FieldByName("Valor").SetValue(1);
  EXPECT_EQ(take(), (P{{TDataEvent::deRecordChange, "Valor"}}));
  EXPECT_EQ(ds.ValueAt(1, 3), Variant(1.0));  // views see the row being edited
  ds.Post();
  EXPECT_EQ(take(), (P{{TDataEvent::deRecordChange, ""}}));
  ds.Append();
  ds.FieldByName("Valor").SetValue(2);
  ds.Post();
  // Appending and posting a new row raises a record change for `Valor`, then one set-wide change.
  EXPECT_EQ(take(), (P{{TDataEvent::deRecordChange, "Valor"}, {TDataEvent::deDataSetChange, ""}}));

  // `DisableControls` calls nest as a count. The move and the delete made while disabled are not
  // reported one by one; they come as a single set-wide change after the last `EnableControls`.
  ds.DisableControls();
  ds.DisableControls();
  ds.First();
  ds.Delete();
  ds.EnableControls();
  EXPECT_EQ(take(), P{});  // still held back: the calls nest
  EXPECT_TRUE(ds.ControlsDisabled());
  ds.EnableControls();
  EXPECT_EQ(take(), (P{{TDataEvent::deDataSetChange, ""}}));

  // After removal the listener hears nothing, though `Last` really moves.
  ds.RemoveListener(id);
  ds.Last();
  EXPECT_EQ(take(), P{});
}

TEST_F(LedgerTest, FieldChangeHandlerRunsAfterTheValueIsSet) {
  TField& plano = ds.FieldByName("Historico");
  std::vector<std::string> calls;
  // The handler runs after the value is stored, so `AsString` inside it already shows the new
  // value. It may also write other fields of the same row, which is in edit state.
  plano.OnChange = [&](TField& f) {
    calls.push_back(f.AsString());
    f.DataSet().FieldByName("Codigo_Transacao_Banco").SetValue("from " + f.AsString());
  };
  ds.First();
  ds.Edit();
  plano.SetValue("X");
  // `Clear` also runs the handler; the null value reads "", so the other field ends as "from ".
  plano.Clear();
  EXPECT_EQ(calls, (std::vector<std::string>{"X", ""}));
  EXPECT_EQ(ds.FieldByName("Codigo_Transacao_Banco").AsString(), "from ");
}

// ---- Data packets ------------------------------------------------------------------

TEST(DataSetPacket, RoundTripKeepsTypesAndValues) {
  // 9007199254740993 is 2^53+1, which a double cannot hold, so reading it back exactly shows the
  // large integer is kept as an integer. The second row checks null in every type.
  const json packet = json::parse(R"({
    "fields":[{"name":"T","type":"string","size":3},{"name":"M","type":"memo"},
      {"name":"S","type":"smallint"},{"name":"I","type":"integer"},{"name":"L","type":"largeint"},
      {"name":"F","type":"float"},{"name":"C","type":"currency"},{"name":"D","type":"date"},
      {"name":"DT","type":"datetime"},{"name":"B","type":"boolean"}],
    "rows":[["abc","long text",1,-2,9007199254740993,1.25,-3.5,"2011-01-31","2011-01-31T10:30:00",true],
            [null,null,null,null,null,null,null,null,null,null]]})");
  TClientDataSet ds;
  LoadDataPacketDocument(ds, packet);
  // The written packet must equal the loaded one exactly, including field types and sizes.
  EXPECT_EQ(ds.ToDataPacket(), packet);
  EXPECT_EQ(ds.FieldByName("L").AsInteger(), 9007199254740993);
  EXPECT_EQ(ds.FieldByName("DT").AsString(), "31/01/2011 10:30:00");
  EXPECT_TRUE(ds.FieldByName("B").AsBoolean());
}

TEST(DataSetPacket, MalformedPacketsLeaveTheDatasetAsItWas) {
  // Each fails a different check: the top is not an object, or has no fields, or a field has no
  // name, an unknown type or a negative size. Other cases are names equal but for case, a row too
  // long, a row that is not an array, text in an integer field, February 30, or an object as a
  // value.
  const char* bad[] = {
      R"([])",
      R"({"rows":[]})",
      R"({"fields":[{"type":"string"}]})",
      R"({"fields":[{"name":"A","type":"texto"}]})",
      R"({"fields":[{"name":"A","type":"string","size":-1}]})",
      R"({"fields":[{"name":"A","type":"integer"},{"name":"a","type":"integer"}]})",
      R"({"fields":[{"name":"A","type":"integer"}],"rows":[[1,2]]})",
      R"({"fields":[{"name":"A","type":"integer"}],"rows":[1]})",
      R"({"fields":[{"name":"A","type":"integer"}],"rows":[["x"]]})",
      R"({"fields":[{"name":"A","type":"date"}],"rows":[["2011-02-30"]]})",
      R"({"fields":[{"name":"A","type":"string","size":2}],"rows":[[{"x":1}]]})",
  };
  TClientDataSet ds;
  LoadDataPacketDocument(ds, LedgerPacket());
  ds.SetRecNo(3);
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    // Loading fails as a whole: fields, rows and cursor stay exactly as they were.
    EXPECT_THROW(LoadDataPacketDocument(ds, json::parse(text)), EDatabaseError);
    EXPECT_EQ(ds.FieldCount(), 6);
    EXPECT_EQ(ds.RecordCount(), 4);
    EXPECT_EQ(ds.RecNo(), 3);
  }
}

TEST(DataSetPacket, LoadingCutsTextAndKeepsTheFilter) {
  TClientDataSet ds;
  // The filter, set while the set is still empty, stays in force across both loads, and each load
  // applies it to the new rows.
  ds.SetFilter("Tipo_Movimento = 'E'");
  ds.SetFiltered(true);
  LoadDataPacketDocument(ds, LedgerPacket());
  EXPECT_EQ(ds.RecordCount(), 1);
  LoadDataPacketDocument(ds, json::parse(R"({"fields":[{"name":"Tipo_Movimento","type":"string","size":2}],
      "rows":[["Entrada"],["E"]]})"));
  EXPECT_EQ(ds.RecordCount(), 1);
  ds.SetFiltered(false);
  ds.First();
  EXPECT_EQ(ds.FieldByName("Tipo_Movimento").AsString(), "En");
}

}  // namespace
}  // namespace conciliacao

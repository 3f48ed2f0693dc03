// Data packets read from their text must leave the dataset exactly as the
// same packets read through a JSON document do, and refuse the same things.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "data/dataset/DataPacketDocument.h"
#include "data/dataset/TClientDataSet.h"
#include "support/Errors.h"

namespace conciliacao {
namespace {

using json = nlohmann::json;

// Baseline packet with two fields and rows A = 1, 2, 3. After a refused load the tests expect
// exactly this state: 2 fields, 3 records, and B = "um" on the first row. With the filter "A > 1"
// it keeps 2 rows.
constexpr const char* kSmall = R"({"fields":[{"name":"A","type":"integer"},
  {"name":"B","type":"string","size":4}],"rows":[[1,"um"],[2,"dois"],[3,"tres"]]})";

// Structure and rows of a dataset, comparable with EXPECT_EQ.
json Snapshot(const TClientDataSet& ds) {
  // Each field definition goes in as a [name, type as int, size] triple, so a difference in type
  // or size fails the comparison even when the rows match.
  json defs = json::array();
  for (const auto& d : ds.FieldDefs())
    defs.push_back({d.Name, static_cast<int>(d.DataType), d.Size});
  // The packet and the record count are compared together, so equal rows that carry a different
  // visible count still differ.
  return {{"defs", defs}, {"packet", ds.ToDataPacket()}, {"count", ds.RecordCount()}};
}

// The document load is the reference. For every case, such as conversions, character cuts,
// repeated members or a null "rows", the text reader must end in the same structure, rows, count
// and cursor position.
TEST(DataSetPacketText, ReadsEveryPacketAsTheDocumentLoadDoes) {
  const char* packets[] = {
      // Every field type, and a row of nulls.
      R"({"fields":[{"name":"T","type":"string","size":3},{"name":"M","type":"memo"},
        {"name":"S","type":"smallint"},{"name":"I","type":"integer"},{"name":"L","type":"largeint"},
        {"name":"F","type":"float"},{"name":"C","type":"currency"},{"name":"D","type":"date"},
        {"name":"DT","type":"datetime"},{"name":"B","type":"boolean"}],
        "rows":[["abc","long text",1,-2,9007199254740993,1.25,-3.5,"2011-01-31","2011-01-31T10:30:00",true],
                [null,null,null,null,null,null,null,null,null,null]]})",
      // Escapes, surrogate pairs, raw UTF-8, a NUL character; cuts by characters.
      R"({"fields":[{"name":"M","type":"memo"},{"name":"T","type":"string","size":3}],"rows":[
        ["a\"b\\c\/d\b\f\n\r\t", "\u00e7\u00E3o\u00e7\u00e3"],
        ["\ud83d\ude00 ok", "çãoçã"],
        ["nul:\u0000:", "\ud83d\ude00\ud83d\ude00\ud83d\ude00\ud83d\ude00"]]})",
      // Numbers at the edges of what JSON readers keep.
      R"({"fields":[{"name":"F","type":"float"},{"name":"L","type":"largeint"}],"rows":[
        [-0.0, 9223372036854775807], [1e-310, -9223372036854775808], [1E+2, 0],
        [18446744073709551615, -1], [-9223372036854775809, 12], [1e-400, 3],
        [0.1, 2.0], [12, 7e1]]})",
      // Values of another kind, converted to the field's type.
      R"({"fields":[{"name":"T","type":"string","size":10},{"name":"I","type":"integer"},
        {"name":"F","type":"float"},{"name":"D","type":"date"},{"name":"DT","type":"datetime"},
        {"name":"B","type":"boolean"}],"rows":[
        [12, "12", "1,5", "31/01/2011", "2011-01-31", "true"],
        [1.5, "", 3, "2011-01-31T10:30:00", "31/01/2011 10:30:00", 1],
        [true, " 7 ", "", 40574, 40574.5, "F"]]})",
      // Shapes: members in any order, unknown members, repeated members,
      // no rows, rows null, white space everywhere, size null.
      R"({"rows":[[1],[2]],"extra":{"a":[1,{"b":null}]},"fields":[{"type":"integer","name":"A"}]})",
      R"({"fields":[{"name":"A","type":"integer"}],"rows":[[1]],"rows":[[5],[6]]})",
      R"({"fields":[{"name":"A","type":"string","size":9}],"rows":[["7"]],
        "fields":[{"name":"B","type":"integer"}]})",
      R"({"fields":[{"name":"A","type":"INTEGER","size":null,"title":"x"}]})",
      R"({"fields":[{"name":"A","type":"integer"}],"rows":null})",
      " \n\t{ \"fields\" : [ { \"name\" : \"A\" , \"type\" : \"float\" } ] ,\r\n \"rows\" : [ [ 1.5 ] , [ null ] ] } \n",
  };
  for (const char* text : packets) {
    SCOPED_TRACE(text);
    // Every case is valid JSON, so a mismatch below comes from loading and never from parsing.
    ASSERT_TRUE(json::accept(text));
    TClientDataSet by_document, by_text;
    LoadDataPacketDocument(by_document, json::parse(text));
    // The same text goes straight to the dataset's own reader, with no JSON document built first.
    by_text.LoadDataPacketText(text);
    EXPECT_EQ(Snapshot(by_text), Snapshot(by_document));
    // A successful text load must leave the dataset open as well as filled.
    EXPECT_TRUE(by_text.Active());
    // The cursor after a load must sit where the document load puts it.
    EXPECT_EQ(by_text.RecNo(), by_document.RecNo());
  }
}

// Each bad packet must be refused by both loaders with the same message, and the dataset's fields,
// rows and cursor must be left untouched.
TEST(DataSetPacketText, RefusesWhatTheDocumentLoadRefusesAndKeepsTheDataset) {
  const char* bad[] = {
      R"([])",
      R"("packet")",
      R"({"rows":[]})",
      R"({"fields":{}})",
      R"({"fields":[5]})",
      R"({"fields":[],"rows":[[],[]]})",
      R"({"fields":[{"type":"string"}]})",
      R"({"fields":[{"name":"","type":"string"}]})",
      R"({"fields":[{"name":"A"}]})",
      R"({"fields":[{"name":"A","type":7}]})",
      R"({"fields":[{"name":"A","type":"texto"}]})",
      R"({"fields":[{"name":"A","type":"string","size":-1}]})",
      R"({"fields":[{"name":"A","type":"string","size":1.5}]})",
      R"({"fields":[{"name":"A","type":"string","size":"9"}]})",
      R"({"fields":[{"name":"A","type":"integer"},{"name":"a","type":"integer"}]})",
      R"({"fields":[{"name":"A","type":"integer"}],"rows":{}})",
      R"({"fields":[{"name":"A","type":"integer"}],"rows":[[1,2]]})",
      R"({"fields":[{"name":"A","type":"integer"}],"rows":[[]]})",
      R"({"fields":[{"name":"A","type":"integer"}],"rows":[1]})",
      R"({"fields":[{"name":"A","type":"integer"}],"rows":[["x"]]})",
      R"({"fields":[{"name":"A","type":"smallint"}],"rows":[[40000]]})",
      R"({"fields":[{"name":"A","type":"integer"}],"rows":[[1e30]]})",
      R"({"fields":[{"name":"A","type":"date"}],"rows":[["2011-02-30"]]})",
      R"({"fields":[{"name":"A","type":"date"}],"rows":[[true]]})",
      R"({"fields":[{"name":"A","type":"boolean"}],"rows":[["talvez"]]})",
      R"({"fields":[{"name":"A","type":"string","size":2}],"rows":[[{"x":1}]]})",
      R"({"fields":[{"name":"A","type":"string","size":2}],"rows":[[[1]]]})",
      // A bad value in a row that is too long: the length is what is wrong.
      R"({"fields":[{"name":"A","type":"integer"}],"rows":[["x",2]]})",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(json::accept(text));
    // The reference dataset is also loaded with kSmall first, so both loaders refuse from the same
    // starting state.
    TClientDataSet by_document;
    by_document.LoadDataPacketText(kSmall);
    std::string document_error, text_error;
    try {
      // If the document load does not throw, document_error stays empty, and the EXPECT_EQ below
      // fails against the text loader's non-empty message.
      LoadDataPacketDocument(by_document, json::parse(text));
    } catch (const EDatabaseError& e) {
      document_error = e.what();
    }
    TClientDataSet ds;
    ds.LoadDataPacketText(kSmall);
    // Moving off the first record lets the check at the end prove that the cursor survives a
    // refusal, not only the data.
    ds.SetRecNo(2);
    try {
      ds.LoadDataPacketText(text);
    } catch (const EDatabaseError& e) {
      text_error = e.what();
    }
    // An empty message here means the text loader accepted what it had to refuse.
    EXPECT_FALSE(text_error.empty());
    EXPECT_EQ(text_error, document_error);
    EXPECT_EQ(ds.FieldCount(), 2);
    EXPECT_EQ(ds.RecordCount(), 3);
    EXPECT_EQ(ds.RecNo(), 2);
  }
}

TEST(DataSetPacketText, MalformedTextIsRefusedSayingWhere) {
  // Header with an integer A and a memo B, plus one good row, so each broken piece lands in row 2
  // of the rows array.
  const std::string head = R"({"fields":[{"name":"A","type":"integer"},{"name":"B","type":"memo"}],"rows":[[1,"ok"],)";
  struct Case {
    std::string text;
    const char* where;  // part of the message
  } cases[] = {
      {head + R"([2,"open]]})", "closing quote"},
      {head + R"([2,"a\x"]]})", "row 2, field 'B'"},
      {head + R"([2,"\ud800"]]})", "surrogate"},
      {head + R"([2,"\ud800\u0041"]]})", "surrogate"},
      {head + R"([2,"\udc00"]]})", "surrogate"},
      {head + R"([2,"\u12G4"]]})", "hex"},
      {head + "[2,\"\xff\"]]}", "UTF-8"},
      {head + "[2,\"\xc0\xaf\"]]}", "UTF-8"},           // overlong
      {head + "[2,\"\xed\xa0\x80\"]]}", "UTF-8"},       // a surrogate in UTF-8
      {head + "[2,\"\xe2\x82\"]]}", "UTF-8"},           // cut short
      {head + "[2,\"line\nbreak\"]]}", "control character"},
      {head + R"([02,"x"]]})", "row 2, field 'A'"},
      {head + R"([1.,"x"]]})", "digit"},
      {head + R"([-,"x"]]})", "digit"},
      {head + R"([1e,"x"]]})", "exponent"},
      {head + R"([1e400,"x"]]})", "too large"},
      {head + R"([2 "x"]]})", "row 2"},
      {head + R"([2,"x"],]})", "value expected"},
      {head + R"([2,tru]]})", "unknown word"},
      {head + R"([2,"x"]]} x)", "after the data packet"},
      {head + R"([2,"x"])", "character"},
      {R"({"fields":[{"name":"A","type":"integer"}] "rows":[]})", "character 43"},
      {R"({"fields":[{"name":"A","type":"integer"}],"x":)" + std::string(600, '[') +
           std::string(600, ']') + "}",
       "nested too deeply"},
      {"", "character 1"},
  };
  // Only a fragment of each message is checked: a location such as a row and field, or a character
  // position, or the kind of fault.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Only the deep nesting is JSON; it is refused so that it cannot exhaust the stack.
    EXPECT_EQ(json::accept(c.text), std::string(c.where) == "nested too deeply");
    // Character positions count from 1 and include white space. In the missing-comma case, the
    // quote that opens "rows" is character 43, the first place where a comma or closing brace was
    // expected. Empty text is reported at character 1.
    TClientDataSet ds;
    ds.LoadDataPacketText(kSmall);
    try {
      ds.LoadDataPacketText(c.text);
      // ADD_FAILURE, unlike FAIL, keeps going, so the dataset checks below still run when a case
      // is wrongly accepted.
      ADD_FAILURE() << "accepted";
    } catch (const EDatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find(c.where), std::string::npos) << e.what();
    }
    // A text refused partway must leave the earlier rows and the current record as they were.
    EXPECT_EQ(ds.RecordCount(), 3);
    EXPECT_EQ(ds.FieldByName("B").AsString(), "um");
  }
}

// The filter is set before any data exists and is applied to each load's rows; a bookmark from one
// load does not carry over to the next.
TEST(DataSetPacketText, KeepsTheFilterAndNumbersRowsOnFromTheLastLoad) {
  TClientDataSet ds;
  ds.SetFilter("A > 1");
  ds.SetFiltered(true);
  // kSmall has A = 1, 2, 3, and "A > 1" leaves two visible rows.
  ds.LoadDataPacketText(kSmall);
  EXPECT_EQ(ds.RecordCount(), 2);
  const auto first = ds.GetBookmark();
  // The reload reads the same text but builds new rows.
  ds.LoadDataPacketText(kSmall);
  EXPECT_FALSE(ds.BookmarkValid(first));  // a reload's rows are new rows
  // After the reload the cursor is on the first row that passes the filter, A = 2, whose B is
  // "dois".
  EXPECT_EQ(ds.FieldByName("B").AsString(), "dois");
}

}  // namespace
}  // namespace conciliacao

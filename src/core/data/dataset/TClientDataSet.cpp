/*
 * Keeps an in-memory table of typed fields whose rows are held in compact stored form, with a
 * cursor over the rows the filter lets through. TField reads and writes go through the dataset's
 * Impl. While editing or inserting, they use a buffer of variants that Post encodes into a stored
 * row and Cancel drops. In browse mode, they read the current row of the view. Values reach a
 * field's type through ConvertForField, or through shortcuts that store the same cell directly.
 * Lazily built value-count indexes describe the view: they are dropped whenever the view is
 * rebuilt and adjusted row by row on post, delete and append. Rows also arrive from JSON data
 * packets, which are read whole into new storage before they replace the dataset's rows, and from
 * bulk appends that copy cells directly where the kinds agree.
 */
#include "data/dataset/TClientDataSet.h"
#include "data/dataset/DataPacketDocument.h"

#include <algorithm>
#include <map>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "data/dataset/FilterExpression.h"
#include "data/dataset/RowStorage.h"
#include "support/Errors.h"
#include "support/Text.h"

namespace conciliacao {

namespace dataset_storage {

// Memo and string fields both hold text; only ftString is ever cut to a size in this file.
bool IsTextType(TFieldType t) { return t == TFieldType::ftString || t == TFieldType::ftMemo; }

// Maps a packet type word to a field type, comparing with SameTextAscii. A word missing from the
// table gives nullopt, which the packet reader turns into an "unknown type" error. TypeWord is the
// reverse mapping used when writing packets.
std::optional<TFieldType> TypeFromWord(std::string_view w) {
  static const std::pair<const char*, TFieldType> kWords[] = {
      {"string", TFieldType::ftString},     {"memo", TFieldType::ftMemo},
      {"smallint", TFieldType::ftSmallint}, {"integer", TFieldType::ftInteger},
      {"largeint", TFieldType::ftLargeint}, {"float", TFieldType::ftFloat},
      {"currency", TFieldType::ftCurrency}, {"date", TFieldType::ftDate},
      {"datetime", TFieldType::ftDateTime}, {"boolean", TFieldType::ftBoolean}};
  for (const auto& [word, type] : kWords)
    if (SameTextAscii(std::string(w), word)) return type;
  return std::nullopt;
}

// Returns how many bytes of s hold at most size UTF-8 characters. A character is counted at each
// byte that is not a continuation byte, and a size of zero or less means no limit. Example with
// size 2 and the bytes 'a', 0xC3, 0xA7, 'b': 'a' counts 1, 0xC3 counts 2, 0xA7 is skipped, and at
// 'b' two characters are already counted, so 3 is returned.
size_t CutLength(std::string_view s, int size) {
  // Byte length bounds the character count, so most texts need no counting.
  if (size <= 0 || s.size() <= static_cast<size_t>(size)) return s.size();
  size_t chars = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;  // continuation byte
    // Cutting happens only at a lead byte, so a multi-byte character is never split.
    if (chars == static_cast<size_t>(size)) return i;
    ++chars;
  }
  // More bytes than size, but no more characters than size: nothing is cut.
  return s.size();
}

// Shortens s to the prefix that CutLength allows; a size of zero or less keeps s whole.
std::string CutText(std::string s, int size) {
  const size_t keep = CutLength(s, size);
  if (keep < s.size()) s.resize(keep);
  return s;
}

// Accepts only the exact ten-character yyyy-mm-dd form with digits in every other place. Anything
// else, such as a time part, gives nullopt so callers fall back to the general conversion.
// TryEncodeDate decides whether the day itself exists.
std::optional<TDateTime> IsoDay(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  int parts[3] = {0, 0, 0};
  // Offsets and widths of the year, month and day digit groups.
  const int starts[3] = {0, 5, 8}, lengths[3] = {4, 2, 2};
  for (int p = 0; p < 3; ++p)
    for (int k = 0; k < lengths[p]; ++k) {
      const char ch = s[static_cast<size_t>(starts[p] + k)];
      if (ch < '0' || ch > '9') return std::nullopt;
      parts[p] = parts[p] * 10 + (ch - '0');
    }
  return TryEncodeDate(parts[0], parts[1], parts[2]);
}

}  // namespace dataset_storage

using namespace dataset_storage;

namespace {

// Messages for calls that need edit mode, an open dataset, a closed dataset or a non-empty view.
constexpr const char* kNotEditing = "Dataset not in edit or insert mode";
constexpr const char* kClosed = "Cannot perform this operation on a closed dataset";
constexpr const char* kOpen = "Cannot perform this operation on an open dataset";
constexpr const char* kEmpty = "Cannot perform this operation on an empty dataset";

// Word written to a packet for each field type, the reverse of TypeFromWord; the final return is
// reached only for a value outside the named cases.
const char* TypeWord(TFieldType t) {
  switch (t) {
    case TFieldType::ftString: return "string";
    case TFieldType::ftMemo: return "memo";
    case TFieldType::ftSmallint: return "smallint";
    case TFieldType::ftInteger: return "integer";
    case TFieldType::ftLargeint: return "largeint";
    case TFieldType::ftFloat: return "float";
    case TFieldType::ftCurrency: return "currency";
    case TFieldType::ftDate: return "date";
    case TFieldType::ftDateTime: return "datetime";
    case TFieldType::ftBoolean: return "boolean";
  }
  return "string";
}

// ISO parsing is tried only when a dash sits where a four-digit year ends. If that is skipped or
// fails, TryStrToDateTime decides, and only failing both raises EConvertError.
TDateTime TextToDate(const std::string& text) {
  if (text.size() >= 10 && text[4] == '-') {
    if (auto d = TryISOToDateTime(text)) return *d;
  }
  if (auto d = TryStrToDateTime(text)) return *d;
  throw EConvertError("'" + text + "' is not a valid date");
}

// The bounds are inclusive. For smallint, 32767 passes and 32768 raises EConvertError naming the
// range.
void CheckRange(int64_t v, int64_t lo, int64_t hi) {
  if (v < lo || v > hi)
    throw EConvertError(std::to_string(v) + " is not a valid value. The allowed range is " +
                        std::to_string(lo) + " to " + std::to_string(hi));
}

// Maps a JSON scalar to a variant. Arrays and objects raise EConvertError, which the packet reader
// wraps with the row and field.
Variant VariantFromJson(const nlohmann::json& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::null: return Variant();
    case nlohmann::json::value_t::string: return Variant(j.get_ref<const std::string&>());
    case nlohmann::json::value_t::boolean: return Variant(j.get<bool>());
    case nlohmann::json::value_t::number_integer: return Variant(j.get<int64_t>());
    case nlohmann::json::value_t::number_unsigned: {
      const uint64_t u = j.get<uint64_t>();
      // Unsigned values beyond the int64 range become doubles instead of wrapping to negative
      // numbers.
      if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return Variant(static_cast<double>(u));
      return Variant(static_cast<int64_t>(u));
    }
    case nlohmann::json::value_t::number_float: return Variant(j.get<double>());
    default: throw EConvertError("a value must be null, text, a number or a Boolean");
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Conversion

Variant ConvertForField(const Variant& value, TFieldType type, int size) {
  // A null passes through for every type, so clearing a field never fails conversion.
  if (value.IsNull()) return value;
  // Text fields take any value in its string form. Only ftString passes its size, so memo text is
  // never cut, and a size of zero or less keeps the whole text.
  if (IsTextType(type))
    return Variant(CutText(value.AsString(), type == TFieldType::ftString ? size : 0));

  std::string text;
  // Text given to a typed field is parsed after trimming; other kinds convert through the
  // variant's own accessors.
  const bool is_text = value.Kind() == VarKind::String;
  if (is_text) {
    text = Trim(value.AsString());
    if (text.empty()) return Variant();  // an empty text clears a typed field
  }
  switch (type) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint: {
      // A NaN or infinite double has no integer form, so it is refused before AsInteger sees it.
      if (value.Kind() == VarKind::Double && !std::isfinite(value.AsFloat()))
        throw EConvertError("'" + value.AsString() + "' is not a valid integer value");
      const int64_t v = is_text ? StrToInt(text) : value.AsInteger();
      // Smallint and integer are range-checked; largeint takes any int64. Example: 70000 raises
      // for ftSmallint and passes for ftInteger.
      if (type == TFieldType::ftSmallint) CheckRange(v, -32768, 32767);
      if (type == TFieldType::ftInteger)
        CheckRange(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
      return Variant(v);
    }
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
      // Currency is held as a double, the same as float.
      return Variant(is_text ? StrToFloat(text) : value.AsFloat());
    case TFieldType::ftDate:
    case TFieldType::ftDateTime: {
      // A Boolean is explicitly refused as a date.
      if (value.Kind() == VarKind::Boolean)
        throw EConvertError("A Boolean value cannot be converted to a date");
      TDateTime d = is_text ? TextToDate(text) : value.AsDateTime();
      // ftDate keeps only the day part through DateOf; ftDateTime keeps the time.
      if (type == TFieldType::ftDate) d = DateOf(d);
      return Variant::FromDate(d);
    }
    case TFieldType::ftBoolean: {
      if (is_text) {
        // Text booleans accept true, t, false and f as compared by SameTextAscii; any other text,
        // such as "1", raises.
        if (SameTextAscii(text, "true") || SameTextAscii(text, "t")) return Variant(true);
        if (SameTextAscii(text, "false") || SameTextAscii(text, "f")) return Variant(false);
        throw EConvertError("'" + text + "' is not a valid boolean value");
      }
      return Variant(value.AsBoolean());
    }
    // Types with no conversion here keep the value as given.
    default:
      return value;
  }
}

namespace {

// Builds the text a field shows for a value. Null shows as empty. Each type uses the field's
// DisplayFormat when it is set and a default conversion when it is not.
std::string DisplayTextOf(const TField& f, const Variant& v) {
  if (v.IsNull()) return {};
  switch (f.DataType()) {
    case TFieldType::ftString:
    case TFieldType::ftMemo:
      return v.AsString();
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint:
      if (f.DisplayFormat.empty()) return std::to_string(v.AsInteger());
      // An integer with a DisplayFormat is formatted as a double.
      return FormatFloat(f.DisplayFormat, static_cast<double>(v.AsInteger()));
    case TFieldType::ftFloat:
      if (f.DisplayFormat.empty()) return FloatToStr(v.AsFloat());
      return FormatFloat(f.DisplayFormat, v.AsFloat());
    case TFieldType::ftCurrency:
      // Currency always goes through FormatFloat, with a fixed pattern when DisplayFormat is
      // empty.
      return FormatFloat(f.DisplayFormat.empty() ? ",0.00;-,0.00" : f.DisplayFormat, v.AsFloat());
    case TFieldType::ftDate:
      if (f.DisplayFormat.empty()) return DateToStr(v.AsDateTime());
      return FormatDateTime(f.DisplayFormat, v.AsDateTime());
    case TFieldType::ftDateTime:
      if (f.DisplayFormat.empty()) return DateTimeToStr(v.AsDateTime());
      return FormatDateTime(f.DisplayFormat, v.AsDateTime());
    case TFieldType::ftBoolean:
      // Booleans ignore DisplayFormat.
      return v.AsBoolean() ? "True" : "False";
  }
  return v.AsString();
}

}  // namespace

// ---------------------------------------------------------------------------
// Private state

struct TClientDataSet::Impl {
  using Row = StoredRow;
  // Counts of the values of one field over the filtered view.
  struct FieldIndex {
    // Count for each distinct text of a text field.
    std::unordered_map<std::string, int> text;
    // Counts of every other non-null cell, keyed by the number Row::Number gives for it, so dates
    // and booleans land here too.
    std::unordered_map<double, int> number;
    // Number of null cells in the view.
    int nulls = 0;
  };

  // Keeps a reference to the owning dataset to read its active_, state_, filtered_ and event
  // handlers.
  explicit Impl(TClientDataSet& owner) : ds(owner) {}

  // Not owned; the dataset owns this Impl.
  TClientDataSet& ds;
  // Owned fields; each field's index_ is its position in this vector.
  std::vector<std::unique_ptr<TField>> fields;
  std::unordered_map<std::string, int> by_name;  // upper-case name -> field index
  // Ids ascend along this vector, which RowById's binary search relies on.
  std::vector<Row> rows;                         // in id order
  // Id for the next stored row. EmptyDataSet and CreateDataSet do not reset it, so ids keep
  // growing after rows are cleared.
  int64_t next_id = 1;
  // The ascending order lets ViewPositionOfRow binary-search the view and lets Delete shift only
  // the entries after the cursor.
  std::vector<int> view;  // indexes into rows of the rows that pass the filter, ascending
  int cursor = -1;        // position in view; -1 when the view is empty
  // Flags as left by the last move; Eof and Bof report true whenever the dataset is closed.
  bool bof = true, eof = true;
  std::vector<Variant> buffer;  // the row being edited or inserted
  // Set by Edit and read by Post; Cancel resets it to -1.
  int edit_row = -1;            // rows index of the row in edit
  // Set by every field write during edit or insert; decides whether CheckBrowseMode posts or
  // cancels.
  bool modified = false;
  // Parsed filter; it applies only while filtered_ is also set.
  std::unique_ptr<FilterExpression> filter;
  // Per-field count indexes over the view, built on first query. They are mutable so const count
  // queries can build and cache them.
  mutable std::unordered_map<int, FieldIndex> indexes;
  // Counts of the value pairs of two fields over the filtered view, keyed by
  // the two cells' kinds and values written one after the other.
  mutable std::map<std::pair<int, int>, std::unordered_map<std::string, int>> pair_indexes;
  // Listeners with their ids, called in the order they were added.
  std::vector<std::pair<int, Listener>> listeners;
  // Listener ids start at 1.
  int next_listener = 1;
  // Nesting depth of DisableControls; while it is above zero, Notify sends nothing.
  int disabled = 0;

  // ---- Notifications ----
  void Notify(TDataEvent event, TField* field = nullptr) {
    // Events raised while disabled are dropped, not queued; EnableControls sends a single
    // deDataSetChange in their place.
    if (disabled > 0) return;
    auto copy = listeners;  // a listener may add or remove listeners
    for (auto& [id, listener] : copy)
      if (listener) listener(event, field);
  }
  // Listeners hear the scroll first, then the AfterScroll handler runs.
  void Scrolled() {
    Notify(TDataEvent::deDataSetScroll);
    if (ds.AfterScroll) ds.AfterScroll(ds);
  }

  // ---- Checks ----
  void CheckActive() const {
    if (!ds.active_) throw EDatabaseError(kClosed);
  }
  bool Editing() const {
    return ds.state_ == TDataSetState::dsEdit || ds.state_ == TDataSetState::dsInsert;
  }
  // Leaving a row in edit posts it; an untouched new row is dropped.
  void CheckBrowseMode() {
    // Runs before moving, appending, filtering or locating, so a pending edit never outlives a
    // change of row.
    if (!Editing()) return;
    if (modified) ds.Post();
    else ds.Cancel();
  }

  // ---- Structure ----
  void RebuildNames() {
    // Rebuilt from the field vector, using the upper-cased names as keys.
    by_name.clear();
    for (size_t i = 0; i < fields.size(); ++i)
      by_name.emplace(UpperAscii(fields[i]->FieldName()), static_cast<int>(i));
  }
  // Returns -1 for an unknown name.
  int FieldIndexOf(const std::string& name) const {
    auto it = by_name.find(UpperAscii(name));
    return it == by_name.end() ? -1 : it->second;
  }
  const TField& FieldOrThrow(const std::string& name) const {
    int i = FieldIndexOf(name);
    if (i < 0) throw EDatabaseError("Field '" + name + "' not found");
    return *fields[static_cast<size_t>(i)];
  }

  // ---- Filter and view ----
  bool FilterOn() const { return ds.filtered_ && filter != nullptr; }
  // With no active filter, every row passes; otherwise the filter reads the row's cells by field
  // index.
  bool Passes(const Row& row) const {
    return !FilterOn() ||
           filter->Matches([&row](int field) { return row.Get(static_cast<size_t>(field)); });
  }
  // Resolves filter field names to the indexes and types of the current fields; an unknown name is
  // reported to the filter as nullopt. The filter is bound again at Open and when filtering turns
  // on, because fields can change while the dataset is closed.
  void BindFilter(FilterExpression& f) const {
    f.Bind([this](const std::string& name) -> std::optional<FilterExpression::FieldInfo> {
      int i = FieldIndexOf(name);
      if (i < 0) return std::nullopt;
      return FilterExpression::FieldInfo{i, fields[static_cast<size_t>(i)]->DataType()};
    });
  }
  // Recomputes the view from all rows and puts the cursor on the first row. The count indexes
  // described the old view, so they are dropped.
  void RebuildView() {
    view.clear();
    view.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
      if (Passes(rows[i])) view.push_back(static_cast<int>(i));
    ClearIndexes();
    cursor = view.empty() ? -1 : 0;
    // bof is true even when rows exist, as after First.
    bof = true;
    eof = view.empty();
  }
  int ViewSize() const { return static_cast<int>(view.size()); }
  const Row* CurrentRow() const {
    // There is no current row while closed or when the view is empty.
    if (!ds.active_ || cursor < 0 || cursor >= ViewSize()) return nullptr;
    return &rows[static_cast<size_t>(view[static_cast<size_t>(cursor)])];
  }

  // ---- Current values ----
  Variant CurrentValue(int field) const {
    // While editing or inserting, reads come from the buffer, so a new row's fields show its
    // buffered values, not the row under the cursor.
    if (Editing()) return buffer[static_cast<size_t>(field)];
    const Row* row = CurrentRow();
    return row ? row->Get(static_cast<size_t>(field)) : Variant();
  }
  bool CurrentIsNull(int field) const {
    if (Editing()) return buffer[static_cast<size_t>(field)].IsNull();
    const Row* row = CurrentRow();
    // With no current row, every field reads as null.
    return !row || row->IsNull(static_cast<size_t>(field));
  }
  void SetCurrentValue(TField& field, const Variant& value) {
    // A write needs Edit, Append or Insert first.
    if (!Editing()) throw EDatabaseError(kNotEditing);
    // Converted with the field's size, so an over-long ftString text is cut here. A conversion
    // error leaves both the buffer and modified unchanged.
    buffer[static_cast<size_t>(field.Index())] =
        ConvertForField(value, field.DataType(), field.Size());
    modified = true;
    // Listeners hear of the change before the field's OnChange handler runs.
    Notify(TDataEvent::deRecordChange, &field);
    if (field.OnChange) field.OnChange(field);
  }

  // ---- Cursor ----
  void MoveTo(int position) {
    // A scroll event is raised only when the position changes; First on the first row updates bof
    // without raising one.
    const bool moved = position != cursor;
    cursor = position;
    if (moved) Scrolled();
  }

  // ---- Indexes ----
  static void Count(FieldIndex& index, const Row& row, int field, int delta) {
    // Adds delta to the bucket of the cell's value: +1 when a row joins the view, -1 when it
    // leaves.
    const Cell c = row.At(static_cast<size_t>(field));
    if (c.tag == Cell::Tag::Null) index.nulls += delta;
    else if (c.tag == Cell::Tag::Text) index.text[std::string(row.Text(c))] += delta;
    else index.number[row.Number(c)] += delta;
  }
  // Only indexes that are already built are kept in step; the rest are counted from the view when
  // first asked for.
  void IndexRow(const Row& row, int delta) {
    for (auto& [field, index] : indexes) Count(index, row, field, delta);
    for (auto& [pair, index] : pair_indexes) index[PairKey(row, pair)] += delta;
  }
  void ClearIndexes() {
    indexes.clear();
    pair_indexes.clear();
  }
  static void AppendKey(std::string& key, Cell::Tag tag, double number, std::string_view text) {
    // One kind byte per cell: 0 for null, 1 for text, 2 for any other value. All non-text values
    // share 2 and are told apart only by their number.
    key += static_cast<char>(tag == Cell::Tag::Null ? 0 : tag == Cell::Tag::Text ? 1 : 2);
    if (tag == Cell::Tag::Text) {
      // The 4-byte length before the text keeps the two halves of a key apart. The pairs "ab","c"
      // and "a","bc" give different keys, even though their texts join to the same string.
      const uint32_t size = static_cast<uint32_t>(text.size());
      key.append(reinterpret_cast<const char*>(&size), sizeof size);
      key.append(text);
    } else if (tag != Cell::Tag::Null) {
      // A number is written as the 8 bytes of its double.
      key.append(reinterpret_cast<const char*>(&number), sizeof number);
    }
  }
  // Key of the row's values in the pair's two fields, first field then second, in the form
  // AppendKey writes.
  static std::string PairKey(const Row& row, std::pair<int, int> pair) {
    std::string key;
    for (int field : {pair.first, pair.second}) {
      const Cell c = row.At(static_cast<size_t>(field));
      // Text and null cells carry no number, so 0.0 is passed and AppendKey ignores it.
      AppendKey(key, c.tag, c.tag == Cell::Tag::Text || c.tag == Cell::Tag::Null ? 0.0 : row.Number(c),
                c.tag == Cell::Tag::Text ? row.Text(c) : std::string_view());
    }
    return key;
  }
  // A converted value's part of a pair key, written as a stored cell of
  // its field would be.
  static void AppendValueKey(std::string& key, const TField& f, const Variant& value) {
    if (value.IsNull()) AppendKey(key, Cell::Tag::Null, 0, {});
    else if (IsTextType(f.DataType())) {
      const std::string text = value.AsString();
      AppendKey(key, Cell::Tag::Text, 0, text);
    } else AppendKey(key, Cell::Tag::Float, NumericKey(value), {});
  }
  // Counts the view rows whose two fields equal both values. A closed dataset returns 0 before the
  // names are checked.
  int CountEqualPair(const std::string& name1, const Variant& value1, const std::string& name2,
                     const Variant& value2) const {
    if (!ds.active_) return 0;
    const TField& f1 = FieldOrThrow(name1);
    const TField& f2 = FieldOrThrow(name2);
    std::string key;
    // Converted with size 0, so nothing is cut; a text longer than the field cannot match a
    // stored, cut value.
    AppendValueKey(key, f1, ConvertForField(value1, f1.DataType(), 0));
    AppendValueKey(key, f2, ConvertForField(value2, f2.DataType(), 0));
    // The pair is ordered: asking for (B, A) builds an index separate from (A, B).
    const std::pair<int, int> pair{f1.Index(), f2.Index()};
    auto it = pair_indexes.find(pair);
    // The first query for a pair counts the whole view. After that, IndexRow keeps the index
    // current until the view is rebuilt.
    if (it == pair_indexes.end()) {
      auto& index = pair_indexes[pair];
      index.reserve(view.size());
      for (int r : view) index[PairKey(rows[static_cast<size_t>(r)], pair)] += 1;
      it = pair_indexes.find(pair);
    }
    auto found = it->second.find(key);
    return found == it->second.end() ? 0 : found->second;
  }
  // Stores a row of a bulk append under the next id; one the filter lets
  // through joins the view and becomes current.
  void StoreAppended(Row row) {
    // Any id the row already carries is replaced.
    row.id = next_id++;
    rows.push_back(std::move(row));
    const Row& stored = rows.back();
    if (Passes(stored)) {
      // Appending the largest rows index keeps the view ascending.
      view.push_back(static_cast<int>(rows.size()) - 1);
      IndexRow(stored, +1);
      // The cursor moves to the new row without a scroll event; bulk callers send one notification
      // after the batch.
      cursor = ViewSize() - 1;
      bof = eof = false;
    }
  }
  const FieldIndex& EnsureIndex(int field) const {
    auto it = indexes.find(field);
    if (it != indexes.end()) return it->second;
    // Built on the first request for this field by counting every row of the view.
    FieldIndex& index = indexes[field];
    const TFieldType type = fields[static_cast<size_t>(field)]->DataType();
    // Room is reserved only in the map that the field's type uses.
    if (IsTextType(type)) index.text.reserve(view.size());
    else index.number.reserve(view.size());
    for (int r : view) Count(index, rows[static_cast<size_t>(r)], field, 1);
    return index;
  }
  int CountEqual(const std::string& name, const Variant& value) const {
    // A closed dataset counts nothing.
    if (!ds.active_) return 0;
    const TField& f = FieldOrThrow(name);
    // Size 0, so nothing is cut, as in CountEqualPair. An empty or blank text given for a typed
    // field converts to null, so the null count is returned.
    const Variant key = ConvertForField(value, f.DataType(), 0);
    const FieldIndex& index = EnsureIndex(f.Index());
    if (key.IsNull()) return index.nulls;
    if (IsTextType(f.DataType())) {
      // Text fields are looked up by the converted text.
      auto it = index.text.find(key.AsString());
      return it == index.text.end() ? 0 : it->second;
    }
    // Other types look up NumericKey of the converted value among the numeric counts.
    auto it = index.number.find(NumericKey(key));
    return it == index.number.end() ? 0 : it->second;
  }

  // ---- Bookmarks ----
  int RowById(int64_t id) const {
    // Binary search on id, which ascends along rows.
    auto it = std::lower_bound(rows.begin(), rows.end(), id,
                               [](const Row& r, int64_t v) { return r.id < v; });
    if (it == rows.end() || it->id != id) return -1;
    return static_cast<int>(it - rows.begin());
  }
  // Binary search, relying on the view being in ascending order.
  int ViewPositionOfRow(int row) const {
    auto it = std::lower_bound(view.begin(), view.end(), row);
    if (it == view.end() || *it != row) return -1;
    return static_cast<int>(it - view.begin());
  }
};

// ---------------------------------------------------------------------------
// TField

TField::TField(TClientDataSet& owner, std::string name, TFieldType type, int size,
               TFieldKind kind)
    : DisplayLabel(name), owner_(owner), name_(std::move(name)), type_(type), size_(size),
      kind_(kind) {}

// Each field call resolves through the owner's Impl by the field's index, so values follow the
// dataset's cursor and edit state instead of being held by the field.
bool TField::IsNull() const { return owner_.impl_->CurrentIsNull(index_); }
Variant TField::Value() const { return owner_.impl_->CurrentValue(index_); }
void TField::SetValue(const Variant& value) { owner_.impl_->SetCurrentValue(*this, value); }
// Clear writes a null, so it needs edit mode like any other write.
void TField::Clear() { owner_.impl_->SetCurrentValue(*this, Variant()); }
std::string TField::AsString() const { return Value().AsString(); }
double TField::AsFloat() const { return Value().AsFloat(); }
int64_t TField::AsInteger() const { return Value().AsInteger(); }
TDateTime TField::AsDateTime() const { return Value().AsDateTime(); }
bool TField::AsBoolean() const { return Value().AsBoolean(); }
std::string TField::DisplayText() const { return DisplayTextOf(*this, Value()); }

// ---------------------------------------------------------------------------
// TClientDataSet: structure

TClientDataSet::TClientDataSet() : impl_(std::make_unique<Impl>(*this)) {}
// Defined here, where Impl is a complete type, so the unique_ptr can destroy it.
TClientDataSet::~TClientDataSet() = default;

// Fields can be added only while the dataset is closed; a new field's index_ is its position in
// the field vector.
TField& TClientDataSet::AddField(const std::string& name, TFieldType type, int size,
                                 TFieldKind kind) {
  if (active_) throw EDatabaseError(kOpen);
  if (Trim(name).empty()) throw EDatabaseError("A field needs a name");
  // Duplicates are found through the upper-cased name, so names that differ only in case clash.
  if (impl_->FieldIndexOf(name) >= 0) throw EDatabaseError("Duplicate field name '" + name + "'");
  auto field = std::make_unique<TField>(*this, name, type, size, kind);
  field->index_ = static_cast<int>(impl_->fields.size());
  impl_->by_name.emplace(UpperAscii(name), field->index_);
  impl_->fields.push_back(std::move(field));
  impl_->ClearIndexes();
  return *impl_->fields.back();
}

// Adds a field for each def that lacks one, then records a def for each field that lacks one, so
// both lists describe the same set; then empties the rows and opens. Example: defs [A] with a
// field B already added gives fields [B, A] and defs [A, B].
void TClientDataSet::CreateDataSet() {
  // Closing comes first because AddField refuses an open dataset.
  if (active_) Close();
  for (const auto& def : field_defs_)
    if (impl_->FieldIndexOf(def.Name) < 0) AddField(def.Name, def.DataType, def.Size);
  for (const auto& f : impl_->fields) {
    bool has_def = std::any_of(field_defs_.begin(), field_defs_.end(), [&](const TFieldDef& d) {
      return SameTextAscii(d.Name, f->FieldName());
    });
    if (!has_def) field_defs_.push_back({f->FieldName(), f->DataType(), f->Size()});
  }
  // next_id is not reset, so ids continue past the rows cleared here.
  impl_->rows.clear();
  Open();
}

// Refused while open. Fields, rows and defs are removed together, so no stored row outlives the
// layout it was encoded for.
void TClientDataSet::ClearFields() {
  if (active_) throw EDatabaseError(kOpen);
  impl_->fields.clear();
  impl_->by_name.clear();
  impl_->rows.clear();
  impl_->ClearIndexes();
  field_defs_.clear();
}

int TClientDataSet::FieldCount() const { return static_cast<int>(impl_->fields.size()); }

// Raises EListError naming the bad index.
TField& TClientDataSet::Fields(int index) const {
  if (index < 0 || index >= FieldCount())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return *impl_->fields[static_cast<size_t>(index)];
}

// Returns nullptr instead of raising.
TField* TClientDataSet::FindField(const std::string& name) const {
  int i = impl_->FieldIndexOf(name);
  return i < 0 ? nullptr : impl_->fields[static_cast<size_t>(i)].get();
}

TField& TClientDataSet::FieldByName(const std::string& name) const {
  return const_cast<TField&>(impl_->FieldOrThrow(name));
}

// ---------------------------------------------------------------------------
// Opening

void TClientDataSet::Open() {
  // Opening an open dataset does nothing.
  if (active_) return;
  // A dataset with no fields cannot open.
  if (impl_->fields.empty()) throw EDatabaseError("Missing data provider or data packet");
  // Filter names are bound against the fields as they are now.
  if (filtered_ && impl_->filter) impl_->BindFilter(*impl_->filter);
  active_ = true;
  state_ = TDataSetState::dsBrowse;
  impl_->modified = false;
  // The view is built from all stored rows, so rows kept while closed show again.
  impl_->RebuildView();
  impl_->Notify(TDataEvent::deLayoutChange);
}

void TClientDataSet::Close() {
  if (!active_) return;
  // Closing discards an unposted edit instead of posting it.
  if (impl_->Editing()) Cancel();
  active_ = false;
  state_ = TDataSetState::dsInactive;
  // Rows are kept; only the view and the indexes are cleared.
  impl_->view.clear();
  impl_->ClearIndexes();
  impl_->cursor = -1;
  impl_->bof = impl_->eof = true;
  impl_->Notify(TDataEvent::deLayoutChange);
}

// Works whether open or closed; listeners hear of it only when the dataset is open.
void TClientDataSet::EmptyDataSet() {
  if (impl_->Editing()) Cancel();
  impl_->rows.clear();
  impl_->view.clear();
  impl_->ClearIndexes();
  impl_->cursor = -1;
  impl_->bof = impl_->eof = true;
  if (active_) impl_->Notify(TDataEvent::deDataSetChange);
}

// ---------------------------------------------------------------------------
// Cursor

void TClientDataSet::First() {
  impl_->CheckActive();
  impl_->CheckBrowseMode();
  // The flags are set before MoveTo, so an AfterScroll handler sees them.
  impl_->bof = true;
  impl_->eof = impl_->view.empty();
  impl_->MoveTo(impl_->view.empty() ? -1 : 0);
}

void TClientDataSet::Last() {
  impl_->CheckActive();
  impl_->CheckBrowseMode();
  impl_->eof = true;
  impl_->bof = impl_->view.empty();
  // On an empty view, the position becomes -1.
  impl_->MoveTo(impl_->ViewSize() - 1);
}

void TClientDataSet::Next() { MoveBy(1); }
void TClientDataSet::Prior() { MoveBy(-1); }

void TClientDataSet::MoveBy(int distance) {
  impl_->CheckActive();
  impl_->CheckBrowseMode();
  const int n = impl_->ViewSize();
  // An empty view sets both flags and raises no event.
  if (n == 0) {
    impl_->bof = impl_->eof = true;
    return;
  }
  // A zero move changes neither the flags nor the position.
  if (distance == 0) return;
  int target = impl_->cursor + distance;
  impl_->bof = impl_->eof = false;
  // Clamped at the ends. With three rows and the cursor at 2, MoveBy(1) aims at 3, stays at 2 with
  // eof set, and raises no scroll event because the position did not change.
  if (target >= n) {
    target = n - 1;
    impl_->eof = true;
  } else if (target < 0) {
    target = 0;
    impl_->bof = true;
  }
  impl_->MoveTo(target);
}

// A closed dataset reports both ends, so a loop that runs until Eof makes no passes.
bool TClientDataSet::Eof() const { return !active_ || impl_->eof; }
bool TClientDataSet::Bof() const { return !active_ || impl_->bof; }
int TClientDataSet::RecordCount() const { return active_ ? impl_->ViewSize() : 0; }
// An open, empty view gives 0, since the cursor is -1.
int TClientDataSet::RecNo() const { return active_ ? impl_->cursor + 1 : 0; }

// Record numbers are 1-based; any number outside 1 to RecordCount raises.
void TClientDataSet::SetRecNo(int recno) {
  impl_->CheckActive();
  impl_->CheckBrowseMode();
  if (recno < 1 || recno > impl_->ViewSize())
    throw EDatabaseError("Record number " + std::to_string(recno) + " out of range (1 to " +
                         std::to_string(impl_->ViewSize()) + ")");
  impl_->bof = impl_->eof = false;
  impl_->MoveTo(recno - 1);
}

// ---------------------------------------------------------------------------
// Editing

bool TClientDataSet::Modified() const { return impl_->Editing() && impl_->modified; }

// Any edit in progress is posted or dropped first. The new row is a buffer of nulls and is not
// stored until Post.
void TClientDataSet::Append() {
  impl_->CheckActive();
  impl_->CheckBrowseMode();
  impl_->buffer.assign(impl_->fields.size(), Variant());
  impl_->modified = false;
  state_ = TDataSetState::dsInsert;
  impl_->Notify(TDataEvent::deUpdateState);
}

// Insert also adds at the end, exactly as Append does.
void TClientDataSet::Insert() { Append(); }

void TClientDataSet::Edit() {
  impl_->CheckActive();
  // When already editing, nothing changes and the buffer is kept.
  if (impl_->Editing()) return;
  const Impl::Row* row = impl_->CurrentRow();
  if (!row) {  // nothing to edit: a new row instead
    Append();
    return;
  }
  // The buffer is a decoded copy; the stored row is untouched until Post.
  impl_->buffer = row->Decode(impl_->fields.size());
  // The rows index is kept, not the view position, because it names the stored row that Post
  // replaces.
  impl_->edit_row = impl_->view[static_cast<size_t>(impl_->cursor)];
  impl_->modified = false;
  state_ = TDataSetState::dsEdit;
  impl_->Notify(TDataEvent::deUpdateState);
}

// Insert stores a new row; edit re-encodes the edited row. Any other state raises kNotEditing.
void TClientDataSet::Post() {
  impl_->CheckActive();
  Impl& d = *impl_;
  if (state_ == TDataSetState::dsInsert) {
    // Unlike CheckBrowseMode, a direct Post stores even an untouched new row.
    d.rows.push_back(StoredRow::Encode(d.next_id++, d.buffer));
    d.buffer.clear();
    const int row = static_cast<int>(d.rows.size()) - 1;
    state_ = TDataSetState::dsBrowse;
    d.modified = false;
    // A new row the filter rejects is stored but stays out of the view, and the cursor stays where
    // it was.
    if (d.Passes(d.rows.back())) {
      d.view.push_back(row);
      d.IndexRow(d.rows.back(), +1);
      // The cursor moves to the new row without a scroll event.
      d.cursor = d.ViewSize() - 1;
      d.bof = d.eof = false;
    }
    d.Notify(TDataEvent::deUpdateState);
    d.Notify(TDataEvent::deDataSetChange);
    return;
  }
  if (state_ != TDataSetState::dsEdit) throw EDatabaseError(kNotEditing);
  Impl::Row& row = d.rows[static_cast<size_t>(d.edit_row)];
  // The old values leave the indexes before the row is overwritten, since the counts hold those
  // values.
  d.IndexRow(row, -1);
  // The row keeps its id, so bookmarks to it stay valid.
  row = StoredRow::Encode(row.id, d.buffer);
  d.buffer.clear();
  state_ = TDataSetState::dsBrowse;
  d.modified = false;
  d.Notify(TDataEvent::deUpdateState);
  // When the row still passes, its new values go back into the indexes.
  if (d.Passes(row)) {
    d.IndexRow(row, +1);
    d.Notify(TDataEvent::deRecordChange);
    return;
  }
  // The row no longer passes the filter: it leaves the view and the cursor
  // stays at the same position, now on the row that followed it.
  d.view.erase(d.view.begin() + d.cursor);
  // If the row was last in the view, the cursor moves back to the new last row, or to -1 when the
  // view is now empty.
  if (d.cursor >= d.ViewSize()) d.cursor = d.ViewSize() - 1;
  d.bof = d.eof = d.view.empty();
  d.Notify(TDataEvent::deDataSetChange);
  if (AfterScroll) AfterScroll(*this);
}

// Does nothing outside edit or insert; a new row being inserted is simply never stored.
void TClientDataSet::Cancel() {
  if (!impl_->Editing()) return;
  impl_->buffer.clear();
  impl_->modified = false;
  impl_->edit_row = -1;
  state_ = TDataSetState::dsBrowse;
  impl_->Notify(TDataEvent::deUpdateState);
  // The record-change event lets views redraw the row's stored values.
  impl_->Notify(TDataEvent::deRecordChange);
}

void TClientDataSet::Delete() {
  impl_->CheckActive();
  // Deleting an unposted new row only drops it.
  if (state_ == TDataSetState::dsInsert) {
    Cancel();
    return;
  }
  // A pending edit is discarded, not posted, before the row is deleted.
  Cancel();
  Impl& d = *impl_;
  if (d.view.empty()) throw EDatabaseError(kEmpty);
  const int row = d.view[static_cast<size_t>(d.cursor)];
  // The row's values leave the counts before the row is erased.
  d.IndexRow(d.rows[static_cast<size_t>(row)], -1);
  d.rows.erase(d.rows.begin() + row);
  d.view.erase(d.view.begin() + d.cursor);
  // Rows after the erased one shift down one place, so view entries from the cursor on are
  // decremented; earlier entries are smaller and stay as they are. Example: view [0, 2, 5] with
  // the cursor at 1 erases rows[2], leaving [0, 5] and then [0, 4].
  for (auto it = d.view.begin() + d.cursor; it != d.view.end(); ++it) --*it;
  // Deleting the last row of the view moves the cursor back one place.
  if (d.cursor >= d.ViewSize()) d.cursor = d.ViewSize() - 1;
  d.bof = d.eof = d.view.empty();
  d.Notify(TDataEvent::deDataSetChange);
  if (AfterScroll) AfterScroll(*this);
}

// ---------------------------------------------------------------------------
// Searching

bool TClientDataSet::Locate(const std::string& fields, const std::vector<Variant>& values) {
  // Field names are separated by ';', trimmed, with empty parts skipped; every name must exist.
  impl_->CheckActive();
  std::vector<int> columns;
  std::vector<Variant> keys;
  for (const auto& part : Split(fields, ';')) {
    const std::string name = Trim(part);
    if (name.empty()) continue;
    columns.push_back(impl_->FieldOrThrow(name).Index());
  }
  // A field list with no names is refused.
  if (columns.empty()) throw EDatabaseError("No field to search");
  if (columns.size() != values.size())
    throw EDatabaseError("Locate needs one value per field: " + std::to_string(columns.size()) +
                         " fields, " + std::to_string(values.size()) + " values");
  // Converted without cutting: a text longer than the field can match nothing.
  std::vector<std::string> key_texts;
  // Conversion errors raise here, before any pending edit is posted.
  for (size_t i = 0; i < columns.size(); ++i) {
    keys.push_back(ConvertForField(values[i], Fields(columns[i]).DataType(), 0));
    // The text of a text key, or empty for other kinds, is passed to Equals with the key.
    key_texts.push_back(keys.back().Kind() == VarKind::String ? keys.back().AsString() : "");
  }
  // A pending edit is resolved only once the arguments are known to be good.
  impl_->CheckBrowseMode();

  const auto& view = impl_->view;
  // Scans the view in order, and the first row matching every field wins. Without a match,
  // position and flags stay as they were.
  for (size_t pos = 0; pos < view.size(); ++pos) {
    const auto& row = impl_->rows[static_cast<size_t>(view[pos])];
    bool match = true;
    for (size_t i = 0; i < columns.size() && match; ++i)
      match = row.Equals(static_cast<size_t>(columns[i]), keys[i], key_texts[i]);
    if (match) {
      impl_->bof = impl_->eof = false;
      impl_->MoveTo(static_cast<int>(pos));
      return true;
    }
  }
  return false;
}

// Single-field form of the search above.
bool TClientDataSet::Locate(const std::string& field, const Variant& value) {
  return Locate(field, std::vector<Variant>{value});
}

// The first call for a field builds its count index; later calls are lookups until the view
// changes.
bool TClientDataSet::Contains(const std::string& field, const Variant& value) const {
  return impl_->CountEqual(field, value) > 0;
}

// Delegates to the pair count index.
int TClientDataSet::CountEqual(const std::string& field1, const Variant& value1,
                               const std::string& field2, const Variant& value2) const {
  return impl_->CountEqualPair(field1, value1, field2, value2);
}

int TClientDataSet::CountEqual(const std::string& field, const Variant& value) const {
  return impl_->CountEqual(field, value);
}

// ---------------------------------------------------------------------------
// Filtering

void TClientDataSet::SetFilter(const std::string& expression) {
  // Parsed before any state changes, so a parse exception leaves the old filter in place. A blank
  // expression gives no filter, which lets every row pass.
  std::unique_ptr<FilterExpression> parsed;
  if (!Trim(expression).empty()) parsed = FilterExpression::Parse(expression);
  // Only an active, filtered dataset binds the new filter and resolves the edit now; otherwise
  // binding waits for Open or SetFiltered.
  if (active_ && filtered_) {
    if (parsed) impl_->BindFilter(*parsed);
    impl_->CheckBrowseMode();
  }
  impl_->filter = std::move(parsed);
  filter_text_ = expression;
  // The view is rebuilt and the cursor returns to the first row.
  if (active_ && filtered_) {
    impl_->RebuildView();
    impl_->Notify(TDataEvent::deDataSetChange);
    if (AfterScroll) AfterScroll(*this);
  }
}

void TClientDataSet::SetFiltered(bool filtered) {
  // Bound before filtered_ is set, so the first Passes call already has field indexes.
  if (active_ && filtered && impl_->filter) impl_->BindFilter(*impl_->filter);
  if (active_) impl_->CheckBrowseMode();
  filtered_ = filtered;
  if (active_) {
    // The view is rebuilt even when the flag did not change.
    impl_->RebuildView();
    impl_->Notify(TDataEvent::deDataSetChange);
    if (AfterScroll) AfterScroll(*this);
  }
}

// ---------------------------------------------------------------------------
// Row access for views

Variant TClientDataSet::ValueAt(int row, int field_index) const {
  const Impl& d = *impl_;
  // row is a position in the view, not an index into rows.
  if (!active_ || row < 0 || row >= d.ViewSize())
    throw EListError("List index out of bounds (" + std::to_string(row) + ")");
  Fields(field_index);  // range check
  // The row under edit shows its buffered values. A new row being inserted is not in the view, so
  // no position shows it.
  if (state_ == TDataSetState::dsEdit && row == d.cursor)
    return d.buffer[static_cast<size_t>(field_index)];
  return d.rows[static_cast<size_t>(d.view[static_cast<size_t>(row)])].Get(
      static_cast<size_t>(field_index));
}

std::string TClientDataSet::DisplayTextAt(int row, int field_index) const {
  return DisplayTextOf(Fields(field_index), ValueAt(row, field_index));
}

// ---------------------------------------------------------------------------
// Bookmarks

TClientDataSet::TBookmark TClientDataSet::GetBookmark() const {
  // 0 means there is no current row; row ids start at 1, and BookmarkValid rejects 0.
  const Impl::Row* row = impl_->CurrentRow();
  return row ? row->id : 0;
}

bool TClientDataSet::BookmarkValid(TBookmark bookmark) const {
  if (!active_ || bookmark <= 0) return false;
  // Valid only when the row still exists and passes the current filter.
  const int row = impl_->RowById(bookmark);
  return row >= 0 && impl_->ViewPositionOfRow(row) >= 0;
}

void TClientDataSet::GotoBookmark(TBookmark bookmark) {
  impl_->CheckActive();
  impl_->CheckBrowseMode();
  const int row = impl_->RowById(bookmark);
  const int pos = row < 0 ? -1 : impl_->ViewPositionOfRow(row);
  // A deleted or filtered-out row raises.
  if (pos < 0) throw EDatabaseError("Record not found");
  impl_->bof = impl_->eof = false;
  impl_->MoveTo(pos);
}

// ---------------------------------------------------------------------------
// Notifications

int TClientDataSet::AddListener(Listener listener) {
  // Ids only grow, so removing by id cannot remove a listener added later.
  const int id = impl_->next_listener++;
  impl_->listeners.emplace_back(id, std::move(listener));
  return id;
}

// An unknown id removes nothing.
void TClientDataSet::RemoveListener(int id) {
  auto& l = impl_->listeners;
  l.erase(std::remove_if(l.begin(), l.end(), [id](const auto& p) { return p.first == id; }),
          l.end());
}

void TClientDataSet::DisableControls() { ++impl_->disabled; }

void TClientDataSet::EnableControls() {
  // Extra EnableControls calls are ignored.
  if (impl_->disabled == 0) return;
  // One deDataSetChange stands for every notification dropped while disabled.
  if (--impl_->disabled == 0) impl_->Notify(TDataEvent::deDataSetChange);
}

bool TClientDataSet::ControlsDisabled() const { return impl_->disabled > 0; }

int TClientDataSet::ListenerCount() const { return static_cast<int>(impl_->listeners.size()); }

// ---------------------------------------------------------------------------
// Data packets

void LoadDataPacketDocument(TClientDataSet& dataset, const nlohmann::json& packet) {
  using Impl = TClientDataSet::Impl;
  // Expected shape: an object with a "fields" array of objects with name, type and an optional
  // size, and an optional "rows" array of arrays holding one value per field, in field order.
  if (!packet.is_object()) throw EDatabaseError("Invalid data packet: not an object");
  auto fit = packet.find("fields");
  if (fit == packet.end() || !fit->is_array())
    throw EDatabaseError("Invalid data packet: no \"fields\" list");

  // Everything is read into new storage first, so a bad packet leaves the
  // dataset as it was.
  std::vector<TFieldDef> defs;
  // Upper-cased names seen so far, used to find duplicates.
  std::unordered_map<std::string, int> seen;
  for (const auto& jf : *fit) {
    // Error messages number the fields from 1.
    const std::string where = "field " + std::to_string(defs.size() + 1);
    if (!jf.is_object()) throw EDatabaseError("Invalid data packet: " + where + " is not an object");
    auto name = jf.find("name");
    auto type = jf.find("type");
    if (name == jf.end() || !name->is_string() || name->get_ref<const std::string&>().empty())
      throw EDatabaseError("Invalid data packet: " + where + " has no name");
    if (type == jf.end() || !type->is_string())
      throw EDatabaseError("Invalid data packet: field '" + name->get<std::string>() +
                           "' has no type");
    TFieldDef def;
    def.Name = name->get<std::string>();
    auto t = TypeFromWord(type->get<std::string>());
    if (!t)
      throw EDatabaseError("Invalid data packet: field '" + def.Name + "' has the unknown type '" +
                           type->get<std::string>() + "'");
    def.DataType = *t;
    auto size = jf.find("size");
    if (size != jf.end() && !size->is_null()) {
      // Size must be an integer from 0 to 2^30; an absent or null size leaves the def's default.
      if (!size->is_number_integer() || size->get<int64_t>() < 0 || size->get<int64_t>() > 1 << 30)
        throw EDatabaseError("Invalid data packet: field '" + def.Name + "' has a bad size");
      def.Size = size->get<int>();
    }
    // Duplicates are found through the upper-cased name.
    if (!seen.emplace(UpperAscii(def.Name), 0).second)
      throw EDatabaseError("Duplicate field name '" + def.Name + "'");
    defs.push_back(std::move(def));
  }

  std::vector<Impl::Row> rows;
  RowBuilder builder;
  // New ids continue from the dataset's next id.
  int64_t next_id = dataset.impl_->next_id;
  auto rit = packet.find("rows");
  // Absent or null rows give the fields with no rows.
  if (rit != packet.end() && !rit->is_null()) {
    if (!rit->is_array()) throw EDatabaseError("Invalid data packet: \"rows\" is not a list");
    rows.reserve(rit->size());
    const size_t width = defs.size();
    for (const auto& jr : *rit) {
      const size_t r = rows.size() + 1;
      // Each row must be an array with exactly one value per field.
      if (!jr.is_array() || jr.size() != width)
        throw EDatabaseError("Invalid data packet: row " + std::to_string(r) + " does not have " +
                             std::to_string(width) + " values");
      // One builder is reused and cleared for every row.
      RowBuilder& row = builder;
      row.Clear();
      for (size_t c = 0; c < width; ++c) {
        const auto& jv = jr[c];
        const TFieldDef& def = defs[c];
        // The common cases go straight into the row, without a variant.
        if (jv.is_null()) {
          row.cells.emplace_back();
          continue;
        }
        // A JSON string for a text field is stored as it is.
        if (jv.is_string() && IsTextType(def.DataType)) {
          const auto& text = jv.get_ref<const std::string&>();
          Cell cell;
          // Cut only when the byte length exceeds the size; CutText then counts characters, so a
          // text with more bytes but no more characters than the size stays whole.
          if (def.DataType == TFieldType::ftString && def.Size > 0 &&
              text.size() > static_cast<size_t>(def.Size))
            row.AppendText(cell, CutText(text, def.Size));
          else
            row.AppendText(cell, text);
          row.cells.push_back(cell);
          continue;
        }
        // An ISO day for a date field becomes a Date cell directly; other text falls through to
        // ConvertForField.
        if (jv.is_string() && def.DataType == TFieldType::ftDate) {
          if (auto d = IsoDay(jv.get_ref<const std::string&>())) {
            Cell cell;
            cell.tag = Cell::Tag::Date;
            cell.u.f = *d;
            row.cells.push_back(cell);
            continue;
          }
        }
        // Every other value is converted as SetValue would convert it; an EConvertError is raised
        // again as an EDatabaseError naming the row and field.
        try {
          row.Append(ConvertForField(VariantFromJson(jv), def.DataType, def.Size));
        } catch (const EConvertError& e) {
          throw EDatabaseError("Invalid data packet: row " + std::to_string(r) + ", field '" +
                               def.Name + "': " + e.what());
        }
      }
      // The row is packed with the next id.
      rows.push_back(row.Pack(next_id++));
    }
  }

  // Only here does the dataset change; TakePacket also refuses an empty field list.
  dataset.TakePacket(PacketContent{std::move(defs), std::move(rows), next_id});
}

// The dataset's next id is passed so new ids continue.
void TClientDataSet::LoadDataPacketText(std::string_view text) {
  TakePacket(ReadDataPacketText(text, impl_->next_id));
}

// The packet is consumed, so loading it a second time raises.
void TClientDataSet::LoadDataPacket(TDataPacket&& packet) {
  if (!packet.content_) throw EDatabaseError("Invalid data packet: no fields");
  PacketContent content = std::move(*packet.content_);
  packet.content_.reset();
  TakePacket(std::move(content));
}

void TClientDataSet::TakePacket(PacketContent&& content) {
  // Checked before anything is cleared: a dataset without fields cannot open.
  if (content.defs.empty()) throw EDatabaseError("Invalid data packet: no fields");
  // An edit in progress is dropped.
  if (impl_->Editing()) Cancel();
  // Marked closed directly, without Close's notification, so AddField accepts the new fields; Open
  // at the end sends one deLayoutChange.
  active_ = false;
  state_ = TDataSetState::dsInactive;
  impl_->fields.clear();
  impl_->by_name.clear();
  impl_->rows.clear();
  impl_->ClearIndexes();
  field_defs_.clear();
  // Fields take the packet's order.
  for (const auto& def : content.defs) AddField(def.Name, def.DataType, def.Size);
  field_defs_ = std::move(content.defs);
  impl_->rows = std::move(content.rows);
  // Later ids start above the packet's rows.
  impl_->next_id = content.next_id;
  Open();
}

// Writes the layout that LoadDataPacketDocument reads.
nlohmann::json TClientDataSet::ToDataPacket() const {
  nlohmann::json packet;
  auto& jfields = packet["fields"] = nlohmann::json::array();
  std::vector<size_t> columns;
  for (const auto& f : impl_->fields) {
    // Only data and internal-calc fields are written; the column of each written field is
    // recorded.
    if (f->FieldKind() != TFieldKind::fkData && f->FieldKind() != TFieldKind::fkInternalCalc)
      continue;
    nlohmann::json jf = {{"name", f->FieldName()}, {"type", TypeWord(f->DataType())}};
    // Only ftString writes a size.
    if (f->DataType() == TFieldType::ftString) jf["size"] = f->Size();
    jfields.push_back(std::move(jf));
    columns.push_back(static_cast<size_t>(f->Index()));
  }
  auto& jrows = packet["rows"] = nlohmann::json::array();
  // Writes every stored row, including rows the filter hides, but not the buffer of an unposted
  // edit. It works while closed too, since rows are kept.
  for (const auto& row : impl_->rows) {
    nlohmann::json jr = nlohmann::json::array();
    for (size_t c : columns) {
      const Variant v = row.Get(c);
      if (v.IsNull()) {
        jr.push_back(nullptr);
        continue;
      }
      switch (impl_->fields[c]->DataType()) {
        case TFieldType::ftString:
        case TFieldType::ftMemo: jr.push_back(v.AsString()); break;
        case TFieldType::ftSmallint:
        case TFieldType::ftInteger:
        case TFieldType::ftLargeint: jr.push_back(v.AsInteger()); break;
        case TFieldType::ftFloat:
        case TFieldType::ftCurrency: jr.push_back(v.AsFloat()); break;
        // Dates are written as ISO text, which loading reads back through IsoDay or
        // ConvertForField.
        case TFieldType::ftDate: jr.push_back(DateToISO(v.AsDateTime())); break;
        case TFieldType::ftDateTime: jr.push_back(DateTimeToISO(v.AsDateTime())); break;
        case TFieldType::ftBoolean: jr.push_back(v.AsBoolean()); break;
      }
    }
    jrows.push_back(std::move(jr));
  }
  return packet;
}

// ---------------------------------------------------------------------------
// Bulk append

namespace {

// Copies cell `c` of `from` into a cell of a field of `type`/`size`,
// text going to the end of `to`'s text: the value SetValue would store, without a
// variant where the kinds already agree.
Cell CopyCell(const StoredRow& from, const Cell& c, TFieldType type, int size, RowBuilder& to) {
  // Cells whose kind already fits the field are returned or copied directly; everything else goes
  // through a variant.
  switch (c.tag) {
    case Cell::Tag::Null:
      return c;
    case Cell::Tag::Text:
      if (IsTextType(type)) {
        const std::string_view v = from.Text(c);
        // ftString text is cut to its size; memo text is kept whole.
        const size_t keep = type == TFieldType::ftString ? CutLength(v, size) : v.size();
        Cell out;
        out.tag = Cell::Tag::Text;
        // The new cell points at the text's offset in to's text.
        out.u.off = static_cast<uint32_t>(to.text.size());
        out.len = static_cast<uint32_t>(keep);
        to.text.append(v.data(), keep);
        return out;
      }
      break;
    case Cell::Tag::Float:
      if (type == TFieldType::ftFloat || type == TFieldType::ftCurrency) return c;
      break;
    case Cell::Tag::Date:
      // A Date cell is kept as it is for ftDateTime and truncated to its day for ftDate.
      if (type == TFieldType::ftDateTime) return c;
      if (type == TFieldType::ftDate) {
        Cell out = c;
        out.u.f = DateOf(c.u.f);
        return out;
      }
      break;
    // Int cells pass directly only to largeint; smallint and integer go through ConvertForField
    // for its range check.
    case Cell::Tag::Int:
      if (type == TFieldType::ftLargeint) return c;
      break;
    case Cell::Tag::Bool:
      if (type == TFieldType::ftBoolean) return c;
      break;
  }
  // Every other pairing converts through a variant, and an EConvertError propagates.
  return to.EncodeCell(ConvertForField(from.ValueOf(c), type, size));
}

// A new row of `fields` from `from`: field i takes cell copied[i] (null when
// -1), then the fixed values.
template <typename Fields>
StoredRow CopyRow(const StoredRow& from, const std::vector<int>& copied, const Fields& fields,
                  const std::vector<std::pair<size_t, Variant>>& constants) {
  // The builder and cell buffer are per thread and reused by every call on that thread.
  thread_local RowBuilder row;
  thread_local std::vector<Cell> source;
  from.Cells(source, from.Size());
  row.Clear();
  // One cell per field, null by default; a copied entry of -1, or one past the source's width,
  // leaves its cell null.
  row.cells.resize(copied.size());
  for (size_t i = 0; i < copied.size(); ++i) {
    const int sf = copied[i];
    if (sf >= 0 && static_cast<size_t>(sf) < source.size())
      row.cells[i] = CopyCell(from, source[static_cast<size_t>(sf)], fields[i]->DataType(), fields[i]->Size(), row);
  }
  // Fixed values are set last, over any copied cell.
  for (const auto& [field, value] : constants) row.Set(field, value);
  // Packed with id 0; StoreAppended gives the real id.
  return row.Pack(0);
}

}  // namespace

// Converts each fixed value for its field and marks that field as not copied, so the fixed value
// is its only source. Fields raises for a bad index, and conversion errors raise before any row is
// appended.
std::vector<std::pair<size_t, Variant>> TClientDataSet::ValoresFixos(
    const std::vector<std::pair<int, Variant>>& fixed, std::vector<int>& copied) const {
  std::vector<std::pair<size_t, Variant>> constants;
  for (const auto& [field, value] : fixed) {
    const TField& f = Fields(field);
    constants.emplace_back(static_cast<size_t>(field), ConvertForField(value, f.DataType(), f.Size()));
    copied[static_cast<size_t>(field)] = -1;
  }
  return constants;
}

TDataPacket::TDataPacket() = default;
TDataPacket::TDataPacket(TDataPacket&&) noexcept = default;
TDataPacket& TDataPacket::operator=(TDataPacket&&) noexcept = default;
TDataPacket::~TDataPacket() = default;

TDataPacket TDataPacket::Read(std::string_view text) {
  TDataPacket packet;
  // Row ids are counted from 1.
  packet.content_ =
      std::make_unique<PacketContent>(ReadDataPacketText(text, 1));
  // What taking the packet would refuse, refused now, before a caller lets
  // its old rows go.
  if (packet.content_->defs.empty()) throw EDatabaseError("Invalid data packet: no fields");
  for (const TFieldDef& def : packet.content_->defs)
    if (Trim(def.Name).empty()) throw EDatabaseError("A field needs a name");
  return packet;
}

// Returns 0 once the content has been taken.
int TDataPacket::RowCount() const {
  return content_ ? static_cast<int>(content_->rows.size()) : 0;
}

// Needs an open dataset that is not editing; the packet is consumed.
void TClientDataSet::AppendRows(TDataPacket&& packet,
                                const std::vector<std::pair<int, Variant>>& fixed) {
  impl_->CheckActive();
  if (impl_->Editing()) throw EDatabaseError("Dataset in edit or insert mode");
  // A packet with no content appends nothing.
  if (!packet.content_) return;
  PacketContent content = std::move(*packet.content_);
  packet.content_.reset();
  Impl& d = *impl_;
  const size_t width = d.fields.size();

  // Which packet field each field takes (-1: none or fixed).
  std::vector<int> copied(width, -1);
  // Each field takes the first packet field whose name SameTextAscii matches; a field with no
  // match stays -1.
  for (size_t i = 0; i < width; ++i) {
    for (size_t k = 0; k < content.defs.size(); ++k) {
      if (SameTextAscii(content.defs[k].Name, d.fields[i]->FieldName())) {
        copied[i] = static_cast<int>(k);
        break;
      }
    }
  }
  const std::vector<std::pair<size_t, Variant>> constants = ValoresFixos(fixed, copied);
  // When field i takes packet field i for every packet field, a packet row
  // whose cells are already what the fields store becomes the stored row as
  // it is: no copy of its text, only room for the fields the packet lacks.
  bool in_place = width >= content.defs.size();
  // Example: fields A, B, C with packet fields A, B give copied [0, 1, -1] and in_place is true;
  // packet fields B, A make it false.
  for (size_t i = 0; in_place && i < content.defs.size(); ++i) in_place = copied[i] == static_cast<int>(i);

  RowBuilder builder;       // a kept row given its fixed values
  std::vector<Cell> cells;  // the cells of the packet row at hand
  // Fixed values of fields the packet lacks (a ledger's "Selecao") go after
  // a kept row's own cells: the row is copied, not unpacked.
  RowBuilder tail;
  // The first field with a fixed value. tail holds the fixed values shifted so that field is at 0.
  // Example: with width 5, a 3-field packet and a fixed value on field 4, tail_first is 4 and tail
  // has the value at 0.
  size_t tail_first = width;
  for (const auto& [field, value] : constants) tail_first = std::min(tail_first, field);
  for (const auto& [field, value] : constants) tail.Set(field - tail_first, value);
  size_t added = 0;
  // One notification per call, sent also when rows were stored before an error.
  auto finish = [&] {
    if (added > 0) d.Notify(TDataEvent::deDataSetChange);
  };
  try {
    d.rows.reserve(d.rows.size() + content.rows.size());
    for (StoredRow& from : content.rows) {
      StoredRow row;
      // Checked per row: one cell needing a change sends the whole row through CopyRow.
      bool kept = in_place;
      if (kept) from.Cells(cells, content.defs.size());
      for (size_t i = 0; kept && i < content.defs.size(); ++i) {
        const Cell& c = cells[i];
        if (c.tag == Cell::Tag::Null) continue;
        // Only what CopyCell would hand back unchanged.
        const TFieldType type = d.fields[i]->DataType();
        switch (c.tag) {
          case Cell::Tag::Text:
            // ftString text is kept only when CutLength would keep all its bytes.
            kept = IsTextType(type) &&
                   (type != TFieldType::ftString || CutLength(from.Text(c), d.fields[i]->Size()) == c.len);
            break;
          case Cell::Tag::Float: kept = type == TFieldType::ftFloat || type == TFieldType::ftCurrency; break;
          case Cell::Tag::Date:
            // A date goes to ftDate only when it is already a whole day.
            kept = type == TFieldType::ftDateTime || (type == TFieldType::ftDate && DateOf(c.u.f) == c.u.f);
            break;
          // Int cells are kept only for largeint, matching CopyCell.
          case Cell::Tag::Int: kept = type == TFieldType::ftLargeint; break;
          case Cell::Tag::Bool: kept = type == TFieldType::ftBoolean; break;
          case Cell::Tag::Null: break;
        }
      }
      // With no fixed values, the packet row itself is stored.
      if (kept && constants.empty()) {
        row = std::move(from);  // the fields the packet lacks read as null
      } else if (kept && tail_first >= content.defs.size()) {
        // When every fixed value comes after the packet's fields, the packet row is extended with
        // tail.
        row = from.Extend(tail_first, tail);
        // Each packet row is emptied once it is used.
        from = StoredRow{};
      } else if (kept) {
        // A fixed value on one of the packet's own fields needs the row unpacked, set and packed
        // again.
        from.Unpack(builder, content.defs.size());
        for (const auto& [field, value] : constants) builder.Set(field, value);
        row = builder.Pack(0);
        from = StoredRow{};
      } else {
        // Cell by cell, converting where needed.
        row = CopyRow(from, copied, d.fields, constants);
        from = StoredRow{};
      }
      // Gets a new id and joins the view if it passes the filter.
      d.StoreAppended(std::move(row));
      ++added;
    }
  } catch (...) {
    // Rows stored before the error stay stored; listeners are told, and the exception is rethrown.
    finish();
    throw;
  }
  finish();
}

// source_fields gives, for each field, the source field to copy, or a negative index for null.
void TClientDataSet::AppendRows(const TClientDataSet& source,
                                const std::vector<int>& source_fields,
                                const std::vector<std::pair<int, Variant>>& fixed) {
  impl_->CheckActive();
  if (impl_->Editing()) throw EDatabaseError("Dataset in edit or insert mode");
  // Appending to itself is refused, because StoreAppended would grow the view being walked.
  if (&source == this) throw EDatabaseError("A dataset cannot append its own rows");
  Impl& d = *impl_;
  const size_t width = d.fields.size();
  // Exactly one entry per field is required.
  if (source_fields.size() != width)
    throw EDatabaseError("AppendRows needs one source field per field");
  // An index at or beyond the source's field count raises through Fields; negative indexes mean
  // null.
  for (int sf : source_fields)
    if (sf >= source.FieldCount()) source.Fields(sf);  // raises the range error
  // A copy, because ValoresFixos marks fixed fields in it.
  std::vector<int> copied = source_fields;
  const std::vector<std::pair<size_t, Variant>> constants = ValoresFixos(fixed, copied);

  const Impl& s = *source.impl_;
  // A closed source contributes no rows.
  const bool source_open = source.active_;
  size_t added = 0;
  auto finish = [&] {
    if (added > 0) d.Notify(TDataEvent::deDataSetChange);
  };
  try {
    if (source_open) {
      d.rows.reserve(d.rows.size() + s.view.size());
      // Copies only the rows the source's filter shows, in view order; an unposted edit in the
      // source is not included.
      for (int r : s.view) {
        d.StoreAppended(CopyRow(s.rows[static_cast<size_t>(r)], copied, d.fields, constants));
        ++added;
      }
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

}  // namespace conciliacao

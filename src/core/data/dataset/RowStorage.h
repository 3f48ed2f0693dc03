// How an in-memory dataset keeps its rows, shared by the dataset and the
// readers that fill its storage directly (data packets, bulk copies). Not a
// public interface: only the dataset's own sources include it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/dataset/TClientDataSet.h"
#include "support/Variant.h"

namespace conciliacao::dataset_storage {

bool IsTextType(TFieldType t);
// The field type of a packet's type word (letter case ignored).
std::optional<TFieldType> TypeFromWord(std::string_view word);
// `s` cut to `size` characters (UTF-8); no cut when size is 0.
std::string CutText(std::string s, int size);
// How many bytes of the UTF-8 text `s` keep its first `size` characters;
// s.size() when it has no more than that.
size_t CutLength(std::string_view s, int size);
// "YYYY-MM-DD" read without the general date parser: most packet dates.
std::optional<TDateTime> IsoDay(std::string_view s);
// A number as a lookup key: -0 and 0 are the same key.
inline double NumericKey(double d) { return d == 0 ? 0.0 : d; }
inline double NumericKey(const Variant& v) { return NumericKey(v.AsFloat()); }

// One stored value. Text lives in the row's text block; 16 bytes a cell keep
// a 100,000-row ledger of ~50 columns small and quick to load.
struct Cell {
  enum class Tag : uint8_t { Null, Text, Int, Float, Date, Bool };
  Tag tag = Tag::Null;
  uint32_t len = 0;
  union {
    double f;
    int64_t i;
    uint32_t off;
  } u{};
};

// A value already converted to its field's type as a cell; text goes to the
// end of `text`.
inline Cell EncodeCell(const Variant& v, std::string& text) {
  Cell c;
  switch (v.Kind()) {
    case VarKind::Null: break;
    case VarKind::String: {
      const std::string s = v.AsString();
      c.tag = Cell::Tag::Text;
      c.u.off = static_cast<uint32_t>(text.size());
      c.len = static_cast<uint32_t>(s.size());
      text.append(s);
      break;
    }
    case VarKind::Integer: c.tag = Cell::Tag::Int; c.u.i = v.AsInteger(); break;
    case VarKind::Double: c.tag = Cell::Tag::Float; c.u.f = v.AsFloat(); break;
    case VarKind::DateTime: c.tag = Cell::Tag::Date; c.u.f = v.AsDateTime(); break;
    case VarKind::Boolean: c.tag = Cell::Tag::Bool; c.u.i = v.AsBoolean() ? 1 : 0; break;
  }
  return c;
}

struct StoredRow {
  int64_t id = 0;
  std::vector<Cell> cells;
  std::string text;

  std::string_view Text(const Cell& c) const { return {text.data() + c.u.off, c.len}; }

  Variant Get(size_t field) const {
    const Cell& c = cells[field];
    switch (c.tag) {
      case Cell::Tag::Null: return Variant();
      case Cell::Tag::Text: return Variant(std::string(Text(c)));
      case Cell::Tag::Int: return Variant(c.u.i);
      case Cell::Tag::Float: return Variant(c.u.f);
      case Cell::Tag::Date: return Variant::FromDate(c.u.f);
      case Cell::Tag::Bool: return Variant(c.u.i != 0);
    }
    return Variant();
  }

  void AppendText(Cell& c, std::string_view v) {
    c.tag = Cell::Tag::Text;
    c.u.off = static_cast<uint32_t>(text.size());
    c.len = static_cast<uint32_t>(v.size());
    text.append(v);
  }

  // Appends a value already converted to its field's type.
  void Append(const Variant& v) { cells.push_back(EncodeCell(v, text)); }

  static StoredRow Encode(int64_t id, const std::vector<Variant>& values) {
    StoredRow row;
    row.id = id;
    row.cells.reserve(values.size());
    for (const Variant& v : values) row.Append(v);
    row.text.shrink_to_fit();
    return row;
  }

  std::vector<Variant> Decode() const {
    std::vector<Variant> out;
    out.reserve(cells.size());
    for (size_t i = 0; i < cells.size(); ++i) out.push_back(Get(i));
    return out;
  }

  // The same key as NumericKey gives for the cell's value as a variant.
  double Number(const Cell& c) const {
    double d = 0;
    switch (c.tag) {
      case Cell::Tag::Int: d = static_cast<double>(c.u.i); break;
      case Cell::Tag::Float:
      case Cell::Tag::Date: d = c.u.f; break;
      case Cell::Tag::Bool: d = c.u.i ? -1.0 : 0.0; break;
      default: break;
    }
    return d == 0 ? 0.0 : d;
  }

  // Whether the cell holds `key`, a value converted to the field's type;
  // `key_text` is the key's text when it is text.
  bool Equals(size_t field, const Variant& key, const std::string& key_text) const {
    const Cell& c = cells[field];
    if (key.IsNull() || c.tag == Cell::Tag::Null) return key.IsNull() && c.tag == Cell::Tag::Null;
    if (c.tag == Cell::Tag::Text)
      return key.Kind() == VarKind::String && Text(c) == std::string_view(key_text);
    if (key.Kind() == VarKind::String) return false;
    return Number(c) == NumericKey(key);
  }
};

// What a data packet holds, read into new storage before the dataset takes
// it, so that a bad packet leaves the dataset as it was.
struct PacketContent {
  std::vector<TFieldDef> defs;
  std::vector<StoredRow> rows;
  int64_t next_id = 1;
};

// Reads the text of a data packet; rows get ids from `first_id` on, their
// cells room for `room` fields when that is more than the packet has. Raises
// EDatabaseError naming what broke and where (row, field, character).
PacketContent ReadDataPacketText(std::string_view text, int64_t first_id, size_t room = 0);

}  // namespace conciliacao::dataset_storage

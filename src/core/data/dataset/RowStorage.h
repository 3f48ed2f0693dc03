// How an in-memory dataset keeps its rows, shared by the dataset and the
// readers that fill its storage directly (data packets, bulk copies). Not a
// public interface: only the dataset's own sources include it.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <algorithm>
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

// One value as the dataset's logic sees it. Text lies in its row's block
// (`off` from the block's start); a row hands cells out by value and keeps
// them packed.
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

class StoredRow;

// How a cell is kept: its kind and, for all but text, its size. A text's
// payload is its length (7 bits a byte, low first) and its bytes.
enum class Packed : uint8_t { Null, Text, Int1, Int2, Int4, Int8, Float4, Float8, Date4, Date8, False, True };
// Payload bytes of each packed kind but text.
inline constexpr unsigned char kPackedSize[] = {0, 0, 1, 2, 4, 8, 4, 8, 4, 8, 0, 0};

// The cells of one row being put together: a packet row as it is read, a
// copied row, a row posted from the edit buffer. Kept and reused, so
// building a million rows allocates only the rows themselves.
struct RowBuilder {
  std::vector<Cell> cells;
  std::string text;  // the texts of `cells`, `off` counted from its start

  void Clear() {
    cells.clear();
    text.clear();
  }
  void AppendText(Cell& c, std::string_view v) {
    c.tag = Cell::Tag::Text;
    c.u.off = static_cast<uint32_t>(text.size());
    c.len = static_cast<uint32_t>(v.size());
    text.append(v);
  }
  // A value already converted to its field's type as a cell; text goes to
  // the end of `text`.
  Cell EncodeCell(const Variant& v) {
    Cell c;
    switch (v.Kind()) {
      case VarKind::Null: break;
      case VarKind::String: AppendText(c, v.AsString()); break;
      case VarKind::Integer: c.tag = Cell::Tag::Int; c.u.i = v.AsInteger(); break;
      case VarKind::Double: c.tag = Cell::Tag::Float; c.u.f = v.AsFloat(); break;
      case VarKind::DateTime: c.tag = Cell::Tag::Date; c.u.f = v.AsDateTime(); break;
      case VarKind::Boolean: c.tag = Cell::Tag::Bool; c.u.i = v.AsBoolean() ? 1 : 0; break;
    }
    return c;
  }
  void Append(const Variant& v) { cells.push_back(EncodeCell(v)); }
  // Sets cell `field`, cells before it that were never set being null.
  void Set(size_t field, const Variant& v) {
    if (cells.size() <= field) cells.resize(field + 1);
    cells[field] = EncodeCell(v);
  }

  // The row packed under `id`; the cells stay for the next row.
  StoredRow Pack(int64_t id);

 private:
  friend class StoredRow;
  // Writes the cells' kinds and payload into the scratch below; the
  // payload's size.
  uint32_t Encode();
  // Scratch of Encode, kept from row to row.
  std::vector<unsigned char> payload_;
  std::vector<uint32_t> starts_;  // where each cell's payload starts
  std::vector<unsigned char> tags_;
};

// A stored row: its id and one heap block holding every cell.
//
// A ledger row of ~50 columns, mostly short texts, empty values and a few
// numbers, would take four times its packet's bytes as a cell array beside a
// text block; packed it takes less than its packet's bytes. The block is
//   count (4 bytes) | offset width (1: 2 or 4 bytes) | a kind byte a cell |
//   the offset of every 8th cell in the payload | payload
// The payload holds nothing for a null or a Boolean (the kind says it), an
// integer in the fewest of 1/2/4/8 bytes, a number or date as 4 bytes when it
// is a whole int32 (not -0) or as its 8-byte double, a text as its length
// and bytes. A cell is found from its group's offset, past at most 7 cells
// whose sizes their kinds give: an offset a cell would take more than most
// of a ledger row's values. Cells past the count are null, so a field added
// to a dataset leaves its rows as they are.
class StoredRow {
 public:
  static constexpr size_t kGroup = 8;
  int64_t id = 0;

  StoredRow() = default;
  StoredRow(StoredRow&& o) noexcept : id(o.id), block_(o.block_) { o.block_ = nullptr; }
  StoredRow& operator=(StoredRow&& o) noexcept {
    if (this != &o) {
      delete[] block_;
      id = o.id;
      block_ = o.block_;
      o.block_ = nullptr;
    }
    return *this;
  }
  StoredRow(const StoredRow&) = delete;
  StoredRow& operator=(const StoredRow&) = delete;
  ~StoredRow() { delete[] block_; }

  size_t Size() const {
    if (!block_) return 0;
    uint32_t n;
    std::memcpy(&n, block_, 4);
    return n;
  }

  Cell At(size_t field) const {
    const size_t n = Size();
    if (field >= n) return Cell{};
    const unsigned char* kinds = block_ + kHeader;
    const auto kind = static_cast<Packed>(kinds[field]);
    if (kind == Packed::Null) return Cell{};
    const size_t group = field / kGroup;
    const unsigned char* at = Payload(n) + GroupOffset(n, group);
    for (size_t j = group * kGroup; j < field; ++j) at = Skip(static_cast<Packed>(kinds[j]), at);
    return MakeCell(kind, at);
  }
  bool IsNull(size_t field) const {
    return field >= Size() || static_cast<Packed>(block_[kHeader + field]) == Packed::Null;
  }

  // The text of a cell taken from this row.
  std::string_view Text(const Cell& c) const {
    return {reinterpret_cast<const char*>(block_) + c.u.off, c.len};
  }

  Variant Get(size_t field) const { return ValueOf(At(field)); }

  // The value of a cell taken from this row.
  Variant ValueOf(const Cell& c) const {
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

  static StoredRow Encode(int64_t id, const std::vector<Variant>& values) {
    thread_local RowBuilder b;
    b.Clear();
    for (const Variant& v : values) b.Append(v);
    return b.Pack(id);
  }

  // The values of the first `width` fields.
  std::vector<Variant> Decode(size_t width) const {
    std::vector<Variant> out;
    out.reserve(width);
    for (size_t i = 0; i < width; ++i) out.push_back(Get(i));
    return out;
  }

  // Cells 0..width-1 into `out`, read in one pass over the block.
  void Cells(std::vector<Cell>& out, size_t width) const {
    out.assign(width, Cell{});
    const size_t count = Size(), n = std::min(count, width);
    if (n == 0) return;
    const unsigned char* kinds = block_ + kHeader;
    const unsigned char* at = Payload(count);
    for (size_t i = 0; i < n; ++i) {
      const auto kind = static_cast<Packed>(kinds[i]);
      if (kind != Packed::Null) out[i] = MakeCell(kind, at);
      at = Skip(kind, at);
    }
  }

  // The row's cells, `width` of them, into `b` to be changed and packed
  // again.
  void Unpack(RowBuilder& b, size_t width) const {
    b.Clear();
    Cells(b.cells, width);
    for (Cell& c : b.cells) {
      if (c.tag != Cell::Tag::Text) continue;
      const std::string_view text = Text(c);
      b.AppendText(c, text);
    }
  }

  // This row with the cells of `tail` after its own, the first of them at
  // field `first` (not before Size()), the fields between null: a packet's
  // row given the fixed values of fields the packet lacks, its own cells
  // copied as they are kept.
  StoredRow Extend(size_t first, RowBuilder& tail) const;

  // The same key as NumericKey gives for the cell's value as a variant.
  static double Number(const Cell& c) {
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
    const Cell c = At(field);
    if (key.IsNull() || c.tag == Cell::Tag::Null) return key.IsNull() && c.tag == Cell::Tag::Null;
    if (c.tag == Cell::Tag::Text)
      return key.Kind() == VarKind::String && Text(c) == std::string_view(key_text);
    if (key.Kind() == VarKind::String) return false;
    return Number(c) == NumericKey(key);
  }

 private:
  friend struct RowBuilder;
  static constexpr size_t kHeader = 5;

  static size_t Groups(size_t n) { return (n + kGroup - 1) / kGroup; }
  // Bytes of the payload, found past the cells of the last group.
  uint32_t PayloadSize() const {
    const size_t n = Size();
    if (n == 0) return 0;
    const size_t group = (n - 1) / kGroup;
    const unsigned char* start = Payload(n);
    const unsigned char* at = start + GroupOffset(n, group);
    for (size_t j = group * kGroup; j < n; ++j) at = Skip(static_cast<Packed>(block_[kHeader + j]), at);
    return static_cast<uint32_t>(at - start);
  }
  // A new block for `n` cells and `payload` bytes of payload, its count and
  // offset width written; `width` and `head` (where the payload starts) are
  // given back.
  static unsigned char* NewBlock(size_t n, uint32_t payload, unsigned char& width, size_t& head) {
    width = payload <= UINT16_MAX ? 2 : 4;
    head = kHeader + n + Groups(n) * width;
    unsigned char* b = new unsigned char[head + payload];
    const uint32_t count = static_cast<uint32_t>(n);
    std::memcpy(b, &count, 4);
    b[4] = width;
    return b;
  }
  static void PutOffset(unsigned char* offsets, unsigned char width, size_t group, uint32_t o) {
    if (width == 2) {
      const uint16_t s = static_cast<uint16_t>(o);
      std::memcpy(offsets + 2 * group, &s, 2);
    } else {
      std::memcpy(offsets + 4 * group, &o, 4);
    }
  }
  const unsigned char* Payload(size_t n) const {
    return block_ + kHeader + n + Groups(n) * block_[4];
  }
  uint32_t GroupOffset(size_t n, size_t group) const {
    const unsigned char* at = block_ + kHeader + n;
    if (block_[4] == 2) {
      uint16_t o;
      std::memcpy(&o, at + 2 * group, 2);
      return o;
    }
    uint32_t o;
    std::memcpy(&o, at + 4 * group, 4);
    return o;
  }
  // A text's length before its bytes; `at` moves past it.
  static uint32_t ReadLength(const unsigned char*& at) {
    uint32_t len = 0;
    for (int shift = 0;; shift += 7) {
      const unsigned char b = *at++;
      len |= static_cast<uint32_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) return len;
    }
  }
  // Past the payload of a cell of kind `kind` at `at`.
  static const unsigned char* Skip(Packed kind, const unsigned char* at) {
    if (kind != Packed::Text) return at + kPackedSize[static_cast<size_t>(kind)];
    const uint32_t len = ReadLength(at);
    return at + len;
  }
  // The cell of kind `kind` whose payload is at `at`.
  Cell MakeCell(Packed kind, const unsigned char* at) const {
    Cell c;
    switch (kind) {
      case Packed::Null: break;
      case Packed::Text:
        c.tag = Cell::Tag::Text;
        c.len = ReadLength(at);
        c.u.off = static_cast<uint32_t>(at - block_);
        break;
      case Packed::Int1: c.tag = Cell::Tag::Int; c.u.i = static_cast<int8_t>(*at); break;
      case Packed::Int2: c.tag = Cell::Tag::Int; c.u.i = Read<int16_t>(at); break;
      case Packed::Int4: c.tag = Cell::Tag::Int; c.u.i = Read<int32_t>(at); break;
      case Packed::Int8: c.tag = Cell::Tag::Int; c.u.i = Read<int64_t>(at); break;
      case Packed::Float4: c.tag = Cell::Tag::Float; c.u.f = Read<int32_t>(at); break;
      case Packed::Float8: c.tag = Cell::Tag::Float; c.u.f = Read<double>(at); break;
      case Packed::Date4: c.tag = Cell::Tag::Date; c.u.f = Read<int32_t>(at); break;
      case Packed::Date8: c.tag = Cell::Tag::Date; c.u.f = Read<double>(at); break;
      case Packed::False: c.tag = Cell::Tag::Bool; c.u.i = 0; break;
      case Packed::True: c.tag = Cell::Tag::Bool; c.u.i = 1; break;
    }
    return c;
  }
  template <typename T>
  static T Read(const unsigned char* at) {
    T v;
    std::memcpy(&v, at, sizeof v);
    return v;
  }

  unsigned char* block_ = nullptr;
};

inline uint32_t RowBuilder::Encode() {
  const size_t n = cells.size();
  // A text's length takes at most 5 bytes, a number 8.
  payload_.resize(text.size() + 8 * n);
  starts_.resize(n);
  tags_.resize(n);
  unsigned char* out = payload_.data();
  uint32_t at = 0;
  auto put = [&](Packed kind, const void* v, size_t size) {
    std::memcpy(out + at, v, size);
    at += static_cast<uint32_t>(size);
    return kind;
  };
  for (size_t i = 0; i < n; ++i) {
    const Cell& c = cells[i];
    starts_[i] = at;
    Packed kind = Packed::Null;
    switch (c.tag) {
      case Cell::Tag::Null: break;
      case Cell::Tag::Text: {
        uint32_t len = c.len;
        while (len >= 0x80) {
          out[at++] = static_cast<unsigned char>(len | 0x80);
          len >>= 7;
        }
        out[at++] = static_cast<unsigned char>(len);
        kind = put(Packed::Text, text.data() + c.u.off, c.len);
        break;
      }
      case Cell::Tag::Int: {
        const int64_t v = c.u.i;
        if (v >= INT8_MIN && v <= INT8_MAX) {
          const int8_t s = static_cast<int8_t>(v);
          kind = put(Packed::Int1, &s, 1);
        } else if (v >= INT16_MIN && v <= INT16_MAX) {
          const int16_t s = static_cast<int16_t>(v);
          kind = put(Packed::Int2, &s, 2);
        } else if (v >= INT32_MIN && v <= INT32_MAX) {
          const int32_t s = static_cast<int32_t>(v);
          kind = put(Packed::Int4, &s, 4);
        } else {
          kind = put(Packed::Int8, &v, 8);
        }
        break;
      }
      case Cell::Tag::Float:
      case Cell::Tag::Date: {
        const bool date = c.tag == Cell::Tag::Date;
        const double d = c.u.f;
        if (d >= INT32_MIN && d <= INT32_MAX && static_cast<double>(static_cast<int32_t>(d)) == d &&
            !(d == 0 && std::signbit(d))) {
          const int32_t s = static_cast<int32_t>(d);
          kind = put(date ? Packed::Date4 : Packed::Float4, &s, 4);
        } else {
          kind = put(date ? Packed::Date8 : Packed::Float8, &d, 8);
        }
        break;
      }
      case Cell::Tag::Bool: kind = c.u.i ? Packed::True : Packed::False; break;
    }
    tags_[i] = static_cast<unsigned char>(kind);
  }
  return at;
}

inline StoredRow RowBuilder::Pack(int64_t id) {
  const size_t n = cells.size();
  const uint32_t size = Encode();
  unsigned char width;
  size_t head;
  StoredRow row;
  row.id = id;
  unsigned char* b = StoredRow::NewBlock(n, size, width, head);
  row.block_ = b;
  if (n > 0) std::memcpy(b + StoredRow::kHeader, tags_.data(), n);
  unsigned char* offsets = b + StoredRow::kHeader + n;
  for (size_t g = 0; g < StoredRow::Groups(n); ++g)
    StoredRow::PutOffset(offsets, width, g, starts_[g * StoredRow::kGroup]);
  if (size > 0) std::memcpy(b + head, payload_.data(), size);
  return row;
}

inline StoredRow StoredRow::Extend(size_t first, RowBuilder& tail) const {
  const size_t own = Size(), m = first + tail.cells.size();
  const uint32_t own_size = PayloadSize(), tail_size = tail.Encode();
  unsigned char width;
  size_t head;
  StoredRow row;
  row.id = id;
  unsigned char* b = NewBlock(m, own_size + tail_size, width, head);
  row.block_ = b;
  unsigned char* kinds = b + kHeader;
  if (own > 0) std::memcpy(kinds, block_ + kHeader, own);
  std::memset(kinds + own, static_cast<int>(Packed::Null), first - own);
  if (!tail.cells.empty()) std::memcpy(kinds + first, tail.tags_.data(), tail.cells.size());
  unsigned char* offsets = kinds + m;
  for (size_t g = 0; g < Groups(m); ++g) {
    const size_t cell = g * kGroup;
    uint32_t o = own_size;  // a null between the row's cells and the tail's
    if (cell < own) o = GroupOffset(own, g);
    else if (cell >= first) o = own_size + tail.starts_[cell - first];
    PutOffset(offsets, width, g, o);
  }
  if (own_size > 0) std::memcpy(b + head, Payload(own), own_size);
  if (tail_size > 0) std::memcpy(b + head + own_size, tail.payload_.data(), tail_size);
  return row;
}

// What a data packet holds, read into new storage before the dataset takes
// it, so that a bad packet leaves the dataset as it was.
struct PacketContent {
  std::vector<TFieldDef> defs;
  std::vector<StoredRow> rows;
  int64_t next_id = 1;
};

// Reads the text of a data packet; rows get ids from `first_id` on. Raises
// EDatabaseError naming what broke and where (row, field, character).
PacketContent ReadDataPacketText(std::string_view text, int64_t first_id);

}  // namespace conciliacao::dataset_storage

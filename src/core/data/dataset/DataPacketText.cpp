// Reading a data packet's JSON text straight into row storage.
//
// The packet is {"fields":[{"name","type","size"}...],"rows":[[...]...]}.
// Building a JSON document of a large ledger first costs more than all the
// rest of the load, so this reader walks the text once: texts are decoded
// into the row's own text block, numbers and dates into their cells.
//
// It accepts exactly what a JSON parser accepts (RFC 8259: escapes,
// surrogate pairs, UTF-8 checked, no leading zeros, nothing after the
// value) and gives each value the meaning LoadDataPacket gives it, so both
// loads of one packet leave the same dataset. A packet with several faults
// reports the first one met in reading order.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <string>
#include <unordered_set>

#include "data/dataset/RowStorage.h"
#include "support/Errors.h"
#include "support/Text.h"

namespace conciliacao::dataset_storage {

namespace {

// Deeper nesting than this is refused instead of exhausting the stack.
constexpr int kMaxDepth = 512;

std::string Quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

// A number as JSON reads it: an integer that fits 64 bits, or a double.
struct Number {
  bool is_integer = false;
  int64_t i = 0;
  double d = 0;
};

// Reads a decimal number with the C rules whatever the process's locale
// (a decimal comma under Portuguese settings would misread "1.5").
double StrToDoubleC(const std::string& token) {
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  return strtod_l(token.c_str(), nullptr, c_locale);
}

class PacketReader {
 public:
  explicit PacketReader(std::string_view text)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  PacketContent Read(int64_t first_id) {
    PacketContent content;
    content.next_id = first_id;
    SkipSpace();
    ExpectValue();
    if (*p_ != '{') throw EDatabaseError("Invalid data packet: not an object");
    ++p_;
    bool have_fields = false;
    const char* rows_at = nullptr;  // where a "rows" member's value starts
    bool rows_read = false;         // read with the "fields" that count
    std::string key;
    ForEachMember(key, [&] {
      if (key == "fields") {
        content.defs = ReadFields(have_fields);
        rows_read = false;
      } else if (key == "rows") {
        rows_at = p_;
        rows_read = have_fields;
        if (have_fields) ReadRows(content, first_id);
        else SkipValue(1);
      } else {
        SkipValue(1);
      }
    });
    Finish();
    if (!have_fields) throw EDatabaseError("Invalid data packet: no \"fields\" list");
    if (!rows_at) {
      content.rows.clear();
      content.next_id = first_id;
    } else if (!rows_read) {
      // The rows came before the fields that say how to read them.
      p_ = rows_at;
      ReadRows(content, first_id);
    }
    return content;
  }

 private:
  const char* const begin_;
  const char* p_;
  const char* const end_;
  std::string scratch_;   // texts that are not kept as text
  RowBuilder cells_;  // the row being read
  // Where reading is, for messages.
  size_t row_ = 0;
  const TFieldDef* field_ = nullptr;

  [[noreturn]] void Syntax(const std::string& what) const {
    std::string where;
    if (row_ > 0) where += ", row " + std::to_string(row_);
    if (field_) where += ", field " + Quoted(field_->Name);
    throw EDatabaseError("Invalid data packet: malformed JSON (" + what + ") at character " +
                         std::to_string(p_ - begin_ + 1) + where);
  }

  void SkipSpace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  bool Take(char c) {
    if (p_ != end_ && *p_ == c) {
      ++p_;
      return true;
    }
    return false;
  }
  void Expect(char c) {
    if (!Take(c)) Syntax(std::string("'") + c + "' expected");
  }
  // The members of the object whose '{' p_ has just passed: each name is
  // read into `key`, then `value()` reads the value, which starts at p_.
  // Ends past the closing '}'.
  template <class ReadValue>
  void ForEachMember(std::string& key, ReadValue&& value) {
    SkipSpace();
    if (Take('}')) return;
    for (;;) {
      SkipSpace();
      if (p_ == end_ || *p_ != '"') Syntax("a member name expected");
      key.clear();
      ReadString(key);
      SkipSpace();
      Expect(':');
      SkipSpace();
      value();
      SkipSpace();
      if (Take(',')) continue;
      Expect('}');
      return;
    }
  }
  // The elements of the list whose '[' p_ has just passed: `element()`
  // reads each one. Ends past the closing ']'.
  template <class ReadElement>
  void ForEachElement(ReadElement&& element) {
    SkipSpace();
    if (Take(']')) return;
    for (;;) {
      element();
      SkipSpace();
      if (Take(',')) continue;
      Expect(']');
      return;
    }
  }
  // A value must start at p_ (after white space): anything else is a syntax
  // error, not a value of the wrong kind.
  void ExpectValue() {
    SkipSpace();
    if (p_ == end_ || !std::strchr("\"-0123456789tfn[{", *p_) || *p_ == '\0')
      Syntax("a value expected");
  }
  void Finish() {
    SkipSpace();
    if (p_ != end_) Syntax("text after the data packet");
  }
  void Literal(const char* word) {
    const size_t n = std::strlen(word);
    if (static_cast<size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0)
      Syntax("an unknown word");
    p_ += n;
  }

  // ---- Texts ----

  unsigned Hex4() {
    if (end_ - p_ < 4) Syntax("a \\u escape needs four hex digits");
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = *p_++;
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
      else Syntax("a \\u escape needs four hex digits");
    }
    return v;
  }

  // Length of the well-formed UTF-8 sequence at p_ (RFC 3629: no overlong
  // forms, no surrogates, nothing above U+10FFFF), or 0.
  size_t Utf8Sequence() const {
    const auto* s = reinterpret_cast<const unsigned char*>(p_);
    const size_t left = static_cast<size_t>(end_ - p_);
    const unsigned char c = s[0];
    auto cont = [&](size_t k, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
      return k < left && s[k] >= lo && s[k] <= hi;
    };
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1) && cont(2) ? 3 : 0;
    if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
    if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    return 0;
  }

  // Appends the decoded text of the string at p_ (its opening quote) to
  // `out` and moves past its closing quote.
  void ReadString(std::string& out) {
    ++p_;
    for (;;) {
      const char* run = p_;
      while (p_ != end_) {
        const auto c = static_cast<unsigned char>(*p_);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++p_;
      }
      out.append(run, static_cast<size_t>(p_ - run));
      if (p_ == end_) Syntax("a text without its closing quote");
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return;
      }
      if (c >= 0x80) {
        const size_t n = Utf8Sequence();
        if (n == 0) Syntax("a text that is not valid UTF-8");
        out.append(p_, n);
        p_ += n;
        continue;
      }
      if (c < 0x20) Syntax("a control character inside a text");
      ++p_;  // the backslash
      if (p_ == end_) Syntax("a text without its closing quote");
      switch (*p_++) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned cp = Hex4();
          if (cp >= 0xDC00 && cp <= 0xDFFF) Syntax("a low surrogate without its high surrogate");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u')
              Syntax("a high surrogate without its low surrogate");
            p_ += 2;
            const unsigned low = Hex4();
            if (low < 0xDC00 || low > 0xDFFF) Syntax("a high surrogate without its low surrogate");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(out, cp);
          break;
        }
        default:
          --p_;
          Syntax("an unknown escape");
      }
    }
  }

  // ---- Numbers ----

  Number ReadNumber() {
    const char* start = p_;
    Take('-');
    if (p_ == end_ || *p_ < '0' || *p_ > '9') Syntax("a digit expected");
    if (*p_ == '0') ++p_;
    else
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    bool integer = true;
    if (p_ != end_ && *p_ == '.') {
      integer = false;
      ++p_;
      if (p_ == end_ || *p_ < '0' || *p_ > '9') Syntax("a digit expected after '.'");
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      integer = false;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || *p_ < '0' || *p_ > '9') Syntax("a digit expected in the exponent");
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    Number n;
    if (integer) {
      auto [end, ec] = std::from_chars(start, p_, n.i);
      if (ec == std::errc() && end == p_) {
        n.is_integer = true;
        return n;
      }
      // Beyond 64 bits a JSON reader keeps the nearest double.
    }
    auto [end, ec] = std::from_chars(start, p_, n.d);
    if (ec == std::errc::result_out_of_range) {
      n.d = StrToDoubleC(std::string(start, p_));  // underflow: 0 or a subnormal
      if (!std::isfinite(n.d)) {
        p_ = start;
        Syntax("a number too large");
      }
    } else if (ec != std::errc() || end != p_) {
      p_ = start;
      Syntax("a malformed number");
    }
    return n;
  }

  // ---- Any value ----

  // Moves past the value at p_, checking it as a JSON reader would.
  void SkipValue(int depth) {
    if (depth > kMaxDepth) Syntax("values nested too deeply");
    SkipSpace();
    if (p_ == end_) Syntax("a value expected");
    switch (*p_) {
      case '"':
        scratch_.clear();
        ReadString(scratch_);
        return;
      case 'n': Literal("null"); return;
      case 't': Literal("true"); return;
      case 'f': Literal("false"); return;
      case '[':
        ++p_;
        ForEachElement([&] { SkipValue(depth + 1); });
        return;
      case '{':
        ++p_;
        ForEachMember(scratch_, [&] { SkipValue(depth + 1); });
        return;
      default:
        if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) {
          (void)ReadNumber();
          return;
        }
        Syntax("a value expected");
    }
  }

  // ---- Fields ----

  std::vector<TFieldDef> ReadFields(bool& have_fields) {
    ExpectValue();
    if (*p_ != '[') throw EDatabaseError("Invalid data packet: no \"fields\" list");
    ++p_;
    std::vector<TFieldDef> defs;
    std::unordered_set<std::string> seen;
    ForEachElement([&] { ReadField(defs, seen); });
    have_fields = true;
    return defs;
  }

  // One field description; its checks come in the order LoadDataPacket
  // makes them, so both report the same fault first.
  void ReadField(std::vector<TFieldDef>& defs, std::unordered_set<std::string>& seen) {
    const std::string where = "field " + std::to_string(defs.size() + 1);
    ExpectValue();
    if (*p_ != '{') throw EDatabaseError("Invalid data packet: " + where + " is not an object");
    ++p_;
    std::optional<std::string> name, type;
    enum class Size { Absent, Good, Bad } size_state = Size::Absent;
    int64_t size = 0;
    std::string key;
    ForEachMember(key, [&] {
      if (key == "name" || key == "type") {
        std::optional<std::string>& slot = key == "name" ? name : type;
        if (p_ != end_ && *p_ == '"') {
          slot.emplace();
          ReadString(*slot);
        } else {
          slot.reset();
          SkipValue(2);
        }
      } else if (key == "size") {
        if (p_ != end_ && *p_ == 'n') {
          Literal("null");
          size_state = Size::Absent;
        } else if (p_ != end_ && (*p_ == '-' || (*p_ >= '0' && *p_ <= '9'))) {
          const Number n = ReadNumber();
          size_state = n.is_integer && n.i >= 0 && n.i <= (1 << 30) ? Size::Good : Size::Bad;
          size = n.i;
        } else {
          SkipValue(2);
          size_state = Size::Bad;
        }
      } else {
        SkipValue(2);
      }
    });
    auto fail = [](const std::string& message) { throw EDatabaseError(message); };
    if (!name || name->empty()) fail("Invalid data packet: " + where + " has no name");
    if (!type) fail("Invalid data packet: field '" + *name + "' has no type");
    TFieldDef def;
    def.Name = *name;
    auto t = TypeFromWord(*type);
    if (!t)
      fail("Invalid data packet: field '" + def.Name + "' has the unknown type '" + *type + "'");
    def.DataType = *t;
    if (size_state == Size::Bad)
      fail("Invalid data packet: field '" + def.Name + "' has a bad size");
    if (size_state == Size::Good) def.Size = static_cast<int>(size);
    if (!seen.insert(UpperAscii(def.Name)).second)
      fail("Duplicate field name '" + def.Name + "'");
    defs.push_back(std::move(def));
  }

  // ---- Rows ----

  // Reads the "rows" value at p_ into `content`, numbering rows from
  // `first_id`.
  void ReadRows(PacketContent& content, int64_t first_id) {
    content.rows.clear();
    content.next_id = first_id;
    int64_t next_id = first_id;
    ExpectValue();
    if (*p_ == 'n') {
      Literal("null");
      return;
    }
    if (*p_ != '[') throw EDatabaseError("Invalid data packet: \"rows\" is not a list");
    ++p_;
    const std::vector<TFieldDef>& defs = content.defs;
    ForEachElement([&] {
      row_ = content.rows.size() + 1;
      ReadRow(defs);
      content.rows.push_back(cells_.Pack(next_id++));
    });
    row_ = 0;
    field_ = nullptr;
    content.next_id = next_id;
  }

  void ReadRow(const std::vector<TFieldDef>& defs) {
    const size_t width = defs.size();
    auto wrong_width = [&] {
      throw EDatabaseError("Invalid data packet: row " + std::to_string(row_) + " does not have " +
                           std::to_string(width) + " values");
    };
    ExpectValue();
    if (*p_ != '[') wrong_width();
    ++p_;
    cells_.Clear();
    std::string failure;  // the first value that could not be converted
    size_t count = 0;
    ForEachElement([&] {
      if (count < width && failure.empty()) {
        field_ = &defs[count];
        try {
          cells_.cells.push_back(ReadCell(*field_));
        } catch (const EConvertError& e) {
          failure = "Invalid data packet: row " + std::to_string(row_) + ", field '" +
                    field_->Name + "': " + e.what();
        }
      } else {
        field_ = count < width ? &defs[count] : nullptr;
        SkipValue(2);
      }
      ++count;
    });
    field_ = nullptr;
    if (count != width) wrong_width();
    if (!failure.empty()) throw EDatabaseError(failure);
  }

  // Reads one value into a cell of field `def`, converted as ConvertForField
  // converts it. The value is read to its end even when it cannot be
  // converted (EConvertError), so the row's shape can still be checked.
  Cell ReadCell(const TFieldDef& def) {
    SkipSpace();
    if (p_ == end_) Syntax("a value expected");
    const char c = *p_;
    Cell cell;
    if (c == 'n') {
      Literal("null");
      return cell;
    }
    if (c == '"') {
      if (IsTextType(def.DataType)) {
        // Decoded straight into the row's text block.
        std::string& text = cells_.text;
        const size_t off = text.size();
        ReadString(text);
        size_t len = text.size() - off;
        if (def.DataType == TFieldType::ftString && def.Size > 0 &&
            len > static_cast<size_t>(def.Size)) {
          len = CutLength(std::string_view(text).substr(off), def.Size);
          text.resize(off + len);
        }
        cell.tag = Cell::Tag::Text;
        cell.u.off = static_cast<uint32_t>(off);
        cell.len = static_cast<uint32_t>(len);
        return cell;
      }
      scratch_.clear();
      ReadString(scratch_);
      if (def.DataType == TFieldType::ftDate) {
        if (auto d = IsoDay(scratch_)) {
          cell.tag = Cell::Tag::Date;
          cell.u.f = *d;
          return cell;
        }
      }
      return cells_.EncodeCell(ConvertForField(Variant(scratch_), def.DataType, def.Size));
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      const Number n = ReadNumber();
      if (!n.is_integer &&
          (def.DataType == TFieldType::ftFloat || def.DataType == TFieldType::ftCurrency)) {
        cell.tag = Cell::Tag::Float;
        cell.u.f = n.d;
        return cell;
      }
      const Variant v = n.is_integer ? Variant(n.i) : Variant(n.d);
      return cells_.EncodeCell(ConvertForField(v, def.DataType, def.Size));
    }
    if (c == 't' || c == 'f') {
      Literal(c == 't' ? "true" : "false");
      return cells_.EncodeCell(ConvertForField(Variant(c == 't'), def.DataType, def.Size));
    }
    if (c == '[' || c == '{') {
      SkipValue(3);
      throw EConvertError("a value must be null, text, a number or a Boolean");
    }
    Syntax("a value expected");
  }
};

}  // namespace

PacketContent ReadDataPacketText(std::string_view text, int64_t first_id) {
  PacketReader reader(text);
  return reader.Read(first_id);
}

}  // namespace conciliacao::dataset_storage

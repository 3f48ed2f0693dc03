#include "statement/OFXReader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "statement/Declaracoes.h"
#include "statement/ExtratoCnab240.h"
#include "support/Errors.h"
#include "support/Text.h"

namespace conciliacao {

namespace {

// ---- Encoding ---------------------------------------------------------------

enum class Encoding { Utf8, Cp1252 };

// Position of the first byte >= 0x80, or size() when the text is plain ASCII.
// Statements are mostly ASCII, so eight bytes are tested at a time.
size_t FirstNonAscii(std::string_view s) {
  size_t i = 0;
  const size_t n = s.size();
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if (word & 0x8080808080808080ULL) break;
  }
  for (; i < n; ++i)
    if (static_cast<unsigned char>(s[i]) >= 0x80) return i;
  return n;
}

// The UTF-8 form of each Windows-1252 byte from 0x80 on, taken once from
// the program's own conversion so both always agree.
struct Cp1252Table {
  struct Entry {
    char bytes[3];
    unsigned char size;
  };
  Entry of[128];
  Cp1252Table() {
    for (int c = 0x80; c <= 0xFF; ++c) {
      const char byte = static_cast<char>(c);
      const std::string utf8 = Cp1252ToUtf8(std::string_view(&byte, 1));
      Entry& e = of[c - 0x80];
      e.size = static_cast<unsigned char>(utf8.size());
      std::memcpy(e.bytes, utf8.data(), std::min<size_t>(utf8.size(), sizeof e.bytes));
    }
  }
};

// `out` := the Windows-1252 bytes as UTF-8; runs of ASCII are copied whole.
void AssignCp1252(std::string_view bytes, std::string& out) {
  const size_t high = FirstNonAscii(bytes);
  if (high == bytes.size()) {
    out.assign(bytes);
    return;
  }
  static const Cp1252Table table;
  // Room for three bytes each (the most a Windows-1252 character takes),
  // then cut to what was written.
  out.resize(high + (bytes.size() - high) * 3);
  char* o = out.data();
  std::memcpy(o, bytes.data(), high);
  o += high;
  for (size_t i = high; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      *o++ = static_cast<char>(c);
    } else {
      const Cp1252Table::Entry& e = table.of[c - 0x80];
      std::memcpy(o, e.bytes, 3);
      o += e.size;
    }
  }
  out.resize(static_cast<size_t>(o - out.data()));
}

// UTF-16 (without its byte-order mark) to UTF-8. A surrogate without its
// partner becomes U+FFFD; an odd last byte is dropped.
std::string Utf16ToUtf8(std::string_view bytes, bool little_endian) {
  std::string out;
  out.reserve(bytes.size() / 2 + bytes.size() / 8);
  auto unit = [&](size_t i) -> uint32_t {
    auto lo = static_cast<unsigned char>(bytes[i + (little_endian ? 0 : 1)]);
    auto hi = static_cast<unsigned char>(bytes[i + (little_endian ? 1 : 0)]);
    return (static_cast<uint32_t>(hi) << 8) | lo;
  };
  const size_t n = bytes.size() & ~size_t{1};
  for (size_t i = 0; i < n; i += 2) {
    uint32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 2 < n) {
      uint32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    AppendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
  }
  return out;
}

// ---- Tags -------------------------------------------------------------------

enum class Tag {
  Other,
  Ofx,
  BankId,
  AcctId,
  AcctType,
  BalAmt,
  DtStart,
  DtEnd,
  StmtTrn,
  BankTranList,
  TrnType,
  DtPosted,
  TrnAmt,
  FitId,
  CheckNum,
  Memo,
  Name,
  StmtRs,
  LedgerBal,
  AvailBal,
  DtAsOf,
};

// Bits of the transaction fields already set in the current block: the first
// tag of each kind in a block wins.
enum : unsigned {
  kSeenType = 1,
  kSeenDate = 2,
  kSeenAmount = 4,
  kSeenId = 8,
  kSeenDocument = 16,
  kSeenMemo = 32,
  kSeenName = 64,
};

struct KnownTag {
  std::string_view name;
  Tag tag;
};

// A tag name of up to 16 bytes as two words, each byte with the bit that
// tells ASCII lower case from upper case cleared: letters compare without
// regard to case, and no other name byte becomes a letter that way.
struct NameKey {
  uint64_t low = 0, high = 0;
  constexpr bool operator==(const NameKey&) const = default;
};

constexpr NameKey KeyOf(std::string_view name) {
  NameKey key;
  for (size_t i = 0; i < name.size() && i < 16; ++i) {
    const uint64_t byte = static_cast<unsigned char>(name[i]) & 0xDFu;
    (i < 8 ? key.low : key.high) |= byte << (8 * (i % 8));
  }
  return key;
}

constexpr KnownTag kKnownTags[] = {
    {"OFX", Tag::Ofx},           {"BANKID", Tag::BankId},
    {"ACCTID", Tag::AcctId},     {"ACCTTYPE", Tag::AcctType},
    {"BALAMT", Tag::BalAmt},     {"DTSTART", Tag::DtStart},
    {"DTEND", Tag::DtEnd},       {"STMTTRN", Tag::StmtTrn},
    {"BANKTRANLIST", Tag::BankTranList},
    {"TRNTYPE", Tag::TrnType},   {"DTPOSTED", Tag::DtPosted},
    {"TRNAMT", Tag::TrnAmt},     {"FITID", Tag::FitId},
    {"CHECKNUM", Tag::CheckNum}, {"MEMO", Tag::Memo},
    {"NAME", Tag::Name},         {"STMTRS", Tag::StmtRs},
    {"CCSTMTRS", Tag::StmtRs},   {"LEDGERBAL", Tag::LedgerBal},
    {"AVAILBAL", Tag::AvailBal}, {"DTASOF", Tag::DtAsOf},
};
constexpr size_t kLongestKnownTag = 12;  // BANKTRANLIST

struct KnownKey {
  size_t size;
  NameKey key;
  Tag tag;
};

// The known tags by the size of their names: a name is compared only with
// those of its size, kKnownKeys[kFirstOfSize[size] .. kFirstOfSize[size + 1]).
constexpr auto kKnownKeys = [] {
  std::array<KnownKey, std::size(kKnownTags)> keys{};
  size_t next = 0;
  for (size_t size = 0; size <= kLongestKnownTag; ++size)
    for (const auto& known : kKnownTags)
      if (known.name.size() == size) keys[next++] = {size, KeyOf(known.name), known.tag};
  return keys;
}();
constexpr auto kFirstOfSize = [] {
  std::array<size_t, kLongestKnownTag + 2> first{};
  for (size_t size = 0; size <= kLongestKnownTag + 1; ++size) {
    first[size] = 0;
    while (first[size] < kKnownKeys.size() && kKnownKeys[first[size]].size < size) ++first[size];
  }
  return first;
}();

// Byte classes for the scan, looked up instead of compared one by one.
enum : unsigned char {
  kNameStart = 1,  // may begin a tag name
  kNameChar = 2,   // may continue a tag name
  kValueStop = 4,  // may end a value or need decoding: < & CR LF
};

struct ByteClasses {
  unsigned char of[256] = {};
  constexpr ByteClasses() {
    for (int c = 'A'; c <= 'Z'; ++c) of[c] = of[c + ('a' - 'A')] = kNameStart | kNameChar;
    for (int c = '0'; c <= '9'; ++c) of[c] = kNameChar;
    for (char c : {'.', '_', '-', ':'}) of[static_cast<unsigned char>(c)] = kNameChar;
    for (char c : {'<', '&', '\r', '\n'}) of[static_cast<unsigned char>(c)] |= kValueStop;
  }
  bool Is(char c, unsigned char what) const { return of[static_cast<unsigned char>(c)] & what; }
};
constexpr ByteClasses kBytes;

bool IsNameStart(char c) { return kBytes.Is(c, kNameStart); }

// The known tag whose name is the `size` bytes at the start of the two
// words (read from the text as they stand), or Tag::Other.
Tag KnownTagOfWords(uint64_t low, uint64_t high, size_t size) {
  if (size < 3 || size > kLongestKnownTag) return Tag::Other;
  // Only the name's own bytes count.
  if (size < 8) {
    low &= ~uint64_t{0} >> (8 * (8 - size));
    high = 0;
  } else if (size == 8) {
    high = 0;
  } else {
    high &= ~uint64_t{0} >> (8 * (16 - size));
  }
  constexpr uint64_t kCaseBits = 0xDFDFDFDFDFDFDFDFULL;
  const NameKey key{low & kCaseBits, high & kCaseBits};
  for (size_t i = kFirstOfSize[size]; i < kFirstOfSize[size + 1]; ++i)
    if (kKnownKeys[i].key == key) return kKnownKeys[i].tag;
  return Tag::Other;
}

Tag Identify(std::string_view name) {
  if (name.size() < 3 || name.size() > kLongestKnownTag) return Tag::Other;
  const NameKey key = KeyOf(name);
  for (size_t i = kFirstOfSize[name.size()]; i < kFirstOfSize[name.size() + 1]; ++i)
    if (kKnownKeys[i].key == key) return kKnownKeys[i].tag;
  return Tag::Other;
}

bool StartsWithAt(std::string_view s, size_t pos, std::string_view prefix) {
  return s.size() - pos >= prefix.size() && s.compare(pos, prefix.size(), prefix) == 0;
}

constexpr std::string_view kCDataOpen = "<![CDATA[";
constexpr std::string_view kCDataClose = "]]>";

// ---- Values -----------------------------------------------------------------

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string_view TrimRightView(std::string_view s) {
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Decodes the standard entities of a text outside CDATA; anything that is
// not one of them is kept as written.
void AppendDecoded(std::string& out, std::string_view s) {
  static constexpr struct {
    std::string_view entity;
    char ch;
  } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  size_t i = 0;
  while (i < s.size()) {
    size_t amp = s.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(s.substr(i));
      break;
    }
    out.append(s.substr(i, amp - i));
    bool decoded = false;
    for (const auto& e : kEntities) {
      if (StartsWithAt(s, amp, e.entity)) {
        out += e.ch;
        i = amp + e.entity.size();
        decoded = true;
        break;
      }
    }
    if (!decoded) {
      out += '&';
      i = amp + 1;
    }
  }
}

// A piece of a date as an integer, or 0 when it is not one (blanks around
// it and a leading sign are allowed, as in any integer text).
int PieceOfDate(std::string_view piece) {
  while (!piece.empty() && IsBlank(piece.front())) piece.remove_prefix(1);
  while (!piece.empty() && IsBlank(piece.back())) piece.remove_suffix(1);
  bool negative = false;
  if (!piece.empty() && (piece.front() == '+' || piece.front() == '-')) {
    negative = piece.front() == '-';
    piece.remove_prefix(1);
  }
  if (piece.empty()) return 0;
  int value = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

std::string_view TrimView(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return TrimRightView(s);
}

bool TwoDigits(std::string_view s, size_t at) {
  return at + 2 <= s.size() && s[at] >= '0' && s[at] <= '9' && s[at + 1] >= '0' && s[at + 1] <= '9';
}

// What may follow the day of an ISO 8601 date: nothing, or "T" (or a blank)
// and a time HH:MM[:SS[.fraction]] with an optional zone: "Z", +HH, +HH:MM,
// +HHMM (or "-"), or the bracket some banks write ("[-03:EST]").
bool IsoTimeAndZone(std::string_view rest) {
  if (rest.empty()) return true;
  if (rest[0] != 'T' && rest[0] != 't' && rest[0] != ' ') return false;
  size_t i = 1;
  if (!TwoDigits(rest, i) || i + 2 >= rest.size() || rest[i + 2] != ':' || !TwoDigits(rest, i + 3)) return false;
  i += 5;
  if (i < rest.size() && rest[i] == ':') {
    if (!TwoDigits(rest, i + 1)) return false;
    i += 3;
    if (i < rest.size() && (rest[i] == '.' || rest[i] == ',')) {
      ++i;
      const size_t digits = i;
      while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i;
      if (i == digits) return false;
    }
  }
  const std::string_view zone = rest.substr(i);
  if (zone.empty() || zone == "Z" || zone == "z") return true;
  if (zone[0] == '[') return zone.back() == ']';
  if (zone[0] != '+' && zone[0] != '-') return false;
  if (!TwoDigits(zone, 1)) return false;
  if (zone.size() == 3) return true;
  if (zone.size() == 6 && zone[3] == ':' && TwoDigits(zone, 4)) return true;
  return zone.size() == 5 && TwoDigits(zone, 3);
}

// Year from characters 1-4, month 5-6, day 7-8 of the value without the
// blanks around it (" 20110131" is 31 January 2011, not the year 201); a
// piece that is not an integer counts as 0 and is then refused by the date
// check. The ISO 8601 form (2026-02-01, 2026-02-01T00:00:00Z,
// 2026-02-01T10:30:00.5-03:00) gives the day written, as the compact form
// does, whatever its zone; a malformed time or zone after it is refused.
// nullopt when the date does not exist.
std::optional<TDateTime> DateOfValue(std::string_view value) {
  value = TrimView(value);
  if (value.size() >= 10 && value[4] == '-' && value[7] == '-' && TwoDigits(value, 0) && TwoDigits(value, 2) &&
      TwoDigits(value, 5) && TwoDigits(value, 8)) {
    if (!IsoTimeAndZone(value.substr(10))) return std::nullopt;
    auto number = [&](size_t at) { return (value[at] - '0') * 10 + (value[at + 1] - '0'); };
    return TryEncodeDate(number(0) * 100 + number(2), number(5), number(8));
  }
  // The form every bank writes: eight digits first.
  if (value.size() >= 8) {
    int digits[8];
    bool all = true;
    for (size_t i = 0; i < 8; ++i) {
      digits[i] = value[i] - '0';
      all = all && digits[i] >= 0 && digits[i] <= 9;
    }
    if (all)
      return TryEncodeDate(digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3],
                           digits[4] * 10 + digits[5], digits[6] * 10 + digits[7]);
  }
  auto piece = [&](size_t from, size_t count) {
    return from < value.size() ? PieceOfDate(value.substr(from, count)) : 0;
  };
  return TryEncodeDate(piece(0, 4), piece(4, 2), piece(6, 2));
}

// Both "." and "," are taken as the decimal separator, so -10.50 and -10,50
// read alike; a value holding both (a thousands mark) has two separators and
// is refused. So is an amount that a currency value cannot hold: the
// reconciliation compares amounts as currency, and such a number is no
// amount of a real statement. nullopt when the value is refused.
std::optional<double> AmountOfValue(std::string_view value) {
  const std::string_view text = TrimView(value);
  std::optional<double> result;
  // Fast path for the plain forms banks write ([sign] digits [sep digits]);
  // anything else goes through the regional conversion, which gives the
  // same number or nothing.
  char buf[40];
  if (!text.empty() && text.size() < sizeof buf) {
    size_t n = 0, i = 0, digits = 0, separators = 0, decimals = 0;
    uint64_t mantissa = 0;
    if (text[0] == '-' || text[0] == '+') {
      if (text[0] == '-') buf[n++] = '-';
      ++i;
    }
    for (; i < text.size(); ++i) {
      const char c = text[i];
      if (c >= '0' && c <= '9') {
        ++digits;
        if (separators > 0) ++decimals;
        mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
        buf[n++] = c;
      } else if (c == '.' || c == ',') {
        ++separators;
        buf[n++] = '.';
      } else {
        break;
      }
    }
    if (i == text.size() && digits > 0 && digits <= 15 && separators <= 1) {
      // Up to 15 digits the whole digits and the power of ten are exact
      // doubles, so one division rounds as the decimal text would be:
      // the same number from_chars gives, at a fraction of the cost.
      static constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4,  1e5,  1e6,  1e7,
                                           1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
      const double number = static_cast<double>(mantissa) / kPowers[decimals];
      result = buf[0] == '-' ? -number : number;
    } else if (i == text.size() && digits > 0 && separators <= 1) {
      double number = 0;
      const auto r = std::from_chars(buf, buf + n, number);
      if (r.ec == std::errc() && r.ptr == buf + n) result = number;
    }
  }
  if (!result) {
    // 2.500,00 and 1.234.567,89: the comma comes last and every dot stands
    // before a group of three digits, so the dots can only be thousands.
    size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    const size_t comma = text.rfind(',');
    bool thousands = comma != std::string_view::npos && comma + 1 < text.size() &&
                     text.find('.', i) != std::string_view::npos;
    size_t group = 0;
    bool first_group = true;
    for (size_t k = i; thousands && k < comma; ++k) {
      if (text[k] >= '0' && text[k] <= '9') {
        ++group;
      } else if (text[k] == '.') {
        thousands = group > 0 && (first_group ? group <= 3 : group == 3);
        first_group = false;
        group = 0;
      } else {
        thousands = false;
      }
    }
    thousands = thousands && group == 3;
    for (size_t k = comma + 1; thousands && k < text.size(); ++k)
      thousands = text[k] >= '0' && text[k] <= '9';
    if (thousands) {
      std::string plain;
      for (size_t k = 0; k < text.size(); ++k)
        if (text[k] != '.') plain += text[k] == ',' ? '.' : text[k];
      return AmountOfValue(plain);
    }
  }
  if (!result) {
    std::string prepared(text);
    const char sep = Regional().DecimalSeparator;
    for (char& c : prepared)
      if (c == '.' || c == ',') c = sep;
    result = TryStrToFloat(prepared);
  }
  if (result && !TryToCurrency(*result)) result.reset();
  return result;
}

// Line number (from 1) of a byte position; line breaks are CR LF, LF or CR.
int LineOf(std::string_view s, size_t pos) {
  int line = 1;
  for (size_t i = 0; i < pos && i < s.size(); ++i) {
    if (s[i] == '\n') {
      ++line;
    } else if (s[i] == '\r') {
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
      ++line;
    }
  }
  return line;
}

// ---- The scan ---------------------------------------------------------------

// What a scan does with the transactions it reads.
enum class Keep {
  Items,     // appends them to the reader's list
  Visit,     // hands each one to a visitor, reusing one item
  Amounts,   // reads and checks only what the header needs: amounts and dates
};

// One pass over the text of a statement. Tags are found with memchr; a value
// is copied out only for the tags the reader uses.
class Scanner {
 public:
  Scanner(std::string_view text, Encoding encoding, TOFXReader& reader,
          std::deque<TOFXItem>& items)
      : s_(text), encoding_(encoding), reader_(reader), items_(items) {}

  Scanner(std::string_view text, Encoding encoding, TOFXReader& reader,
          std::deque<TOFXItem>& items, Keep keep, const TOFXReader::ItemVisitor* visit)
      : s_(text), encoding_(encoding), reader_(reader), items_(items), keep_(keep), visit_(visit) {}

  // Where the FITIDs as written of the ids made distinct go (Keep::Items).
  void Originais(std::vector<std::pair<int, std::string>>* originais) { originais_ = originais; }

  // The statements to hand on, as a first pass over the same text chose
  // them (Keep::Visit only).
  // ...and the FITIDs it met (Keep::Amounts), for the ids made distinct.
  void Escolhidas(std::vector<char> escolhidas, const std::vector<std::pair<uint64_t, int>>& fitids) {
    escolhidas_ = std::move(escolhidas);
    escolha_dada_ = true;
    for (const auto& [hash, statement] : fitids)
      if (Chosen(statement)) ids_.Anota(hash);
    ids_.Prepara();
  }
  const std::vector<std::pair<uint64_t, int>>& Fitids() const { return fitids_; }
  const std::vector<char>& Escolhidas() const { return escolhidas_; }

  bool Run() {
    const char* base = s_.data();
    size_t p = 0;
    while (p < s_.size()) {
      // The next tag is mostly a line break away: a few bytes are looked at
      // before calling memchr.
      const size_t near = std::min(p + 4, s_.size());
      while (p < near && base[p] != '<') ++p;
      if (p == near) {
        const void* found = std::memchr(base + p, '<', s_.size() - p);
        if (!found) break;
        p = static_cast<size_t>(static_cast<const char*>(found) - base);
      }
      p = Markup(p);
    }
    if (item_) {
      throw EConvertError(Format("Transação incompleta: o bloco <STMTTRN> da linha %d não "
                                 "termina antes do fim do arquivo",
                                 std::to_string(LineOf(s_, block_start_))));
    }
    if (!inside_ofx_) {
      reader_.InitialBalance = reader_.FinalBalance;
      return false;
    }
    std::vector<leitura::TDeclaracao> declaracoes;
    for (const Statement& st : statements_) {
      leitura::TDeclaracao d = st.d;
      // The ledger balance closes the statement; without a LEDGERBAL, a
      // balance outside any aggregate does. A placeholder is none.
      if (st.has_ledger_block) {
        if (!st.ledger_placeholder) d.SaldoFinal = st.ledger;
      } else {
        d.SaldoFinal = st.bare;
      }
      if (st.avail_placeholder) d.Disponivel.reset();
      declaracoes.push_back(std::move(d));
    }
    if (!escolha_dada_) escolhidas_ = leitura::EscolheDeclaracoes(declaracoes, reader_);
    leitura::AplicaCabecalho(declaracoes, escolhidas_, reader_, false);
    reader_.Formato = "OFX";
    if (keep_ == Keep::Items) KeepChosenItems();
    if (keep_ == Keep::Visit) TellBlank(blank_visited_);
    return true;
  }

 private:
  // Handles the markup that starts at `p` (a "<"); returns where to go on.
  size_t Markup(size_t p) {
    const size_t n = s_.size();
    if (p + 1 >= n) return n;
    const char next = s_[p + 1];
    if (next == '?') return SkipPast(p + 2, "?>");
    if (next == '!') {
      if (StartsWithAt(s_, p, "<!--")) return SkipPast(p + 4, "-->");
      if (StartsWithAt(s_, p, kCDataOpen)) return SkipPast(p + kCDataOpen.size(), kCDataClose);
      return SkipPast(p + 2, ">");
    }
    const bool end_tag = next == '/';
    size_t name_start = p + (end_tag ? 2 : 1);
    size_t name_end;
    Tag tag = KnownTagAt(name_start, name_end);
    if (tag == Tag::Other) {
      if (name_start >= n || !IsNameStart(s_[name_start])) return p + 1;
      name_end = name_start + 1;
      while (name_end < n && kBytes.Is(s_[name_end], kNameChar)) ++name_end;
      if (name_end >= n || s_[name_end] != '>') return p + 1;
      tag = Identify(s_.substr(name_start, name_end - name_start));
    }
    const size_t after = name_end + 1;

    if (!inside_ofx_) {
      // Everything before the <OFX> tag is the file's own header.
      if (tag == Tag::Ofx && !end_tag) inside_ofx_ = true;
      return after;
    }
    if (end_tag) {
      if (item_ && (tag == Tag::StmtTrn || tag == Tag::BankTranList)) FinishItem();
      if (tag == Tag::LedgerBal || tag == Tag::AvailBal || tag == Tag::StmtRs) balance_ = Balance::None;
      return after;
    }
    if (tag == Tag::StmtRs) {
      if (item_) FinishItem();
      // Header tags before the first statement block belong to it.
      if (stmtrs_seen_ || statements_.empty()) statements_.emplace_back();
      stmtrs_seen_ = true;
      balance_ = Balance::None;
      return after;
    }
    if (tag == Tag::StmtTrn) {
      if (item_) FinishItem();
      item_statement_ = CurrentIndex();
      ++Current().d.Linhas;
      if (keep_ == Keep::Items) {
        if (item_runs_.empty() || item_runs_.back().second != item_statement_)
          item_runs_.emplace_back(items_.size(), item_statement_);
        item_ = &items_.emplace_back();
      } else {
        // One item serves every block; its strings keep their memory.
        item_ = &reused_;
        reused_.MovType.clear();
        reused_.MovDate = 0;
        reused_.Value = 0;
        reused_.ID.clear();
        reused_.Document.clear();
        reused_.Desc.clear();
      }
      seen_ = 0;
      amount_set_ = amount_blank_ = false;
      name_.clear();
      block_start_ = p;
      return after;
    }
    if (item_) return TransactionTag(tag, after);
    if (tag == Tag::LedgerBal) {
      balance_ = Balance::Ledger;
      Current().has_ledger_block = true;
      Current().ledger.reset();
      Current().ledger_placeholder = false;
      return after;
    }
    if (tag == Tag::AvailBal) {
      balance_ = Balance::Available;
      Current().d.Disponivel.reset();
      Current().avail_placeholder = false;
      return after;
    }
    return HeaderTag(tag, after);
  }

  // The statement block being read: one STMTRS or CCSTMTRS (a file without
  // them is one statement).
  struct Statement {
    leitura::TDeclaracao d;
    bool has_ledger_block = false;
    std::optional<int64_t> ledger, bare;  // cents
    bool ledger_placeholder = false, avail_placeholder = false;
  };
  Statement& Current() {
    if (statements_.empty()) statements_.emplace_back();
    return statements_.back();
  }
  int CurrentIndex() {
    Current();
    return static_cast<int>(statements_.size()) - 1;
  }
  bool Chosen(int statement) const {
    return statement >= 0 && static_cast<size_t>(statement) < escolhidas_.size() && escolhidas_[statement];
  }

  // Leaves in the list only the chosen statements' items, with their ids
  // made distinct, and tells of the amounts left blank among them.
  void KeepChosenItems() {
    // The items of the other statements leave the list in place, the
    // chosen ones moving up: the list is never held twice.
    std::vector<int> blank;
    leitura::TIdsDistintos ids;
    ids.Reserva(items_.size());
    size_t next_blank = 0, kept = 0, run = 0;
    for (size_t i = 0; i < items_.size(); ++i) {
      const bool was_blank = next_blank < blank_items_.size() && blank_items_[next_blank] == i;
      if (was_blank) ++next_blank;
      while (run + 1 < item_runs_.size() && item_runs_[run + 1].first <= i) ++run;
      if (!Chosen(item_runs_[run].second)) continue;
      if (was_blank) blank.push_back(static_cast<int>(kept));
      if (kept != i) items_[kept] = std::move(items_[i]);
      if (!items_[kept].ID.empty()) ids.Anota(leitura::TIdsDistintos::Hash(items_[kept].ID));
      ++kept;
    }
    items_.resize(kept);
    ids.Prepara();
    std::string original;
    for (size_t i = 0; i < items_.size(); ++i)
      if (ids.Aplica(items_[i], &original) && originais_) originais_->emplace_back(static_cast<int>(i), original);
    TellBlank(blank);
  }

  // The amounts left blank among the lines read (positions in the list).
  void TellBlank(const std::vector<int>& blank) {
    reader_.Avisos.clear();
    if (!blank.empty())
      reader_.Avisos.push_back({TAvisoLeitura::TTipo::ValorEmBranco, blank,
                                leitura::TextoDeLinhas(blank, blank.size() == 1
                                                                  ? "com valor em branco (TRNAMT), lida como informativa"
                                                                  : "com valor em branco (TRNAMT), lidas como informativas")});
  }

  // The known tag whose name starts at `name_start` and is closed by ">",
  // with `name_end` set to where the ">" stands; Tag::Other for any other
  // markup, which is then read byte by byte. The words are read whole: a
  // name that matches a known one is all letters, so it needs no check of
  // its bytes.
  Tag KnownTagAt(size_t name_start, size_t& name_end) const {
    if constexpr (std::endian::native != std::endian::little) return Tag::Other;
    if (name_start > s_.size() || s_.size() - name_start < 16) return Tag::Other;
    uint64_t low, high;
    std::memcpy(&low, s_.data() + name_start, 8);
    std::memcpy(&high, s_.data() + name_start + 8, 8);
    constexpr uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
    auto closes = [](uint64_t w) {
      const uint64_t x = w ^ (kOnes * '>');
      return (x - kOnes) & ~x & kHighs;
    };
    size_t size;
    if (const uint64_t in_low = closes(low)) {
      size = static_cast<size_t>(std::countr_zero(in_low)) / 8;
    } else if (const uint64_t in_high = closes(high)) {
      size = 8 + static_cast<size_t>(std::countr_zero(in_high)) / 8;
    } else {
      return Tag::Other;
    }
    const Tag tag = KnownTagOfWords(low, high, size);
    if (tag != Tag::Other) name_end = name_start + size;
    return tag;
  }

  // True when the "<" at `p` opens a tag (<NAME> or </NAME>), a processing
  // instruction or a declaration; any other "<" is text.
  bool StartsMarkup(size_t p) const {
    const size_t n = s_.size();
    if (p + 1 >= n) return false;
    const char next = s_[p + 1];
    if (next == '?' || next == '!') return true;
    size_t i = p + (next == '/' ? 2 : 1);
    if (i >= n || !IsNameStart(s_[i])) return false;
    while (++i < n && kBytes.Is(s_[i], kNameChar)) {
    }
    return i < n && s_[i] == '>';
  }

  // Position of the first byte from `i` on that may end a value or need
  // decoding (< & CR LF), or the text's size. Eight bytes are tested at a
  // time: a byte equal to one of them gives a zero byte in the word xored
  // with it, and the lowest zero byte found that way is exact.
  size_t NextValueStop(size_t i) const {
    const size_t n = s_.size();
    if constexpr (std::endian::native == std::endian::little) {
      constexpr uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
      auto zero_bytes = [](uint64_t w) { return (w - kOnes) & ~w & kHighs; };
      for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, s_.data() + i, 8);
        const uint64_t found = zero_bytes(w ^ (kOnes * '<')) | zero_bytes(w ^ (kOnes * '&')) |
                               zero_bytes(w ^ (kOnes * '\r')) | zero_bytes(w ^ (kOnes * '\n'));
        if (found) return i + static_cast<size_t>(std::countr_zero(found)) / 8;
      }
    }
    while (i < n && !kBytes.Is(s_[i], kValueStop)) ++i;
    return i;
  }

  size_t SkipPast(size_t from, std::string_view close) {
    size_t e = s_.find(close, from);
    return e == std::string_view::npos ? s_.size() : e + close.size();
  }

  size_t HeaderTag(Tag tag, size_t after) {
    switch (tag) {
      case Tag::BankId:
        return TextValue(after, Current().d.BankID.emplace());
      case Tag::AcctId:
        return TextValue(after, Current().d.AccountID.emplace());
      case Tag::AcctType:
        return TextValue(after, Current().d.AccountType.emplace());
      // An empty balance or period date (<BALAMT></BALAMT>) is common in
      // real files and carries nothing: the field is left as it was.
      case Tag::BalAmt: {
        double amount = 0;
        bool set = false;
        const size_t next = AmountValue(after, "BALAMT", kMayBeEmpty, amount, &set);
        if (set) {
          const int64_t cents = leitura::Centavos(amount);
          Statement& st = Current();
          if (balance_ == Balance::Ledger) st.ledger = cents;
          else if (balance_ == Balance::Available) st.d.Disponivel = cents;
          else st.bare = cents;
        }
        return next;
      }
      case Tag::DtStart: {
        TDateTime date = 0;
        bool set = false;
        const size_t next = DateValue(after, "DTSTART", kMayBeEmpty, date, &set);
        if (set) Current().d.DtStart = date;
        return next;
      }
      case Tag::DtEnd: {
        TDateTime date = 0;
        bool set = false;
        const size_t next = DateValue(after, "DTEND", kMayBeEmpty, date, &set);
        if (set) Current().d.DtEnd = date;
        return next;
      }
      // Only a placeholder date (all zeros) matters: the balance it dates
      // is none. Any other date of a balance is not used.
      case Tag::DtAsOf: {
        std::string_view raw;
        bool plain;
        const size_t next = FindValue(after, raw, plain);
        const std::string_view v = TrimView(raw);
        if (balance_ != Balance::None &&
            ((v.size() >= 8 && v.substr(0, 8) == "00000000") || (v.size() >= 10 && v.substr(0, 10) == "0000-00-00")))
          (balance_ == Balance::Ledger ? Current().ledger_placeholder : Current().avail_placeholder) = true;
        return next;
      }
      default:
        return after;
    }
  }

  size_t TransactionTag(Tag tag, size_t after) {
    unsigned bit = 0;
    switch (tag) {
      case Tag::TrnType: bit = kSeenType; break;
      case Tag::DtPosted: bit = kSeenDate; break;
      case Tag::TrnAmt: bit = kSeenAmount; break;
      case Tag::FitId: bit = kSeenId; break;
      case Tag::CheckNum: bit = kSeenDocument; break;
      case Tag::Memo: bit = kSeenMemo; break;
      case Tag::Name: bit = kSeenName; break;
      default: return after;
    }
    if (seen_ & bit) return after;
    seen_ |= bit;
    // The scan goes on from the next markup whether or not the value was
    // read, so skipping a text changes nothing else.
    if (keep_ == Keep::Amounts && bit == kSeenId) return NoteFitid(after);
    // The text tells a balance line, which stays out of the balances.
    if (keep_ == Keep::Amounts && (bit == kSeenMemo || bit == kSeenName))
      return TextForBalance(after, bit == kSeenMemo ? item_->Desc : name_);
    if (keep_ == Keep::Amounts && bit != kSeenDate && bit != kSeenAmount) return after;
    switch (tag) {
      case Tag::TrnType:
        return TextValue(after, item_->MovType);
      // An empty amount or posting date would make a line of 0,00 without
      // a date that still counts in the balances: it is refused.
      case Tag::DtPosted:
        return DateValue(after, "DTPOSTED", kRequired, item_->MovDate);
      // An amount without any digit (left blank by the bank) makes a line
      // of information: amount 0, told to the operator.
      case Tag::TrnAmt: {
        bool set = false;
        size_t next = AmountValue(after, "TRNAMT", kNoDigitIsBlank, item_->Value, &set);
        amount_set_ = set;
        amount_blank_ = !set;
        if (!set && keep_ == Keep::Items) blank_items_.push_back(items_.size() - 1);
        return next;
      }
      case Tag::FitId:
        return TextValue(after, item_->ID);
      case Tag::CheckNum:
        return TextValue(after, item_->Document);
      case Tag::Memo:
        return TextValue(after, item_->Desc);
      case Tag::Name:
        return TextValue(after, name_);
      default:
        return after;
    }
  }

  // The first pass notes each FITID (as the hash of its text) for the ids
  // made distinct in the second.
  size_t NoteFitid(size_t from) {
    std::string_view raw;
    bool plain;
    const size_t next = FindValue(from, raw, plain);
    if (plain && FirstNonAscii(raw) == raw.size()) {
      if (!raw.empty()) fitids_.emplace_back(leitura::TIdsDistintos::Hash(raw), item_statement_);
    } else {
      std::string id;
      DecodeValue(raw, plain, id);
      if (!id.empty()) fitids_.emplace_back(leitura::TIdsDistintos::Hash(id), item_statement_);
    }
    return next;
  }

  void FinishItem() {
    if (item_->Desc.empty()) item_->Desc = name_;
    // The text is known only now: a MEMO may come after the amount.
    if (amount_set_ && !LinhaDeSaldo(item_->Desc))
      statements_[item_statement_].d.Soma += leitura::Centavos(item_->Value);
    if (keep_ == Keep::Visit && Chosen(item_statement_)) {
      if (amount_blank_) blank_visited_.push_back(visited_);
      ++visited_;
      reader_.FitidOriginalEntregue.clear();
      ids_.Aplica(*item_, &reader_.FitidOriginalEntregue);
      (*visit_)(*item_);
    }
    item_ = nullptr;
  }

  // The first pass needs of a MEMO or NAME only whether it makes a balance
  // line: a text whose first letters are not "saldo" (nearly every one) is
  // kept as a stand-in, without finding where it ends; the scan goes on
  // from the next markup all the same. Markup or an entity first, and a
  // text that may be a balance line, are read whole.
  size_t TextForBalance(size_t from, std::string& field) const {
    size_t i = from;
    while (i < s_.size() && IsBlank(s_[i])) ++i;
    constexpr std::string_view kSaldo = "saldo";
    if (i < s_.size() && s_[i] != '<' && s_[i] != '&') {
      bool saldo = s_.size() - i >= kSaldo.size();
      for (size_t k = 0; saldo && k < kSaldo.size(); ++k) saldo = (s_[i + k] | 0x20) == kSaldo[k];
      if (!saldo) {
        field.assign(1, '-');
        return from;
      }
    }
    std::string_view raw;
    bool plain;
    const size_t next = FindValue(from, raw, plain);
    DecodeValue(raw, plain, field);
    return next;
  }

  // Finds the value that follows a tag: up to the next tag or the end of the
  // line, through any CDATA section. Sets `raw` to the bytes (trailing blanks
  // removed) and `plain` when they need no decoding; returns where the value
  // ends.
  size_t FindValue(size_t from, std::string_view& raw, bool& plain) const {
    const size_t n = s_.size();
    size_t i = from;
    plain = true;
    while (i < n) {
      i = NextValueStop(i);
      if (i >= n) break;
      const char c = s_[i];
      if (c == '\n' || c == '\r') {
        // The value goes on over the line break unless a tag (or the end)
        // comes first: <ACCTID> with the number on the next line, a MEMO
        // continued below.
        size_t k = i;
        while (k < n && IsBlank(s_[k])) ++k;
        if (k >= n) break;
        if (s_[k] == '<' && k + 1 < n &&
            (s_[k + 1] == '/' || s_[k + 1] == '?' || s_[k + 1] == '!' || IsNameStart(s_[k + 1])))
          break;
        plain = false;
        i = k;
        continue;
      }
      if (c == '&') {
        plain = false;
        ++i;
        continue;
      }
      // A "<": a CDATA section belongs to the value, a tag ends it, and any
      // other "<" is text.
      if (i + 1 < n && s_[i + 1] == '!' && StartsWithAt(s_, i, kCDataOpen)) {
        plain = false;
        size_t e = s_.find(kCDataClose, i + kCDataOpen.size());
        i = e == std::string_view::npos ? n : e + kCDataClose.size();
        continue;
      }
      if (StartsMarkup(i)) break;
      ++i;
    }
    raw = TrimRightView(s_.substr(from, i - from));
    return i;
  }

  // The value as program text: CDATA unwrapped, entities decoded, UTF-8;
  // the lines of a value over several lines joined by one blank, the
  // blanks around them dropped (those before the first text kept, as on a
  // value of one line).
  void DecodeValue(std::string_view raw, bool plain, std::string& out) const {
    std::string decoded;
    std::string joined;
    if (!plain && raw.find_first_of("\r\n") != std::string_view::npos) {
      size_t i = 0;
      while (i <= raw.size()) {
        size_t e = raw.find_first_of("\r\n", i);
        if (e == std::string_view::npos) e = raw.size();
        std::string_view line = raw.substr(i, e - i);
        line = i == 0 ? TrimRightView(line) : TrimView(line);
        if (!TrimView(line).empty()) {
          if (!joined.empty()) joined += ' ';
          joined.append(line);
        }
        i = e + 1;
      }
      raw = joined;
    }
    std::string_view bytes = raw;
    if (!plain) {
      size_t i = 0;
      while (i < raw.size()) {
        size_t open = raw.find(kCDataOpen, i);
        if (open == std::string_view::npos) {
          AppendDecoded(decoded, raw.substr(i));
          break;
        }
        AppendDecoded(decoded, raw.substr(i, open - i));
        size_t body = open + kCDataOpen.size();
        size_t close = raw.find(kCDataClose, body);
        if (close == std::string_view::npos) {
          decoded.append(raw.substr(body));
          break;
        }
        decoded.append(raw.substr(body, close - body));
        i = close + kCDataClose.size();
      }
      // Blanks inside a CDATA section at the end of the value are trailing
      // blanks of the value all the same.
      bytes = TrimRightView(decoded);
    }
    if (encoding_ == Encoding::Cp1252)
      AssignCp1252(bytes, out);
    else
      out.assign(bytes);
  }

  size_t TextValue(size_t from, std::string& field) const {
    std::string_view raw;
    bool plain;
    size_t next = FindValue(from, raw, plain);
    DecodeValue(raw, plain, field);
    return next;
  }

  enum Presence { kMayBeEmpty, kRequired, kNoDigitIsBlank };

  // Dates and amounts are ASCII: they are converted from the file's bytes
  // unless they need decoding. `convert` returns false for a value it
  // refuses; the error then names the tag, the text as written and its line.
  template <typename Convert>
  size_t NumericValue(size_t from, const char* tag, Presence presence, const char* refusal,
                      Convert convert) const {
    std::string_view raw;
    bool plain;
    const size_t next = FindValue(from, raw, plain);
    std::string decoded;
    std::string_view value = raw;
    if (!plain) {
      DecodeValue(raw, plain, decoded);
      value = decoded;
    }
    if (TrimView(value).empty() && presence == kMayBeEmpty) return next;
    if (presence == kNoDigitIsBlank &&
        std::none_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return next;
    if (!convert(value)) Refuse(refusal, raw, from, tag);
    return next;
  }

  size_t DateValue(size_t from, const char* tag, Presence presence, TDateTime& field,
                   bool* set = nullptr) const {
    return NumericValue(from, tag, presence, "Data inválida", [&](std::string_view v) {
      const auto date = DateOfValue(v);
      if (date) field = *date;
      if (set) *set = date.has_value();
      return date.has_value();
    });
  }

  size_t AmountValue(size_t from, const char* tag, Presence presence, double& field,
                     bool* set = nullptr) const {
    return NumericValue(from, tag, presence, "Valor inválido", [&](std::string_view v) {
      const auto amount = AmountOfValue(v);
      if (amount) field = *amount;
      if (set) *set = amount.has_value();
      return amount.has_value();
    });
  }

  // Valor inválido "1.234,56" na linha 18 (TRNAMT): the operator finds the
  // line in the file from the message alone. A value too long for a log
  // line is cut.
  [[noreturn]] void Refuse(const char* refusal, std::string_view raw, size_t at,
                           const char* tag) const {
    constexpr size_t kShown = 40;
    std::string text;
    if (encoding_ == Encoding::Cp1252)
      AssignCp1252(TrimView(raw), text);
    else
      text.assign(TrimView(raw));
    if (Utf8Length(text) > kShown) text = Utf8Left(text, kShown) + "...";
    throw EConvertError(std::string(refusal) + " \"" + text + "\" na linha " +
                        std::to_string(LineOf(s_, at)) + " (" + tag + ")");
  }

  std::string_view s_;
  Encoding encoding_;
  TOFXReader& reader_;
  std::deque<TOFXItem>& items_;
  Keep keep_ = Keep::Items;
  const TOFXReader::ItemVisitor* visit_ = nullptr;
  TOFXItem reused_;  // the item of every block when the list is not kept

  bool inside_ofx_ = false;
  std::vector<Statement> statements_;
  bool stmtrs_seen_ = false;
  enum class Balance { None, Ledger, Available } balance_ = Balance::None;
  int item_statement_ = 0;             // statement of the open transaction
  // Statement of the kept items: from item `first` on, `second`.
  std::vector<std::pair<size_t, int>> item_runs_;
  std::vector<size_t> blank_items_;    // kept items whose amount was blank
  std::vector<int> blank_visited_;     // Keep::Visit: the same, as positions handed on
  int visited_ = 0;                    // Keep::Visit: items handed on so far
  std::vector<char> escolhidas_;       // statements read (Chosen)
  bool escolha_dada_ = false;
  leitura::TIdsDistintos ids_;         // Keep::Visit: ids made distinct as items pass
  std::vector<std::pair<uint64_t, int>> fitids_;  // Keep::Amounts: each FITID's hash and statement
  std::vector<std::pair<int, std::string>>* originais_ = nullptr;

  TOFXItem* item_ = nullptr;  // transaction whose block is open
  size_t block_start_ = 0;    // where its <STMTTRN> tag stands
  unsigned seen_ = 0;         // kSeen* bits of the fields set in the block
  bool amount_set_ = false;   // the block's amount was read...
  bool amount_blank_ = false; // ...or was left blank
  std::string name_;          // NAME of the block, Desc when there is no MEMO
};

}  // namespace

namespace {

// The text of a statement file ready for the scan: UTF-8, or Windows-1252
// bytes that the scan converts value by value.
struct StatementText {
  explicit StatementText(std::string_view bytes) : text(bytes) {
    if (StartsWithAt(bytes, 0, "\xEF\xBB\xBF")) {
      text.remove_prefix(3);
      // The mark promises UTF-8, but files edited in a Windows-1252 program
      // after the bank wrote them break that promise in places.
      if (!IsValidUtf8(text)) {
        converted = Utf8WithCp1252Fallback(text);
        text = converted;
      }
    } else if (StartsWithAt(bytes, 0, "\xFF\xFE") || StartsWithAt(bytes, 0, "\xFE\xFF")) {
      converted = Utf16ToUtf8(bytes.substr(2), bytes[0] == '\xFF');
      text = converted;
    } else {
      size_t first = FirstNonAscii(bytes);
      if (first != bytes.size() && !IsValidUtf8(bytes.substr(first))) encoding = Encoding::Cp1252;
    }
  }

  std::string converted;
  std::string_view text;
  Encoding encoding = Encoding::Utf8;
};

}  // namespace

namespace {

void ClearFindings(TOFXReader& reader) {
  reader.Contas.clear();
  reader.Recusa.clear();
  reader.Avisos.clear();
}

}  // namespace

bool TOFXReader::ProcessText(std::string_view bytes) {
  FListItems.clear();
  FFitidsArquivo.clear();
  ClearFindings(*this);
  if (cnab240::PareceCnab240(bytes))
    return cnab240::Le(bytes, *this, &FListItems, &FFitidsArquivo, nullptr, nullptr);
  const StatementText statement(bytes);
  Scanner scanner(statement.text, statement.encoding, *this, FListItems);
  scanner.Originais(&FFitidsArquivo);
  return scanner.Run();
}

bool TOFXReader::ProcessTextEach(std::string_view bytes, const std::function<void()>& header,
                                 const ItemVisitor& each) {
  FListItems.clear();
  FFitidsArquivo.clear();
  ClearFindings(*this);
  if (cnab240::PareceCnab240(bytes)) return cnab240::Le(bytes, *this, nullptr, nullptr, &header, &each);
  const StatementText statement(bytes);
  // The header comes first but the file may give its balance last, and every
  // amount counts in the opening balance: the first pass reads what the
  // header needs and checks every value, so the second, which hands the
  // transactions on, meets no error and sets the header to the same values.
  Scanner first(statement.text, statement.encoding, *this, FListItems, Keep::Amounts, nullptr);
  if (!first.Run()) return false;
  header();
  Scanner second(statement.text, statement.encoding, *this, FListItems, Keep::Visit, &each);
  second.Escolhidas(first.Escolhidas(), first.Fitids());
  return second.Run();
}

namespace {

// The bytes of a whole file, read in one go. A large statement goes into
// anonymous memory aligned to and advised for huge pages: on a virtual
// machine faulting in tens of megabytes page by page costs more than reading
// them. The file itself is not mapped, so a file cut short by another program
// meanwhile only gives fewer bytes, never a fault.
class FileBytes {
 public:
  explicit FileBytes(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fail(path);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      const int error = errno;
      ::close(fd);
      Fail(path, error);
    }
    Allocate(static_cast<size_t>(st.st_size));
    while (size_ < capacity_) {
      const ssize_t got = ::read(fd, data_ + size_, capacity_ - size_);
      if (got == 0) break;  // the file shrank: what was read is what counts
      if (got < 0) {
        if (errno == EINTR) continue;
        const int error = errno;
        ::close(fd);
        Release();
        Fail(path, error);
      }
      size_ += static_cast<size_t>(got);
    }
    ::close(fd);
  }
  ~FileBytes() { Release(); }
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  std::string_view View() const { return {data_ ? data_ : "", size_}; }

 private:
  static constexpr size_t kHugePage = size_t{2} << 20;

  void Allocate(size_t size) {
    capacity_ = size;
    if (size >= kHugePage) {
      const size_t aligned = (size + kHugePage - 1) & ~(kHugePage - 1);
      mapped_size_ = aligned + kHugePage;
      void* p = ::mmap(nullptr, mapped_size_, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p != MAP_FAILED) {
        mapped_ = static_cast<char*>(p);
        data_ = reinterpret_cast<char*>(
            (reinterpret_cast<uintptr_t>(mapped_) + kHugePage - 1) & ~(kHugePage - 1));
        ::madvise(data_, aligned, MADV_HUGEPAGE);  // a hint; without it pages are small
        return;
      }
      mapped_size_ = 0;
    }
    heap_ = std::make_unique_for_overwrite<char[]>(size > 0 ? size : 1);
    data_ = heap_.get();
  }

  void Release() {
    if (mapped_) ::munmap(mapped_, mapped_size_);
    mapped_ = nullptr;
    heap_.reset();
    data_ = nullptr;
  }

  [[noreturn]] static void Fail(const std::string& path, int error = errno) {
    throw std::runtime_error("Não foi possível ler o arquivo \"" + path + "\": " +
                             std::strerror(error));
  }

  char* data_ = nullptr;
  size_t capacity_ = 0;
  size_t size_ = 0;
  char* mapped_ = nullptr;
  size_t mapped_size_ = 0;
  std::unique_ptr<char[]> heap_;
};

}  // namespace

bool TOFXReader::Process(const std::function<void(std::string_view)>& lidos) {
  FListItems.clear();
  FFitidsArquivo.clear();
  std::error_code ec;
  if (OFXFile.empty() || !std::filesystem::is_regular_file(OFXFile, ec)) return false;
  const FileBytes bytes(OFXFile);
  if (lidos) lidos(bytes.View());
  return ProcessText(bytes.View());
}

bool TOFXReader::ProcessEach(const std::function<void()>& header, const ItemVisitor& each) {
  FListItems.clear();
  std::error_code ec;
  if (OFXFile.empty() || !std::filesystem::is_regular_file(OFXFile, ec)) return false;
  const FileBytes bytes(OFXFile);
  return ProcessTextEach(bytes.View(), header, each);
}

TOFXItem& TOFXReader::Get(int iIndex) {
  if (iIndex < 0 || iIndex >= Count())
    throw EListError(Format("List index out of bounds (%d)", std::to_string(iIndex)));
  return FListItems[static_cast<size_t>(iIndex)];
}

std::string TOFXReader::FitidArquivo(int iIndex) const {
  const TOFXItem& item = Get(iIndex);
  const auto it = std::lower_bound(FFitidsArquivo.begin(), FFitidsArquivo.end(), iIndex,
                                   [](const std::pair<int, std::string>& p, int i) { return p.first < i; });
  return it != FFitidsArquivo.end() && it->first == iIndex ? it->second : item.ID;
}

const TOFXItem& TOFXReader::Get(int iIndex) const {
  return const_cast<TOFXReader*>(this)->Get(iIndex);
}

}  // namespace conciliacao

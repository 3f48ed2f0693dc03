#include "StatementJson.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <optional>
#include <string_view>

#include "data/model/JsonObjectWriter.h"
#include "support/Regional.h"
#include "support/Text.h"

namespace conciliacao {

void AppendJsonDate(std::string& out, TDateTime date) {
  if (date == 0) {
    out += "null";
    return;
  }
  int year, month, day;
  DecodeDate(date, year, month, day);
  if (year < 0 || year > 9999) {
    AppendJsonString(out, DateToISO(date));
    return;
  }
  // Every line of a statement has a date: written in place, as DateToISO
  // would, without building its text apart.
  char text[12] = {'"',
                   static_cast<char>('0' + year / 1000),
                   static_cast<char>('0' + year / 100 % 10),
                   static_cast<char>('0' + year / 10 % 10),
                   static_cast<char>('0' + year % 10),
                   '-',
                   static_cast<char>('0' + month / 10),
                   static_cast<char>('0' + month % 10),
                   '-',
                   static_cast<char>('0' + day / 10),
                   static_cast<char>('0' + day % 10),
                   '"'};
  out.append(text, sizeof text);
}

void AppendJsonReal(std::string& out, double value) {
  // Amounts in cents, the usual case: a whole number of cents below 10^15
  // has at most 15 digits, and the double nearest to it (what the reader
  // makes of its text) reads back from no shorter text, so those digits
  // are what the general writer gives too.
  if (value != 0 && std::fabs(value) < 1e13) {
    const long long cents = std::llround(value * 100);
    if (static_cast<double>(cents) / 100 == value) {
      char text[24];
      char* end = text + sizeof text;
      char* p = end;
      unsigned long long rest = static_cast<unsigned long long>(cents < 0 ? -cents : cents);
      const unsigned fraction = static_cast<unsigned>(rest % 100);
      rest /= 100;
      if (fraction % 10 != 0) *--p = static_cast<char>('0' + fraction % 10);
      if (fraction != 0) {
        *--p = static_cast<char>('0' + fraction / 10);
        *--p = '.';
      }
      do {
        *--p = static_cast<char>('0' + rest % 10);
        rest /= 10;
      } while (rest != 0);
      if (cents < 0) *--p = '-';
      out.append(p, static_cast<size_t>(end - p));
      return;
    }
  }
  if (std::isfinite(value)) {
    AppendJsonNumber(out, value);
  } else {
    out += FormatGeneral(value, '.');
  }
}

void AppendJsonBalance(std::string& out, const TOFXReader& reader, double balance) {
  if (reader.HasBalance)
    AppendJsonReal(out, balance);
  else
    out += "null";
}

void AppendJsonMember(std::string& out, const char* name) {
  if (!out.empty() && out.back() != '{') out += ',';
  out += '"';
  out += name;
  out += "\":";
}

void AppendJsonHeader(std::string& out, const TOFXReader& reader, const JsonHeaderNames& names) {
  AppendJsonMember(out, names.bank);
  AppendJsonString(out, reader.BankID);
  AppendJsonMember(out, names.account);
  AppendJsonString(out, reader.AccountID);
  AppendJsonMember(out, names.account_type);
  AppendJsonString(out, reader.AccountType);
  AppendJsonMember(out, names.start);
  AppendJsonDate(out, reader.DtStart);
  AppendJsonMember(out, names.end);
  AppendJsonDate(out, reader.DtEnd);
  // null, both, when the statement brings no balance.
  AppendJsonMember(out, names.initial_balance);
  AppendJsonBalance(out, reader, reader.InitialBalance);
  AppendJsonMember(out, names.final_balance);
  AppendJsonBalance(out, reader, reader.FinalBalance);
}

namespace {

// {"BankID":...,"Items":[ : everything before the first transaction.
void AppendHeader(std::string& out, const TOFXReader& reader) {
  out += '{';
  AppendJsonHeader(out, reader,
                   {"BankID", "AccountID", "AccountType", "DtStart", "DtEnd", "InitialBalance",
                    "FinalBalance"});
  AppendJsonMember(out, "Items");
  out += '[';
}

// True when JSON needs none of the text's bytes escaped (no quote, no
// backslash, no control character), tested eight bytes at a time: so it is
// for nearly every text of a statement.
bool PlainJsonText(std::string_view text) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
  // Bytes below n, for n <= 128: the usual word test, exact for "any".
  auto below = [](uint64_t w, uint64_t n) { return (w - kOnes * n) & ~w & kHighs; };
  auto equal = [&](uint64_t w, char c) { return below(w ^ (kOnes * static_cast<unsigned char>(c)), 1); };
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    if (below(w, 0x20) | equal(w, '"') | equal(w, '\\')) return false;
  }
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == '"' || c == '\\') return false;
  }
  return true;
}

void AppendText(std::string& out, std::string_view text) {
  if (!PlainJsonText(text)) {
    AppendJsonString(out, text);
    return;
  }
  out += '"';
  out += text;
  out += '"';
}

// The member names are fixed text here, written whole, as AppendJsonMember
// would write them.
void AppendItem(std::string& out, const TOFXItem& item, bool first) {
  using namespace std::string_view_literals;
  out += first ? "{\"MovType\":"sv : ",{\"MovType\":"sv;
  AppendText(out, item.MovType);
  out += ",\"MovDate\":"sv;
  AppendJsonDate(out, item.MovDate);
  out += ",\"Value\":"sv;
  AppendJsonReal(out, item.Value);
  out += ",\"ID\":"sv;
  AppendText(out, item.ID);
  out += ",\"Document\":"sv;
  AppendText(out, item.Document);
  out += ",\"Desc\":"sv;
  AppendText(out, item.Desc);
  out += LinhaInformativa(item) ? ",\"Informativo\":true}"sv : ",\"Informativo\":false}"sv;
}

constexpr size_t kChunk = 1 << 16;

}  // namespace

namespace {

struct AccountsToChoose {};

}  // namespace

bool ReadStatementJson(TOFXReader& reader, std::FILE* file, bool& written, bool& accounts_to_choose,
                       std::vector<TAvisoExtrato>* avisos) {
  std::string out;
  out.reserve(kChunk + 4096);
  written = true;
  accounts_to_choose = false;
  auto flush = [&] {
    written = written && std::fwrite(out.data(), 1, out.size(), file) == out.size();
    out.clear();
  };
  bool first = true;
  bool read = false;
  std::optional<TAvisosEmCurso> em_curso;
  try {
    read = reader.ProcessEach(
        [&] {
          // The lines of one account are never printed as another's.
          bool named = reader.Conta.empty();
          for (const TContaExtrato& c : reader.Contas) named = named || Trim(c.AccountID) == Trim(reader.Conta);
          if ((reader.Contas.size() > 1 && reader.Conta.empty()) || !named) throw AccountsToChoose{};
          AppendHeader(out, reader);
          if (avisos) em_curso.emplace(reader);
        },
        [&](const TOFXItem& item) {
          if (em_curso)
            em_curso->Linha(item, reader.FitidOriginalEntregue.empty() ? std::string_view(item.ID)
                                                                       : std::string_view(reader.FitidOriginalEntregue));
          AppendItem(out, item, first);
          first = false;
          if (out.size() >= kChunk) flush();
        });
  } catch (const AccountsToChoose&) {
    accounts_to_choose = true;
    return true;
  }
  if (!read) return false;
  out += "]}\n";
  flush();
  written = std::fflush(file) == 0 && written;
  if (em_curso) *avisos = em_curso->Avisos(reader);
  return true;
}

}  // namespace conciliacao

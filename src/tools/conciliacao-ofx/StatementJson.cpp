#include "StatementJson.h"

#include <cmath>
#include <cstdio>

#include "data/model/JsonObjectWriter.h"
#include "support/Regional.h"

namespace conciliacao {

void AppendJsonDate(std::string& out, TDateTime date) {
  if (date == 0)
    out += "null";
  else
    AppendJsonString(out, DateToISO(date));
}

void AppendJsonReal(std::string& out, double value) {
  if (std::isfinite(value)) {
    AppendJsonNumber(out, value);
  } else {
    out += FormatGeneral(value, '.');
  }
}

void AppendJsonMember(std::string& out, const char* name) {
  if (!out.empty() && out.back() != '{') out += ',';
  out += '"';
  out += name;
  out += "\":";
}

namespace {

// Writes the JSON through `flush`, handed the text so far whenever it passes
// `chunk` bytes and once at the end; the text is then cleared, keeping its
// memory, so a statement of any size costs one buffer.
template <typename Flush>
void WriteJson(const TOFXReader& reader, size_t chunk, std::string& out, Flush flush) {
  out += '{';
  AppendJsonMember(out, "BankID");
  AppendJsonString(out, reader.BankID);
  AppendJsonMember(out, "AccountID");
  AppendJsonString(out, reader.AccountID);
  AppendJsonMember(out, "AccountType");
  AppendJsonString(out, reader.AccountType);
  AppendJsonMember(out, "DtStart");
  AppendJsonDate(out, reader.DtStart);
  AppendJsonMember(out, "DtEnd");
  AppendJsonDate(out, reader.DtEnd);
  AppendJsonMember(out, "InitialBalance");
  AppendJsonReal(out, reader.InitialBalance);
  AppendJsonMember(out, "FinalBalance");
  AppendJsonReal(out, reader.FinalBalance);
  AppendJsonMember(out, "Items");
  out += '[';
  for (int i = 0; i < reader.Count(); ++i) {
    const TOFXItem& item = reader.Get(i);
    if (i > 0) out += ',';
    out += '{';
    AppendJsonMember(out, "MovType");
    AppendJsonString(out, item.MovType);
    AppendJsonMember(out, "MovDate");
    AppendJsonDate(out, item.MovDate);
    AppendJsonMember(out, "Value");
    AppendJsonReal(out, item.Value);
    AppendJsonMember(out, "ID");
    AppendJsonString(out, item.ID);
    AppendJsonMember(out, "Document");
    AppendJsonString(out, item.Document);
    AppendJsonMember(out, "Desc");
    AppendJsonString(out, item.Desc);
    out += '}';
    if (out.size() >= chunk) {
      flush(out);
      out.clear();
    }
  }
  out += "]}";
  flush(out);
  out.clear();
}

}  // namespace

std::string StatementToJson(const TOFXReader& reader) {
  std::string out;
  WriteJson(reader, std::string::npos, out, [](const std::string&) {});
  return out;
}

bool WriteStatementJson(const TOFXReader& reader, std::FILE* file) {
  constexpr size_t kChunk = 1 << 16;
  std::string out;
  out.reserve(kChunk + 4096);
  bool written = true;
  WriteJson(reader, kChunk, out, [&](const std::string& text) {
    written = written && std::fwrite(text.data(), 1, text.size(), file) == text.size();
  });
  written = written && std::fputc('\n', file) != EOF;
  return std::fflush(file) == 0 && written;
}

}  // namespace conciliacao

#include "StatementJson.h"

#include <cmath>
#include <cstdio>

#include "data/model/JsonObjectWriter.h"
#include "support/Regional.h"

namespace conciliacao {

namespace {

void AppendDate(std::string& out, TDateTime date) {
  if (date == 0)
    out += "null";
  else
    AppendJsonString(out, DateToISO(date));
}

void AppendNumber(std::string& out, double value) {
  if (std::isfinite(value)) {
    AppendJsonNumber(out, value);
  } else {
    out += FormatGeneral(value, '.');
  }
}

void AppendMember(std::string& out, const char* name) {
  if (!out.empty() && out.back() != '{') out += ',';
  out += '"';
  out += name;
  out += "\":";
}

// Writes the JSON through `flush`, handed the text so far whenever it passes
// `chunk` bytes and once at the end; the text is then cleared, keeping its
// memory, so a statement of any size costs one buffer.
template <typename Flush>
void WriteJson(const TOFXReader& reader, size_t chunk, std::string& out, Flush flush) {
  out += '{';
  AppendMember(out, "BankID");
  AppendJsonString(out, reader.BankID);
  AppendMember(out, "AccountID");
  AppendJsonString(out, reader.AccountID);
  AppendMember(out, "AccountType");
  AppendJsonString(out, reader.AccountType);
  AppendMember(out, "DtStart");
  AppendDate(out, reader.DtStart);
  AppendMember(out, "DtEnd");
  AppendDate(out, reader.DtEnd);
  AppendMember(out, "InitialBalance");
  AppendNumber(out, reader.InitialBalance);
  AppendMember(out, "FinalBalance");
  AppendNumber(out, reader.FinalBalance);
  AppendMember(out, "Items");
  out += '[';
  for (int i = 0; i < reader.Count(); ++i) {
    const TOFXItem& item = reader.Get(i);
    if (i > 0) out += ',';
    out += '{';
    AppendMember(out, "MovType");
    AppendJsonString(out, item.MovType);
    AppendMember(out, "MovDate");
    AppendDate(out, item.MovDate);
    AppendMember(out, "Value");
    AppendNumber(out, item.Value);
    AppendMember(out, "ID");
    AppendJsonString(out, item.ID);
    AppendMember(out, "Document");
    AppendJsonString(out, item.Document);
    AppendMember(out, "Desc");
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

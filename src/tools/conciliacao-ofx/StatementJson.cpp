#include "StatementJson.h"

#include <cstdio>

#include "support/Regional.h"

namespace conciliacao {

namespace {

void AppendString(std::string& out, std::string_view text) {
  out += '"';
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

void AppendDate(std::string& out, TDateTime date) {
  if (date == 0)
    out += "null";
  else
    AppendString(out, DateToISO(date));
}

void AppendNumber(std::string& out, double value) { out += FormatGeneral(value, '.'); }

void AppendMember(std::string& out, const char* name) {
  if (out.back() != '{') out += ',';
  out += '"';
  out += name;
  out += "\":";
}

}  // namespace

std::string StatementToJson(const TOFXReader& reader) {
  std::string out = "{";
  AppendMember(out, "BankID");
  AppendString(out, reader.BankID);
  AppendMember(out, "AccountID");
  AppendString(out, reader.AccountID);
  AppendMember(out, "AccountType");
  AppendString(out, reader.AccountType);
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
    AppendString(out, item.MovType);
    AppendMember(out, "MovDate");
    AppendDate(out, item.MovDate);
    AppendMember(out, "Value");
    AppendNumber(out, item.Value);
    AppendMember(out, "ID");
    AppendString(out, item.ID);
    AppendMember(out, "Document");
    AppendString(out, item.Document);
    AppendMember(out, "Desc");
    AppendString(out, item.Desc);
    out += '}';
  }
  out += "]}";
  return out;
}

}  // namespace conciliacao

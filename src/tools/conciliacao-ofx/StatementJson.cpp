#include "StatementJson.h"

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
  }
  out += "]}";
  return out;
}

}  // namespace conciliacao

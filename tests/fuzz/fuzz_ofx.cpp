// The statement reader on any bytes (OFX, and CNAB 240, which it tells by
// the content; seeds of both are in corpus/ofx): it either reads them or raises the
// conversion error its header promises, and every text it hands out is
// valid UTF-8, whatever encoding the bytes pretended to have. The reader
// that hands transactions on without keeping them (the tool's) must come to
// the same header, transactions, result and error as the one that keeps
// them (the client's): they share the scanning, each with its own passes.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "statement/OFXReader.h"
#include "support/Errors.h"
#include "support/Text.h"

namespace {

using conciliacao::TOFXItem;
using conciliacao::TOFXReader;

void Require(bool condition) {
  if (!condition) std::abort();
}

void RequireUtf8(const std::string& text) { Require(conciliacao::IsValidUtf8(text)); }

bool SameDouble(double a, double b) { return a == b || (a != a && b != b); }

bool SameItem(const TOFXItem& a, const TOFXItem& b) {
  return a.MovType == b.MovType && SameDouble(a.MovDate, b.MovDate) && SameDouble(a.Value, b.Value) &&
         a.ID == b.ID && a.Document == b.Document && a.Desc == b.Desc;
}

bool SameHeader(const TOFXReader& a, const TOFXReader& b) {
  return a.BankID == b.BankID && a.AccountID == b.AccountID && a.AccountType == b.AccountType &&
         SameDouble(a.DtStart, b.DtStart) && SameDouble(a.DtEnd, b.DtEnd) &&
         SameDouble(a.InitialBalance, b.InitialBalance) && SameDouble(a.FinalBalance, b.FinalBalance) &&
         a.HasBalance == b.HasBalance && a.Contas.size() == b.Contas.size() && a.Formato == b.Formato;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  TOFXReader reader;
  bool read = false;
  std::optional<std::string> error;
  try {
    read = reader.ProcessText(bytes);
  } catch (const conciliacao::EConvertError& e) {
    // A date, an amount or a cut-off transaction: refused as documented;
    // what was read before it must still be sound.
    error = e.what();
  }
  for (const std::string* text : {&reader.BankID, &reader.AccountID, &reader.AccountType}) RequireUtf8(*text);
  for (const conciliacao::TContaExtrato& c : reader.Contas)
    for (const std::string* text : {&c.BankID, &c.AccountID, &c.AccountType}) RequireUtf8(*text);
  for (int i = 0; i < reader.Count(); ++i) {
    const TOFXItem& item = reader.Get(i);
    for (const std::string* text : {&item.MovType, &item.ID, &item.Document, &item.Desc}) RequireUtf8(*text);
  }

  TOFXReader passing;
  int headers = 0, items = 0;
  bool passed = false;
  std::optional<std::string> passing_error;
  try {
    passed = passing.ProcessTextEach(
        bytes,
        [&] {
          ++headers;
          Require(items == 0 && SameHeader(passing, reader));
        },
        [&](const TOFXItem& item) {
          Require(headers == 1 && items < reader.Count() && SameItem(item, reader.Get(items)));
          ++items;
        });
  } catch (const conciliacao::EConvertError& e) {
    passing_error = e.what();
  }
  Require(passing_error == error && passed == read);
  if (read && !error) {
    Require(headers == 1 && items == reader.Count());
  } else {
    Require(headers == 0 && items == 0);
  }
  return 0;
}

// The statement reader on any bytes: it either reads them or raises the
// conversion error its header promises, and every text it hands out is
// valid UTF-8, whatever encoding the bytes pretended to have.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "statement/OFXReader.h"
#include "support/Errors.h"
#include "support/Text.h"

namespace {

void RequireUtf8(const std::string& text) {
  if (!conciliacao::IsValidUtf8(text)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  conciliacao::TOFXReader reader;
  try {
    (void)reader.ProcessText(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const conciliacao::EConvertError&) {
    // A date, an amount or a cut-off transaction: refused as documented;
    // what was read before it must still be sound.
  }
  for (const std::string* text : {&reader.BankID, &reader.AccountID, &reader.AccountType}) RequireUtf8(*text);
  for (int i = 0; i < reader.Count(); ++i) {
    const conciliacao::TOFXItem& item = reader.Get(i);
    for (const std::string* text : {&item.MovType, &item.ID, &item.Document, &item.Desc}) RequireUtf8(*text);
  }
  return 0;
}

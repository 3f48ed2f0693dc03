// The JSON object form reader on any text: an object it reads writes back
// to a form that reads to the same object, and the server turns each of its
// columns into a value to store or refuses it as a bad request. Other
// exceptions, crashes and sanitizer reports are faults.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "RowCodec.h"
#include "Schema.h"
#include "ServerErrors.h"
#include "data/model/UModel.h"
#include "support/Errors.h"

using namespace conciliacao;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  RegisterModelClasses();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<TClasseBase> object;
  try {
    object = TClasseBase::JSONToObject(text);
  } catch (const EClassNotFound&) {
    return 0;
  } catch (const EPropertyError&) {
    return 0;
  }
  if (!object) return 0;
  const std::string written = TClasseBase::ObjectToJSON(object.get());
  if (TClasseBase::ObjectToJSON(TClasseBase::JSONToObject(written).get()) != written) std::abort();

  for (const server::TableDef& table : server::ServerTables()) {
    if (table.Class != &object->ClassInfo()) continue;
    for (const server::ColumnDef& column : table.Columns) {
      try {
        (void)server::StoredValue(column, *object);
      } catch (const server::RequestError&) {
      }
    }
  }
  return 0;
}

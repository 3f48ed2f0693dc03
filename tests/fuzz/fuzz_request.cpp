// A GetDados request as the server decodes it, up to the SQL it would run:
// body -> JSON -> command object -> SELECT with bound values, in both
// dialects, no database needed. Anything wrong in the input must come out
// as a RequestError (a 400 for the client); any other exception, a crash or
// a sanitizer report is a fault. And no value may reach the SQL text: the
// only quoted literals in it are the server's own.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "CommandTranslator.h"
#include "PostgresDatabase.h"
#include "ServerErrors.h"
#include "SqliteDatabase.h"

namespace {

using conciliacao::server::RequestError;

// The SQL text without the literals the translator writes itself ('' and
// the LIKE escape '\'), which must then hold no quote at all.
void RequireNoLiterals(std::string sql) {
  for (const std::string own : {"''", "'\\'"}) {
    for (size_t at = sql.find(own); at != std::string::npos; at = sql.find(own)) sql.erase(at, own.size());
  }
  if (sql.find('\'') != std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Dialects only: neither opens anything until Connect().
  static conciliacao::server::SqliteDatabase sqlite(
      (std::filesystem::temp_directory_path() / "conciliacao-fuzz.db").string());
  static conciliacao::server::PostgresDatabase postgres("postgresql://fuzz@127.0.0.1:1/fuzz");
  const std::string body(reinterpret_cast<const char*>(data), size);
  try {
    // As HttpServer and ServerMethods take a GetDados call apart.
    nlohmann::json request = conciliacao::server::ParseJson(body, "corpo");
    if (!request.is_object()) return 0;
    auto parameters = request.find("_parameters");
    if (parameters == request.end() || !parameters->is_array() || parameters->size() != 1 ||
        !(*parameters)[0].is_string()) {
      return 0;
    }
    const std::string& text = (*parameters)[0].get_ref<const std::string&>();
    if (text.find('\0') != std::string::npos) return 0;
    nlohmann::json command = conciliacao::server::ParseJson(text, "comando");
    for (const conciliacao::server::SqlDatabase* database :
         {static_cast<const conciliacao::server::SqlDatabase*>(&sqlite),
          static_cast<const conciliacao::server::SqlDatabase*>(&postgres)}) {
      conciliacao::server::SelectStatement select = conciliacao::server::TranslateSelect(command, *database);
      RequireNoLiterals(select.Sql);
    }
  } catch (const RequestError&) {
  }
  return 0;
}

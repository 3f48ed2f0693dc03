#include "SqlDatabase.h"

#include <stdexcept>

#include "PostgresDatabase.h"
#include "SqliteDatabase.h"

namespace conciliacao::server {

std::string QuoteIdentifier(std::string_view name) {
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::unique_ptr<SqlDatabase> OpenDatabase(const std::string& url) {
  if (url.rfind("sqlite:", 0) == 0) {
    std::string file = url.substr(7);
    if (file.empty()) throw std::invalid_argument("--db sqlite: sem nome de arquivo");
    return std::make_unique<SqliteDatabase>(file);
  }
  if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0) {
    return std::make_unique<PostgresDatabase>(url);
  }
  throw std::invalid_argument("banco de dados não reconhecido: use sqlite:ARQUIVO ou postgresql://...");
}

Transaction::Transaction(SqlConnection& connection, bool write) : connection_(connection) {
  connection_.Begin(write);
}

Transaction::~Transaction() {
  if (!open_) return;
  try {
    connection_.Rollback();
  } catch (...) {
    // The connection is already broken; the pool drops it (Healthy() is false)
    // and the database discards the unfinished transaction on its own.
  }
}

void Transaction::Commit() {
  connection_.Commit();
  open_ = false;
}

}  // namespace conciliacao::server

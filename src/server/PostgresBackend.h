// PostgreSQL through libpq: the choice for several users, machines and
// server instances sharing one database.
#pragma once

#include <string>

#include "SqlBackend.h"

namespace conciliacao::server {

class PostgresDatabase : public SqlDatabase {
 public:
  // `uri` is a libpq connection URI (postgresql://user@host:port/db?...).
  // Nothing is connected until Connect().
  explicit PostgresDatabase(std::string uri);

  std::unique_ptr<SqlConnection> Connect() override;
  std::string Placeholder(int index, ColumnKind kind) const override;
  std::string ColumnType(ColumnKind kind, int size) const override;
  std::string LockTableSql(const std::string& quotedTable) const override;
  std::string DigitsValueExpression(const std::string& quotedColumn) const override;
  std::string SetupLockSql() const override {
    return "SELECT pg_advisory_xact_lock(7052110)";
  }
  std::string Location() const override;

 private:
  std::string uri_;
};

}  // namespace conciliacao::server

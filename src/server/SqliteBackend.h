// SQLite in one file: the embedded default that needs no set-up. The file
// runs in WAL mode with a busy time-out, so several request threads (and
// several server processes on the same machine) can share it.
#pragma once

#include <string>

#include "SqlBackend.h"

namespace conciliacao::server {

class SqliteDatabase : public SqlDatabase {
 public:
  // Creates the file's folder when missing; the file itself is created by
  // the first connection.
  explicit SqliteDatabase(std::string file);

  std::unique_ptr<SqlConnection> Connect() override;
  std::string Placeholder(int index, ColumnKind kind) const override;
  std::string ColumnType(ColumnKind kind, int size) const override;
  std::string LockTableSql(const std::string& quotedTable) const override;
  std::string DigitsValueExpression(const std::string& quotedColumn) const override;
  std::string SetupLockSql() const override { return {}; }
  // BEGIN IMMEDIATE already holds the database's single write lock.
  std::string RowLockSuffix() const override { return {}; }
  std::string ShareLockSql(const std::string&) const override { return {}; }
  std::string IdentityColumnSql(const std::string& quotedColumn) const override {
    return quotedColumn + " INTEGER PRIMARY KEY AUTOINCREMENT";
  }
  std::string Location() const override;

  const std::string& File() const { return file_; }

 private:
  std::string file_;  // absolute path
};

}  // namespace conciliacao::server

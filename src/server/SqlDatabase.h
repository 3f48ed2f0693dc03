// The storage behind the server: one small interface over SQLite and
// PostgreSQL, so that the server methods, the schema and the tests are
// written once for both.
//
// A SqlDatabase describes where the data lives and hands out connections; a
// SqlConnection is used by one thread at a time (the pool in ConnectionPool.h
// gives each request its own). Every value reaches the database as a bound
// parameter: the SQL text itself is built only from identifiers that the
// schema knows (Schema.h).
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace conciliacao::server {

// A failure reported by the database (connection lost, constraint broken,
// locked for too long...). The message is the database's own.
class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The database cannot take writes at all until the operator acts on the
// server: its file was removed or replaced under the running server, or it
// is read-only. Answered 503: the client's request was fine, and sending it
// again will not help until then.
class DatabaseUnavailable : public DatabaseError {
 public:
  using DatabaseError::DatabaseError;
};

// How a column is stored. Dates are stored as dates (no time of day) and
// travel as ISO text "YYYY-MM-DD"; comparison values may carry a time
// ("YYYY-MM-DD HH:MM:SS").
enum class ColumnKind { Text, Integer, Real, Date };

// A parameter value: null, text (also dates in ISO form), integer or real.
using SqlParam = std::variant<std::monostate, std::string, int64_t, double>;

// One column of a row, read as its column's kind asks: Text for text and
// date columns, Integer or Real for numbers; the others are left as they were.
struct SqlValue {
  bool Null = true;
  std::string_view Text;
  int64_t Integer = 0;
  double Real = 0;
};

// Forward-only result of a query. REQUIRES: Next() returned true before any
// column is read; column indexes are those of the select list.
class SqlRows {
 public:
  virtual ~SqlRows() = default;
  [[nodiscard]] virtual bool Next() = 0;
  virtual bool IsNull(int column) const = 0;
  // The value's text; valid until the next call of Next().
  virtual std::string_view Text(int column) const = 0;
  virtual int64_t Integer(int column) const = 0;
  virtual double Real(int column) const = 0;
  // The first `count` columns of the current row at once, column i read as
  // kinds[i] asks, with the same values and conversions as IsNull, Text,
  // Integer and Real give: a packet of a million rows reads tens of millions
  // of cells, and a call a row instead of several a cell is what a backend
  // needs to read them as fast as it stores them. Texts are valid until the
  // next call of Next().
  virtual void ReadRow(const ColumnKind* kinds, SqlValue* values, int count) const {
    for (int i = 0; i < count; ++i) {
      SqlValue& value = values[i];
      value.Null = IsNull(i);
      if (value.Null) continue;
      switch (kinds[i]) {
        case ColumnKind::Text:
        case ColumnKind::Date: value.Text = Text(i); break;
        case ColumnKind::Integer: value.Integer = Integer(i); break;
        case ColumnKind::Real: value.Real = Real(i); break;
      }
    }
  }
};

class SqlConnection {
 public:
  virtual ~SqlConnection() = default;
  // Runs one statement; returns the number of rows it changed.
  virtual int64_t Execute(const std::string& sql, const std::vector<SqlParam>& params = {}) = 0;
  [[nodiscard]] virtual std::unique_ptr<SqlRows> Query(const std::string& sql,
                                                       const std::vector<SqlParam>& params = {}) = 0;
  // The same rows, for a caller that reads every one of them before using
  // the connection again: where the database allows it they arrive while
  // being read, so a large result is never held whole. REQUIRES: the rows are
  // read to the end or destroyed before the next statement.
  [[nodiscard]] virtual std::unique_ptr<SqlRows> QueryStreamed(const std::string& sql,
                                                               const std::vector<SqlParam>& params = {}) {
    return Query(sql, params);
  }
  // `write` asks for the write lock at once where the database has one
  // (SQLite), so two writers never dead-lock upgrading a read lock.
  virtual void Begin(bool write) = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  // False once the connection is known to be unusable (it is then dropped
  // from the pool instead of being reused), also when the database closed
  // it while it sat idle. REQUIRES: no rows of it are being read.
  virtual bool Healthy() const = 0;
};

class SqlDatabase {
 public:
  virtual ~SqlDatabase() = default;
  [[nodiscard]] virtual std::unique_ptr<SqlConnection> Connect() = 0;

  // ---- Dialect: the few places where the two databases differ ----
  // The placeholder of the parameter numbered `index` (from 1), compared with
  // or stored into a column of `kind`.
  virtual std::string Placeholder(int index, ColumnKind kind) const = 0;
  // Column type of the CREATE TABLE statement.
  virtual std::string ColumnType(ColumnKind kind, int size) const = 0;
  // Statement run inside a write transaction before a number is assigned, so
  // that two inserts never take the same number; empty when the write
  // transaction already excludes other writers.
  virtual std::string LockTableSql(const std::string& quotedTable) const = 0;
  // Statement run first in the transactions that create the schema and
  // seed the demo, so that two servers starting together on one database do
  // not collide; empty when the write transaction already excludes them.
  virtual std::string SetupLockSql() const = 0;
  // Expression giving the value of a text column holding decimal digits, as
  // an integer, and null for other text. An index on it (see CreateSchema)
  // finds the largest one without reading the table.
  virtual std::string DigitsValueExpression(const std::string& quotedColumn) const = 0;
  // Expression giving the largest value of a text column holding decimal
  // digits, as an integer (rows holding other text are ignored).
  std::string MaxDigitsExpression(const std::string& quotedColumn) const {
    return "MAX(" + DigitsValueExpression(quotedColumn) + ")";
  }
  // Appended to a SELECT inside a write transaction so that the rows it reads
  // stay as read until the transaction ends, also against other server
  // instances; empty when the write transaction already excludes writers.
  virtual std::string RowLockSuffix() const = 0;
  // Statement that takes a lock on a table shared with other holders of it
  // but excluding LockTableSql's holder; empty where the write transaction
  // already excludes other writers.
  virtual std::string ShareLockSql(const std::string& quotedTable) const = 0;
  // Column definition of a key the database numbers itself, rising.
  virtual std::string IdentityColumnSql(const std::string& quotedColumn) const = 0;

  // Where the data lives, for the operator: the SQLite file's folder, or the
  // PostgreSQL host, port and database (never the user or password).
  virtual std::string Location() const = 0;
  // What the operator should read at start-up about the data (a database
  // created just now, one the server can only read); one line each.
  virtual std::vector<std::string> StartupNotes() const { return {}; }
};

// Quotes an identifier for SQL ("Numero do Lancamento" -> "\"Numero do Lancamento\""),
// doubling any quote inside it.
std::string QuoteIdentifier(std::string_view name);

// Opens the database named by `url`: "sqlite:FILE" (the file is created
// when missing, in a folder that must exist) or "postgresql://..." / "postgres://..." (a
// libpq connection URI). Raises std::invalid_argument for any other form.
std::unique_ptr<SqlDatabase> OpenDatabase(const std::string& url);

// Runs statements in one transaction: rolls back when destroyed without
// Commit(), also while an exception unwinds.
class Transaction {
 public:
  Transaction(SqlConnection& connection, bool write);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit();

 private:
  SqlConnection& connection_;
  bool open_ = true;
};

}  // namespace conciliacao::server

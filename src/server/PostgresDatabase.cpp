#include "PostgresDatabase.h"

#include <libpq-fe.h>
#include <poll.h>

#include <charconv>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>

namespace conciliacao::server {
namespace {

std::string ErrorText(PGconn* conn) {
  std::string message = conn ? PQerrorMessage(conn) : "sem memória";
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  // libpq's messages may span lines; the log and the client show one line.
  for (char& c : message) {
    if (c == '\n') c = ' ';
  }
  return message;
}

class PostgresRows : public SqlRows {
 public:
  explicit PostgresRows(PGresult* result) : result_(result), rows_(PQntuples(result)) {}
  ~PostgresRows() override { PQclear(result_); }

  bool Next() override { return ++row_ < rows_; }
  bool IsNull(int column) const override { return PQgetisnull(result_, row_, column) != 0; }
  std::string_view Text(int column) const override {
    return {PQgetvalue(result_, row_, column),
            static_cast<size_t>(PQgetlength(result_, row_, column))};
  }
  int64_t Integer(int column) const override {
    std::string_view text = Text(column);
    int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
  }
  double Real(int column) const override {
    return std::strtod(PQgetvalue(result_, row_, column), nullptr);
  }

 private:
  PGresult* result_;
  int rows_;
  int row_ = -1;
};

// Rows of a cursor, fetched a few thousand at a time, each batch asked for
// before the one before it is read: the database writes the next batch while
// the server writes this one, and each batch is one result (libpq's
// single-row mode builds a result, with a copy of every column's
// description, for each row it hands over).
// REQUIRES: the cursor is open in the connection's transaction.
class PostgresCursorRows : public SqlRows {
 public:
  PostgresCursorRows(PGconn* conn, std::string cursor)
      : conn_(conn), fetch_("FETCH FORWARD " + std::to_string(kBatchRows) + " FROM " + cursor),
        close_("CLOSE " + cursor) {
    Ask();
  }
  ~PostgresCursorRows() override {
    PQclear(batch_);
    // A batch still on its way must be taken off the connection before it
    // runs anything else; the cursor is closed so that the transaction may
    // open another of the same name.
    if (asked_) {
      while (PGresult* rest = PQgetResult(conn_)) PQclear(rest);
    }
    if (PQtransactionStatus(conn_) == PQTRANS_INTRANS) PQclear(PQexec(conn_, close_.c_str()));
  }

  bool Next() override {
    if (++row_ < rows_) return true;
    PQclear(batch_);
    batch_ = nullptr;
    rows_ = 0;
    row_ = 0;
    if (!asked_) return false;
    batch_ = Take();
    rows_ = PQntuples(batch_);
    // A short batch is the last one.
    if (rows_ == kBatchRows) Ask();
    return rows_ > 0;
  }
  bool IsNull(int column) const override { return PQgetisnull(batch_, row_, column) != 0; }
  std::string_view Text(int column) const override {
    return {PQgetvalue(batch_, row_, column), static_cast<size_t>(PQgetlength(batch_, row_, column))};
  }
  int64_t Integer(int column) const override { return IntegerOf(Text(column)); }
  double Real(int column) const override { return std::strtod(PQgetvalue(batch_, row_, column), nullptr); }
  void ReadRow(const ColumnKind* kinds, SqlValue* values, int count) const override {
    for (int i = 0; i < count; ++i) {
      SqlValue& value = values[i];
      value.Null = PQgetisnull(batch_, row_, i) != 0;
      if (value.Null) continue;
      const char* text = PQgetvalue(batch_, row_, i);
      switch (kinds[i]) {
        case ColumnKind::Text:
        case ColumnKind::Date:
          value.Text = {text, static_cast<size_t>(PQgetlength(batch_, row_, i))};
          break;
        case ColumnKind::Integer:
          value.Integer = IntegerOf({text, static_cast<size_t>(PQgetlength(batch_, row_, i))});
          break;
        case ColumnKind::Real: value.Real = std::strtod(text, nullptr); break;
      }
    }
  }

 private:
  // Rows a batch: large enough that a result's own cost is spread thin,
  // small enough that two batches in memory are a few megabytes.
  static constexpr int kBatchRows = 2048;

  static int64_t IntegerOf(std::string_view text) {
    int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
  }

  void Ask() {
    if (!PQsendQuery(conn_, fetch_.c_str())) throw DatabaseError("erro no PostgreSQL: " + ErrorText(conn_));
    asked_ = true;
  }

  // The batch asked for; a failure is raised once the connection is free
  // again.
  PGresult* Take() {
    PGresult* result = PQgetResult(conn_);
    while (PGresult* rest = PQgetResult(conn_)) PQclear(rest);
    asked_ = false;
    if (!result || PQresultStatus(result) != PGRES_TUPLES_OK) {
      PQclear(result);
      throw DatabaseError("erro no PostgreSQL: " + ErrorText(conn_));
    }
    return result;
  }

  PGconn* conn_;
  const std::string fetch_;
  const std::string close_;
  PGresult* batch_ = nullptr;
  int rows_ = 0;
  int row_ = 0;
  bool asked_ = false;
};

// Parameters travel as text with no declared type, so the server infers each
// one from the column it meets: values are never part of the SQL text.
class PostgresConnection : public SqlConnection {
 public:
  explicit PostgresConnection(const std::string& uri) {
    conn_ = PQconnectdb(uri.c_str());
    if (PQstatus(conn_) != CONNECTION_OK) {
      std::string message = "não foi possível conectar ao PostgreSQL: " + ErrorText(conn_);
      PQfinish(conn_);
      throw DatabaseError(message);
    }
    PQsetClientEncoding(conn_, "UTF8");
    Execute("SET DateStyle TO ISO, YMD", {});
    // Notices (such as those of DROP ... CASCADE) are not for the request log.
    Execute("SET client_min_messages TO warning", {});
  }
  ~PostgresConnection() override { PQfinish(conn_); }

  int64_t Execute(const std::string& sql, const std::vector<SqlParam>& params) override {
    PGresult* result = Run(sql, params);
    const char* affected = PQcmdTuples(result);
    int64_t count = (affected && *affected) ? std::strtoll(affected, nullptr, 10) : 0;
    PQclear(result);
    return count;
  }

  std::unique_ptr<SqlRows> Query(const std::string& sql,
                                 const std::vector<SqlParam>& params) override {
    return std::make_unique<PostgresRows>(Run(sql, params));
  }

  std::unique_ptr<SqlRows> QueryStreamed(const std::string& sql,
                                         const std::vector<SqlParam>& params) override {
    // The rows come from a cursor, in batches; a cursor lives in a
    // transaction, so outside one they come all at once.
    if (PQtransactionStatus(conn_) == PQTRANS_INTRANS) {
      static const std::string cursor = "conciliacao_linhas";
      Execute("DECLARE " + cursor + " NO SCROLL CURSOR FOR " + sql, params);
      return std::make_unique<PostgresCursorRows>(conn_, cursor);
    }
    return Query(sql, params);
  }

  void Begin(bool) override { Execute("BEGIN", {}); }
  void Commit() override { Execute("COMMIT", {}); }
  void Rollback() override { Execute("ROLLBACK", {}); }
  bool Healthy() const override {
    if (PQstatus(conn_) != CONNECTION_OK || PQtransactionStatus(conn_) != PQTRANS_IDLE) return false;
    // Between commands the database sends nothing, so anything to read now
    // is its goodbye (a restart, the session ended by an administrator) or
    // the end of the stream; libpq would notice only when the next command
    // failed. Looking costs one poll, no round trip.
    pollfd socket{PQsocket(conn_), POLLIN, 0};
    return poll(&socket, 1, 0) == 0;
  }

 private:
  // The parameters' texts as libpq takes them (null pointers for SQL null).
  struct ParamTexts {
    explicit ParamTexts(const std::vector<SqlParam>& params)
        : texts(params.size()), values(params.size(), nullptr) {
      for (size_t i = 0; i < params.size(); ++i) {
        if (const auto* text = std::get_if<std::string>(&params[i])) {
          texts[i] = *text;
        } else if (const auto* integer = std::get_if<int64_t>(&params[i])) {
          texts[i] = std::to_string(*integer);
        } else if (const auto* real = std::get_if<double>(&params[i])) {
          char buffer[32];
          auto end = std::to_chars(buffer, buffer + sizeof buffer, *real).ptr;
          texts[i].assign(buffer, end);
        } else {
          continue;  // SQL null
        }
        values[i] = texts[i].c_str();
      }
    }
    std::vector<std::string> texts;
    std::vector<const char*> values;
  };

  // A write with parameters met a second time (an import's insert, a
  // thousand times) is prepared on the connection then, so that the
  // database parses and plans it once. Queries are planned each time for
  // their own values, as before.
  static bool Write(const std::string& sql) {
    return sql.rfind("INSERT ", 0) == 0 || sql.rfind("UPDATE ", 0) == 0 || sql.rfind("DELETE ", 0) == 0;
  }
  PGresult* Run(const std::string& sql, const std::vector<SqlParam>& params) {
    ParamTexts texts(params);
    auto found = prepared_.find(sql);
    if (found == prepared_.end() && !params.empty() && prepared_.size() < kPreparedKept && seen_.count(sql)) {
      const std::string name = "conciliacao_" + std::to_string(prepared_.size() + 1);
      PGresult* made = PQprepare(conn_, name.c_str(), sql.c_str(), static_cast<int>(params.size()), nullptr);
      const bool ok = PQresultStatus(made) == PGRES_COMMAND_OK;
      PQclear(made);
      if (!ok) throw DatabaseError("erro no PostgreSQL: " + ErrorText(conn_));
      found = prepared_.emplace(sql, name).first;
    }
    PGresult* result = nullptr;
    if (found != prepared_.end()) {
      result = PQexecPrepared(conn_, found->second.c_str(), static_cast<int>(params.size()), texts.values.data(),
                              nullptr, nullptr, 0);
    } else {
      if (!params.empty() && Write(sql)) {
        if (seen_.size() >= 4 * kPreparedKept) seen_.clear();
        seen_.insert(sql);
      }
      result = PQexecParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr, texts.values.data(),
                            nullptr, nullptr, 0);
    }
    ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      std::string message = "erro no PostgreSQL: " + ErrorText(conn_);
      PQclear(result);
      throw DatabaseError(message);
    }
    return result;
  }

  static constexpr size_t kPreparedKept = 32;
  PGconn* conn_ = nullptr;
  std::unordered_map<std::string, std::string> prepared_;  // SQL text -> statement name
  std::unordered_set<std::string> seen_;
};

}  // namespace

PostgresDatabase::PostgresDatabase(std::string uri) : uri_(std::move(uri)) {}

std::unique_ptr<SqlConnection> PostgresDatabase::Connect() {
  return std::make_unique<PostgresConnection>(uri_);
}

std::string PostgresDatabase::Placeholder(int index, ColumnKind kind) const {
  std::string placeholder = "$" + std::to_string(index);
  // A comparison value may carry a time of day; as a timestamp it compares
  // exactly with the date column (a date is its midnight).
  if (kind == ColumnKind::Date) return "CAST(" + placeholder + " AS timestamp)";
  return placeholder;
}

std::string PostgresDatabase::ColumnType(ColumnKind kind, int size) const {
  switch (kind) {
    case ColumnKind::Integer: return "integer";
    case ColumnKind::Real: return "double precision";
    case ColumnKind::Date: return "date";
    case ColumnKind::Text: return "varchar(" + std::to_string(size) + ")";
  }
  return "text";
}

std::string PostgresDatabase::LockTableSql(const std::string& quotedTable) const {
  // Excludes other writers (also in other server instances) but not readers.
  return "LOCK TABLE " + quotedTable + " IN SHARE ROW EXCLUSIVE MODE";
}

std::string PostgresDatabase::DigitsValueExpression(const std::string& quotedColumn) const {
  return "(CASE WHEN " + quotedColumn + " ~ '^[0-9]{1,18}$' THEN CAST(" + quotedColumn +
         " AS bigint) END)";
}

std::string PostgresDatabase::Location() const {
  PQconninfoOption* options = PQconninfoParse(uri_.c_str(), nullptr);
  std::string host = "localhost", port = "5432", db;
  if (options) {
    for (PQconninfoOption* o = options; o->keyword; ++o) {
      if (!o->val) continue;
      std::string key = o->keyword;
      if (key == "host" || key == "hostaddr") host = o->val;
      else if (key == "port") port = o->val;
      else if (key == "dbname") db = o->val;
    }
    PQconninfoFree(options);
  }
  return "postgresql://" + host + ":" + port + "/" + db;
}

}  // namespace conciliacao::server

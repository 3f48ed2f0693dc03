#include "SqliteDatabase.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <unordered_map>

namespace conciliacao::server {
namespace {

// Milliseconds a statement waits for another writer before giving up.
constexpr int kBusyTimeoutMs = 10000;

[[noreturn]] void Fail(sqlite3* db, const std::string& what) {
  throw DatabaseError(what + ": " + (db ? sqlite3_errmsg(db) : "sem memória"));
}

std::string ReadOnlyMessage(const std::string& file) {
  return "o banco " + file +
         " está só para leitura (permissões do arquivo ou da pasta, ou volume montado só para leitura): "
         "nada é gravado; dê ao servidor permissão de escrita e reinicie-o";
}

class SqliteRows : public SqlRows {
 public:
  SqliteRows(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  ~SqliteRows() override { sqlite3_finalize(stmt_); }

  bool Next() override {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    Fail(db_, "erro ao ler do SQLite");
  }
  bool IsNull(int column) const override {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
  }
  std::string_view Text(int column) const override {
    const unsigned char* text = sqlite3_column_text(stmt_, column);
    if (!text) return {};
    return {reinterpret_cast<const char*>(text),
            static_cast<size_t>(sqlite3_column_bytes(stmt_, column))};
  }
  int64_t Integer(int column) const override { return sqlite3_column_int64(stmt_, column); }
  double Real(int column) const override { return sqlite3_column_double(stmt_, column); }
  // The same conversions as the sqlite3_column_* calls above, which are these
  // sqlite3_value_* calls on the column's value plus a check of the
  // connection's state each; a connection of its own (no mutex) may read its
  // values directly.
  void ReadRow(const ColumnKind* kinds, SqlValue* values, int count) const override {
    for (int i = 0; i < count; ++i) {
      sqlite3_value* stored = sqlite3_column_value(stmt_, i);
      SqlValue& value = values[i];
      value.Null = sqlite3_value_type(stored) == SQLITE_NULL;
      if (value.Null) continue;
      switch (kinds[i]) {
        case ColumnKind::Text:
        case ColumnKind::Date: {
          const unsigned char* text = sqlite3_value_text(stored);
          value.Text = text ? std::string_view(reinterpret_cast<const char*>(text),
                                               static_cast<size_t>(sqlite3_value_bytes(stored)))
                            : std::string_view();
          break;
        }
        case ColumnKind::Integer: value.Integer = sqlite3_value_int64(stored); break;
        case ColumnKind::Real: value.Real = sqlite3_value_double(stored); break;
      }
    }
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

class SqliteConnection : public SqlConnection {
 public:
  // `create`: the file may be created (only the first connection may: a file
  // that went away later must not come back empty).
  SqliteConnection(SqliteDatabase& database, bool create) : database_(database) {
    const std::string& file = database_.File();
    int rc = sqlite3_open_v2(file.c_str(), &db_,
                             SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
      std::string message = "não foi possível abrir o banco SQLite " + file + ": " +
                            (db_ ? sqlite3_errmsg(db_) : "sem memória");
      sqlite3_close(db_);
      throw DatabaseError(message);
    }
    // The destructor does not run for a constructor that throws.
    try {
      // SQLite opens a file it may not write for reading only.
      const bool read_only = sqlite3_db_readonly(db_, "main") == 1;
      Configure(read_only);
      database_.Opened(read_only);
    } catch (...) {
      sqlite3_close_v2(db_);
      throw;
    }
    database_.ConnectionOpened();
  }
  ~SqliteConnection() override {
    for (auto& [sql, stmt] : prepared_) sqlite3_finalize(stmt);
    database_.ConnectionClosed();
    sqlite3_close_v2(db_);
  }

  // A statement run again (an import's insert, 100,000 times) is compiled
  // once: the connection keeps the last few it ran, ready for new values.
  int64_t Execute(const std::string& sql, const std::vector<SqlParam>& params) override {
    auto found = prepared_.find(sql);
    sqlite3_stmt* stmt = nullptr;
    if (found != prepared_.end()) {
      stmt = found->second;
      Bind(stmt, params);
    } else {
      stmt = Prepare(sql, params);
      if (prepared_.size() >= kPreparedKept) {
        for (auto& [text, kept] : prepared_) sqlite3_finalize(kept);
        prepared_.clear();
      }
      found = prepared_.emplace(sql, stmt).first;
    }
    int rc = sqlite3_step(stmt);
    while (rc == SQLITE_ROW) rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE) {
      prepared_.erase(found);
      sqlite3_finalize(stmt);
      Fail("erro no SQLite");
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return sqlite3_changes64(db_);
  }

  std::unique_ptr<SqlRows> Query(const std::string& sql,
                                 const std::vector<SqlParam>& params) override {
    return std::make_unique<SqliteRows>(db_, Prepare(sql, params));
  }

  // A write checks that the file is still the one the server opened, when
  // it begins and again right before it commits: a write that commits into
  // a removed file is answered as stored and then lost.
  void Begin(bool write) override {
    if (write) database_.CheckFile();
    Exec(write ? "BEGIN IMMEDIATE" : "BEGIN");
    writing_ = write;
    if (!write) return;
    try {
      database_.CheckJournal();
    } catch (...) {
      // No transaction object owns it yet: it must not stay open.
      Rollback();
      throw;
    }
  }
  void Commit() override {
    if (writing_) {
      database_.CheckFile();
      database_.CheckJournal();
    }
    Exec("COMMIT");
    writing_ = false;
  }
  void Rollback() override {
    writing_ = false;
    if (!sqlite3_get_autocommit(db_)) Exec("ROLLBACK");
  }
  bool Healthy() const override { return db_ != nullptr; }

 private:
  // The failure of the last call on the connection. A write refused because
  // the database is read-only (or SQLite found its file moved) is the
  // operator's to fix on the server, and says so.
  [[noreturn]] void Fail(const std::string& what) {
    const int code = sqlite3_extended_errcode(db_);
    if (code == SQLITE_READONLY_DBMOVED) database_.CheckFile();
    if ((code & 0xff) == SQLITE_READONLY) throw DatabaseUnavailable(ReadOnlyMessage(database_.File()));
    server::Fail(db_, what);
  }

  void Exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sql);
  }

  void Configure(bool read_only) {
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // Turning a new file to WAL takes the file's exclusive lock, and SQLite
    // answers "locked" at once rather than through the busy handler when a
    // second server opening the same new file is half-way through the same
    // change; so this one waits for it here, as long as any statement waits.
    // A read-only file keeps the journal it has.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    for (; !read_only;) {
      const int rc = sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
      if (rc == SQLITE_OK) break;
      const int primary = rc & 0xff;
      if ((primary != SQLITE_BUSY && primary != SQLITE_LOCKED) ||
          std::chrono::steady_clock::now() >= deadline) {
        server::Fail(db_, "PRAGMA journal_mode=WAL");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // An answer "stored" means on the disk: each commit waits for the
    // journal to reach it (about one disk flush a write).
    Exec(database_.Sync() == SqliteSync::Full ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
    Exec("PRAGMA foreign_keys=ON");
    // LIKE compares letter case as PostgreSQL does, so both answer alike.
    Exec("PRAGMA case_sensitive_like=ON");
    // Pages read through a mapping of the file rather than copied out of it
    // one read call each: an account's entries lie scattered over the file,
    // and a ledger's answer of 100,000 of them spent a third of its time in
    // those calls. SQLite writes through write calls all the same; a failing
    // disk under a mapped page ends the process (the service restarts it)
    // where a read call would fail only the request.
    Exec("PRAGMA mmap_size=1073741824");
  }

  sqlite3_stmt* Prepare(const std::string& sql, const std::vector<SqlParam>& params) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) !=
        SQLITE_OK) {
      Fail("erro ao preparar comando SQLite");
    }
    Bind(stmt, params);
    return stmt;
  }

  // A statement whose values cannot be bound is dropped (from prepared_
  // too) before the failure is raised.
  void Bind(sqlite3_stmt* stmt, const std::vector<SqlParam>& params) {
    for (size_t i = 0; i < params.size(); ++i) {
      int index = static_cast<int>(i) + 1;
      int rc = SQLITE_OK;
      if (const auto* text = std::get_if<std::string>(&params[i])) {
        rc = sqlite3_bind_text(stmt, index, text->data(), static_cast<int>(text->size()),
                               SQLITE_TRANSIENT);
      } else if (const auto* integer = std::get_if<int64_t>(&params[i])) {
        rc = sqlite3_bind_int64(stmt, index, *integer);
      } else if (const auto* real = std::get_if<double>(&params[i])) {
        rc = sqlite3_bind_double(stmt, index, *real);
      } else {
        rc = sqlite3_bind_null(stmt, index);
      }
      if (rc != SQLITE_OK) {
        for (auto it = prepared_.begin(); it != prepared_.end(); ++it)
          if (it->second == stmt) {
            prepared_.erase(it);
            break;
          }
        sqlite3_finalize(stmt);
        Fail("erro ao ligar parâmetro");
      }
    }
  }

  static constexpr size_t kPreparedKept = 32;
  SqliteDatabase& database_;
  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> prepared_;
  bool writing_ = false;  // a write transaction is open
};

}  // namespace

SqliteDatabase::SqliteDatabase(std::string file, SqliteSync sync) : sync_(sync) {
  namespace fs = std::filesystem;
  const fs::path path = fs::absolute(fs::path(file)).lexically_normal();
  file_ = path.string();
  std::error_code error;
  if (!fs::exists(path, error)) {
    const fs::path folder = path.parent_path();
    if (!fs::is_directory(folder, error)) {
      throw DatabaseError("a pasta " + folder.string() +
                          " do banco não existe: confira o caminho de --db (ou um volume não montado); "
                          "um banco novo só é criado numa pasta que já existe");
    }
    created_ = true;
  }
}

std::unique_ptr<SqlConnection> SqliteDatabase::Connect() {
  bool first = false;
  {
    std::lock_guard lock(mutex_);
    first = !known_;
  }
  if (!first) CheckFile();
  return std::make_unique<SqliteConnection>(*this, first);
}

void SqliteDatabase::Opened(bool read_only) {
  {
    std::lock_guard lock(mutex_);
    if (!known_) {
      struct stat status {};
      if (::stat(file_.c_str(), &status) != 0) {
        throw DatabaseError("o banco SQLite " + file_ + " sumiu logo depois de aberto");
      }
      dev_ = status.st_dev;
      ino_ = status.st_ino;
      known_ = true;
      read_only_ = read_only;
      return;
    }
  }
  CheckFile();
}

void SqliteDatabase::CheckFile() {
  if (lost_) Lose();
  struct stat status {};
  const bool present = ::stat(file_.c_str(), &status) == 0;
  std::lock_guard lock(mutex_);
  if (!known_) return;
  if (!present || status.st_dev != dev_ || status.st_ino != ino_) {
    lost_ = true;
    Lose();
  }
}

void SqliteDatabase::CheckJournal() {
  if (lost_) Lose();
  if (read_only_) return;
  // Under the write lock SQLite holds the journal open and neither makes
  // nor removes it: what is at its path now must be what it holds.
  std::lock_guard lock(mutex_);
  for (auto [identity, suffix] : {std::pair{&wal_, "-wal"}, std::pair{&shm_, "-shm"}}) {
    struct stat status {};
    const bool present = ::stat((file_ + suffix).c_str(), &status) == 0;
    if (!identity->known) {
      if (present) *identity = {true, status.st_dev, status.st_ino};
      continue;
    }
    if (!present || status.st_dev != identity->dev || status.st_ino != identity->ino) {
      lost_ = true;
      Lose();
    }
  }
}

void SqliteDatabase::ConnectionOpened() {
  std::lock_guard lock(mutex_);
  ++connections_;
}

void SqliteDatabase::ConnectionClosed() {
  std::lock_guard lock(mutex_);
  if (--connections_ == 0) wal_ = shm_ = Identity{};
}

void SqliteDatabase::Lose() const {
  throw DatabaseUnavailable("o arquivo do banco " + file_ + " ou o seu diário (" + file_ + "-wal, -shm)" +
                            " foi apagado ou substituído com o servidor em funcionamento: nenhuma gravação "
                            "é aceita até o servidor ser reiniciado");
}

std::vector<std::string> SqliteDatabase::StartupNotes() const {
  std::vector<std::string> notes;
  if (created_) notes.push_back("banco novo criado em " + file_);
  if (read_only_) {
    notes.push_back("ATENÇÃO: " + ReadOnlyMessage(file_) + "; as consultas são atendidas");
  }
  return notes;
}

std::string SqliteDatabase::Placeholder(int index, ColumnKind) const {
  return "?" + std::to_string(index);
}

std::string SqliteDatabase::ColumnType(ColumnKind kind, int) const {
  switch (kind) {
    case ColumnKind::Integer: return "INTEGER";
    case ColumnKind::Real: return "REAL";
    case ColumnKind::Text:
    case ColumnKind::Date: return "TEXT";
  }
  return "TEXT";
}

std::string SqliteDatabase::LockTableSql(const std::string&) const {
  // BEGIN IMMEDIATE already holds the database's single write lock.
  return {};
}

std::string SqliteDatabase::DigitsValueExpression(const std::string& quotedColumn) const {
  return "(CASE WHEN " + quotedColumn + " <> '' AND " + quotedColumn +
         " NOT GLOB '*[^0-9]*' AND length(" + quotedColumn + ") <= 18 THEN CAST(" +
         quotedColumn + " AS INTEGER) END)";
}

std::string SqliteDatabase::Location() const {
  std::string folder = std::filesystem::path(file_).parent_path().string();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace conciliacao::server

// SQLite in one file: the embedded default that needs no set-up. The file
// runs in WAL mode with a busy time-out, so several request threads (and
// several server processes on the same machine) can share it.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include <sys/types.h>

#include "SqlDatabase.h"

namespace conciliacao::server {

// The server answers for what it stores only while the file it opened is
// the one at its path: a file removed or replaced under it (by hand, a
// restore, an unmounted volume) would take every later write where nobody
// will look. So every write checks the file first and again before its
// commit; once it is gone or another, writes are refused (DatabaseUnavailable)
// until the server is restarted on whatever is there then.
// When SQLite tells a commit done. Full: the journal is on the disk, so a
// write answered as stored outlives a power cut or a crash of the system.
// Normal: it outlives a crash of the server only; the last writes before a
// power cut may be lost. The server runs Full (docs/servidor.md: what
// "stored" means); Normal is there for the benchmark that weighs the two.
enum class SqliteSync { Full, Normal };

class SqliteDatabase : public SqlDatabase {
 public:
  // A missing file is created by the first connection, but only in a folder
  // that exists: a mistyped path or an unmounted volume is an error
  // (DatabaseError), not a new empty company.
  explicit SqliteDatabase(std::string file, SqliteSync sync = SqliteSync::Full);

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
  std::vector<std::string> StartupNotes() const override;

  const std::string& File() const { return file_; }
  SqliteSync Sync() const { return sync_; }
  bool ReadOnly() const { return read_only_; }

  // Raises DatabaseUnavailable when the file at the path is no longer the
  // one the server opened (or was found so before). Thread-safe.
  void CheckFile();
  // Notes what the first connection found: the file's identity, and
  // whether SQLite could open it only for reading.
  void Opened(bool read_only);
  // Raises DatabaseUnavailable when the write-ahead journal (-wal, -shm) is
  // no longer the one SQLite has open: writes committed into a removed
  // journal are gone at the next start. Called inside a write transaction.
  void CheckJournal();
  // Counts the connections open: SQLite removes the journal with the last
  // one, and the next makes a new one.
  void ConnectionOpened();
  void ConnectionClosed();

 private:
  [[noreturn]] void Lose() const;

  std::string file_;  // absolute path
  SqliteSync sync_;
  bool created_ = false;  // the file did not exist at start
  std::mutex mutex_;
  bool known_ = false;  // dev_/ino_ hold the opened file's identity
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  int connections_ = 0;
  // The journal's files as SQLite opened them, once seen in a write.
  struct Identity {
    bool known = false;
    dev_t dev = 0;
    ino_t ino = 0;
  };
  Identity wal_, shm_;
  std::atomic<bool> lost_{false};
  std::atomic<bool> read_only_{false};
};

}  // namespace conciliacao::server

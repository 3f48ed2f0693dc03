// Connections shared by the request threads: each request borrows one for its
// whole method call and gives it back afterwards, so there are never more
// connections than threads serving requests at the same time. Thread-safe.
//
// A connection the database has closed (it restarted, an administrator ended
// the session) is never lent again: it is found out when it comes back or
// before it is lent, and then every idle connection is dropped with it, as
// they were opened to the same database and most likely went the same way.
#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "SqlDatabase.h"

namespace conciliacao::server {

class ConnectionPool {
 public:
  // REQUIRES: `database` outlives the pool.
  explicit ConnectionPool(SqlDatabase& database) : database_(database) {}

  // A borrowed connection; returned to the pool when destroyed, unless it
  // became unusable, in which case it is closed.
  class Lease {
   public:
    Lease(ConnectionPool& pool, std::unique_ptr<SqlConnection> connection)
        : pool_(&pool), connection_(std::move(connection)) {}
    Lease(Lease&&) = default;
    ~Lease() {
      if (connection_) pool_->GiveBack(std::move(connection_));
    }
    SqlConnection& operator*() const { return *connection_; }
    SqlConnection* operator->() const { return connection_.get(); }

   private:
    ConnectionPool* pool_;
    std::unique_ptr<SqlConnection> connection_;
  };

  // An idle connection that is still usable, or a new one (DatabaseError
  // when it cannot connect).
  Lease Acquire() {
    for (;;) {
      std::unique_ptr<SqlConnection> connection;
      {
        std::lock_guard lock(mutex_);
        if (idle_.empty()) break;
        connection = std::move(idle_.back());
        idle_.pop_back();
      }
      if (connection->Healthy()) return Lease(*this, std::move(connection));
      DropIdle();
    }
    return Lease(*this, database_.Connect());
  }

  // Runs `read(SqlConnection&)`, a read-only transaction, on a borrowed
  // connection and returns what it returns. When it fails because the
  // connection broke under it, it is run once more on a new connection: a
  // read repeated changes nothing. Writes are never run this way, since
  // whether a broken write took effect cannot be known from here.
  template <class Read>
  auto RetryingRead(Read&& read) {
    {
      Lease connection = Acquire();
      try {
        return read(*connection);
      } catch (const DatabaseError&) {
        if (connection->Healthy()) throw;  // refused by the database itself
      }
    }
    Lease fresh(*this, database_.Connect());
    return read(*fresh);
  }

  SqlDatabase& Database() const { return database_; }

 private:
  void GiveBack(std::unique_ptr<SqlConnection> connection) {
    if (!connection->Healthy()) {
      DropIdle();
      return;
    }
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(connection));
  }

  void DropIdle() {
    std::vector<std::unique_ptr<SqlConnection>> dropped;
    std::lock_guard lock(mutex_);
    dropped.swap(idle_);
  }

  SqlDatabase& database_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<SqlConnection>> idle_;
};

}  // namespace conciliacao::server

// Connections shared by the request threads: each request borrows one for its
// whole method call and gives it back afterwards, so there are never more
// connections than threads serving requests at the same time. Thread-safe.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "SqlBackend.h"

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

  // An idle connection, or a new one (DatabaseError when it cannot connect).
  Lease Acquire() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        auto connection = std::move(idle_.back());
        idle_.pop_back();
        return Lease(*this, std::move(connection));
      }
    }
    return Lease(*this, database_.Connect());
  }

  SqlDatabase& Database() const { return database_; }

 private:
  void GiveBack(std::unique_ptr<SqlConnection> connection) {
    if (!connection->Healthy()) return;
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(connection));
  }

  SqlDatabase& database_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<SqlConnection>> idle_;
};

}  // namespace conciliacao::server

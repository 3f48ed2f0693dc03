// A database of its own for a test or a benchmark, gone with it.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "SqlDatabase.h"

namespace conciliacao::server::testing {

// A database of its own for one test: a SQLite file in a temporary folder,
// or a schema of the PostgreSQL database that is dropped afterwards.
class ScratchDatabase {
 public:
  // Empty Url() when the backend is not available (the reason is in Skip()).
  // PostgreSQL is the database that the variable `urlVariable` names.
  explicit ScratchDatabase(const std::string& backend, const char* urlVariable = "CONCILIACAO_PG_URL") {
    static std::atomic<int> counter{0};
    std::mt19937_64 random(std::random_device{}());
    const std::string tag = std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" +
                            std::to_string(random() % 1000000);
    if (backend == "sqlite") {
      folder_ = std::filesystem::temp_directory_path() / ("conciliacao-servidor-" + tag);
      std::filesystem::create_directories(folder_);
      url_ = "sqlite:" + (folder_ / "dados.db").string();
      return;
    }
    const char* base = std::getenv(urlVariable);
    if (!base || !*base) {
      skip_ = std::string(urlVariable) + " não definida: sem PostgreSQL para testar (scripts/test.sh cria um)";
      return;
    }
    base_ = base;
    schema_ = "teste_" + tag;
    admin_ = OpenDatabase(base_);
    admin_->Connect()->Execute("CREATE SCHEMA " + QuoteIdentifier(schema_));
    url_ = base_ + (base_.find('?') == std::string::npos ? "?" : "&") +
           "options=-csearch_path%3D" + schema_;
  }
  ~ScratchDatabase() {
    try {
      if (admin_) admin_->Connect()->Execute("DROP SCHEMA " + QuoteIdentifier(schema_) + " CASCADE");
    } catch (...) {
      // A schema left behind only costs space in a throw-away cluster.
    }
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  const std::string& Url() const { return url_; }
  const std::string& Skip() const { return skip_; }
  const std::filesystem::path& Folder() const { return folder_; }

 private:
  std::string url_, skip_, base_, schema_;
  std::filesystem::path folder_;
  std::unique_ptr<SqlDatabase> admin_;
};

}  // namespace conciliacao::server::testing

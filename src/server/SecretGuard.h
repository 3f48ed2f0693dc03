// Slows down the guessing of the shared secret, one client address at a
// time. An address gets a few wrong tries free; after that it must wait
// before its next request is even looked at (answered 429 with Retry-After),
// and each further wrong try doubles the wait. A right secret clears its
// address's record; other addresses are never held up by it.
//
// The log would otherwise take one line per wrong try (thousands a second):
// the first wrong try of an address is told at once, and the rest at most
// once a minute per address, as one summary line.
//
// Thread-safe.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace conciliacao::server {

struct SecretGuardLimits {
  int FreeFailures = 5;                        // wrong tries before the first wait
  std::chrono::seconds FirstWait{1};           // doubled for each wrong try after
  std::chrono::seconds LongestWait{15 * 60};
  std::chrono::seconds SummaryEvery{60};       // one log line per address at most this often
};

class SecretGuard {
 public:
  using Clock = std::chrono::steady_clock;
  using LogLine = std::function<void(const std::string&)>;

  SecretGuard(SecretGuardLimits limits, LogLine log) : limits_(limits), log_(std::move(log)) {}

  // 0 when `address` may try now, else the whole seconds it must still wait.
  int SecondsToWait(const std::string& address);
  // A request from `address` without the right secret.
  void Failed(const std::string& address);
  // A request from `address` with the right secret.
  void Succeeded(const std::string& address);
  // Writes the summaries that are due (called on every request, so that an
  // address that stopped trying still gets its last line).
  void LogDue();

 private:
  struct Record {
    int failures = 0;
    Clock::time_point last_failure;
    Clock::time_point blocked_until;
    Clock::time_point summary_start;  // the first wrong try told since
    int untold = 0;                   // wrong tries since then, not yet in the log
    bool summarising = false;
  };
  void Summarise(const std::string& address, Record& record, Clock::time_point now);
  void Forget(Clock::time_point now);

  const SecretGuardLimits limits_;
  LogLine log_;
  std::mutex mutex_;
  std::unordered_map<std::string, Record> records_;
  Clock::time_point next_summary_ = Clock::time_point::max();
};

}  // namespace conciliacao::server

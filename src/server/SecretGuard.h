// Slows down the guessing of the shared secret, one client address at a
// time. An address gets a few wrong tries free; after that it must wait
// before its next request is even looked at (answered 429 with Retry-After),
// and each further wrong try doubles the wait. A right secret clears its
// address's record; other addresses are never held up by it.
//
// The log would otherwise take one line per wrong try (thousands a second):
// the first wrong try of an address is told at once, and the rest at most
// once a minute per address, as one summary line. Many addresses at once
// (a whole network guessing) are told one by one only up to a number a
// minute, and the others counted in one line.
//
// The records are bounded: when they are full, the addresses that are not
// held up make room first, the oldest first, so that trying from many new
// addresses never frees one that must still wait.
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
  size_t MaxAddresses = 100000;                // records kept at most
  int AddressLinesEvery = 100;                 // lines about single addresses per period, in all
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
  // Room for one more record when the records are full.
  void MakeRoom(Clock::time_point now);
  // Whether a line about one address may go out now; when not, the address
  // and its `tries` are counted in the period's line of untold addresses.
  bool MayTell(Clock::time_point now, int tries);
  // The line of the addresses left untold, when its period is over.
  std::string UntoldLine(Clock::time_point now);

  const SecretGuardLimits limits_;
  LogLine log_;
  std::mutex mutex_;
  std::unordered_map<std::string, Record> records_;
  Clock::time_point next_summary_ = Clock::time_point::max();
  // Lines about single addresses told in the current period, and the
  // addresses (and their wrong tries) left untold in it.
  Clock::time_point lines_period_start_;
  int address_lines_ = 0;
  int64_t untold_addresses_ = 0;
  int64_t untold_tries_ = 0;
};

}  // namespace conciliacao::server

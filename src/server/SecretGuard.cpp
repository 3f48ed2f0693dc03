/*
 * Keeps one record per client address of its wrong secrets, all under one mutex. Failed counts a
 * try and sets a doubling wait once the free tries are spent, then either tells the try at once or
 * counts it as untold. Succeeded drops the record and tells what went untold. LogDue writes the
 * summaries whose period has ended. MayTell caps the per-address lines, next_summary_ holds the
 * earliest moment a line can be due, and the log is called only after the lock is released.
 */
#include "SecretGuard.h"

#include <algorithm>
#include <vector>

namespace conciliacao::server {
namespace {

// Records of addresses that stopped trying are dropped after this long, or
// sooner when very many addresses try at once.
constexpr std::chrono::hours kMemory{1};

// Rounded up, so a remaining wait of 1.2 s is reported as 2 and the client does not come back too
// early.
int WholeSeconds(std::chrono::steady_clock::duration wait) {
  return static_cast<int>(std::chrono::ceil<std::chrono::seconds>(wait).count());
}

}  // namespace

int SecretGuard::SecondsToWait(const std::string& address) {
  std::lock_guard lock(mutex_);
  const auto found = records_.find(address);
  if (found == records_.end()) return 0;
  const auto now = Clock::now();
  return found->second.blocked_until > now ? std::max(1, WholeSeconds(found->second.blocked_until - now)) : 0;
}

void SecretGuard::Failed(const std::string& address) {
  std::string line;
  {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    if (records_.size() >= limits_.MaxAddresses && records_.find(address) == records_.end()) MakeRoom(now);
    Record& record = records_[address];
    // Failures more than an hour apart start over: a try two hours after the last counts as the
    // first, with no wait, and its summary state is cleared too.
    if (record.failures > 0 && now - record.last_failure > kMemory) record = Record{};
    ++record.failures;
    record.last_failure = now;
    // With the defaults (5 free tries, a 1 s first wait), the 5th wrong try gives beyond 0 and a 1
    // s wait, the 6th 2 s and the 7th 4 s. At the 15th, the 1024 s wait exceeds the 900 s limit,
    // so 900 s is used.
    const int beyond = record.failures - limits_.FreeFailures;
    if (beyond >= 0) {
      // The shift stops at 30 so that it stays defined; a product that wraps to zero or below is
      // given the longest wait.
      auto wait = limits_.FirstWait * (int64_t{1} << std::min(beyond, 30));
      if (wait > limits_.LongestWait || wait.count() <= 0) wait = limits_.LongestWait;
      record.blocked_until = now + wait;
    }
    if (!record.summarising) {
      record.summarising = true;
      record.summary_start = now;
      record.untold = 0;
      if (MayTell(now, 1)) {
        line = "segredo errado de " + address + " (" + std::to_string(record.failures) + "ª tentativa seguida)";
        if (beyond >= 0) line += "; próxima aceita em " + std::to_string(WholeSeconds(record.blocked_until - now)) + " s";
      }
      next_summary_ = std::min(next_summary_, now + limits_.SummaryEvery);
    } else {
      ++record.untold;
    }
  }
  if (!line.empty() && log_) log_(line);
}

void SecretGuard::Succeeded(const std::string& address) {
  std::string line;
  {
    std::lock_guard lock(mutex_);
    const auto found = records_.find(address);
    // An unknown address has nothing to clear or tell; after the erase, the address's next wrong
    // try counts as its first.
    if (found == records_.end()) return;
    if (found->second.untold > 0) {
      line = "segredo errado de " + address + ": mais " + std::to_string(found->second.untold) +
             " tentativas antes do segredo certo";
    }
    records_.erase(found);
  }
  if (!line.empty() && log_) log_(line);
}

void SecretGuard::LogDue() {
  std::vector<std::string> lines;
  {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    // Nothing is due before next_summary_, so most calls end here. The value is then rebuilt as
    // the earliest end among the periods still open.
    if (now < next_summary_) return;
    next_summary_ = Clock::time_point::max();
    if (std::string untold = UntoldLine(now); !untold.empty()) lines.push_back(std::move(untold));
    for (auto& [address, record] : records_) {
      if (!record.summarising) continue;
      if (now - record.summary_start < limits_.SummaryEvery) {
        next_summary_ = std::min(next_summary_, record.summary_start + limits_.SummaryEvery);
        continue;
      }
      if (record.untold == 0) {
        record.summarising = false;  // quiet for a whole period: the next wrong try is told at once
        continue;
      }
      if (MayTell(now, record.untold)) {
        std::string line = "segredo errado de " + address + ": mais " + std::to_string(record.untold) +
                           " tentativas no último período (" + std::to_string(record.failures) + " seguidas)";
        if (record.blocked_until > now) {
          line += "; próxima aceita em " + std::to_string(WholeSeconds(record.blocked_until - now)) + " s";
        }
        lines.push_back(std::move(line));
      }
      record.summary_start = now;
      record.untold = 0;
      next_summary_ = std::min(next_summary_, now + limits_.SummaryEvery);
    }
  }
  if (log_) {
    for (const std::string& line : lines) log_(line);
  }
}

void SecretGuard::MakeRoom(Clock::time_point now) {
  // A tenth of the records goes at once, so that a stream of new addresses
  // costs one pass over the records every so many of them, not each time.
  const size_t keep = limits_.MaxAddresses - std::max<size_t>(1, limits_.MaxAddresses / 10);
  if (records_.size() <= keep) return;
  size_t excess = records_.size() - keep;
  using Entry = std::pair<Clock::time_point, std::unordered_map<std::string, Record>::iterator>;
  std::vector<Entry> free, held;
  for (auto it = records_.begin(); it != records_.end(); ++it) {
    if (it->second.blocked_until > now) {
      held.emplace_back(it->second.blocked_until, it);
    } else {
      free.emplace_back(it->second.last_failure, it);
    }
  }
  // Addresses free to try go first, those that tried longest ago first; only
  // when every record holds an address up do the waits that end soonest go.
  auto drop = [&](std::vector<Entry>& entries) {
    // nth_element puts the `count` earliest times in front, unsorted, which is all the erase
    // needs. Erasing from an unordered_map leaves the other stored iterators valid.
    const size_t count = std::min(excess, entries.size());
    std::nth_element(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(count), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.first < b.first; });
    for (size_t i = 0; i < count; ++i) records_.erase(entries[i].second);
    excess -= count;
  };
  drop(free);
  if (excess > 0) drop(held);
}

bool SecretGuard::MayTell(Clock::time_point now, int tries) {
  // The period restarts here only when no address is left untold; otherwise UntoldLine restarts it
  // when it writes their line, so that count is not lost.
  if (now - lines_period_start_ >= limits_.SummaryEvery && untold_addresses_ == 0) {
    lines_period_start_ = now;
    address_lines_ = 0;
  }
  if (address_lines_ < limits_.AddressLinesEvery) {
    ++address_lines_;
    return true;
  }
  ++untold_addresses_;
  untold_tries_ += tries;
  // LogDue must wake at the end of this period to write the untold line.
  next_summary_ = std::min(next_summary_, lines_period_start_ + limits_.SummaryEvery);
  return false;
}

std::string SecretGuard::UntoldLine(Clock::time_point now) {
  if (untold_addresses_ == 0) return {};
  if (now - lines_period_start_ < limits_.SummaryEvery) {
    next_summary_ = std::min(next_summary_, lines_period_start_ + limits_.SummaryEvery);
    return {};
  }
  std::string line = "segredo errado de mais " + std::to_string(untold_addresses_) + " endereços (" +
                     std::to_string(untold_tries_) + " tentativas) no último período, não contados um a um";
  lines_period_start_ = now;
  address_lines_ = 0;
  untold_addresses_ = 0;
  untold_tries_ = 0;
  return line;
}

}  // namespace conciliacao::server

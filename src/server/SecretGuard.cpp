#include "SecretGuard.h"

#include <algorithm>
#include <vector>

namespace conciliacao::server {
namespace {

// Records of addresses that stopped trying are dropped after this long, or
// sooner when very many addresses try at once.
constexpr std::chrono::hours kMemory{1};
constexpr size_t kManyAddresses = 100000;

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
    if (records_.size() >= kManyAddresses) Forget(now);
    // Still too many: the memory of the server matters more than the
    // waits of so many addresses.
    if (records_.size() >= kManyAddresses) records_.clear();
    Record& record = records_[address];
    if (record.failures > 0 && now - record.last_failure > kMemory) record = Record{};
    ++record.failures;
    record.last_failure = now;
    const int beyond = record.failures - limits_.FreeFailures;
    if (beyond >= 0) {
      auto wait = limits_.FirstWait * (int64_t{1} << std::min(beyond, 30));
      if (wait > limits_.LongestWait || wait.count() <= 0) wait = limits_.LongestWait;
      record.blocked_until = now + wait;
    }
    if (!record.summarising) {
      record.summarising = true;
      record.summary_start = now;
      record.untold = 0;
      line = "segredo errado de " + address + " (" + std::to_string(record.failures) + "ª tentativa seguida)";
      if (beyond >= 0) line += "; próxima aceita em " + std::to_string(WholeSeconds(record.blocked_until - now)) + " s";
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
    if (now < next_summary_) return;
    next_summary_ = Clock::time_point::max();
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
      std::string line = "segredo errado de " + address + ": mais " + std::to_string(record.untold) +
                         " tentativas no último período (" + std::to_string(record.failures) + " seguidas)";
      if (record.blocked_until > now) {
        line += "; próxima aceita em " + std::to_string(WholeSeconds(record.blocked_until - now)) + " s";
      }
      lines.push_back(std::move(line));
      record.summary_start = now;
      record.untold = 0;
      next_summary_ = std::min(next_summary_, now + limits_.SummaryEvery);
    }
  }
  if (log_) {
    for (const std::string& line : lines) log_(line);
  }
}

void SecretGuard::Forget(Clock::time_point now) {
  for (auto it = records_.begin(); it != records_.end();) {
    const bool idle = now - it->second.last_failure > limits_.SummaryEvery && it->second.blocked_until <= now &&
                      it->second.untold == 0;
    it = idle ? records_.erase(it) : std::next(it);
  }
}

}  // namespace conciliacao::server

// Memory for the answers being built and sent.
//
// A data packet of a million ledger rows takes hundreds of megabytes while it
// is written and until it has been sent; a few of them at once would take
// the process past what the machine can give. Every such answer holds room
// of one budget as it grows: when the budget is spent, it waits until other
// answers are sent rather than growing past it.
//
// Two answers each holding part of the budget and each waiting for more
// would wait for ever. So the oldest answer waiting never gives way: a
// younger one holding room while an older one waits gives its room back and
// is built again later (AnswerBudget::GiveWay), and no answer takes room an
// older one is waiting for. An answer larger than the whole budget is
// refused (AnswerBudget::TooLarge).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <stdexcept>

namespace conciliacao::server {

class AnswerBudget {
 public:
  // Raised by Room::Grow for an answer larger than the whole budget.
  class TooLarge : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
  };
  // Raised by Room::Grow when the answer must give its room to an older one
  // and be built again.
  struct GiveWay {};

  explicit AnswerBudget(size_t limitBytes) : limit_(limitBytes) {}
  AnswerBudget(const AnswerBudget&) = delete;
  AnswerBudget& operator=(const AnswerBudget&) = delete;

  size_t Limit() const { return limit_; }
  // Bytes held by answers now, and answers waiting for room (for tests and
  // benchmarks).
  size_t Used() const;
  size_t Waiting() const;

  // The room of one answer; given back when destroyed. Movable.
  class Room {
   public:
    Room() = default;
    Room(Room&& other) noexcept { *this = std::move(other); }
    Room& operator=(Room&& other) noexcept;
    ~Room() { Release(); }

    // Makes the room `bytes` in all, waiting until the budget has it.
    void Grow(size_t bytes);
    size_t Held() const { return held_; }

   private:
    friend class AnswerBudget;
    void Release();
    AnswerBudget* budget_ = nullptr;
    uint64_t ticket_ = 0;
    size_t held_ = 0;
  };

  // Room for a new answer, holding nothing yet.
  Room Open();

 private:
  const size_t limit_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  size_t used_ = 0;
  uint64_t next_ticket_ = 1;
  std::set<uint64_t> waiting_;  // tickets of the answers waiting for room, oldest first
};

}  // namespace conciliacao::server

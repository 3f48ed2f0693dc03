#include "AnswerBudget.h"

#include <string>

namespace conciliacao::server {

size_t AnswerBudget::Used() const {
  std::lock_guard lock(mutex_);
  return used_;
}

size_t AnswerBudget::Waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

AnswerBudget::Room AnswerBudget::Open() {
  Room room;
  std::lock_guard lock(mutex_);
  room.budget_ = this;
  room.ticket_ = next_ticket_++;
  return room;
}

AnswerBudget::Room& AnswerBudget::Room::operator=(Room&& other) noexcept {
  if (this != &other) {
    Release();
    budget_ = other.budget_;
    ticket_ = other.ticket_;
    held_ = other.held_;
    other.budget_ = nullptr;
    other.held_ = 0;
  }
  return *this;
}

void AnswerBudget::Room::Grow(size_t bytes) {
  if (!budget_ || bytes <= held_) return;
  AnswerBudget& budget = *budget_;
  if (bytes > budget.limit_) {
    throw TooLarge("a resposta passa de " + std::to_string(budget.limit_ >> 20) +
                   " MB, o limite de memória para respostas do servidor (--memoria-respostas); "
                   "peça menos linhas (um período menor)");
  }
  const size_t more = bytes - held_;
  std::unique_lock lock(budget.mutex_);
  for (;;) {
    // The oldest answer waiting has the first claim on the room that frees.
    const bool older_waits = !budget.waiting_.empty() && *budget.waiting_.begin() < ticket_;
    if (!older_waits && budget.used_ + more <= budget.limit_) break;
    if (older_waits && held_ > 0) {
      // Waiting on while holding room could wait for ever: the older answer
      // may be waiting for this one's room.
      budget.waiting_.erase(ticket_);
      lock.unlock();
      Release();
      throw GiveWay{};
    }
    if (budget.waiting_.insert(ticket_).second) {
      // Younger answers waiting with room of their own must now give it up.
      budget.changed_.notify_all();
    }
    budget.changed_.wait(lock);
  }
  budget.waiting_.erase(ticket_);
  budget.used_ += more;
  held_ = bytes;
  // Another waiter may now be the oldest, or may fit beside this one.
  budget.changed_.notify_all();
}

void AnswerBudget::Room::Release() {
  if (!budget_) return;
  {
    std::lock_guard lock(budget_->mutex_);
    budget_->used_ -= held_;
    budget_->waiting_.erase(ticket_);
  }
  budget_->changed_.notify_all();
  budget_ = nullptr;
  held_ = 0;
}

}  // namespace conciliacao::server

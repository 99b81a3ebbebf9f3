#include "web/deadline.hpp"

#include <algorithm>
#include <boost/system/error_code.hpp>

#include "web/exchange.hpp"

namespace web::internal {
namespace {

// How often deadlines are checked: a limit is met within this much.
constexpr std::chrono::milliseconds kTick{100};

thread_local DeadlineSweeper* this_thread_sweeper = nullptr;

}  // namespace

Deadline::Deadline(Stream& stream) : stream_(stream), sweeper_(DeadlineSweeper::current()) {
  if (sweeper_ != nullptr) sweeper_->add(this);
}

Deadline::~Deadline() {
  if (sweeper_ != nullptr) sweeper_->remove(this);
}

DeadlineSweeper::DeadlineSweeper(IoLoop& loop) : timer_(loop.make_timer()) {}

void DeadlineSweeper::install() {
  this_thread_sweeper = this;
}

void DeadlineSweeper::stop() {
  timer_.reset();
  if (this_thread_sweeper == this) this_thread_sweeper = nullptr;
}

DeadlineSweeper* DeadlineSweeper::current() {
  return this_thread_sweeper;
}

void DeadlineSweeper::end_idle(std::chrono::milliseconds first_request_grace) {
  const Clock::time_point latest = Clock::now() + first_request_grace;
  for (Deadline* d = first_; d != nullptr; d = d->next_) {
    if (d->waiting_ == Waiting::NextRequest) {
      // No time limit has passed: the connection may still serve a request that has come.
      d->stream_.cancel();
    } else if (d->waiting_ == Waiting::FirstRequest) {
      d->at_ = std::min(d->at_, latest);
    }
  }
}

void DeadlineSweeper::add(Deadline* deadline) {
  deadline->next_ = first_;
  if (first_ != nullptr) first_->previous_ = deadline;
  first_ = deadline;
  if (!ticking_) schedule();
}

void DeadlineSweeper::remove(Deadline* deadline) {
  if (deadline->previous_ != nullptr) {
    deadline->previous_->next_ = deadline->next_;
  } else {
    first_ = deadline->next_;
  }
  if (deadline->next_ != nullptr) deadline->next_->previous_ = deadline->previous_;
}

// A thread with no connections and nothing left to trim does not tick: it sleeps until a
// connection comes.
void DeadlineSweeper::schedule() {
  if (!timer_) return;
  ticking_ = true;
  timer_->async_wait_until(Clock::now() + kTick, [this](boost::system::error_code ec, size_t) {
    ticking_ = false;
    if (ec || !timer_) return;
    sweep();
    const bool trimming = trim_exchange_pool();
    if (first_ != nullptr || trimming) schedule();
  });
}

void DeadlineSweeper::sweep() {
  const Clock::time_point now = Clock::now();
  for (Deadline* d = first_; d != nullptr; d = d->next_) {
    // Cancelling completes the pending operation with an error; it does not run the
    // connection here, so the list stays intact while it is walked.
    if (d->at_ <= now) {
      // The limit stays armed and cancels again on the next tick, should an operation start
      // after this one.
      d->expired_ = true;
      d->stream_.cancel();
    } else if (d->park_at_ <= now) {
      d->park_at_ = Clock::time_point::max();
      d->park_requested_ = true;
      d->stream_.cancel();
    }
  }
}

}  // namespace web::internal

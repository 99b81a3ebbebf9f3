// Time limits of connections. Every I/O thread keeps a list of its connections' deadlines and
// checks them on a coarse tick; a connection past its deadline has its socket operations
// cancelled, which ends it. Arming a deadline is a store, so the per-request path pays no
// timer operations at all.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <ctime>
#include <optional>

#include "web/stream.hpp"

namespace web::internal {

// The monotonic clock as of the kernel's last tick (a few milliseconds behind at most): the
// deadlines are checked on a far coarser tick anyway, and reading it costs a load from the
// shared clock page where the precise clock also reads the time-stamp counter. A request
// reads it a few times.
struct Clock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<Clock>;
  static constexpr bool is_steady = true;
  static time_point now() noexcept {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
  }
};

class DeadlineSweeper;

// What a connection waits for when it is not busy with a request: a graceful stop ends the
// wait of the connections that wait for a next request at once, and gives those that have not sent
// their first one yet a moment to send it (the client connected for a reason).
enum class Waiting { Nothing, FirstRequest, NextRequest };

class Deadline {
 public:
  // Registers with the sweeper of the calling I/O thread.
  explicit Deadline(Stream& stream);
  ~Deadline();
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  void expire_after(std::chrono::milliseconds limit) { at_ = Clock::now() + limit; }
  void clear() { at_ = Clock::time_point::max(); }
  // Whether the limit was reached; the connection must end then.
  bool expired() const { return expired_; }

  void waiting(Waiting what) { waiting_ = what; }

  // A connection waiting with a read buffer in hand is asked to give it up (its pending
  // operation is cancelled) once it has waited this long.
  void park_after(std::chrono::milliseconds wait) { park_at_ = Clock::now() + wait; }
  // Ends that wait; whether the sweeper asked for the park meanwhile.
  bool stop_parking() {
    park_at_ = Clock::time_point::max();
    const bool requested = park_requested_;
    park_requested_ = false;
    return requested;
  }

 private:
  friend class DeadlineSweeper;
  Stream& stream_;
  Clock::time_point at_ = Clock::time_point::max();
  Clock::time_point park_at_ = Clock::time_point::max();
  bool expired_ = false;
  bool park_requested_ = false;
  Waiting waiting_ = Waiting::Nothing;
  DeadlineSweeper* sweeper_;
  Deadline* previous_ = nullptr;
  Deadline* next_ = nullptr;
};

// One per I/O thread; install() makes it the calling thread's.
class DeadlineSweeper {
 public:
  explicit DeadlineSweeper(boost::asio::io_context& io);
  void install();
  // Ends the ticking; the sweeper must outlive the connections it knows, the timer must not
  // outlive its context.
  void stop();
  static DeadlineSweeper* current();
  // A stop has begun: ends the wait of this thread's connections that wait for a next
  // request (each then serves a request that has come, or closes), and lets those that wait for
  // their first one wait `first_request_grace` at most.
  void end_idle(std::chrono::milliseconds first_request_grace);

 private:
  friend class Deadline;
  void add(Deadline* deadline);
  void remove(Deadline* deadline);
  void schedule();
  void sweep();

  std::optional<boost::asio::steady_timer> timer_;
  Deadline* first_ = nullptr;
};

}  // namespace web::internal

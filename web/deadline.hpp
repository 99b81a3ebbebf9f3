// Time limits of connections. Every I/O thread keeps a list of its connections' deadlines and
// checks them on a coarse tick; a connection past its deadline has its socket operations
// cancelled, which ends it. Arming a deadline is a store, so the per-request path pays no
// timer operations at all.
#pragma once

#include <chrono>
#include <memory>

#include "web/clock.hpp"
#include "web/io_loop.hpp"

namespace web::internal {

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

// One per I/O thread; install() makes it the calling thread's, once its loop runs there.
class DeadlineSweeper {
 public:
  explicit DeadlineSweeper(IoLoop& loop);
  void install();
  // Ends the ticking; the sweeper must outlive the connections it knows, the timer must not
  // outlive its loop.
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

  std::unique_ptr<Timer> timer_;
  bool ticking_ = false;
  Deadline* first_ = nullptr;
};

}  // namespace web::internal

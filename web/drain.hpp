// The open connections of a server, counted so that a graceful stop knows when the last one
// has ended, and the flag that tells every connection a stop has begun.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>

namespace web::internal {

// How long a connection accepted before a stop may still take to send its first request: its
// client is most likely sending it already, and a browser's spare connection sends none.
inline constexpr std::chrono::milliseconds kFirstRequestGrace{1000};

class Drain {
 public:
  // Each accepted socket counts from its accept (on the accept thread) until its connection
  // ends (on its own thread), so a socket on its way to its thread is never missed.
  void opened() { open_.fetch_add(1, std::memory_order_relaxed); }
  void closed() {
    if (open_.fetch_sub(1, std::memory_order_acq_rel) == 1 && stopping()) on_last_();
  }

  // From here on connections end after their current reply. `on_last` runs once none is open
  // (on the thread whose connection ended last, or here and now); it may run more than once.
  void begin(std::function<void()> on_last) {
    on_last_ = std::move(on_last);
    stopping_.store(true, std::memory_order_release);
    if (open() == 0) on_last_();
  }
  bool stopping() const { return stopping_.load(std::memory_order_acquire); }
  int open() const { return open_.load(std::memory_order_acquire); }

 private:
  std::atomic<int> open_{0};
  std::atomic<bool> stopping_{false};
  std::function<void()> on_last_;  // written before stopping_ is set, read only after
};

}  // namespace web::internal

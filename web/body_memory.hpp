// The memory that request bodies may hold across all connections. A body is read only once
// its share is granted; a connection that finds the budget spent waits (within its body time
// limit) instead of allocating, so a flood of uploads cannot exhaust the machine. Memory given
// back wakes the waiting connections, on their own threads, to try again.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>

namespace web::internal {

inline constexpr size_t kBodyMemoryBytes = size_t{256} << 20;

// One request's share of the budget; given back when released or destroyed.
class BodyMemoryGrant {
 public:
  BodyMemoryGrant() = default;
  ~BodyMemoryGrant() { release(); }
  BodyMemoryGrant(const BodyMemoryGrant&) = delete;
  BodyMemoryGrant& operator=(const BodyMemoryGrant&) = delete;

  // Takes `bytes` more, waiting at most `limit` for them to be given back by others; false
  // when the time ran out first. Waits only on an I/O thread's loop.
  boost::asio::awaitable<bool> take(size_t bytes, std::chrono::milliseconds limit);
  void release();
  size_t bytes() const { return bytes_; }

 private:
  bool try_take(size_t bytes);

  size_t bytes_ = 0;
};

}  // namespace web::internal

// The memory that request bodies may hold across all connections. A body is read only once
// its share is granted; a connection that finds the budget spent waits (within its body time
// limit) instead of allocating, so a flood of uploads cannot exhaust the machine.
#pragma once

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

  // Takes `bytes` more if the budget has them free now.
  bool try_take(size_t bytes);
  void release();
  size_t bytes() const { return bytes_; }

 private:
  size_t bytes_ = 0;
};

}  // namespace web::internal

#include "web/body_memory.hpp"

#include <atomic>

namespace web::internal {
namespace {

std::atomic<size_t> bytes_in_use{0};

}  // namespace

bool BodyMemoryGrant::try_take(size_t bytes) {
  size_t used = bytes_in_use.load(std::memory_order_relaxed);
  do {
    if (bytes > kBodyMemoryBytes - used) return false;
  } while (!bytes_in_use.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
  bytes_ += bytes;
  return true;
}

void BodyMemoryGrant::release() {
  if (bytes_ == 0) return;
  bytes_in_use.fetch_sub(bytes_, std::memory_order_relaxed);
  bytes_ = 0;
}

}  // namespace web::internal

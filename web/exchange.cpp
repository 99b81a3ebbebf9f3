#include "web/exchange.hpp"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace web::internal {
namespace {

// Exchanges kept for reuse per thread; more than this many at once are freed after use.
constexpr size_t kPoolSize = 256;
// Above this, a returning exchange gives back the memory a large head made it take.
constexpr size_t kKeptFields = 256;
// Trimming: how often, how many idle exchanges survive it, and how many freed at once make it
// worth returning memory to the system.
constexpr std::chrono::seconds kTrimPeriod{1};
constexpr size_t kKeptIdle = 8;
constexpr size_t kTrimBatch = 16;

struct Pool {
  std::vector<Exchange*> free;
  size_t fewest_free = 0;  // the smallest size of `free` since the last trim
  std::chrono::steady_clock::time_point next_trim;
  ~Pool() {
    for (Exchange* exchange : free) delete exchange;
  }
};

thread_local Pool pool;

}  // namespace

Exchange* acquire_exchange() {
  if (pool.free.empty()) return new Exchange;
  Exchange* exchange = pool.free.back();
  pool.free.pop_back();
  pool.fewest_free = std::min(pool.fewest_free, pool.free.size());
  return exchange;
}

void release_exchange(Exchange* exchange) {
  if (pool.free.size() >= kPoolSize) {
    delete exchange;
    return;
  }
  exchange->input.clear();
  exchange->input.shrink_if_large();
  if (exchange->head.fields.capacity() > kKeptFields) {
    std::vector<HeaderField>().swap(exchange->head.fields);
  }
  exchange->reply.shrink();
  exchange->form.clear();
  pool.free.push_back(exchange);
}

bool trim_exchange_pool() {
  const auto now = std::chrono::steady_clock::now();
  if (now < pool.next_trim) return pool.free.size() > kKeptIdle;
  pool.next_trim = now + kTrimPeriod;
  const size_t unused = std::min(pool.fewest_free, pool.free.size());
  const size_t surplus = unused > kKeptIdle ? unused - kKeptIdle : 0;
  for (size_t i = 0; i < surplus; ++i) {
    delete pool.free.back();
    pool.free.pop_back();
  }
  pool.fewest_free = pool.free.size();
  // Freed blocks sit among long-lived ones, where the allocator keeps them; trimming hands
  // their pages back.
  if (surplus >= kTrimBatch) malloc_trim(0);
  return pool.free.size() > kKeptIdle;
}

}  // namespace web::internal

#include "web/body_memory.hpp"

#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/deferred.hpp>
#include <list>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "web/io_loop.hpp"

namespace web::internal {
namespace {

namespace asio = boost::asio;

std::atomic<size_t> bytes_in_use{0};

// A waiting connection: its wait is a timer that a wake-up cancels early. Only the waiter's
// own thread touches the timer; others hold it weakly and post the cancel to that thread.
struct Waiter {
  IoLoop* loop;
  std::weak_ptr<Timer> timer;
};

std::mutex waiters_lock;
std::list<Waiter> waiters;

void wake_waiters() {
  std::vector<Waiter> woken;
  {
    std::lock_guard hold(waiters_lock);
    if (waiters.empty()) return;
    woken.assign(waiters.begin(), waiters.end());
  }
  for (Waiter& waiter : woken) {
    waiter.loop->post([timer = std::move(waiter.timer)] {
      if (auto alive = timer.lock()) alive->cancel();
    });
  }
}

}  // namespace

bool BodyMemoryGrant::try_take(size_t bytes) {
  size_t used = bytes_in_use.load(std::memory_order_relaxed);
  do {
    if (bytes > kBodyMemoryBytes - used) return false;
  } while (!bytes_in_use.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
  bytes_ += bytes;
  return true;
}

asio::awaitable<bool> BodyMemoryGrant::take(size_t bytes, std::chrono::milliseconds limit) {
  if (try_take(bytes)) co_return true;
  IoLoop* loop = IoLoop::current();
  if (loop == nullptr) co_return false;  // only an I/O thread waits
  const std::shared_ptr<Timer> timer = loop->make_timer();
  const Clock::time_point until = Clock::now() + limit;
  for (;;) {
    std::list<Waiter>::iterator entry;
    {
      std::lock_guard hold(waiters_lock);
      entry = waiters.insert(waiters.end(), Waiter{loop, timer});
    }
    // Memory given back before the entry was in the list woke nobody: look once more.
    bool granted = try_take(bytes);
    bool expired = false;
    if (!granted) {
      auto [ec, unused] = co_await timer->async_wait_until(until, asio::as_tuple(asio::deferred));
      expired = !ec;  // a wake-up cancels the wait; the limit lets it complete
      if (!expired) granted = try_take(bytes);
    }
    {
      std::lock_guard hold(waiters_lock);
      waiters.erase(entry);
    }
    if (granted) co_return true;
    if (expired) co_return false;
  }
}

void BodyMemoryGrant::release() {
  if (bytes_ == 0) return;
  bytes_in_use.fetch_sub(bytes_, std::memory_order_relaxed);
  bytes_ = 0;
  wake_waiters();
}

}  // namespace web::internal

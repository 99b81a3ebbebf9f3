#include "web/body_memory.hpp"

#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <list>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace web::internal {
namespace {

namespace asio = boost::asio;

std::atomic<size_t> bytes_in_use{0};

// A waiting connection: its wait is a timer that a wake-up cancels early. Only the waiter's
// own thread touches the timer; others hold it weakly and post the cancel to that thread.
struct Waiter {
  asio::any_io_executor executor;
  std::weak_ptr<asio::steady_timer> timer;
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
    asio::post(waiter.executor, [timer = std::move(waiter.timer)] {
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
  const auto executor = co_await asio::this_coro::executor;
  const auto timer = std::make_shared<asio::steady_timer>(executor);
  timer->expires_after(limit);
  for (;;) {
    std::list<Waiter>::iterator entry;
    {
      std::lock_guard hold(waiters_lock);
      entry = waiters.insert(waiters.end(), Waiter{executor, timer});
    }
    // Memory given back before the entry was in the list woke nobody: look once more.
    bool granted = try_take(bytes);
    bool expired = false;
    if (!granted) {
      auto [ec] = co_await timer->async_wait(asio::as_tuple(asio::deferred));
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

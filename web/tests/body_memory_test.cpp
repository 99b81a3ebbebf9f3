// The shared body budget: a waiter gets its share when another connection, on another
// thread, gives memory back, and gives up when its time runs out.
#include "web/body_memory.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <chrono>
#include <optional>
#include <thread>

#include "web/io_loop.hpp"

namespace web::internal {
namespace {

namespace asio = boost::asio;
using std::chrono::milliseconds;

// Runs `grant.take(bytes, limit)` on an I/O loop of its own thread, as a connection does; the
// result once it is known.
class Taker {
 public:
  Taker(size_t bytes, milliseconds limit) {
    asio::co_spawn(
        loop_->context(),
        [this, bytes, limit]() -> asio::awaitable<void> {
          got_ = co_await grant_.take(bytes, limit);
          loop_->stop();
        },
        asio::detached);
    thread_ = std::thread([this] { loop_->run([] {}); });
  }
  ~Taker() {
    if (thread_.joinable()) thread_.join();
  }
  // Waits for the take to end.
  std::optional<bool> result() {
    if (thread_.joinable()) thread_.join();
    return got_;
  }
  BodyMemoryGrant& grant() { return grant_; }

 private:
  std::unique_ptr<IoLoop> loop_ = IoLoop::make(true);
  BodyMemoryGrant grant_;
  std::optional<bool> got_;
  std::thread thread_;
};

bool take_now(BodyMemoryGrant& grant, size_t bytes) {
  std::unique_ptr<IoLoop> loop = IoLoop::make(false);
  bool took = false;
  asio::co_spawn(
      loop->context(),
      [&]() -> asio::awaitable<void> {
        took = co_await grant.take(bytes, {});
        loop->stop();
      },
      asio::detached);
  loop->run([] {});
  return took;
}

TEST(BodyMemory, AWaiterIsWokenWhenMemoryIsGivenBack) {
  BodyMemoryGrant all;
  ASSERT_TRUE(take_now(all, kBodyMemoryBytes));

  // The waiter's limit is far beyond the test: it ends early only through the wake-up.
  const auto start = std::chrono::steady_clock::now();
  Taker waiter(size_t{1} << 20, milliseconds(60'000));
  std::this_thread::sleep_for(milliseconds(50));
  all.release();
  EXPECT_EQ(waiter.result(), true);
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(30'000));
  waiter.grant().release();
}

TEST(BodyMemory, AWaiterGivesUpWhenItsTimeRunsOut) {
  BodyMemoryGrant all;
  ASSERT_TRUE(take_now(all, kBodyMemoryBytes));

  Taker waiter(1, milliseconds(20));
  EXPECT_EQ(waiter.result(), false);
  EXPECT_EQ(waiter.grant().bytes(), 0u);
  all.release();

  // With the memory back, a share is granted at once.
  Taker again(kBodyMemoryBytes, milliseconds(0));
  EXPECT_EQ(again.result(), true);
  again.grant().release();
}

}  // namespace
}  // namespace web::internal

// The idle pool's limits: per destination, in all, and in time.
#include "fetch/handle_pool.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(HandlePool, TakesBackTheHandleOfItsDestination) {
  // Two idle handles per destination, a hundred in all, each for at most 90 seconds.
  fetch::HandlePool pool({2, 100, 90s});
  fetch::EasyHandle handle = pool.take("a");
  CURL* raw = handle.get();
  pool.give_back("a", std::move(handle));
  // This handle and the next are temporaries that are never given back, so no idle handle is left
  // at the end.
  EXPECT_NE(pool.take("b").get(), raw);
  EXPECT_EQ(pool.take("a").get(), raw);
  EXPECT_EQ(pool.idle_count(), 0u);
}

TEST(HandlePool, KeepsTwoPerDestinationAndAHundredInAll) {
  fetch::HandlePool pool({2, 100, 90s});
  for (int i = 0; i < 3; ++i) pool.give_back("a", pool.take("new"));
  EXPECT_EQ(pool.idle_count(), 2u);
  // One handle per host never meets the limit of two, so only the total acts: 2 + 120 = 122 leaves
  // 22 to drop, the two for "a" and then host0 to host19.
  for (int i = 0; i < 120; ++i) pool.give_back("host" + std::to_string(i), pool.take("new"));
  EXPECT_EQ(pool.idle_count(), 100u);
  // The oldest went first: the two for "a" were among them.
  fetch::EasyHandle fresh = pool.take("a");
  // An unchanged count shows that `fresh` was not one of the idle handles.
  EXPECT_EQ(pool.idle_count(), 100u);
}

TEST(HandlePool, ClosesHandlesIdleTooLong) {
  fetch::HandlePool pool({2, 100, 50ms});
  pool.give_back("a", pool.take("a"));
  EXPECT_EQ(pool.idle_count(), 1u);
  // Polls for about a second at least instead of sleeping once, so a slow machine does not fail
  // the test.
  for (int i = 0; i < 100 && pool.idle_count() > 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(pool.idle_count(), 0u);
}

}  // namespace

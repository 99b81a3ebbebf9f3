// Many clients at once, GETs and POSTs over kept-alive connections, with lookups overlapping
// at the meal site: every request is answered, each POST renders its own result, and every
// GET shows the page around one of the menu texts that a POST stored, whole; and a page
// replaced again and again while many clients read it reaches every request sent after the
// replace. Run under ThreadSanitizer as well (scripts/test), where the server's own threads
// are checked.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e.hpp"

namespace e2e_test {
namespace {

using namespace std::chrono_literals;

constexpr int kDays = 8;
constexpr int kClients = 16;
constexpr int kRequestsPerClient = 50;

std::string menu_of(int day) {
  return "menu-" + std::to_string(day);
}

std::string page_of(int day) {
  return "<!DOCTYPE html><p>[" + menu_of(day) + "]</p>";
}

// The day a meal-page request asks for: ".../2023/DAY/lunch".
int day_of(const fake_site::Request& r) {
  const size_t at = r.line.find("/2023/");
  return at == std::string::npos ? 0 : r.line[at + 6] - '0';
}

class Concurrency : public ServerTest {};

TEST_F(Concurrency, ManyClientsSeeOnlyStoredTexts) {
  // Each day's page comes after a pause of its own, so that lookups overlap and finish out
  // of order.
  site.set_handler([](const fake_site::Request& r) {
    const int day = day_of(r);
    fake_site::Answer answer;
    answer.pause(std::chrono::milliseconds(day % 4 * 3));
    const fake_site::Answer page = fake_site::page(meal_page(menu_of(day)));
    for (const auto& step : page.steps()) answer.send(step.bytes);
    return answer;
  });
  start();
  ASSERT_TRUE(exchange(post("/", "day=0&how=lunch")));

  std::atomic<unsigned> posted_days{1};  // bit d: a POST for day d has been sent
  std::atomic<int> posts{1}, unanswered{0}, wrong_post{0}, wrong_get{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      std::optional<e2e::Client> connection;
      for (int i = 0; i < kRequestsPerClient; ++i) {
        if (!connection) connection = e2e::Client::connect(kPort);
        if (!connection) {
          ++unanswered;
          continue;
        }
        const bool is_post = (c + i) % 4 == 0;
        const int day = (c * 7 + i) % kDays;
        if (is_post) {
          posted_days |= 1u << day;
          ++posts;
        }
        const std::string request =
            is_post ? post("/", "day=" + std::to_string(day) + "&how=lunch") : get();
        std::optional<e2e::Response> r;
        if (connection->send(request)) r = connection->read_response(false, 20000ms);
        if (!r || r->status != 200) {
          ++unanswered;
          connection.reset();
          continue;
        }
        if (is_post) {
          if (r->body != page_of(day)) ++wrong_post;
          continue;
        }
        const unsigned stored = posted_days.load();
        bool known = false;
        for (int d = 0; d < kDays; ++d) known |= (stored & (1u << d)) && r->body == page_of(d);
        if (!known) ++wrong_get;
      }
    });
  }
  for (auto& t : clients) t.join();

  EXPECT_EQ(unanswered, 0);
  EXPECT_EQ(wrong_post, 0);
  EXPECT_EQ(wrong_get, 0);
  EXPECT_EQ(site.requests().size(), static_cast<size_t>(posts.load()));  // one lookup a POST
  EXPECT_EQ(server->stderr_text(), "");
}

// A replace by rename, as an editor saves, is seen by every request sent after it returned,
// whichever thread serves it: each reader notes the version published before it sends and
// must get that one or a later one.
TEST_F(Concurrency, ReplacedPageReachesEveryRequestSentAfterTheReplace) {
  constexpr int kReaders = 8;
  constexpr int kVersions = 4000;
  auto version_page = [](int v) { return "<!DOCTYPE html><p>v" + std::to_string(v) + "</p>"; };
  start(version_page(0));
  std::atomic<int> published{0};
  std::atomic<bool> done{false};
  std::atomic<int> unanswered{0}, stale{0};
  std::vector<std::thread> readers;
  for (int c = 0; c < kReaders; ++c) {
    readers.emplace_back([&] {
      auto connection = e2e::Client::connect(kPort);
      if (!connection) {
        ++unanswered;
        return;
      }
      while (!done) {
        const int before = published.load();
        std::optional<e2e::Response> r;
        if (connection->send(get())) r = connection->read_response();
        if (!r || r->status != 200) {
          ++unanswered;
          return;
        }
        int got = -1;
        std::sscanf(r->body.c_str(), "<!DOCTYPE html><p>v%d</p>", &got);
        if (got < before) ++stale;
      }
    });
  }
  for (int v = 1; v <= kVersions; ++v) {
    ASSERT_TRUE(dir.write("next.zehtml", version_page(v)));
    ASSERT_EQ(std::rename(dir.file("next.zehtml").c_str(), dir.file("home.zehtml").c_str()), 0);
    published = v;
  }
  done = true;
  for (auto& t : readers) t.join();

  EXPECT_EQ(unanswered, 0);
  EXPECT_EQ(stale, 0);
  EXPECT_EQ(server->stderr_text(), "");
}

}  // namespace
}  // namespace e2e_test

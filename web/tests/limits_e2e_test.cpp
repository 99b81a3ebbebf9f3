// Time limits (1 s here instead of the real 10 s to 120 s): a silent, trickling or stalled
// client loses its connection, with no reply, and never holds up anyone else.
#include <chrono>
#include <thread>

#include "web/tests/e2e.hpp"

namespace web_e2e {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

class Limits : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = start_server({"--limits-ms", "1000"}).release();
    if (!server_->wait_until_serving(listening_line(), port())) FAIL() << server_->stderr_text();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static inline e2e::Server* server_ = nullptr;
};

// The limit in these tests, and how much later than it the coarse deadline check may act.
constexpr milliseconds kLimit{1000};
constexpr milliseconds kSlack{1500};

// Expects the server to close the connection, sending nothing, about kLimit after its limit
// started, which the client knows only to lie between `not_before` and `not_after` (a reply
// ends for the server when its last bytes reach the kernel, well before a slow client has
// read them all).
void expect_closed_at_limit(e2e::Client& client, Clock::time_point not_before,
                            Clock::time_point not_after) {
  const std::string got = client.read_until_close(milliseconds(5000));
  const auto closed = Clock::now();
  EXPECT_EQ(got, "");
  EXPECT_GE(closed - not_before, kLimit - milliseconds(100));
  EXPECT_LT(closed - not_after, kLimit + kSlack);
}

void expect_closed_at_limit(e2e::Client& client, Clock::time_point since) {
  expect_closed_at_limit(client, since, since);
}

// A connection that has had one request answered.
std::optional<e2e::Client> after_one_request() {
  auto client = connect();
  if (!client || !client->send(get("/size/1")) || !client->read_response()) return std::nullopt;
  return client;
}

TEST_F(Limits, SilentAndTricklingClients) {
  // A new connection that sends nothing holds up no one meanwhile.
  const auto start = Clock::now();
  auto silent = connect();
  ASSERT_TRUE(silent);
  auto other = exchange(get("/size/1"));
  ASSERT_TRUE(other);
  EXPECT_EQ(other->body, "a");
  expect_closed_at_limit(*silent, start);

  // A head sent a byte every 200 ms: the limit covers the whole head, not each read.
  const auto trickle_start = Clock::now();
  auto trickle = connect();
  ASSERT_TRUE(trickle);
  for (char c : get("/size/1")) {
    if (!trickle->send(std::string(1, c)) || Clock::now() - trickle_start > 2 * kLimit) break;
    std::this_thread::sleep_for(milliseconds(200));
  }
  expect_closed_at_limit(*trickle, trickle_start);
}

TEST_F(Limits, IdleAndStalledConnections) {
  // Kept alive, then silent: closed at the idle limit.
  const auto idle_asked = Clock::now();
  auto idle = after_one_request();
  ASSERT_TRUE(idle);
  expect_closed_at_limit(*idle, idle_asked, Clock::now());

  // After an idle spell the rest of a head has its own limit, counted from its first byte.
  auto partial = after_one_request();
  ASSERT_TRUE(partial);
  std::this_thread::sleep_for(milliseconds(600));
  const auto partial_sent = Clock::now();
  ASSERT_TRUE(partial->send("GET /size/1 HTTP/1.1\r\n"));
  expect_closed_at_limit(*partial, partial_sent, Clock::now());

  // A body that stops arriving: the connection closes with no reply at all.
  auto stalled = connect();
  ASSERT_TRUE(stalled);
  const auto stalled_sent = Clock::now();
  ASSERT_TRUE(stalled->send(
      "POST / HTTP/1.1\r\nHost: t\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: 100\r\n\r\nday=st"));
  expect_closed_at_limit(*stalled, stalled_sent, Clock::now());

  // A long reply on a kept-alive connection, read late but within the write limit, then
  // silence: the idle limit counts from the end of the reply, not from its start.
  auto late_reader = with_reply_stuck("/pattern/8000000");
  ASSERT_TRUE(late_reader);
  // Counted from the reply's start, the close would come about 400 ms after this.
  std::this_thread::sleep_for(milliseconds(600));
  const auto reading = Clock::now();
  auto reply = read_long_reply(*late_reader);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body.size(), 8000000u);
  expect_closed_at_limit(*late_reader, reading, Clock::now());
}

TEST_F(Limits, ReplyThatIsNeverRead) {
  // 20 MB the client never reads: the write limit ends the connection, the reply unfinished,
  // on a new connection as on one kept alive after a first request.
  const bool kept_alive[] = {false, true};
  for (bool kept : kept_alive) {
    SCOPED_TRACE(kept ? "kept alive" : "new");
    auto client = kept ? with_reply_stuck("/size/20000000") : connect();
    ASSERT_TRUE(client);
    if (!kept) {
      ASSERT_TRUE(client->send(get("/size/20000000")));
    }
    std::this_thread::sleep_for(milliseconds(3000));
    const std::string got = client->read_until_close(milliseconds(5000));
    EXPECT_TRUE(got.starts_with("HTTP/1.1 200 OK"));
    EXPECT_LT(got.size(), size_t{20000000});
    EXPECT_TRUE(client->closed_by_peer(milliseconds(0))) << "still open after the limit";
    // The server is fine afterwards.
    auto after = exchange(get("/size/2"));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->body, "aa");
  }
}

}  // namespace
}  // namespace web_e2e

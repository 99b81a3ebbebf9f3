// A graceful stop: on SIGTERM or SIGINT the server stops accepting, closes the connections
// that wait for a next request, lets each request in progress finish with its whole reply and
// then closes its connection, and exits 0; the stop's time limit or a second signal ends what
// is left at once (still exit 0).
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "web/tests/e2e.hpp"

namespace {

using namespace std::chrono_literals;
using e2e::milliseconds;
using web_e2e::connect;
using web_e2e::get;

class Stop : public ::testing::Test {
 protected:
  void start(std::vector<std::string> args = {}) {
    server = web_e2e::start_server(std::move(args));
    ASSERT_TRUE(server->wait_until_serving(web_e2e::listening_line(), web_e2e::port()));
  }
  void signal(int number) { ::kill(server->pid(), number); }
  // A connection whose request is under way: the handler has started writing or waiting.
  std::optional<e2e::Client> in_progress(std::string_view target) {
    auto client = connect();
    if (!client || !client->send(get(target))) return std::nullopt;
    std::this_thread::sleep_for(200ms);
    return client;
  }

  std::unique_ptr<e2e::Server> server;
};

// Requests in progress of both kinds: one streaming its reply from the I/O thread, one waiting
// on blocking work (as a lookup does). Each gets its whole reply, then its connection closes.
TEST_F(Stop, RequestsInProgressFinishWithTheirWholeReply) {
  struct Case {
    std::string target;
    std::string body;
    bool says_close;  // a reply whose head is still to go gets "Connection: close"
  };
  const Case cases[] = {
      {"/slow?n=6&ms=150", "", false},
      {"/blocking?ms=800", "done", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    start();
    auto client = in_progress(c.target);
    ASSERT_TRUE(client);
    signal(SIGTERM);
    auto response = client->read_response(false, milliseconds(5000));
    ASSERT_TRUE(response) << server->stderr_text();
    EXPECT_EQ(response->status, 200);
    if (c.body.empty()) {
      EXPECT_EQ(response->body.size(), 6000u);
    } else {
      EXPECT_EQ(response->body, c.body);
    }
    EXPECT_EQ(response->header("Connection") == "close", c.says_close);
    EXPECT_TRUE(client->closed_by_peer(milliseconds(2000)));
    EXPECT_EQ(server->wait_exit(milliseconds(5000)), 0) << server->stderr_text();
  }
}

TEST_F(Stop, IdleConnectionsCloseAndNewOnesAreRefused) {
  start();
  auto idle = connect();  // kept alive after one request
  ASSERT_TRUE(idle && idle->send(get("/")));
  ASSERT_TRUE(idle->read_response());
  auto busy = in_progress("/slow?n=10&ms=200");
  ASSERT_TRUE(busy);
  signal(SIGINT);
  EXPECT_TRUE(idle->closed_by_peer(milliseconds(1000)));
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(connect()) << "the listener is still open";
  auto response = busy->read_response(false, milliseconds(5000));
  ASSERT_TRUE(response);
  EXPECT_EQ(response->body.size(), 10000u);
  EXPECT_EQ(server->wait_exit(milliseconds(5000)), 0);
}

// Clients that send request after request on their kept-alive connections while the stop
// begins: each request either gets its whole reply or meets a clean close before any byte of
// one (its client may send it again on a new connection), and no connection is reset.
TEST_F(Stop, KeptAliveClientsInATightLoopSeeRepliesOrACleanCloseNeverAReset) {
  constexpr int kClients = 32;
  constexpr int kRequestsBeforeTheSignal = 20;
  start();
  struct Outcome {
    int replies = 0;
    bool said_close = false;  // the last reply had "Connection: close"
    bool reset = false;
    std::string partial;  // bytes of a reply that did not complete
  };
  std::vector<Outcome> outcomes(kClients);
  std::atomic<int> warmed_up{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      Outcome& outcome = outcomes[i];
      auto client = connect();
      if (!client) return;
      for (;;) {
        if (!client->send(get("/loop"))) break;  // the close came first: a clean end
        auto response = client->read_response(false, milliseconds(5000));
        if (!response) break;
        if (++outcome.replies == kRequestsBeforeTheSignal) ++warmed_up;
        if (response->header("Connection") == "close") {
          outcome.said_close = true;
          client->closed_by_peer(milliseconds(2000));
          break;
        }
      }
      outcome.partial = client->read_until_close(milliseconds(2000));
      outcome.reset = client->reset();
    });
  }
  while (warmed_up.load() < kClients && server->running()) std::this_thread::sleep_for(1ms);
  signal(SIGTERM);
  for (std::thread& client : clients) client.join();
  int closed_at_once = 0;
  for (int i = 0; i < kClients; ++i) {
    const Outcome& outcome = outcomes[i];
    SCOPED_TRACE("client " + std::to_string(i) + " after " + std::to_string(outcome.replies) +
                 (outcome.said_close ? " replies, the last saying close" : " replies"));
    EXPECT_GE(outcome.replies, kRequestsBeforeTheSignal);
    EXPECT_FALSE(outcome.reset);
    EXPECT_EQ(outcome.partial, "");
    if (!outcome.said_close) ++closed_at_once;
  }
  RecordProperty("closed_before_a_reply", closed_at_once);
  EXPECT_EQ(server->wait_exit(milliseconds(5000)), 0) << server->stderr_text();
}

// A connection accepted before the signal whose request comes just after it is served: its
// client meant to send one. One that stays silent is closed after a short grace.
TEST_F(Stop, AConnectionAcceptedBeforeTheSignalStillSendsItsRequest) {
  start();
  auto late = connect();
  auto silent = connect();
  ASSERT_TRUE(late && silent);
  std::this_thread::sleep_for(100ms);  // both accepted
  signal(SIGTERM);
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(late->send(get("/after")));
  auto response = late->read_response();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->header("Connection"), "close");
  EXPECT_TRUE(silent->closed_by_peer(milliseconds(3000)));
  EXPECT_EQ(server->wait_exit(milliseconds(5000)), 0);
}

// What outlasts the stop's time limit, or a second signal, is ended at once.
TEST_F(Stop, TheTimeLimitOrASecondSignalEndsWhatIsLeft) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool second_signal;
  };
  const Case cases[] = {
      {"time limit", {"--stop-wait-ms", "300"}, false},
      {"second signal", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.args);
    auto busy = in_progress("/slow?n=100&ms=100");
    auto blocked = in_progress("/blocking?ms=20000");
    ASSERT_TRUE(busy && blocked);
    signal(SIGTERM);
    if (c.second_signal) {
      std::this_thread::sleep_for(200ms);
      signal(SIGTERM);
    }
    EXPECT_EQ(server->wait_exit(milliseconds(3000)), 0) << server->stderr_text();
    const std::string rest = busy->read_until_close(milliseconds(2000));
    EXPECT_LT(rest.size(), 100000u);
    EXPECT_EQ(blocked->read_until_close(milliseconds(2000)), "");
  }
}

// A kept-alive connection whose client goes away while the last part of a long reply waits
// for room in its socket is done with: the server serves others and stops at once.
TEST_F(Stop, AClientGoneWhileItsReplyWaitsHoldsUpNoStop) {
  const bool resets[] = {false, true};
  for (bool reset : resets) {
    SCOPED_TRACE(reset ? "reset" : "closed");
    start();
    auto client = web_e2e::with_reply_stuck("/pattern/8000000");
    ASSERT_TRUE(client);
    std::this_thread::sleep_for(1500ms);
    if (reset) {
      const linger at_once{1, 0};
      ASSERT_EQ(setsockopt(client->fd(), SOL_SOCKET, SO_LINGER, &at_once, sizeof at_once), 0);
    }
    client->close();
    std::this_thread::sleep_for(500ms);
    auto other = web_e2e::exchange(get("/size/2"));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->body, "aa");
    signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(milliseconds(3000)), 0) << "the stop waits for a gone client";
  }
}

}  // namespace

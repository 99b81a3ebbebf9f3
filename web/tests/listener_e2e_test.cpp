// The listener and the accept loop: the start-up line before the port opens, the fatal bind
// failure, a closed standard output, dual-stack clients, temporary accept failures, and
// blocking work kept off the I/O threads.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <regex>

#include "web/tests/e2e.hpp"

namespace web_e2e {
namespace {

using std::chrono::milliseconds;

TEST(Listener, PortTakenIsFatal) {
  // Another process (here: this one) holds the port.
  const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(holder, 0);
  const int on = 1;  // earlier tests' connections may linger in TIME_WAIT
  ::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port()));
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(holder, 1), 0);

  auto server = start_server();
  EXPECT_EQ(server->wait_exit(milliseconds(5000)), 1);
  EXPECT_EQ(server->stdout_text(), listening_line());
  const std::regex fatal_line(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d listen tcp :)" +
                              std::to_string(port()) + R"(: bind: Address already in use\n$)");
  EXPECT_TRUE(std::regex_match(server->stderr_text(), fatal_line)) << server->stderr_text();
  ::close(holder);
}

TEST(Listener, ServesWithStandardOutputClosedAndBothFamilies) {
  auto server = start_server({}, /*close_stdout=*/true);
  ASSERT_TRUE(server->wait_for_port(port()));
  for (e2e::Family family : {e2e::Family::IPv4, e2e::Family::IPv6}) {
    auto client = connect(family);
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->send(get("/size/4")));
    auto response = client->read_response();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, "aaaa");
  }
}

TEST(Listener, TemporaryAcceptFailuresAreRetried) {
  // With 18 descriptors the server runs out after a few connections; accept fails with
  // EMFILE, is logged with a growing wait, and succeeds again once descriptors are free.
  auto server = start_server({"--max-files", "18", "--threads", "1"});
  ASSERT_TRUE(server->wait_until_serving(listening_line(), port()));
  // One request first: the sanitizers' checks of a type's first use need a descriptor.
  ASSERT_TRUE(exchange(get("/size/3")));
  std::vector<e2e::Client> held;
  for (int i = 0; i < 20; ++i) {
    if (auto client = e2e::Client::connect(port(), e2e::Family::IPv4, milliseconds(500))) {
      held.push_back(std::move(*client));
    }
  }
  ASSERT_TRUE(server->wait_for_stderr("http: Accept error: Too many open files; retrying in 5ms"))
      << server->stderr_text();
  EXPECT_TRUE(server->wait_for_stderr("retrying in 10ms"));
  held.clear();
  // Descriptors are free again: new connections are served.
  std::optional<e2e::Response> response;
  for (int attempt = 0; attempt < 50 && !response; ++attempt) {
    response = exchange(get("/size/3"));
  }
  ASSERT_TRUE(response);
  EXPECT_EQ(response->body, "aaa");
  EXPECT_TRUE(server->running());
}

TEST(Listener, BlockingWorkStaysOffTheIoThreads) {
  auto server = start_server({"--threads", "1"});
  ASSERT_TRUE(server->wait_until_serving(listening_line(), port()));
  // Four slow jobs at once on a single I/O thread...
  std::vector<std::future<std::optional<e2e::Response>>> slow;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 4; ++i) {
    slow.push_back(
        std::async(std::launch::async, [] { return exchange(get("/blocking?ms=800")); }));
  }
  std::this_thread::sleep_for(milliseconds(100));
  // ... while a plain request is answered at once.
  auto quick = exchange(get("/size/1"));
  ASSERT_TRUE(quick);
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(600));
  for (auto& job : slow) {
    auto response = job.get();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, "done");
  }
  // ... and the jobs ran side by side, not one after another.
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(2500));
}

}  // namespace
}  // namespace web_e2e

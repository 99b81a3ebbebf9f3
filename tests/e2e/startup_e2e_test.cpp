// Start-up seen from outside: the line on standard output, the port taken, stdout closed.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>

#include "tests/e2e/e2e.hpp"

namespace e2e_test {
namespace {

class Startup : public ServerTest {};

TEST_F(Startup, PortHeldByAnotherProcess) {
  int holder = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(holder, 0);
  // Earlier tests leave connections in TIME_WAIT on the port; only a live listener must block.
  int on = 1;
  ASSERT_EQ(setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on), 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(kPort);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(holder, 1), 0);

  ASSERT_TRUE(dir.write("home.zehtml", "x"));
  e2e::Server s(server_options());
  EXPECT_EQ(s.wait_exit(e2e::milliseconds(5000)), 1);
  EXPECT_EQ(s.stdout_text(), kStartLine);
  EXPECT_TRUE(std::regex_match(
      s.stderr_text(),
      std::regex(
          R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d listen tcp :4000: bind: Address already in use\n)")))
      << s.stderr_text();
  close(holder);
}

TEST_F(Startup, ServesWithStandardOutputClosed) {
  ASSERT_TRUE(dir.write("home.zehtml", "<!DOCTYPE html>ok"));
  e2e::ServerOptions options = server_options();
  options.close_stdout = true;
  e2e::Server s(options);
  ASSERT_TRUE(s.wait_for_port(kPort));
  auto r = exchange(get());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "<!DOCTYPE html>ok");
  // Both address families reach the one listener.
  auto v6 = e2e::Client::connect(kPort, e2e::Family::IPv6);
  ASSERT_TRUE(v6);
  ASSERT_TRUE(v6->send(get()));
  auto r6 = v6->read_response();
  ASSERT_TRUE(r6);
  EXPECT_EQ(r6->status, 200);
}

}  // namespace
}  // namespace e2e_test

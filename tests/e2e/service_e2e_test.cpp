// The server as a service manager runs it: a stop signal during a lookup lets the visitor
// have the whole page and exits 0; a listening socket handed over (LISTEN_FDS) is served in
// place of the server's own, and the readiness and stopping notices reach NOTIFY_SOCKET.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/e2e/e2e.hpp"

namespace e2e_test {
namespace {

using namespace std::chrono_literals;

class Service : public ServerTest {};

TEST_F(Service, StopDuringALookupSendsTheWholePageAndExitsZero) {
  site.set_handler([](const fake_site::Request&) {
    const fake_site::Answer page = fake_site::page(meal_page("Soup"));
    fake_site::Answer a;
    a.pause(1500ms);
    for (const auto& s : page.steps())
      if (s.kind == fake_site::Answer::Step::Kind::Send) a.send(s.bytes);
    return a;
  });
  start();
  auto client = e2e::Client::connect(kPort);
  ASSERT_TRUE(client && client->send(post("/", "day=mon&how=1")));
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(site.requests().size(), 1u) << "the lookup has not started";
  ::kill(server->pid(), SIGTERM);
  auto r = client->read_response(false, e2e::milliseconds(10000));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "<!DOCTYPE html><p>[Soup]</p>");
  EXPECT_EQ(r->header("Connection"), "close");
  EXPECT_EQ(server->wait_exit(e2e::milliseconds(5000)), 0);
  EXPECT_NE(server->stderr_text().find("Stopping: requests in progress may take 65 s"),
            std::string::npos)
      << server->stderr_text();
}

// A datagram socket standing in for the service manager's notification socket.
class NotifySocket {
 public:
  explicit NotifySocket(std::string path) : path_(std::move(path)) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path_.copy(address.sun_path, sizeof address.sun_path - 1);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~NotifySocket() { ::close(fd_); }
  bool bound() const { return bound_; }
  const std::string& path() const { return path_; }
  // The next notice, or "" when none comes in time.
  std::string next(std::chrono::milliseconds timeout = 5000ms) {
    timeval wait{static_cast<time_t>(timeout.count() / 1000),
                 static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char text[4096];
    const ssize_t n = ::recv(fd_, text, sizeof text, 0);
    return n > 0 ? std::string(text, static_cast<size_t>(n)) : "";
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool bound_ = false;
};

TEST_F(Service, ServesAHandedOverSocketAndNotifiesReadyAndStopping) {
  const char* activate = "/usr/bin/systemd-socket-activate";
  if (::access(activate, X_OK) != 0) GTEST_SKIP() << activate << " is missing: run scripts/setup";
  ASSERT_TRUE(dir.write("home.zehtml", "<!DOCTYPE html>ok"));
  NotifySocket notify(dir.file("notify"));
  ASSERT_TRUE(notify.bound());
  e2e::ServerOptions options = server_options();
  // It holds [::]:4000 (both families, as the server's own listener) and, at the first
  // connection, execs the server with the socket as descriptor 3.
  options.binary = activate;
  options.args = {"--listen=4000", "--setenv=NOTIFY_SOCKET=" + notify.path(), LUNCH_SERVER};
  e2e::Server s(options);
  ASSERT_TRUE(s.wait_for_stderr("Listening on [::]:4000"));
  for (e2e::Family family : {e2e::Family::IPv4, e2e::Family::IPv6}) {
    auto client = e2e::Client::connect(kPort, family);
    ASSERT_TRUE(client && client->send(get()));
    if (family == e2e::Family::IPv4) {
      EXPECT_EQ(notify.next(), "READY=1");
    }
    auto r = client->read_response();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "<!DOCTYPE html>ok");
  }
  ::kill(s.pid(), SIGTERM);
  EXPECT_EQ(notify.next(), "STOPPING=1");
  EXPECT_EQ(s.wait_exit(e2e::milliseconds(5000)), 0) << s.stderr_text();
  EXPECT_EQ(s.stdout_text(), kStartLine);
}

}  // namespace
}  // namespace e2e_test

// A listening socket handed over by a service manager: a listening TCP socket of either
// family is taken, anything else is refused in the words of the listener's fatal line.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "web/listener.hpp"

namespace web::internal {
namespace {

enum class Kind { ListeningIPv4, ListeningIPv6, ConnectableTcp, Udp, Closed };

// A socket bound to a port of the system's choosing on the loopback address.
int make_socket(Kind kind) {
  const bool v6 = kind == Kind::ListeningIPv6;
  const int fd = ::socket(v6 ? AF_INET6 : AF_INET, kind == Kind::Udp ? SOCK_DGRAM : SOCK_STREAM, 0);
  sockaddr_storage address{};
  socklen_t length = 0;
  if (v6) {
    auto& a = reinterpret_cast<sockaddr_in6&>(address);
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    length = sizeof a;
  } else {
    auto& a = reinterpret_cast<sockaddr_in&>(address);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof a;
  }
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  if (kind == Kind::ListeningIPv4 || kind == Kind::ListeningIPv6) ::listen(fd, 8);
  if (kind == Kind::Closed) ::close(fd);
  return fd;
}

TEST(AdoptListener, TakesListeningTcpSocketsOnly) {
  struct Case {
    Kind kind;
    const char* address_prefix;  // of the local address, when taken
    const char* error;           // when refused
  } cases[] = {
      {Kind::ListeningIPv4, "127.0.0.1:", nullptr},
      {Kind::ListeningIPv6, "[::1]:", nullptr},
      {Kind::ConnectableTcp, nullptr,
       "listen tcp :4000: handed-over socket: not a listening TCP socket"},
      {Kind::Udp, nullptr, "listen tcp :4000: handed-over socket: not a listening TCP socket"},
      {Kind::Closed, nullptr, "listen tcp :4000: handed-over socket: Bad file descriptor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    const int fd = make_socket(c.kind);
    auto taken = adopt_listener(":4000", fd);
    if (c.error != nullptr) {
      ASSERT_FALSE(taken);
      EXPECT_EQ(taken.error().text, c.error);
    } else {
      ASSERT_TRUE(taken) << taken.error().text;
      EXPECT_EQ(taken->fd, fd);
      EXPECT_EQ(taken->ipv6, c.kind == Kind::ListeningIPv6);
      EXPECT_EQ(taken->local_address.rfind(c.address_prefix, 0), 0u) << taken->local_address;
    }
    if (c.kind != Kind::Closed) ::close(fd);
  }
}

}  // namespace
}  // namespace web::internal

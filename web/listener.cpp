/*
 * Produces a listening TCP socket, either by opening one for an address or by checking one that is
 * handed over. open_listener parses the address, fills a sockaddr for IPv6 or IPv4, then goes
 * through socket, options, bind and listen in that order. Both ways end in a ListeningSocket whose
 * address text is read back from the socket, and their errors start with the same prefix.
 */
#include "web/listener.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace web::internal {
namespace {

struct HostPort {
  std::string host;  // without brackets
  int port = 0;
};

// Splits at the last colon, since an IPv6 host has colons of its own: "[::]:4000" gives host "::"
// and port 4000, ":4000" an empty host. `out.host` is set only on success.
bool split_address(std::string_view address, HostPort& out) {
  const size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view host = address.substr(0, colon);
  const std::string_view port = address.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), out.port);
  // The number must fill the whole port text: "80x" stops at the x and is refused, as is an empty
  // port. Port 0 passes, and bind then picks a free one.
  if (ec != std::errc() || end != port.data() + port.size() || out.port < 0 || out.port > 65535) {
    return false;
  }
  out.host = std::string(host);
  return true;
}

std::string format_bound_address(const sockaddr_storage& bound) {
  char text[INET6_ADDRSTRLEN] = {};
  std::string out;
  uint16_t port = 0;
  if (bound.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(bound);
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    out.append("[").append(text).append("]");
    port = ntohs(v6.sin6_port);
  } else {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(bound);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    out.append(text);
    port = ntohs(v4.sin_port);
  }
  out.append(":").append(std::to_string(port));
  return out;
}

}  // namespace

base::Result<ListeningSocket> open_listener(std::string_view address) {
  const std::string prefix = "listen tcp " + std::string(address) + ": ";
  // The error number is an argument, so errno is read before close() can change it. A descriptor
  // of -1 means there is nothing to close.
  auto failed = [&prefix](const char* step, int error, int fd) {
    if (fd >= 0) ::close(fd);
    return base::Error{prefix + step + ": " + std::strerror(error)};
  };

  HostPort where;
  if (!split_address(address, where)) return base::Error{prefix + "address: missing or bad port"};

  sockaddr_storage storage{};
  socklen_t length = 0;
  bool ipv6 = true;
  // A colon left in the host can only mean IPv6. An empty host also goes this way and keeps
  // in6addr_any.
  if (where.host.empty() || where.host.find(':') != std::string::npos) {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(static_cast<uint16_t>(where.port));
    v6.sin6_addr = in6addr_any;
    if (!where.host.empty() && inet_pton(AF_INET6, where.host.c_str(), &v6.sin6_addr) != 1) {
      return base::Error{prefix + "address: not a numeric IP address"};
    }
    length = sizeof v6;
  } else {
    ipv6 = false;
    auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
    v4.sin_family = AF_INET;
    v4.sin_port = htons(static_cast<uint16_t>(where.port));
    if (inet_pton(AF_INET, where.host.c_str(), &v4.sin_addr) != 1) {
      return base::Error{prefix + "address: not a numeric IP address"};
    }
    length = sizeof v4;
  }

  int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Only an empty host may fall back; an explicit IPv6 address has no IPv4 equivalent, so its
  // failure is reported.
  if (fd < 0 && ipv6 && where.host.empty() && (errno == EAFNOSUPPORT || errno == EPROTONOSUPPORT)) {
    // No IPv6 on this system: all interfaces means all IPv4 interfaces.
    ipv6 = false;
    // The IPv6 fields lie over the same bytes, so they are cleared before the IPv4 ones are
    // written.
    storage = {};
    auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
    v4.sin_family = AF_INET;
    v4.sin_port = htons(static_cast<uint16_t>(where.port));
    v4.sin_addr.s_addr = htonl(INADDR_ANY);
    length = sizeof v4;
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  }
  if (fd < 0) return failed("socket", errno, -1);

  const int off = 0, on = 1;
  // The system's default for IPV6_V6ONLY can be on, which would shut out IPv4 clients, so it is
  // turned off explicitly for the all-interfaces socket.
  if (ipv6 && where.host.empty() &&
      ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0) {
    return failed("setsockopt", errno, fd);
  }
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
    return failed("setsockopt", errno, fd);
  }
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&storage), length) != 0) {
    return failed("bind", errno, fd);
  }
  if (::listen(fd, SOMAXCONN) != 0) return failed("listen", errno, fd);

  sockaddr_storage bound{};
  socklen_t bound_length = sizeof bound;
  // For port 0 this is where the port actually chosen becomes known. If the query fails, the
  // address asked for is reported instead.
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &bound_length) != 0) bound = storage;
  return ListeningSocket{fd, ipv6, format_bound_address(bound)};
}

// On refusal the descriptor stays open and remains the caller's, whereas open_listener closes the
// socket it made.
base::Result<ListeningSocket> adopt_listener(std::string_view address, int fd) {
  const std::string prefix = "listen tcp " + std::string(address) + ": ";
  int type = 0, listening = 0;
  socklen_t size = sizeof type;
  if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0) {
    return base::Error{prefix + "handed-over socket: " + std::strerror(errno)};
  }
  // getsockopt overwrites the size with the length it returned, so it is set again before the next
  // query.
  size = sizeof listening;
  sockaddr_storage bound{};
  socklen_t bound_length = sizeof bound;
  if (type != SOCK_STREAM || ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 ||
      listening == 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &bound_length) != 0 ||
      (bound.ss_family != AF_INET && bound.ss_family != AF_INET6)) {
    return base::Error{prefix + "handed-over socket: not a listening TCP socket"};
  }
  // Descriptors handed over are inherited by whatever the server might start.
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return ListeningSocket{fd, bound.ss_family == AF_INET6, format_bound_address(bound)};
}

}  // namespace web::internal

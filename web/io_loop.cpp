/*
 * Holds what both kinds of loop share: the choice of kind, the thread's mark of its loop, and the
 * socket calls a Stream makes without waiting. enter() sets the mark and leave() clears it. The
 * coroutines read_file and sleep_for look it up through current(): on a loop's thread they suspend
 * until the loop completes them, elsewhere they use a plain file read or an Asio timer on their
 * own executor.
 */
#include "web/io_loop.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>

#include "base/file.hpp"
#include "web/web.hpp"

namespace web::internal {
namespace {

thread_local IoLoop* this_thread_loop = nullptr;

}  // namespace

// A refused ring falls through to the reactor without an error, so a caller learns which kind it
// got from ring(), as the IoThreads constructor does.
std::unique_ptr<IoLoop> IoLoop::make(bool ring) {
  if (ring) {
    if (auto loop = make_ring_loop()) return loop;
  }
  return make_reactor_loop();
}

IoLoop* IoLoop::current() {
  return this_thread_loop;
}

void IoLoop::enter() {
  this_thread_loop = this;
}

// Clears only this loop's own mark, so a call made when another loop is marked leaves current()
// intact.
void IoLoop::leave() {
  if (this_thread_loop == this) this_thread_loop = nullptr;
}

// The count may fall short of the total: of buffers of 100 and 50 bytes, a return of 120 leaves
// the last 30 of the second to send. Zero means either that nothing was given or that the socket
// is full.
std::optional<size_t> Stream::write_now(std::array<boost::asio::const_buffer, 2> buffers) {
  iovec parts[2];
  msghdr message{};
  message.msg_iov = parts;
  for (const boost::asio::const_buffer& buffer : buffers) {
    if (buffer.size() == 0) continue;
    parts[message.msg_iovlen++] = {const_cast<void*>(buffer.data()), buffer.size()};
  }
  if (message.msg_iovlen == 0) return 0;
  for (;;) {
    // MSG_NOSIGNAL makes a write to a closed connection fail with EPIPE, hence nullopt, instead of
    // raising SIGPIPE, which ends the process by default.
    const ssize_t sent = ::sendmsg(fd_, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0) return size_t(sent);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return std::nullopt;
  }
}

void Stream::shutdown_send() {
  ::shutdown(fd_, SHUT_WR);
}

size_t Stream::available() const {
  int count = 0;
  if (::ioctl(fd_, FIONREAD, &count) != 0 || count < 0) return 0;
  return size_t(count);
}

std::string Stream::peer() const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return "unknown address";
  }
  char text[INET6_ADDRSTRLEN] = {};
  uint16_t port = 0;
  bool bracketed = false;
  if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    port = ntohs(v6.sin6_port);
    // A dual-stack listener sees IPv4 clients as mapped IPv6 addresses; they are IPv4 clients.
    if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) {
      ::inet_ntop(AF_INET, &v6.sin6_addr.s6_addr[12], text, sizeof text);
    } else {
      ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
      // Brackets keep the colons of a true IPv6 address apart from the one before the port; a
      // mapped address prints as IPv4 and needs none.
      bracketed = true;
    }
  } else if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    port = ntohs(v4.sin_port);
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
  } else {
    return "unknown address";
  }
  std::string peer;
  if (bracketed) peer += '[';
  peer += text;
  if (bracketed) peer += ']';
  peer += ':';
  peer += std::to_string(port);
  return peer;
}

}  // namespace web::internal

namespace web {

namespace asio = boost::asio;

asio::awaitable<base::Result<std::string>> read_file(std::string path) {
  internal::IoLoop* loop = internal::IoLoop::current();
  if (loop == nullptr) co_return base::read_file(path);
  // The handler receives a Result, not an error code, so a failed read comes back as a value
  // rather than an exception. The path is a by-value parameter in the coroutine's frame, so the
  // captured reference stays valid while suspended.
  base::Result<std::string> text = co_await asio::async_initiate<const asio::use_awaitable_t<>&,
                                                                 void(base::Result<std::string>)>(
      [loop, &path](internal::FileHandler handler) { loop->read_file(path, std::move(handler)); },
      asio::use_awaitable);
  co_return text;
}

asio::awaitable<void> sleep_for(std::chrono::milliseconds wait) {
  internal::IoLoop* loop = internal::IoLoop::current();
  if (loop == nullptr) {
    asio::steady_timer timer(co_await asio::this_coro::executor, wait);
    // as_tuple returns the error instead of throwing it, so a cancelled wait simply ends the sleep
    // early.
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    co_return;
  }
  const std::unique_ptr<internal::Timer> timer = loop->make_timer();
  co_await timer->async_wait_until(internal::Clock::now() + wait,
                                   asio::as_tuple(asio::use_awaitable));
}

}  // namespace web

#include "web/accept_loop.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <chrono>

#include "base/log.hpp"
#include "web/connection.hpp"

namespace web::internal {
namespace {

namespace asio = boost::asio;
using std::chrono::milliseconds;

constexpr milliseconds kFirstRetryWait{5};
constexpr milliseconds kLongestRetryWait{1000};
// TCP keep-alive period of accepted connections.
constexpr int kKeepAliveSeconds = 15;

// Failures that say nothing about the listener itself: exhausted descriptors or memory, and
// network errors of the pending connection that accept(2) passes on.
bool is_temporary(const boost::system::error_code& ec) {
  if (ec.category() != boost::system::system_category()) return false;
  switch (ec.value()) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    case ECONNABORTED:
    case ECONNRESET:
    case EINTR:
    case EAGAIN:
    case ETIMEDOUT:
    case EPROTO:
    case EPERM:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
      return true;
    default:
      return false;
  }
}

std::string format_wait(milliseconds wait) {
  if (wait.count() % 1000 == 0) return std::to_string(wait.count() / 1000) + "s";
  return std::to_string(wait.count()) + "ms";
}

void tune(Socket& socket) {
  boost::system::error_code ignored;
  socket.set_option(asio::ip::tcp::no_delay(true), ignored);
  socket.set_option(asio::socket_base::keep_alive(true), ignored);
  const int period = kKeepAliveSeconds;
  ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_KEEPIDLE, &period, sizeof period);
  ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_KEEPINTVL, &period, sizeof period);
  // The server writes without waiting while a handler runs; the coroutine waits when needed.
  socket.non_blocking(true, ignored);
}

}  // namespace

asio::awaitable<void> accept_loop(asio::ip::tcp::acceptor& acceptor, std::string local_address,
                                  IoThreads& threads, const ServerSettings& settings,
                                  base::Status& result) {
  asio::steady_timer retry(acceptor.get_executor());
  milliseconds wait{0};
  for (;;) {
    asio::io_context& target = threads.next();
    auto [ec, socket] = co_await acceptor.async_accept(target, asio::as_tuple(asio::use_awaitable));
    if (ec) {
      // A graceful stop closes the acceptor: that ends the loop, and is no failure.
      if (!acceptor.is_open()) co_return;
      if (!is_temporary(ec)) {
        result = base::Error{"accept tcp " + local_address + ": " + ec.message()};
        co_return;
      }
      wait = wait.count() == 0 ? kFirstRetryWait : std::min(wait * 2, kLongestRetryWait);
      base::log("http: Accept error: " + ec.message() + "; retrying in " + format_wait(wait));
      retry.expires_after(wait);
      co_await retry.async_wait(asio::as_tuple(asio::use_awaitable));
      continue;
    }
    // A socket accepted just before a stop closed the acceptor is served all the same (the
    // stop gives it a moment for its first request): dropped, it would reset a request its
    // client has most likely sent already. The next accept ends the loop.
    wait = milliseconds{0};
    settings.drain.opened();
    tune(socket);
    // The connection belongs to its own I/O thread from here on.
    asio::post(target, [socket = std::move(socket), &settings]() mutable {
      Connection::start(std::move(socket), settings);
    });
  }
}

}  // namespace web::internal

#include "web/accept_loop.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <chrono>
#include <utility>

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
  // The values below are errno numbers, which mean something only in the system category. A
  // cancelled accept is not in the list, so cancelling or closing the acceptor ends the loop.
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
  // Whole seconds print as such: 1000 ms gives "1s", 640 ms gives "640ms".
  if (wait.count() % 1000 == 0) return std::to_string(wait.count() / 1000) + "s";
  return std::to_string(wait.count()) + "ms";
}

void tune(int fd) {
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  const int period = kKeepAliveSeconds;
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &period, sizeof period);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &period, sizeof period);
  // The server writes without waiting while a handler runs; the coroutine waits when needed.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// An accepted socket on its way to its thread; closed if it never gets there.
class AcceptedSocket {
 public:
  explicit AcceptedSocket(int fd) : fd_(fd) {}
  AcceptedSocket(AcceptedSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  AcceptedSocket& operator=(AcceptedSocket&&) = delete;
  ~AcceptedSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace

asio::awaitable<void> accept_loop(asio::ip::tcp::acceptor& acceptor, std::string local_address,
                                  IoThreads& threads, const ServerSettings& settings,
                                  base::Status& result) {
  asio::steady_timer retry(acceptor.get_executor());
  milliseconds wait{0};
  for (;;) {
    // Accepted on this thread's reactor, then released from it: the connection's own loop
    // takes the bare socket.
    auto [ec, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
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
    boost::system::error_code unreleased;
    const int fd = socket.release(unreleased);
    if (unreleased) continue;  // the socket closes itself
    settings.drain.opened();
    tune(fd);
    // The connection belongs to its own I/O thread from here on.
    threads.next().post([accepted = AcceptedSocket(fd), &settings]() mutable {
      Connection::start(accepted.release(), settings);
    });
  }
}

}  // namespace web::internal

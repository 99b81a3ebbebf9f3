/*
 * Talks to a server on the loopback address over one non-blocking socket, with poll doing the
 * waiting against a fixed deadline. Reading goes through fill, which appends to a buffer that the
 * read methods then hand out, discard or parse. Bytes after a parsed reply stay in the buffer for
 * the next call, so one connection can carry several replies. Once the end of the stream or a read
 * error is noted, fill reads no more.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "tests/harness/harness.hpp"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as no limit at all.
int millis_until(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

// True means that poll reported something, which may also be an error or a hang-up, so the
// caller's next call has to find out which. After a signal the remaining time is worked out anew
// and the limit does not grow.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, millis_until(deadline));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace

std::optional<Client> Client::connect(int port, Family family, milliseconds timeout) {
  const bool v6 = family == Family::IPv6;
  const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::nullopt;
  // Owns the descriptor from here on, so each early return below closes it.
  Client client(fd);
  sockaddr_storage storage{};
  socklen_t length;
  if (v6) {
    auto& a = reinterpret_cast<sockaddr_in6&>(storage);
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(static_cast<uint16_t>(port));
    a.sin6_addr = in6addr_loopback;
    length = sizeof a;
  } else {
    auto& a = reinterpret_cast<sockaddr_in&>(storage);
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof a;
  }
  if (::connect(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
    // A non-blocking connect normally ends here. The socket turns writable when the attempt is
    // over, whether it worked or not, and SO_ERROR tells the two apart.
    if (errno != EINPROGRESS) return std::nullopt;
    if (!wait_for(fd, POLLOUT, Clock::now() + timeout)) return std::nullopt;
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
      return std::nullopt;
    }
  }
  // Small writes go out at once instead of being held back to be joined with later ones.
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return client;
}

Client::Client(Client&& other) noexcept
    : fd_(other.fd_),
      buffered_(std::move(other.buffered_)),
      eof_(other.eof_),
      reset_(other.reset_) {
  // Leaves the source without a descriptor, or both destructors would close the same one.
  other.fd_ = -1;
}

Client& Client::operator=(Client&& other) noexcept {
  // Without this test, assigning a client to itself would close its own connection.
  if (this != &other) {
    close();
    fd_ = other.fd_;
    buffered_ = std::move(other.buffered_);
    eof_ = other.eof_;
    reset_ = other.reset_;
    other.fd_ = -1;
  }
  return *this;
}

Client::~Client() {
  close();
}

void Client::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// The kernel may take only part of the bytes, so the rest is offered again. The 10 seconds cover
// the whole call, not each write.
bool Client::send(std::string_view bytes) {
  const auto deadline = Clock::now() + milliseconds(10000);
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // would end the test process.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!wait_for(fd_, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

bool Client::shutdown_write() {
  return ::shutdown(fd_, SHUT_WR) == 0;
}

// True means new bytes were appended. False means a timeout or the end of the stream, and only
// eof_ tells which. Reading comes before waiting, so bytes already there are taken even when the
// deadline has passed.
bool Client::fill(Clock::time_point deadline) {
  if (eof_ || fd_ < 0) return false;
  char chunk[16384];
  for (;;) {
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n > 0) {
      buffered_.append(chunk, static_cast<size_t>(n));
      return true;
    }
    if (n == 0) {
      eof_ = true;
      return false;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) {
      // Other errors end the stream too, but only a reset is remembered as one.
      reset_ = errno == ECONNRESET;
      eof_ = true;
      return false;
    }
    if (!wait_for(fd_, POLLIN, deadline)) return false;
  }
}

std::string Client::read_some(milliseconds timeout) {
  // Bytes left over from an earlier read are returned without waiting.
  if (buffered_.empty()) fill(Clock::now() + timeout);
  return std::exchange(buffered_, std::string());
}

std::string Client::read_until_close(milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (fill(deadline)) {
  }
  return std::exchange(buffered_, std::string());
}

// Throws away whatever still arrives. A reset counts as closed; a peer that stays silent until the
// timeout does not.
bool Client::closed_by_peer(milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (fill(deadline)) buffered_.clear();
  buffered_.clear();
  return eof_;
}

std::optional<Response> Client::read_response(bool head_request, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (auto parsed = parse_response(buffered_, head_request, eof_)) {
      buffered_.erase(0, parsed->second);
      return std::move(parsed->first);
    }
    if (!fill(deadline)) {
      // fill may just have set eof_, and a reply delimited by the close is complete only then, so
      // the same bytes are parsed once more. After a mere timeout they stay in the buffer.
      auto parsed = parse_response(buffered_, head_request, eof_);
      if (!parsed) return std::nullopt;
      buffered_.erase(0, parsed->second);
      return std::move(parsed->first);
    }
  }
}

}  // namespace e2e

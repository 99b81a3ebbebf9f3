/*
 * Runs a small scripted HTTP server on the loopback interface and builds the answers it plays. One
 * thread accepts connections and gives each its own thread, which reads a request head, records
 * it, asks the handler for an Answer and carries out its steps on the socket. The handler, the
 * request log, the open descriptors and the thread list are shared under one mutex, while an
 * atomic flag tells the loops to end. Blocking waits are cut into short polls so that this flag is
 * noticed soon.
 */
#include "fetch/tests/fake_site.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace fake_site {

Answer& Answer::send(std::string bytes) {
  steps_.push_back({Step::Kind::Send, std::move(bytes), {}});
  return *this;
}
Answer& Answer::pause(std::chrono::milliseconds time) {
  steps_.push_back({Step::Kind::Pause, {}, time});
  return *this;
}
Answer& Answer::stall() {
  steps_.push_back({Step::Kind::Stall, {}, {}});
  return *this;
}
Answer& Answer::close() {
  steps_.push_back({Step::Kind::Close, {}, {}});
  return *this;
}
Answer& Answer::reset() {
  steps_.push_back({Step::Kind::Reset, {}, {}});
  return *this;
}

namespace {

// The length is what gets announced, not what gets sent, which lets cut_short promise more than it
// delivers.
std::string head(int status, const std::vector<std::string>& fields, size_t length) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " Scripted\r\n";
  for (const std::string& field : fields) out += field + "\r\n";
  out += "Content-Length: " + std::to_string(length) + "\r\n\r\n";
  return out;
}

}  // namespace

Answer page(std::string_view body, int status, const std::vector<std::string>& fields) {
  Answer answer;
  answer.send(head(status, fields, body.size()) + std::string(body));
  return answer;
}

Answer redirect(int status, std::string_view location) {
  return page("", status, {"Location: " + std::string(location)});
}

// With body "abcdef" and sent 2, the head announces 6 bytes but only "ab" follows. A sent larger
// than the body is clamped by substr, so the whole body goes out before the close.
Answer cut_short(std::string_view body, size_t sent) {
  Answer answer;
  answer.send(head(200, {}, body.size()) + std::string(body.substr(0, sent))).close();
  return answer;
}

std::string gzip(std::string_view data) {
  z_stream stream{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
  // wrapper.
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH can complete
  // without a loop.
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  // Freed before the status check, so the throw below does not leak the stream.
  deflateEnd(&stream);
  if (status != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

uint16_t refusing_port() {
  // The kernel hands out a free port for the bind and keeps it unused after the close.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, which lets bind choose one; getsockname then writes the choice back into
  // this struct.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("fake site: no free port on 127.0.0.1");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

// The connection and acceptor threads use this object through a plain pointer, which stays valid
// because ~Site joins them before releasing it. The listener and port are set before the acceptor
// starts.
struct Site::State {
  int listener = -1;
  uint16_t port = 0;
  std::atomic<bool> stopping{false};
  mutable std::mutex lock;
  Handler handler;
  std::vector<Request> requests;
  std::set<int> open_connections;
  std::vector<std::thread> threads;
  std::thread acceptor;
  int accepted = 0;

  void accept_loop();
  void serve(int fd, int connection);
  bool read_head(int fd, std::string& buffer, std::string& head);
  bool play(int fd, const Answer& answer);
  bool wait(int fd, std::chrono::milliseconds time);
};

// Waits `time` (forever when negative) or until the client hangs up or the site stops.
// Returns false when the connection is over.
bool Site::State::wait(int fd, std::chrono::milliseconds time) {
  const auto until = std::chrono::steady_clock::now() + time;
  while (!stopping) {
    const bool forever = time.count() < 0;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (!forever && left.count() <= 0) return true;
    // Sleeps at most 20 ms at a time, so a change of the stopping flag is seen even on a silent
    // connection.
    pollfd p{fd, POLLIN, 0};
    const int ready =
        poll(&p, 1, forever ? 20 : static_cast<int>(std::min<long>(20, left.count())));
    if (ready > 0) {
      char probe;
      // Peeking leaves the byte in the socket, so a request sent early during a pause is still
      // there for read_head.
      if (recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) return false;  // hung up
      if (forever) {
        // The client sent more while we stall: drop it and keep stalling.
        char sink[4096];
        if (recv(fd, sink, sizeof sink, MSG_DONTWAIT) <= 0) return false;
      } else {
        // Unread bytes make poll return at once, so without this sleep the loop would spin until
        // the pause ends.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long>(5, left.count())));
      }
    }
  }
  return false;
}

// Returns true only if all steps ran and the connection may take another request. The descriptor
// is not closed here; serve does that after a false result.
bool Site::State::play(int fd, const Answer& answer) {
  for (const Answer::Step& step : answer.steps()) {
    switch (step.kind) {
      case Answer::Step::Kind::Send: {
        size_t sent = 0;
        while (sent < step.bytes.size()) {
          const ssize_t n =
              ::send(fd, step.bytes.data() + sent, step.bytes.size() - sent, MSG_NOSIGNAL);
          if (n <= 0) return false;
          sent += static_cast<size_t>(n);
        }
        break;
      }
      case Answer::Step::Kind::Pause:
        if (!wait(fd, step.time)) return false;
        break;
      case Answer::Step::Kind::Stall:
        wait(fd, std::chrono::milliseconds(-1));
        return false;
      case Answer::Step::Kind::Close:
        return false;
      case Answer::Step::Kind::Reset: {
        // Lingering with a zero timeout makes the later close in serve send a reset rather than a
        // normal FIN.
        linger abort{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        return false;
      }
    }
  }
  return true;
}

// Reads up to and including the empty line that ends a request head.
bool Site::State::read_head(int fd, std::string& buffer, std::string& head) {
  for (;;) {
    const size_t end = buffer.find("\r\n\r\n");
    if (end != std::string::npos) {
      // Keeps the CR LF of the last line, so serve can split on terminated lines alone. For "GET /
      // HTTP/1.1\r\nHost: a\r\n\r\n" the match is at 23: the head takes 25 characters and 27 leave
      // the buffer. Anything after them stays for the next call.
      head = buffer.substr(0, end + 2);
      buffer.erase(0, end + 4);
      return true;
    }
    // Gives up on a head that has not ended after more than 1 MiB.
    if (buffer.size() > (1 << 20)) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) == 0) {
      if (stopping) return false;
      continue;
    }
    char chunk[8192];
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
  }
}

void Site::State::serve(int fd, int connection) {
  std::string buffer, raw;
  while (!stopping && read_head(fd, buffer, raw)) {
    Request request;
    request.connection = connection;
    size_t start = 0;
    for (size_t end; (end = raw.find("\r\n", start)) != std::string::npos; start = end + 2) {
      std::string line = raw.substr(start, end - start);
      if (request.line.empty() && start == 0) {
        request.line = std::move(line);
      } else {
        request.header_lines.push_back(std::move(line));
      }
    }
    Handler handler;
    {
      // The request is logged before its answer is played, so a client that has its response will
      // find the request in requests(). The handler is copied so that it runs without the lock and
      // may itself call the site's locking methods.
      std::lock_guard hold(lock);
      requests.push_back(request);
      handler = this->handler;
    }
    if (!play(fd, handler(request))) break;
  }
  // Erasing and closing under the lock keeps ~Site from shutting down a descriptor number that has
  // already been closed and reused.
  std::lock_guard hold(lock);
  open_connections.erase(fd);
  ::close(fd);
}

void Site::State::accept_loop() {
  while (!stopping) {
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    const int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    std::lock_guard hold(lock);
    open_connections.insert(fd);
    // The descriptor is registered before its thread starts, and the number is taken under the
    // lock, so the first connection gets 1.
    threads.emplace_back([this, fd, connection = ++accepted] { serve(fd, connection); });
  }
}

Site::Site(Handler handler) : state_(std::make_shared<State>()) {
  state_->handler = std::move(handler);
  state_->listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (state_->listener < 0 ||
      bind(state_->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(state_->listener, 64) != 0 ||
      getsockname(state_->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("fake site: cannot listen on 127.0.0.1");
  }
  state_->port = ntohs(address.sin_port);
  // Started last, since the loop needs the listening socket and the handler in place.
  state_->acceptor = std::thread([state = state_.get()] { state->accept_loop(); });
}

Site::~Site() {
  state_->stopping = true;
  // Once the acceptor has ended, no connection or thread can be added behind the steps below.
  state_->acceptor.join();
  ::close(state_->listener);
  std::vector<std::thread> threads;
  {
    std::lock_guard hold(state_->lock);
    // Wakes threads blocked in a send or receive; closing is left to serve.
    for (int fd : state_->open_connections) shutdown(fd, SHUT_RDWR);
    threads = std::move(state_->threads);
  }
  // Joined outside the lock, because each serve takes it on its way out and would otherwise
  // deadlock.
  for (std::thread& thread : threads) thread.join();
}

uint16_t Site::port() const {
  return state_->port;
}

std::string Site::address() const {
  return "http://127.0.0.1:" + std::to_string(port());
}

// A request whose handler was already copied in serve still gets the old one.
void Site::set_handler(Handler handler) {
  std::lock_guard hold(state_->lock);
  state_->handler = std::move(handler);
}

// Returns a copy, so the caller can read it while connection threads keep appending.
std::vector<Request> Site::requests() const {
  std::lock_guard hold(state_->lock);
  return state_->requests;
}

void Site::clear_requests() {
  std::lock_guard hold(state_->lock);
  state_->requests.clear();
}

}  // namespace fake_site

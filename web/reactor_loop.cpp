// The loop where io_uring is refused: Asio's reactor is the thread's one wait, and sockets and
// timers are Asio's own.
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <cerrno>
#include <vector>

#include "base/file.hpp"
#include "web/io_loop.hpp"
#include "web/kept_files.hpp"

namespace web::internal {
namespace {

namespace asio = boost::asio;
using Socket = asio::basic_stream_socket<asio::ip::tcp, asio::io_context::executor_type>;

class ReactorStream final : public Stream {
 public:
  ReactorStream(asio::io_context& io, int fd, bool ipv6) : Stream(fd), socket_(io) {
    boost::system::error_code ec;
    socket_.assign(ipv6 ? asio::ip::tcp::v6() : asio::ip::tcp::v4(), fd, ec);
    if (ec) ::close(fd);  // every operation then fails with bad_descriptor
  }
  ~ReactorStream() override { close(); }

  void cancel() override {
    boost::system::error_code ignored;
    socket_.cancel(ignored);
  }
  void close() override {
    boost::system::error_code ignored;
    if (socket_.is_open()) socket_.close(ignored);
  }

 protected:
  void receive(asio::mutable_buffer into, IoHandler handler) override {
    socket_.async_read_some(into, std::move(handler));
  }
  // Most replies go out in this one write; only the rest of a larger one waits.
  std::optional<size_t> send_first(std::array<asio::const_buffer, 2> bytes) override {
    return write_now(bytes);
  }
  void send(std::array<asio::const_buffer, 2> bytes, IoHandler handler) override {
    asio::async_write(socket_, bytes, std::move(handler));
  }
  // A receive that peeks: it completes at once where bytes are already there, where a bare
  // readiness wait would wait for the next notification of the edge-triggered reactor.
  void wait_readable(IoHandler handler) override {
    socket_.async_receive(
        asio::buffer(&peeked_, 1), Socket::message_peek,
        [handler = std::move(handler)](boost::system::error_code ec, size_t) mutable {
          std::move(handler)(ec, 0);
        });
  }

 private:
  Socket socket_;
  char peeked_ = 0;
};

class ReactorTimer final : public Timer {
 public:
  explicit ReactorTimer(asio::io_context& io) : timer_(io) {}
  void cancel() override { timer_.cancel(); }

 protected:
  void wait_until(Clock::time_point at, IoHandler handler) override {
    timer_.expires_after(at - Clock::now());
    timer_.async_wait([handler = std::move(handler)](boost::system::error_code ec) mutable {
      std::move(handler)(ec, 0);
    });
  }

 private:
  asio::steady_timer timer_;
};

// Kept files (kept_files.hpp) with plain calls: the watch is read, without waiting, before
// each read of a kept file, so a read that starts after a change opens the file again. A kept
// file costs that and one positioned read; any other, an open, a read and a close.
class KeptFileReader {
 public:
  KeptFileReader() = default;
  KeptFileReader(const KeptFileReader&) = delete;
  KeptFileReader& operator=(const KeptFileReader&) = delete;
  ~KeptFileReader() {
    forget_all();
    if (watch_fd_ >= 0) ::close(watch_fd_);
  }

  base::Result<std::string> read(const std::string& path) {
    if (watched_) take_changes();
    const int kept = find(path);
    if (kept >= 0) {
      char buffer[kReadAtOnce];
      ssize_t got = 0;
      do {
        got = ::pread(kept, buffer, sizeof buffer, 0);
      } while (got < 0 && errno == EINTR);
      if (got < 0) return base::file_error("read", path, errno);
      if (size_t(got) < sizeof buffer) return std::string(buffer, size_t(got));
      return base::read_file(path);  // larger than a template: whole, the plain way
    }
    if (!keepable_name(path) || files_.size() >= kKeptFiles || !watch()) {
      return base::read_file(path);
    }
    // The watch is in place before the open: a change after it is seen at the next read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return base::read_file(path);  // its error, in its words
    if (!plain_file(path)) {
      ::close(fd);
      return base::read_file(path);
    }
    files_.push_back({path, fd});
    return read(path);
  }

 private:
  static constexpr size_t kReadAtOnce = 16 * 1024;

  bool watch() {
    if (watched_) return true;
    if (watch_fd_ < 0) watch_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    watched_ = watch_fd_ >= 0 && watch_working_folder(watch_fd_);
    return watched_;
  }
  // What changed matters not: every kept file is opened again at its next read.
  void take_changes() {
    alignas(inotify_event) char events[4096];
    for (;;) {
      const ssize_t got = ::read(watch_fd_, events, sizeof events);
      if (got > 0) {
        forget_all();
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && errno == EAGAIN) return;
      forget_all();  // the watch failed: nothing is kept from here on
      watched_ = false;
      return;
    }
  }
  int find(const std::string& path) const {
    for (const auto& [name, fd] : files_) {
      if (name == path) return fd;
    }
    return -1;
  }
  void forget_all() {
    for (const auto& file : files_) ::close(file.second);
    files_.clear();
  }

  int watch_fd_ = -1;
  bool watched_ = false;
  std::vector<std::pair<std::string, int>> files_;
};

class ReactorLoop final : public IoLoop {
 public:
  ReactorLoop() : IoLoop(false) {}

  void run(const std::function<void()>& started) override {
    enter();
    started();
    auto work = asio::make_work_guard(io_);
    io_.run();
    leave();
  }
  void stop() override { io_.stop(); }

  std::unique_ptr<Stream> adopt(int fd, bool ipv6) override {
    return std::make_unique<ReactorStream>(io_, fd, ipv6);
  }
  std::unique_ptr<Timer> make_timer() override { return std::make_unique<ReactorTimer>(io_); }
  // A template-sized local file costs less to read than a hand-off to another thread would.
  void read_file(const std::string& path, FileHandler handler) override {
    asio::post(io_, [text = files_.read(path), handler = std::move(handler)]() mutable {
      std::move(handler)(std::move(text));
    });
  }

 protected:
  void wake() override {}  // Asio's post wakes its own reactor

 private:
  KeptFileReader files_;
};

}  // namespace

std::unique_ptr<IoLoop> make_reactor_loop() {
  return std::make_unique<ReactorLoop>();
}

}  // namespace web::internal

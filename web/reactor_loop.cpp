// The loop where io_uring is refused: Asio's reactor is the thread's one wait, and sockets and
// timers are Asio's own.
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include "base/file.hpp"
#include "web/io_loop.hpp"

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
  void cancel_receive() override {
    if (!sending_) cancel();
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
  void send_then_receive(std::array<asio::const_buffer, 2> bytes, asio::mutable_buffer into,
                         IoHandler handler) override {
    send_failed_ = false;
    const std::optional<size_t> sent = write_now(bytes);
    if (!sent) {
      send_failed_ = true;
      asio::post(socket_.get_executor(), [handler = std::move(handler)]() mutable {
        std::move(handler)(asio::error::broken_pipe, 0);
      });
      return;
    }
    size_t skip = *sent;
    for (asio::const_buffer& buffer : bytes) {
      const size_t n = std::min(skip, buffer.size());
      buffer += n;
      skip -= n;
    }
    if (asio::buffer_size(bytes) == 0) {
      receive(into, std::move(handler));
      return;
    }
    sending_ = true;
    asio::async_write(
        socket_, bytes,
        [this, into, handler = std::move(handler)](boost::system::error_code ec, size_t) mutable {
          sending_ = false;
          if (ec) {
            send_failed_ = true;
            std::move(handler)(ec, 0);
            return;
          }
          receive(into, std::move(handler));
        });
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
  bool sending_ = false;  // the send of a send-then-receive is under way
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
    asio::post(io_, [text = base::read_file(path), handler = std::move(handler)]() mutable {
      std::move(handler)(std::move(text));
    });
  }

 protected:
  void wake() override {}  // Asio's post wakes its own reactor
};

}  // namespace

std::unique_ptr<IoLoop> make_reactor_loop() {
  return std::make_unique<ReactorLoop>();
}

}  // namespace web::internal

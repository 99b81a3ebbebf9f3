// An I/O thread's loop: the one place its thread waits, and the streams, timers and file reads
// that wait there. Two kinds, chosen once at start-up for every thread: where the system sets
// up io_uring, the thread waits in its ring, and sockets, timers, file reads and posts from
// other threads all complete there, one io_uring_enter per pass both submitting and waiting
// (ring_loop.cpp); elsewhere it waits in Asio's reactor alone (reactor_loop.cpp).
//
// Handlers run on the loop's io_context, so coroutines, co_spawn and posts from the thread
// itself work as anywhere in Asio. What waits goes through this interface, never through Asio
// sockets or timers of its own: a ring thread never waits in Asio's reactor.
#pragma once

#include <sys/types.h>

#include <array>
#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "web/clock.hpp"

namespace web::internal {

using IoHandler = boost::asio::any_completion_handler<void(boost::system::error_code, size_t)>;
using FileHandler = boost::asio::any_completion_handler<void(base::Result<std::string>)>;

// A connected socket, which the stream owns and closes. One receive, send or readiness wait at
// a time; writes that do not wait, a shutdown and the peer's address are plain calls.
class Stream {
 public:
  explicit Stream(int fd) : fd_(fd) {}
  virtual ~Stream() = default;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // At most buffer.size() bytes, waiting until some arrive; end of file once the peer has
  // shut down its side.
  template <typename Token>
  auto async_read_some(boost::asio::mutable_buffer buffer, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, size_t)>(
        [this](IoHandler handler, boost::asio::mutable_buffer into) {
          receive(into, std::move(handler));
        },
        token, buffer);
  }
  // What goes out without a wait: the bytes a reactor's socket takes now; nothing on a ring,
  // whose sends go to the kernel with the pass's other submissions. nullopt: the connection
  // failed.
  virtual std::optional<size_t> send_first(std::array<boost::asio::const_buffer, 2> bytes) = 0;
  // All of the bytes (valid until the handler runs), waiting while the socket is full; how
  // many went, all unless the handler gets an error.
  template <typename Token>
  auto async_send(std::array<boost::asio::const_buffer, 2> buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, size_t)>(
        [this](IoHandler handler, std::array<boost::asio::const_buffer, 2> bytes) {
          send(bytes, std::move(handler));
        },
        token, buffers);
  }
  // Until the socket has bytes to read, or has been closed, or failed; no bytes are taken.
  template <typename Token>
  auto async_wait_readable(Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, size_t)>(
        [this](IoHandler handler) { wait_readable(std::move(handler)); }, token);
  }
  // Ends what is pending: its handler gets operation_aborted (or its result, had it completed).
  virtual void cancel() = 0;

  // What the socket takes now, without waiting; nullopt when the connection failed.
  std::optional<size_t> write_now(std::array<boost::asio::const_buffer, 2> buffers);
  void shutdown_send();
  // Bytes received and not yet read.
  size_t available() const;
  // "ADDRESS:PORT" of the peer, an IPv4 client of a dual-stack listener as IPv4.
  std::string peer() const;
  // Closes the socket now; nothing may be pending on it.
  virtual void close() = 0;

 protected:
  virtual void receive(boost::asio::mutable_buffer into, IoHandler handler) = 0;
  virtual void send(std::array<boost::asio::const_buffer, 2> bytes, IoHandler handler) = 0;
  virtual void wait_readable(IoHandler handler) = 0;

  int fd_;
};

// A one-shot timer of the loop it was made on.
class Timer {
 public:
  virtual ~Timer() = default;
  // Completes at `at`, or earlier with operation_aborted when cancelled. One wait at a time.
  template <typename Token>
  auto async_wait_until(Clock::time_point at, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, size_t)>(
        [this](IoHandler handler, Clock::time_point when) { wait_until(when, std::move(handler)); },
        token, at);
  }
  virtual void cancel() = 0;

 protected:
  virtual void wait_until(Clock::time_point at, IoHandler handler) = 0;
};

class IoLoop {
 public:
  // A ring loop where `ring` and the kernel sets one up, else a reactor loop.
  static std::unique_ptr<IoLoop> make(bool ring);
  // The loop of the calling thread, while it runs; null on other threads.
  static IoLoop* current();

  virtual ~IoLoop() = default;
  IoLoop(const IoLoop&) = delete;
  IoLoop& operator=(const IoLoop&) = delete;

  boost::asio::io_context& context() { return io_; }
  bool ring() const { return ring_; }

  // Runs on the calling thread until stop(): `started` first, then handlers, completions and
  // timers as they come. Once stopped, what is still pending is dropped unrun.
  virtual void run(const std::function<void()>& started) = 0;
  // From any thread.
  virtual void stop() = 0;
  // Runs `work` on the loop's thread; from any thread.
  template <typename Work>
  void post(Work&& work) {
    boost::asio::post(io_, std::forward<Work>(work));
    wake();
  }

  // On the loop's thread: a stream for an accepted, non-blocking socket, which it owns from
  // here on (`ipv6`: the listener's family).
  virtual std::unique_ptr<Stream> adopt(int fd, bool ipv6) = 0;
  virtual std::unique_ptr<Timer> make_timer() = 0;
  // On the loop's thread: the file's bytes, or "open PATH: ..." / "read PATH: ...".
  virtual void read_file(const std::string& path, FileHandler handler) = 0;

 protected:
  explicit IoLoop(bool ring) : ring_(ring) {}
  // Marks the calling thread as this loop's, for current().
  void enter();
  void leave();
  // After a post from another thread: makes sure the loop sees it.
  virtual void wake() = 0;

  // One thread runs it, and handlers on it post to it without locks of their own.
  boost::asio::io_context io_{1};

 private:
  bool ring_;
};

// The two kinds. A ring loop's ring is set up here, on the calling thread, and starts serving
// on the thread that runs the loop; null where the kernel refuses it.
std::unique_ptr<IoLoop> make_ring_loop();
std::unique_ptr<IoLoop> make_reactor_loop();

}  // namespace web::internal

// One accepted connection: reads its requests one after another, routes them, runs the
// handler and writes the replies, within the time limits. Its whole life is Connection::serve.
//
// A busy connection (one with a second request) waits for the next request with a read buffer
// in hand. Any other connection, and a busy one that falls quiet, gives the buffer back and
// ends its coroutine: it is parked as a bare socket with a pending readiness wait, and the
// coroutine starts again when bytes arrive. So an idle connection costs little more than its
// socket.
#pragma once

#include <array>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <memory>
#include <optional>
#include <string>

#include "web/body_memory.hpp"
#include "web/body_source.hpp"
#include "web/deadline.hpp"
#include "web/drain.hpp"
#include "web/exchange.hpp"
#include "web/io_loop.hpp"
#include "web/reply_output.hpp"
#include "web/router.hpp"
#include "web/web.hpp"

namespace web::internal {

// What every connection of a server shares; it outlives them all.
struct ServerSettings {
  const Router& router;
  const Limits& limits;
  Drain& drain;
  bool ipv6;  // the listener's family
};

class Connection final : private BodySource, private ReplyOutput {
 public:
  // Takes over an accepted, non-blocking socket. Call on the I/O thread that serves it.
  static void start(int fd, const ServerSettings& settings);

  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

 private:
  enum class HeadRead { Complete, TooLarge, Gone };
  enum class NextRequest { Ready, Parked, Gone };
  enum class Outcome {
    KeepAlive,
    Close,              // at once: the client is gone, or the request was aborted
    CloseGracefully,    // after the reply; lingers when input is left unread
    CloseAfterWaiting,  // half-close, then a short wait before the close
  };

  Connection(IoLoop& loop, int fd, const ServerSettings& settings);
  static void park(std::unique_ptr<Connection> self);
  static void resume(std::unique_ptr<Connection> self);
  static boost::asio::awaitable<void> serve(std::unique_ptr<Connection> self);

  // The steps of serve, in order.
  boost::asio::awaitable<HeadRead> read_head();
  HeadVerdict parse_head();
  void start_request();
  boost::asio::awaitable<bool> answer();
  boost::asio::awaitable<bool> call_handler(const Handler& handler);
  boost::asio::awaitable<Outcome> finish_reply();
  boost::asio::awaitable<NextRequest> wait_for_next_request();
  boost::asio::awaitable<void> close(Outcome how);

  boost::asio::awaitable<bool> receive(size_t floor);
  boost::asio::awaitable<bool> read_body_into(std::string* sink, uint64_t budget);
  boost::asio::awaitable<void> drain_body();
  bool consume_buffered_body();
  // All of the bytes, waiting within the reply time limit when the socket is full.
  boost::asio::awaitable<bool> send(std::array<boost::asio::const_buffer, 2> buffers);
  // Whether bytes of a request wait to be read, and its time limit has not passed.
  bool request_arrived();
  void release_exchange_if_idle();

  // BodySource, for the handler's Request.
  boost::asio::awaitable<BodyRead> read_all(std::string& sink, size_t limit) override;
  // ReplyOutput, for the reply encoder.
  std::optional<size_t> send_now(std::array<boost::asio::const_buffer, 2> bytes) override;
  void flush_soon() override;
  bool request_body_done() override;

  IoLoop& loop_;
  std::unique_ptr<Stream> stream_;
  Deadline deadline_;
  const ServerSettings& settings_;
  Exchange* exchange_ = nullptr;
  bool fresh_ = true;  // no request yet: the first-head limit runs since the accept
  bool busy_ = false;  // has served more than one request: worth waiting for with a buffer

  // The request under way.
  size_t head_length_ = 0;    // the head occupies input[0, head_length_) while it runs
  bool body_broken_ = false;  // a framing error or a failed read: nothing more can be read
  bool body_read_ = false;    // read_all has run
  bool continue_sent_ = false;
  bool handler_running_ = false;
  bool flush_posted_ = false;
  BodyMemoryGrant body_memory_;
};

}  // namespace web::internal

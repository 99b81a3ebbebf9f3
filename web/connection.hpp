// One accepted connection: reads its requests one after another, routes them, runs the
// handler and writes the replies, within the time limits.
//
// A busy connection (one with a second request) is served by a coroutine that waits for the
// next request with a read buffer in hand. Any other connection, and a busy one that falls
// quiet, gives the buffer back and ends its coroutine: it is parked as a bare socket with a
// pending readiness wait, and a coroutine starts again when bytes arrive. So an idle
// connection costs little more than its socket.
#pragma once

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/deferred.hpp>
#include <memory>
#include <string>
#include <string_view>

#include "web/deadline.hpp"
#include "web/exchange.hpp"
#include "web/router.hpp"
#include "web/socket.hpp"

namespace web::internal {

// Operations are awaited directly, without a coroutine frame of their own, and their errors
// come back as values.
inline constexpr auto use_tuple = boost::asio::as_tuple(boost::asio::deferred);

enum class BodyRead { Complete, BudgetSpent, Failed };
enum class HeadRead { Complete, TooLarge, Gone, Incomplete };

class Connection {
 public:
  // Takes over an accepted socket. Call on the I/O thread of the socket's context.
  static void start(Socket socket, const Router& router);

  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Socket& socket() { return socket_; }
  Deadline& deadline() { return deadline_; }
  std::string remote_address() const;

  // Reads body data into `sink` (null discards it), at most `budget` bytes, within the body
  // time limit.
  boost::asio::awaitable<BodyRead> read_body(Exchange& exchange, std::string* sink,
                                             uint64_t budget);
  // Writes all of the bytes within the reply time limit; false when they could not be.
  boost::asio::awaitable<bool> send(std::array<boost::asio::const_buffer, 2> buffers);
  // Writes what the socket takes now and drops it from `buffers`; false on a failure.
  bool send_now(std::array<boost::asio::const_buffer, 2>& buffers);

 private:
  enum class Outcome {
    KeepAlive,
    Close,              // at once: the client is gone, or the request was aborted
    CloseGracefully,    // after the reply; lingers when input is left unread
    CloseAfterWaiting,  // half-close, then half a second before the close
  };

  // Room for body bytes after a head: more than the longest line of the chunked framing, which
  // is all the body decoder ever leaves unconsumed.
  static constexpr size_t kBodyReadSpace = 6144;

  Connection(Socket socket, const Router& router);
  static void park(std::unique_ptr<Connection> self);
  static boost::asio::awaitable<void> serve(std::unique_ptr<Connection> self);

  boost::asio::awaitable<Outcome> serve_one();
  boost::asio::awaitable<HeadRead> read_head(Exchange& exchange, size_t scanned);
  boost::asio::awaitable<bool> receive_more(InputBuffer& input, size_t floor);
  boost::asio::awaitable<bool> call_handler(const Handler& handler, Exchange& exchange);
  void reply_by_route(const Route& route, Exchange& exchange);
  boost::asio::awaitable<void> settle_body(Exchange& exchange);
  boost::asio::awaitable<Outcome> finish_reply(Exchange& exchange);
  boost::asio::awaitable<void> close(Outcome how);
  void release_exchange_if_idle();

  Socket socket_;
  Deadline deadline_;
  const Router& router_;
  Exchange* exchange_ = nullptr;
  bool fresh_ = true;  // no request yet: the first-head limit runs since the accept
  bool busy_ = false;  // has served more than one request: worth waiting for with a buffer
};

}  // namespace web::internal

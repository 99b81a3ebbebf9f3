// One accepted connection: the coroutine that reads its requests one after another, routes
// them, runs the handler and writes the replies, within the time limits.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <string>
#include <string_view>

#include "web/deadline.hpp"
#include "web/exchange.hpp"
#include "web/router.hpp"
#include "web/socket.hpp"

namespace web::internal {

enum class BodyRead { Complete, BudgetSpent, Failed };
enum class HeadRead { Complete, TooLarge, Gone };

class Connection {
 public:
  Connection(Socket socket, const Router& router);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Serves requests until the connection ends.
  boost::asio::awaitable<void> run();

  Socket& socket() { return socket_; }
  Deadline& deadline() { return deadline_; }
  std::string remote_address() const;

  // Reads body data into `sink` (null discards it), at most `budget` bytes, within the body
  // time limit.
  boost::asio::awaitable<BodyRead> read_body(Exchange& exchange, std::string* sink,
                                             uint64_t budget);
  // Writes all of the bytes within the reply time limit; false when they could not be.
  boost::asio::awaitable<bool> send(std::array<boost::asio::const_buffer, 2> buffers);

 private:
  enum class Outcome {
    KeepAlive,
    Close,              // at once: the client is gone, or the request was aborted
    CloseGracefully,    // after the reply; lingers when input is left unread
    CloseAfterWaiting,  // half-close, then half a second before the close
  };

  boost::asio::awaitable<Outcome> serve_one();
  boost::asio::awaitable<HeadRead> read_head(Exchange& exchange);
  boost::asio::awaitable<bool> receive_more(InputBuffer& input, size_t floor);
  boost::asio::awaitable<bool> call_handler(const Handler& handler, Exchange& exchange);
  void reply_by_route(const Route& route, Exchange& exchange);
  boost::asio::awaitable<void> settle_body(Exchange& exchange);
  boost::asio::awaitable<Outcome> finish_reply(Exchange& exchange);
  boost::asio::awaitable<void> close(Outcome how);
  void release_idle_exchange();

  Socket socket_;
  Deadline deadline_;
  const Router& router_;
  Exchange* exchange_ = nullptr;
};

boost::asio::awaitable<void> serve_connection(Socket socket, const Router& router);

}  // namespace web::internal

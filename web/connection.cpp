#include "web/connection.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/error.hpp>
#include <exception>

#include "web/abort_log.hpp"
#include "web/fixed_replies.hpp"
#include "web/internal_limits.hpp"

// Every co_await in this module stands alone in its statement or initialises a variable:
// GCC 12 miscompiles a co_await inside a condition (the awaitable frame stack goes stale).

namespace web::internal {
namespace {

namespace asio = boost::asio;

// A connection waits for its next request with its buffer in hand for this long, and at most
// this many connections of a thread do so at once; the others, and the quieter ones, are
// parked without buffers.
constexpr std::chrono::milliseconds kHotWait{1000};
constexpr int kMaxHotWaits = 256;
thread_local int hot_waits = 0;

// Looks for a whole head in what is buffered; `scanned` carries how far an earlier look got.
HeadRead locate_head(Exchange& exchange, size_t& scanned) {
  InputBuffer& input = exchange.input;
  const size_t empty_lines = leading_empty_lines(input.unread());
  if (empty_lines > 0) {
    input.consume(empty_lines);
    input.compact(0);
    scanned = 0;
  }
  const std::string_view bytes = input.unread();  // the head starts at input[0]
  const size_t end = find_head_end(bytes, scanned);
  if (end > kMaxHeadBytes) return HeadRead::TooLarge;
  if (end > 0) {
    exchange.head_length = end;
    return HeadRead::Complete;
  }
  if (bytes.size() >= kMaxHeadBytes) return HeadRead::TooLarge;
  scanned = bytes.size();
  return HeadRead::Incomplete;
}

}  // namespace

Connection::Connection(Socket socket, const Router& router)
    : socket_(std::move(socket)), deadline_(socket_), router_(router) {}

Connection::~Connection() {
  if (exchange_ != nullptr) release_exchange(exchange_);
}

std::string Connection::remote_address() const {
  boost::system::error_code ec;
  const auto endpoint = socket_.remote_endpoint(ec);
  if (ec) return "unknown address";
  auto address = endpoint.address();
  // A dual-stack listener sees IPv4 clients as mapped IPv6 addresses; they are IPv4 clients.
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  }
  std::string text = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
  return text + ":" + std::to_string(endpoint.port());
}

void Connection::start(Socket socket, const Router& router) {
  std::unique_ptr<Connection> connection(new Connection(std::move(socket), router));
  connection->deadline_.expire_after(limits().first_head);
  park(std::move(connection));
}

void Connection::park(std::unique_ptr<Connection> self) {
  Socket& socket = self->socket_;
  // The handler owns the connection now. A time limit cancels the wait, and the connection
  // ends with the handler.
  socket.async_wait(Socket::wait_read,
                    [self = std::move(self)](boost::system::error_code ec) mutable {
                      if (ec) return;
                      const auto executor = self->socket_.get_executor();
                      asio::co_spawn(executor, serve(std::move(self)), asio::detached);
                    });
}

void Connection::release_exchange_if_idle() {
  if (exchange_ != nullptr && exchange_->input.empty()) {
    release_exchange(exchange_);
    exchange_ = nullptr;
  }
}

asio::awaitable<void> Connection::serve(std::unique_ptr<Connection> self) {
  Connection& c = *self;
  const Limits& limit = limits();
  if (!c.fresh_) {
    c.deadline_.expire_after(limit.rest_of_head);
    c.busy_ = true;
  }
  c.fresh_ = false;
  if (c.exchange_ == nullptr) c.exchange_ = acquire_exchange();
  for (;;) {
    const Outcome outcome = co_await c.serve_one();
    if (outcome != Outcome::KeepAlive) {
      co_await c.close(outcome);
      co_return;
    }
    InputBuffer& input = c.exchange_->input;
    if (!input.empty()) {  // the next request is already here (pipelining)
      c.deadline_.expire_after(limit.rest_of_head);
      c.busy_ = true;
      continue;
    }
    c.deadline_.expire_after(limit.idle);
    if (!c.busy_ || hot_waits >= kMaxHotWaits) {
      c.release_exchange_if_idle();
      park(std::move(self));
      co_return;
    }
    // Wait for the next request reading straight into the buffer; the sweeper asks for the
    // buffer back after a while.
    ++hot_waits;
    c.deadline_.park_after(kHotWait);
    const std::span<char> space = input.free_space(0, kMaxHeadBytes + kBodyReadSpace);
    auto [ec, n] =
        co_await c.socket_.async_read_some(asio::buffer(space.data(), space.size()), use_tuple);
    --hot_waits;
    const bool park_requested = c.deadline_.stop_parking();
    if (ec) {
      if (park_requested && !c.deadline_.expired()) {
        c.release_exchange_if_idle();
        park(std::move(self));
      }
      co_return;
    }
    input.received(n);
    c.deadline_.expire_after(limit.rest_of_head);
  }
}

asio::awaitable<Connection::Outcome> Connection::serve_one() {
  Exchange& exchange = *exchange_;
  size_t scanned = 0;
  HeadRead read = locate_head(exchange, scanned);
  if (read == HeadRead::Incomplete) read = co_await read_head(exchange, scanned);
  if (read == HeadRead::Gone) co_return Outcome::Close;
  if (read == HeadRead::TooLarge) {
    co_await send({asio::buffer(head_too_large_reply()), {}});
    co_return Outcome::CloseAfterWaiting;
  }
  const HeadVerdict verdict =
      parse_request_head(exchange.input.data(), exchange.head_length, exchange.head);
  exchange.input.consume(exchange.head_length);
  if (exchange.head.framing != BodyFraming::None) {
    // A body is read into the space after the head, which stays where it is from here on;
    // making room may move the buffer once, now.
    const char* before = exchange.input.data();
    exchange.input.reserve_after(exchange.head_length, kBodyReadSpace);
    exchange.head.rebase(before, exchange.input.data());
  }
  if (verdict != HeadVerdict::Accepted) {
    co_await send({asio::buffer(fixed_reply(verdict)), {}});
    co_return Outcome::CloseGracefully;
  }

  exchange.start_request(*this);
  deadline_.clear();  // a handler takes as long as it takes
  if (exchange.head.has_other_expectation) {
    // An expectation the server cannot meet (RFC 9110, 10.1.1).
    exchange.reply.set_status(417);
    exchange.reply.set_header("Connection", "close");
  } else {
    const Route route = route_request(exchange.head, router_);
    if (route.kind == Route::Kind::Handler) {
      const bool completed = co_await call_handler(*route.handler, exchange);
      if (!completed) co_return Outcome::Close;
    } else {
      reply_by_route(route, exchange);
    }
  }
  const Outcome outcome = co_await finish_reply(exchange);
  co_return outcome;
}

asio::awaitable<HeadRead> Connection::read_head(Exchange& exchange, size_t scanned) {
  for (;;) {
    const bool received = co_await receive_more(exchange.input, 0);
    if (!received) co_return HeadRead::Gone;
    const HeadRead read = locate_head(exchange, scanned);
    if (read != HeadRead::Incomplete) co_return read;
  }
}

asio::awaitable<bool> Connection::receive_more(InputBuffer& input, size_t floor) {
  // Only a head grows the buffer (floor 0); while a body is read the head stays in place.
  const size_t max_capacity = floor == 0 ? kMaxHeadBytes + kBodyReadSpace : 0;
  const std::span<char> space = input.free_space(floor, max_capacity);
  if (space.empty()) co_return false;
  auto [ec, n] =
      co_await socket_.async_read_some(asio::buffer(space.data(), space.size()), use_tuple);
  if (ec) co_return false;
  input.received(n);
  co_return true;
}

asio::awaitable<bool> Connection::call_handler(const Handler& handler, Exchange& exchange) {
  Request request(exchange);
  ResponseWriter writer(exchange);
  std::string failure;
  // A handler that fails aborts its own request, and an exception escaping one (a bug) is
  // contained the same way: the connection ends, the server goes on.
  try {
    base::Status status = co_await handler(writer, request);
    if (status.ok()) co_return true;
    failure = status.error().text;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown exception";
  }
  exchange.reply.client_gone();  // nothing of the reply goes out
  log_aborted_request(remote_address(), failure);
  co_return false;
}

}  // namespace web::internal

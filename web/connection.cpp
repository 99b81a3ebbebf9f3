#include "web/connection.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <exception>

#include "web/abort_log.hpp"
#include "web/fixed_replies.hpp"
#include "web/internal_limits.hpp"

// Every co_await in this module stands alone in its statement or initialises a variable:
// GCC 12 miscompiles a co_await inside a condition (the awaitable frame stack goes stale).

namespace web::internal {
namespace {

namespace asio = boost::asio;
// Operations awaited directly, without a coroutine frame of their own; errors come back as
// values.
constexpr auto use_tuple = asio::as_tuple(asio::deferred);

// What is left of a body the handler did not read is read and dropped up to this much, so the
// connection can carry the next request; a larger rest closes it instead.
constexpr uint64_t kMaxDrainBytes = 256 * 1024;

// Room for body bytes after a head: more than the longest line of the chunked framing, which
// is all the body decoder ever leaves unconsumed.
constexpr size_t kBodyReadSpace = 6144;

// A connection waits for its next request with its buffer in hand for this long, and at most
// this many connections of a thread do so at once; the others, and the quieter ones, are
// parked without buffers.
constexpr std::chrono::milliseconds kHotWait{1000};
constexpr int kMaxHotWaits = 256;
thread_local int hot_waits = 0;

bool would_block(const boost::system::error_code& ec) {
  return ec == asio::error::would_block || ec == asio::error::try_again;
}

// The escaping of the redirect body's link: the five characters that matter in HTML.
std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out.append("&amp;");
        break;
      case '<':
        out.append("&lt;");
        break;
      case '>':
        out.append("&gt;");
        break;
      case '"':
        out.append("&#34;");
        break;
      case '\'':
        out.append("&#39;");
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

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

void Connection::reply_by_route(const Route& route, Exchange& exchange) {
  ReplyWriter& reply = exchange.reply;
  switch (route.kind) {
    case Route::Kind::Handler:
    case Route::Kind::OptionsAsterisk:
      break;  // 200 with an empty body
    case Route::Kind::BadAsterisk:
      reply.set_status(400);
      reply.close_connection();
      break;
    case Route::Kind::NotFound:
      reply.set_status(404);
      reply.set_header("Content-Type", "text/plain; charset=utf-8");
      reply.set_header("X-Content-Type-Options", "nosniff");
      reply.write("404 page not found\n");
      break;
    case Route::Kind::Redirect: {
      reply.set_status(301);
      reply.set_header("Location", route.location);
      const std::string_view method = exchange.head.method;
      if (method == "GET" || method == "HEAD") {
        // HEAD renders the same body (not sent) so that its length matches GET's.
        reply.set_header("Content-Type", "text/html; charset=utf-8");
        reply.write("<a href=\"" + html_escape(route.location) + "\">Moved Permanently</a>.\n\n");
      }
      break;
    }
  }
}

asio::awaitable<BodyRead> Connection::read_body(Exchange& exchange, std::string* sink,
                                                uint64_t budget) {
  deadline_.expire_after(limits().body);
  BodyRead result = BodyRead::Failed;
  for (;;) {
    const BodyProgress progress = exchange.body.decode(exchange.input, sink, budget);
    if (progress == BodyProgress::Complete) {
      result = BodyRead::Complete;
      break;
    }
    if (progress == BodyProgress::BudgetSpent) {
      result = BodyRead::BudgetSpent;
      break;
    }
    bool received = false;
    if (progress == BodyProgress::NeedMore) {
      received = co_await receive_more(exchange.input, exchange.head_length);
    }
    if (!received) {
      exchange.body_broken = true;
      break;
    }
  }
  // A body that outlasts its limit ends the connection with no reply.
  if (deadline_.expired()) exchange.reply.client_gone();
  deadline_.clear();
  co_return result;
}

asio::awaitable<void> Connection::settle_body(Exchange& exchange) {
  if (exchange.consume_buffered_body()) co_return;
  // A client waiting for "100 Continue" may never send the body it announced, and a large
  // rest is not worth reading: the connection closes after the reply instead.
  if (exchange.body_broken || (exchange.head.expects_continue && !exchange.continue_sent) ||
      exchange.body.announced_remaining() >= kMaxDrainBytes) {
    exchange.reply.close_connection();
    co_return;
  }
  const BodyRead drained = co_await read_body(exchange, nullptr, kMaxDrainBytes);
  if (drained != BodyRead::Complete) exchange.reply.close_connection();
}

asio::awaitable<Connection::Outcome> Connection::finish_reply(Exchange& exchange) {
  ReplyWriter& reply = exchange.reply;
  if (!reply.committed() && !reply.gone() && !exchange.body.complete()) {
    co_await settle_body(exchange);
  }
  reply.finish();
  if (reply.gone()) co_return Outcome::Close;
  // Most replies go out in the one write tried here; only the rest of a larger one waits.
  std::array<asio::const_buffer, 2> buffers = reply.outgoing();
  if (!send_now(buffers)) co_return Outcome::Close;
  if (asio::buffer_size(buffers) > 0) {
    const bool sent = co_await send(buffers);
    if (!sent) co_return Outcome::Close;
  }
  if (reply.closes_connection() || !exchange.body.complete()) co_return Outcome::CloseGracefully;
  exchange.end_request();
  co_return Outcome::KeepAlive;
}

bool Connection::send_now(std::array<asio::const_buffer, 2>& buffers) {
  if (asio::buffer_size(buffers) == 0) return true;
  boost::system::error_code ec;
  size_t sent = socket_.write_some(buffers, ec);
  if (ec && !would_block(ec)) return false;
  for (asio::const_buffer& buffer : buffers) {
    const size_t skip = std::min(sent, buffer.size());
    buffer += skip;
    sent -= skip;
  }
  return true;
}

asio::awaitable<bool> Connection::send(std::array<asio::const_buffer, 2> buffers) {
  if (!send_now(buffers)) co_return false;
  if (asio::buffer_size(buffers) == 0) co_return true;
  deadline_.expire_after(limits().reply_write);
  auto [ec, written] = co_await asio::async_write(socket_, buffers, use_tuple);
  deadline_.clear();
  co_return !ec;
}

asio::awaitable<void> Connection::close(Outcome how) {
  boost::system::error_code ec;
  bool linger = how == Outcome::CloseAfterWaiting;
  if (how == Outcome::CloseGracefully) {
    // Closing a socket with unread input resets the connection, and a reset can destroy the
    // reply before the client reads it.
    linger = (exchange_ != nullptr && !exchange_->input.empty()) || socket_.available(ec) > 0;
  }
  if (linger) {
    socket_.shutdown(Socket::shutdown_send, ec);
    deadline_.expire_after(limits().linger);
    char scratch[512];
    for (;;) {
      auto [read_ec, n] = co_await socket_.async_read_some(asio::buffer(scratch), use_tuple);
      if (read_ec) break;
    }
  }
  socket_.close(ec);
}

}  // namespace web::internal

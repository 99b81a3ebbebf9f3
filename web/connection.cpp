#include "web/connection.hpp"

#include <boost/asio/as_tuple.hpp>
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
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// What is left of a body the handler did not read is read and dropped up to this much, so the
// connection can carry the next request; a larger rest closes it instead.
constexpr uint64_t kMaxDrainBytes = 256 * 1024;

// Room for body bytes after a head: more than the longest line of the chunked framing, which
// is all the body decoder ever leaves unconsumed.
constexpr size_t kBodyReadSpace = 6144;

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

asio::awaitable<void> Connection::run() {
  const Limits& limit = limits();
  deadline_.expire_after(limit.first_head);
  bool first = true;
  for (;;) {
    if (exchange_ == nullptr) {
      // Idle: wait for bytes without holding any buffer.
      auto [ec] = co_await socket_.async_wait(Socket::wait_read, use_tuple);
      if (ec) co_return;
      exchange_ = acquire_exchange();
    }
    if (!first) deadline_.expire_after(limit.rest_of_head);
    first = false;
    const Outcome outcome = co_await serve_one();
    if (outcome != Outcome::KeepAlive) {
      co_await close(outcome);
      co_return;
    }
    deadline_.expire_after(limit.idle);
    release_idle_exchange();
  }
}

void Connection::release_idle_exchange() {
  if (exchange_ != nullptr && exchange_->input.empty()) {
    release_exchange(exchange_);
    exchange_ = nullptr;
  }
}

asio::awaitable<Connection::Outcome> Connection::serve_one() {
  Exchange& exchange = *exchange_;
  const HeadRead read = co_await read_head(exchange);
  if (read == HeadRead::Gone) co_return Outcome::Close;
  if (read == HeadRead::TooLarge) {
    co_await send({asio::buffer(head_too_large_reply()), {}});
    co_return Outcome::CloseAfterWaiting;
  }
  const HeadVerdict verdict =
      parse_request_head(exchange.input.data(), exchange.head_length, exchange.head);
  exchange.input.consume(exchange.head_length);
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

asio::awaitable<HeadRead> Connection::read_head(Exchange& exchange) {
  InputBuffer& input = exchange.input;
  size_t scanned = 0;
  for (;;) {
    const size_t empty_lines = leading_empty_lines(input.unread());
    if (empty_lines > 0) {
      input.consume(empty_lines);
      input.compact(0);
      scanned = 0;
    }
    const std::string_view bytes = input.unread();  // the head starts at input[0]
    const size_t end = find_head_end(bytes, scanned);
    if (end > kMaxHeadBytes) co_return HeadRead::TooLarge;
    if (end > 0) {
      exchange.head_length = end;
      // The body is read into the space after the head; it must be there before the head is
      // parsed, since the buffer cannot move once views point into it.
      input.reserve_after(end, kBodyReadSpace);
      co_return HeadRead::Complete;
    }
    if (bytes.size() >= kMaxHeadBytes) co_return HeadRead::TooLarge;
    scanned = bytes.size();
    const bool received = co_await receive_more(input, 0);
    if (!received) co_return HeadRead::Gone;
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
  const bool sent = co_await send(reply.outgoing());
  if (!sent) co_return Outcome::Close;
  if (reply.closes_connection() || !exchange.body.complete()) co_return Outcome::CloseGracefully;
  exchange.end_request();
  co_return Outcome::KeepAlive;
}

asio::awaitable<bool> Connection::send(std::array<asio::const_buffer, 2> buffers) {
  const size_t total = asio::buffer_size(buffers);
  if (total == 0) co_return true;
  boost::system::error_code ec;
  size_t sent = socket_.write_some(buffers, ec);
  if (!ec && sent == total) co_return true;
  if (ec && !would_block(ec)) co_return false;
  for (asio::const_buffer& buffer : buffers) {
    const size_t skip = std::min(sent, buffer.size());
    buffer += skip;
    sent -= skip;
  }
  deadline_.expire_after(limits().reply_write);
  auto [write_ec, written] = co_await asio::async_write(socket_, buffers, use_tuple);
  deadline_.clear();
  co_return !write_ec;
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

asio::awaitable<void> serve_connection(Socket socket, const Router& router) {
  Connection connection(std::move(socket), router);
  co_await connection.run();
}

}  // namespace web::internal

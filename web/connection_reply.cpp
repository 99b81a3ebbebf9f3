// Part of Connection: the server's own replies, completing and sending a reply, closing.
#include <boost/asio/error.hpp>
#include <boost/asio/write.hpp>

#include "web/connection.hpp"
#include "web/internal_limits.hpp"

// As in connection.cpp, every co_await stands alone in its statement or initialises a variable.

namespace web::internal {
namespace {

namespace asio = boost::asio;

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

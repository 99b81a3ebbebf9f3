// The handler's view of a request, and form decoding with the body read it may need.
#include <boost/asio/buffer.hpp>

#include "web/connection.hpp"
#include "web/exchange.hpp"
#include "web/form.hpp"
#include "web/web.hpp"

namespace web {
namespace {

using internal::BodyRead;
using internal::Exchange;

constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

boost::asio::awaitable<base::Status> read_form_body(Exchange& exchange) {
  if (exchange.body.complete()) co_return base::Ok{};
  const base::Error too_large{"http: POST too large"};
  if (exchange.body.announced_remaining() > internal::kMaxFormBody) co_return too_large;
  internal::Connection& connection = *exchange.connection;
  // The client waits for the interim reply before it sends the body (RFC 9110, 10.1.1); one
  // whose body is already arriving needs none.
  if (exchange.head.expects_continue && !exchange.continue_sent && !exchange.reply.committed() &&
      exchange.input.empty()) {
    exchange.continue_sent = true;
    const bool sent = co_await connection.send({boost::asio::buffer(kContinue), {}});
    if (!sent) {
      exchange.reply.client_gone();
      co_return base::Error{"http: client went away"};
    }
  }
  const BodyRead read =
      co_await connection.read_body(exchange, &exchange.form_body, internal::kMaxFormBody + 1);
  if (read == BodyRead::Complete && exchange.form_body.size() <= internal::kMaxFormBody) {
    co_return base::Ok{};
  }
  exchange.form_body.clear();
  if (read == BodyRead::Failed) co_return base::Error{"unexpected EOF"};
  co_return too_large;
}

}  // namespace

std::string_view Request::method() const {
  return exchange_->head.method;
}
std::string_view Request::target() const {
  return exchange_->head.target;
}
std::string_view Request::path() const {
  return exchange_->head.path;
}
std::string_view Request::raw_query() const {
  return exchange_->head.raw_query;
}
int Request::version_major() const {
  return exchange_->head.major;
}
int Request::version_minor() const {
  return exchange_->head.minor;
}

std::string_view Request::header(std::string_view name) const {
  return exchange_->head.field(name);
}

std::string Request::remote_address() const {
  return exchange_->connection->remote_address();
}

boost::asio::awaitable<base::Status> Request::parse_form() {
  Exchange& exchange = *exchange_;
  if (exchange.form_parsed) {
    if (exchange.form_failed) co_return base::Error{exchange.form_error};
    co_return base::Ok{};
  }
  exchange.form_parsed = true;
  base::Status result = base::Ok{};
  // Only a POST body is decoded, and only when it is declared as a URL-encoded form; a missing
  // Content-Type counts as application/octet-stream.
  if (exchange.head.method == "POST" &&
      internal::is_urlencoded_form(exchange.head.field("Content-Type"))) {
    result = co_await read_form_body(exchange);
    if (result.ok()) result = internal::decode_form(exchange.form_body, exchange.form_fields);
  }
  base::Status query = internal::decode_form(exchange.head.raw_query, exchange.form_fields);
  if (result.ok() && !query.ok()) result = std::move(query);
  if (!result.ok()) {
    exchange.form_failed = true;
    exchange.form_error = result.error().text;
  }
  co_return result;
}

std::string_view Request::form_value(std::string_view name) const {
  for (const internal::FormField& field : exchange_->form_fields) {
    if (field.name == name) return field.value;
  }
  return {};
}

}  // namespace web

// Part of Connection: reading a request body, and dropping what the handler left unread.
#include <boost/asio/error.hpp>
#include <boost/asio/write.hpp>

#include "web/connection.hpp"
#include "web/internal_limits.hpp"

// As in connection.cpp, every co_await stands alone in its statement or initialises a variable.

namespace web::internal {
namespace {

namespace asio = boost::asio;

// What is left of a body the handler did not read is read and dropped up to this much, so the
// connection can carry the next request; a larger rest closes it instead.
constexpr uint64_t kMaxDrainBytes = 256 * 1024;

}  // namespace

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

}  // namespace web::internal

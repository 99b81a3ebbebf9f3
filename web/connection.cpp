#include "web/connection.hpp"

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <exception>
#include <limits>

#include "web/abort_log.hpp"
#include "web/fixed_replies.hpp"
#include "web/form.hpp"

// Every co_await in this file stands alone in its statement or initialises a variable: GCC 12
// miscompiles a co_await inside a condition (the awaitable frame stack goes stale).

namespace web::internal {
namespace {

namespace asio = boost::asio;

// Operations are awaited directly, without a coroutine frame of their own, and their errors
// come back as values.
constexpr auto use_tuple = asio::as_tuple(asio::deferred);

// A connection waits for its next request with its buffer in hand for this long, and at most
// this many connections of a thread do so at once; the others, and the quieter ones, are
// parked without buffers.
constexpr std::chrono::milliseconds kHotWait{1000};
constexpr int kMaxHotWaits = 256;
thread_local int hot_waits = 0;

// Room for body bytes after a head: more than the longest line of the chunked framing, which
// is all the body decoder ever leaves unconsumed.
constexpr size_t kBodyReadSpace = 6144;
constexpr size_t kMaxInputCapacity = kMaxHeadBytes + kBodyReadSpace;

// What is left of a body the handler did not read is read and dropped up to this much, so the
// connection can carry the next request; a larger rest closes it instead.
constexpr uint64_t kMaxDrainBytes = 256 * 1024;

constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

// Drops the first `n` bytes of the two buffers.
void consume(std::array<asio::const_buffer, 2>& buffers, size_t n) {
  for (asio::const_buffer& buffer : buffers) {
    const size_t skip = std::min(n, buffer.size());
    buffer += skip;
    n -= skip;
  }
}

}  // namespace

Connection::Connection(IoLoop& loop, int fd, const ServerSettings& settings)
    : loop_(loop),
      stream_(loop.adopt(fd, settings.ipv6)),
      deadline_(*stream_),
      settings_(settings) {}

Connection::~Connection() {
  if (exchange_ != nullptr) release_exchange(exchange_);
  settings_.drain.closed();
}

void Connection::start(int fd, const ServerSettings& settings) {
  std::unique_ptr<Connection> connection(new Connection(*IoLoop::current(), fd, settings));
  auto limit = settings.limits.first_head;
  if (settings.drain.stopping()) limit = std::min(limit, kFirstRequestGrace);
  connection->deadline_.expire_after(limit);
  park(std::move(connection));
}

// A parked connection is a socket and a readiness wait; the wait's handler owns it. A time
// limit cancels the wait, and the connection ends with the handler. Once a stop has begun, a
// connection that has served a request is not kept for another, and one whose wait the stop
// ends is not dropped either: serve() ends them.
void Connection::park(std::unique_ptr<Connection> self) {
  if (!self->fresh_ && self->settings_.drain.stopping()) {
    resume(std::move(self));
    return;
  }
  self->deadline_.waiting(self->fresh_ ? Waiting::FirstRequest : Waiting::NextRequest);
  Stream& stream = *self->stream_;
  stream.async_wait_readable(
      [self = std::move(self)](boost::system::error_code ec, size_t) mutable {
        if (ec && !self->settings_.drain.stopping()) return;
        self->deadline_.waiting(Waiting::Nothing);
        resume(std::move(self));
      });
}

void Connection::resume(std::unique_ptr<Connection> self) {
  asio::io_context& context = self->loop_.context();
  asio::co_spawn(context, serve(std::move(self)), asio::detached);
}

// The life of a connection from the moment bytes arrive until it parks or closes.
asio::awaitable<void> Connection::serve(std::unique_ptr<Connection> self) {
  Connection& c = *self;
  const Limits& limits = c.settings_.limits;
  if (c.exchange_ == nullptr) c.exchange_ = acquire_exchange();
  bool parked = false;
  for (;;) {
    // At a stop, a request that has arrived (some of it at least) is served, its reply saying
    // the connection closes. Otherwise the connection closes in stages: a request its client
    // sends meanwhile then meets the end of the connection, not a reset, and goes again on a
    // new connection.
    if (c.settings_.drain.stopping() && !c.request_arrived()) {
      co_await c.close(Outcome::CloseAfterWaiting);
      break;
    }
    // The head. A new connection's limit has run since the accept; a kept-alive one has this
    // long for the rest of the head once its first byte is in.
    if (!c.fresh_) {
      c.deadline_.expire_after(limits.rest_of_head);
      c.busy_ = true;
    }
    c.fresh_ = false;
    const HeadRead head = co_await c.read_head();
    if (head == HeadRead::Gone) break;
    if (head == HeadRead::TooLarge) {
      co_await c.send({asio::buffer(head_too_large_reply()), {}});
      co_await c.close(Outcome::CloseAfterWaiting);
      break;
    }
    const HeadVerdict verdict = c.parse_head();
    if (verdict != HeadVerdict::Accepted) {
      co_await c.send({asio::buffer(fixed_reply(verdict)), {}});
      co_await c.close(Outcome::CloseGracefully);
      break;
    }

    // Route and call the handler; a handler takes as long as it takes.
    c.start_request();
    c.deadline_.clear();
    const bool answered = co_await c.answer();
    if (!answered) break;  // aborted: the connection closes without a byte of reply

    // Send the reply, then serve the next request, park or close.
    const Outcome outcome = co_await c.finish_reply();
    if (outcome != Outcome::KeepAlive) {
      co_await c.close(outcome);
      break;
    }
    c.deadline_.expire_after(limits.idle);
    const NextRequest next = co_await c.wait_for_next_request();
    if (next == NextRequest::Gone) break;
    if (next == NextRequest::Parked) {
      parked = true;
      break;
    }
  }
  // A flush the reply encoder asked for runs while the connection it refers to is here.
  if (c.flush_posted_) co_await asio::post(c.loop_.context(), use_tuple);
  if (parked) park(std::move(self));
}

asio::awaitable<Connection::HeadRead> Connection::read_head() {
  InputBuffer& input = exchange_->input;
  size_t scanned = 0;  // how far an earlier look got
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
      head_length_ = end;
      co_return HeadRead::Complete;
    }
    if (bytes.size() >= kMaxHeadBytes) co_return HeadRead::TooLarge;
    scanned = bytes.size();
    const bool received = co_await receive(0);
    if (!received) co_return HeadRead::Gone;
  }
}

HeadVerdict Connection::parse_head() {
  Exchange& x = *exchange_;
  const HeadVerdict verdict = parse_request_head(x.input.data(), head_length_, x.head);
  x.input.consume(head_length_);
  if (x.head.framing != BodyFraming::None) {
    // A body is read into the space after the head, which stays where it is from here on;
    // making room may move the buffer once, now.
    const char* before = x.input.data();
    x.input.reserve_after(head_length_, kBodyReadSpace);
    x.head.rebase(before, x.input.data());
  }
  return verdict;
}

void Connection::start_request() {
  Exchange& x = *exchange_;
  x.body.start(x.head.framing, x.head.content_length);
  x.reply.start(x.head, *this);
  // Bytes after a request that could be framed two ways are never read as a request.
  if (x.head.framing_doubtful) x.reply.close_connection();
  x.form.clear();
  body_broken_ = body_read_ = continue_sent_ = false;
}

asio::awaitable<bool> Connection::answer() {
  Exchange& x = *exchange_;
  if (x.head.has_other_expectation) {
    // An expectation the server cannot meet (RFC 9110, 10.1.1).
    x.reply.set_status(417);
    x.reply.set_header("Connection", "close");
    co_return true;
  }
  const Route route = route_request(x.head, settings_.router);
  if (route.kind != Route::Kind::Handler) {
    reply_by_route(route, x.head, x.reply);
    co_return true;
  }
  const bool completed = co_await call_handler(*route.handler);
  co_return completed;
}

asio::awaitable<bool> Connection::call_handler(const Handler& handler) {
  Exchange& x = *exchange_;
  Request request(x.head, *this, x.form);
  ResponseWriter writer(x.reply);
  std::string failure;
  handler_running_ = true;
  // A handler that fails aborts its own request, and an exception escaping one (a bug) is
  // contained the same way: the connection ends, the server goes on.
  try {
    base::Status status = co_await handler(writer, request);
    handler_running_ = false;
    if (status.ok()) co_return true;
    failure = status.error().text;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown exception";
  }
  handler_running_ = false;
  x.reply.client_gone();  // nothing of the reply goes out
  log_aborted_request(stream_->peer(), failure);
  co_return false;
}

asio::awaitable<Connection::Outcome> Connection::finish_reply() {
  Exchange& x = *exchange_;
  ReplyEncoder& reply = x.reply;
  if (!reply.committed() && !reply.gone() && !x.body.complete()) co_await drain_body();
  // Once a stop has begun, each connection ends after its current reply, saying so in the
  // reply's head where that has not gone out yet (where it has, after a request already sent).
  if (settings_.drain.stopping()) reply.close_connection();
  reply.finish();
  if (reply.gone()) co_return Outcome::Close;
  const bool sent = co_await send(reply.outgoing());
  if (!sent) co_return Outcome::Close;
  // A reply whose head went out before the stop began did not tell the client: it may be
  // sending its next request already, and serve() decides what becomes of it.
  if (reply.closes_connection() || !x.body.complete()) co_return Outcome::CloseGracefully;
  // The request's memory goes; the bytes after it move down to the start, for the next head.
  body_memory_.release();
  x.form.clear();
  x.input.compact(0);
  head_length_ = 0;
  co_return Outcome::KeepAlive;
}

// At a stop, Ready leaves it to serve() whether a request has come.
asio::awaitable<Connection::NextRequest> Connection::wait_for_next_request() {
  if (settings_.drain.stopping()) co_return NextRequest::Ready;
  InputBuffer& input = exchange_->input;
  if (!input.empty()) co_return NextRequest::Ready;  // pipelined
  if (!busy_ || hot_waits >= kMaxHotWaits) {
    release_exchange_if_idle();
    co_return NextRequest::Parked;
  }
  // Wait reading straight into the buffer; the sweeper asks for the buffer back after a while.
  ++hot_waits;
  deadline_.park_after(kHotWait);
  deadline_.waiting(Waiting::NextRequest);
  const std::span<char> space = input.free_space(0, kMaxInputCapacity);
  auto [ec, n] =
      co_await stream_->async_read_some(asio::buffer(space.data(), space.size()), use_tuple);
  deadline_.waiting(Waiting::Nothing);
  --hot_waits;
  const bool park_requested = deadline_.stop_parking();
  if (!ec) {
    input.received(n);
    co_return NextRequest::Ready;
  }
  if (park_requested && !deadline_.expired()) {
    release_exchange_if_idle();
    co_return NextRequest::Parked;
  }
  if (settings_.drain.stopping() && !deadline_.expired()) co_return NextRequest::Ready;
  co_return NextRequest::Gone;
}

asio::awaitable<void> Connection::close(Outcome how) {
  bool linger = how == Outcome::CloseAfterWaiting;
  if (how == Outcome::CloseGracefully) {
    // Closing a socket with unread input resets the connection, and a reset can destroy the
    // reply before the client reads it.
    linger = (exchange_ != nullptr && !exchange_->input.empty()) || stream_->available() > 0;
  }
  if (linger) {
    stream_->shutdown_send();
    deadline_.expire_after(settings_.limits.linger);
    char scratch[512];
    for (;;) {
      auto [read_ec, n] = co_await stream_->async_read_some(asio::buffer(scratch), use_tuple);
      if (read_ec) break;
    }
  }
  stream_->close();
}

bool Connection::request_arrived() {
  if (deadline_.expired()) return false;
  if (exchange_ != nullptr && !exchange_->input.empty()) return true;
  return stream_->available() > 0;
}

void Connection::release_exchange_if_idle() {
  if (exchange_ != nullptr && exchange_->input.empty()) {
    release_exchange(exchange_);
    exchange_ = nullptr;
  }
}

// Reads more bytes after input[0, floor). Only a head grows the buffer (floor 0); while a body
// is read the head stays in place.
asio::awaitable<bool> Connection::receive(size_t floor) {
  InputBuffer& input = exchange_->input;
  const std::span<char> space = input.free_space(floor, floor == 0 ? kMaxInputCapacity : 0);
  if (space.empty()) co_return false;
  auto [ec, n] =
      co_await stream_->async_read_some(asio::buffer(space.data(), space.size()), use_tuple);
  if (ec) co_return false;
  input.received(n);
  co_return true;
}

// Body data into `sink` (null drops it), at most `budget` bytes, within the body time limit
// the caller set; whether the body then ended. A body that outlasts its limit ends the
// connection with no reply.
asio::awaitable<bool> Connection::read_body_into(std::string* sink, uint64_t budget) {
  Exchange& x = *exchange_;
  bool ended = false;
  for (;;) {
    const BodyProgress progress = x.body.decode(x.input, sink, budget);
    if (progress == BodyProgress::Complete) {
      ended = true;
      break;
    }
    if (progress == BodyProgress::BudgetSpent) break;
    bool received = false;
    if (progress == BodyProgress::NeedMore) received = co_await receive(head_length_);
    if (!received) {
      body_broken_ = true;
      break;
    }
  }
  if (deadline_.expired()) x.reply.client_gone();
  deadline_.clear();
  co_return ended;
}

asio::awaitable<BodyRead> Connection::read_all(std::string& sink, size_t limit) {
  Exchange& x = *exchange_;
  if (body_read_ || x.body.complete()) co_return BodyRead::Complete;
  body_read_ = true;
  if (x.body.announced_remaining() > limit) co_return BodyRead::TooLarge;
  // The client waits for the interim reply before it sends the body (RFC 9110, 10.1.1); one
  // whose body is already arriving needs none.
  if (x.head.expects_continue && !x.reply.committed() && x.input.empty()) {
    continue_sent_ = true;
    const bool sent = co_await send({asio::buffer(kContinue), {}});
    if (!sent) {
      x.reply.client_gone();
      co_return BodyRead::ClientGone;
    }
  }
  // The body's memory, and as much again for what decoding it makes, before a byte is read:
  // a length announced up front is what it takes; a chunked body may take the limit. The sink
  // is sized once, so a large one is mapped from the system and given back whole.
  const uint64_t announced = x.body.announced_remaining();
  const size_t room = announced > 0 ? static_cast<size_t>(announced) : limit + 1;
  deadline_.expire_after(settings_.limits.body);
  const bool granted = co_await body_memory_.take(2 * room, settings_.limits.body);
  if (!granted) {
    x.reply.client_gone();
    deadline_.clear();
    co_return BodyRead::Failed;
  }
  sink.reserve(room);
  const bool ended = co_await read_body_into(&sink, limit + 1);
  if (ended && sink.size() <= limit) co_return BodyRead::Complete;
  std::string().swap(sink);
  body_memory_.release();
  co_return ended || !body_broken_ ? BodyRead::TooLarge : BodyRead::Failed;
}

bool Connection::consume_buffered_body() {
  Exchange& x = *exchange_;
  if (x.body.complete()) return true;
  if (body_broken_) return false;
  uint64_t budget = std::numeric_limits<uint64_t>::max();
  const BodyProgress progress = x.body.decode(x.input, nullptr, budget);
  if (progress == BodyProgress::Malformed) body_broken_ = true;
  return progress == BodyProgress::Complete;
}

// Drops what the handler left unread of the body, so the connection can carry the next
// request; closes it after the reply when that is not worth it.
asio::awaitable<void> Connection::drain_body() {
  Exchange& x = *exchange_;
  if (consume_buffered_body()) co_return;
  // A client waiting for "100 Continue" may never send the body it announced, and a large
  // rest is not worth reading: the connection closes after the reply instead.
  if (body_broken_ || (x.head.expects_continue && !continue_sent_) ||
      x.body.announced_remaining() >= kMaxDrainBytes) {
    x.reply.close_connection();
    co_return;
  }
  deadline_.expire_after(settings_.limits.body);
  const bool ended = co_await read_body_into(nullptr, kMaxDrainBytes);
  if (!ended) x.reply.close_connection();
}

asio::awaitable<bool> Connection::send(std::array<asio::const_buffer, 2> buffers) {
  const std::optional<size_t> sent = stream_->send_first(buffers);
  if (!sent) co_return false;
  consume(buffers, *sent);
  if (asio::buffer_size(buffers) == 0) co_return true;
  deadline_.expire_after(settings_.limits.reply_write);
  auto [ec, n] = co_await stream_->async_send(buffers, use_tuple);
  deadline_.clear();
  co_return !ec;
}

std::optional<size_t> Connection::send_now(std::array<asio::const_buffer, 2> bytes) {
  if (deadline_.expired()) return std::nullopt;
  return stream_->write_now(bytes);
}

void Connection::flush_soon() {
  if (flush_posted_) return;
  flush_posted_ = true;
  asio::post(loop_.context(), [this] {
    flush_posted_ = false;
    if (handler_running_) exchange_->reply.flush();
  });
}

bool Connection::request_body_done() {
  return consume_buffered_body();
}

}  // namespace web::internal

// The HTTP/1.1 server: a process-wide router of path patterns, the request as a handler sees
// it, the reply writer, and the loop that serves until the listener fails.
//
// Every connection is served by one coroutine on a small pool of I/O threads, its requests
// strictly one after another. A handler is a coroutine too; it must not block its I/O thread:
// blocking work goes through run_blocking().
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace web {

namespace internal {
struct RequestHead;
class BodySource;
struct FormState;
class ReplyEncoder;
}  // namespace internal

// The server's time limits and thread count, given to listen_and_serve. The defaults are the
// server's own; tests run with short ones so that a time-limit case takes a second.
struct Limits {
  // A new connection must deliver a whole request head within this.
  std::chrono::milliseconds first_head{10'000};
  // Between requests a connection may stay silent this long, then has rest_of_head for the
  // rest of the head once its first byte is in.
  std::chrono::milliseconds idle{120'000};
  std::chrono::milliseconds rest_of_head{10'000};
  // Reading a request body (waiting for memory to hold it included), and writing a reply.
  std::chrono::milliseconds body{60'000};
  std::chrono::milliseconds reply_write{60'000};
  // After a reply that closes the connection with input still unread: the sending side is
  // closed first and what arrives is read for this long, so the client sees the reply rather
  // than a reset.
  std::chrono::milliseconds linger{500};
  // After a stop signal, the requests in progress may take this long to finish; what is still
  // open then is ended. The default outlasts the 60 s a lookup may wait on the meal site, so
  // such a request ends with its reply first.
  std::chrono::milliseconds stop_wait{65'000};
  // I/O threads; 0 picks one per CPU the process may use: the CPUs of its affinity mask, at
  // most its control group's CPU quota (cgroup v2 cpu.max or v1 cfs quota, rounded up), at
  // least one.
  int io_threads = 0;
};

// What ties a server to the process that runs it. The defaults: the server opens its own
// listener and serves until it fails; signals keep their usual effect.
struct Lifecycle {
  // A listening TCP socket handed over by a service manager, served in place of one opened
  // for the address; -1 for none.
  int listener = -1;
  // Signals that stop the server gracefully: it stops accepting, ends the connections that
  // wait for a next request, lets each request in progress finish and ends its connection
  // after the reply, then returns. What is still open after Limits::stop_wait, or when one of
  // these signals comes a second time, is ended at once.
  std::vector<int> stop_signals;
  // Both run on the accept thread: once the listener is open, before the first accept; and
  // when a stop begins.
  std::function<void()> on_ready;
  std::function<void()> on_stopping;
};

// How a server ended that was stopped by a signal.
struct Stopped {
  // The connections still open when the wait was cut short; 0 when every request finished.
  // When some were, the server's threads and state are left as they were, for work that is
  // still running on the blocking pool: the process must end without destructors.
  int abandoned = 0;
};

// One request as it was read. Valid during the handler call only; the views point into the
// connection's input buffer.
class Request {
 public:
  Request(const internal::RequestHead& head, internal::BodySource& body, internal::FormState& form)
      : head_(&head), body_(&body), form_(&form) {}

  std::string_view method() const;     // exact bytes, case-sensitive
  std::string_view path() const;       // the target's path, percent-decoded
  std::string_view raw_query() const;  // the target's query, without '?', not decoded

  // Decodes the query string and, for a POST whose Content-Type is
  // application/x-www-form-urlencoded, the body (at most 10 MiB; "HTTP/1.1 100 Continue" goes
  // out first when the client asked for it). Body values come before query values. Returns the
  // first decoding error; what could be decoded is kept either way. Later calls return the
  // first result again.
  boost::asio::awaitable<base::Status> parse_form();
  // The first decoded value of the field, or "" (names are case-sensitive).
  std::string_view form_value(std::string_view name) const;

 private:
  const internal::RequestHead* head_;
  internal::BodySource* body_;
  internal::FormState* form_;
};

// The reply to one request. The body passes through a 2048-byte buffer: a reply that fits is
// sent with a Content-Length when the handler returns; a longer one goes out from the moment
// the buffer overflows (when the handler next waits for something, or returns), chunked to an
// HTTP/1.1 client and ended by closing the connection for an HTTP/1.0 client. Without a
// Content-Type from the handler the server sniffs one from the first 512 bytes of the body.
class ResponseWriter {
 public:
  explicit ResponseWriter(internal::ReplyEncoder& reply) : reply_(&reply) {}

  // Both take effect only before the reply head goes out. The status defaults to 200; codes
  // outside 200-999 are ignored (interim replies are the server's). The server frames the
  // body itself: Content-Length and Transfer-Encoding set here are ignored, and line breaks in
  // names and values become spaces. "Connection: close" closes the connection after the reply.
  void set_status(int code);
  void set_header(std::string name, std::string value);

  // Appends to the body. Never blocks: what the client cannot take yet is queued and flushed
  // after the handler returns. False once the client is known to be gone (or the status
  // allows no body); the bytes are dropped then.
  bool write(std::string_view bytes);

 private:
  internal::ReplyEncoder* reply_;
};

// A handler's failure (an error result, or an exception that escapes it) aborts its request:
// the server logs "http: panic serving ADDR: TEXT" and a dump of the call stack through
// base::log, and closes the connection without sending a byte of reply.
using Handler = std::function<boost::asio::awaitable<base::Status>(ResponseWriter&, Request&)>;

// Registers a handler on the process-wide router, before listen_and_serve. A pattern that ends
// in "/" matches every path that begins with it (the longest such pattern wins); any other
// pattern matches its path exactly.
void handle(std::string pattern, Handler handler);

// Opens a dual-stack TCP listener on an address such as ":4000" (empty host: all interfaces)
// and serves with the router, within the limits. Returns only with an error, whose text is the
// fatal line: "listen tcp :4000: bind: Address already in use", "accept tcp [::]:4000: ...".
base::Status listen_and_serve(std::string_view address, const Limits& limits);

// listen_and_serve within a lifecycle: returns the error that ended serving, as above, or how
// the server stopped on one of the lifecycle's stop signals.
base::Result<Stopped> serve(std::string_view address, const Limits& limits,
                            const Lifecycle& lifecycle);

// A handler waits through the server: for blocking work, a file or a while. (Asio's own timers
// and sockets would wait in a reactor that an I/O thread waiting in its ring never looks at.)
//
// Reads a file whole; where the thread waits in an io_uring ring, the read goes to the kernel
// with the thread's other work, in no system call of its own. Errors read "open PATH: ..." or
// "read PATH: ...", with the system's message.
boost::asio::awaitable<base::Result<std::string>> read_file(std::string path);

// Resumes the calling coroutine after `wait`, on its own thread.
boost::asio::awaitable<void> sleep_for(std::chrono::milliseconds wait);

// Runs blocking work on a bounded pool of worker threads and resumes the calling coroutine on
// its own executor afterwards. When the pool's queue is full it returns an error at once and
// the work does not run. An exception thrown by the work is rethrown in the caller.
boost::asio::awaitable<base::Status> run_blocking(std::function<void()> work);

}  // namespace web

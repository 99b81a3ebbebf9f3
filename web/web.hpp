// The HTTP/1.1 server: a process-wide router of path patterns, the request as a handler sees
// it, the reply writer, and the loop that serves until the listener fails.
//
// Every connection is served by one coroutine on a small pool of I/O threads, its requests
// strictly one after another. A handler is a coroutine too; it must not block its I/O thread:
// blocking work goes through run_blocking().
#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace web {

namespace internal {
struct Exchange;
}

// One request as it was read. Valid during the handler call only; the views point into the
// connection's input buffer.
class Request {
 public:
  explicit Request(internal::Exchange& exchange) : exchange_(&exchange) {}

  std::string_view method() const;     // exact bytes, case-sensitive
  std::string_view target() const;     // the request target as sent
  std::string_view path() const;       // the target's path, percent-decoded
  std::string_view raw_query() const;  // the target's query, without '?', not decoded
  int version_major() const;
  int version_minor() const;
  // The first value of the named header (name compared without regard to case), or "".
  std::string_view header(std::string_view name) const;
  // The client's address and port: "127.0.0.1:5555", "[::1]:5555".
  std::string remote_address() const;

  // Decodes the query string and, for a POST whose Content-Type is
  // application/x-www-form-urlencoded, the body (at most 10 MiB; "HTTP/1.1 100 Continue" goes
  // out first when the client asked for it). Body values come before query values. Returns the
  // first decoding error; what could be decoded is kept either way. Later calls return the
  // first result again.
  boost::asio::awaitable<base::Status> parse_form();
  // The first decoded value of the field, or "" (names are case-sensitive).
  std::string_view form_value(std::string_view name) const;

 private:
  internal::Exchange* exchange_;
};

// The reply to one request. The body passes through a 2048-byte buffer: a reply that fits is
// sent with a Content-Length when the handler returns; a longer one starts going out as soon
// as the buffer overflows, chunked to an HTTP/1.1 client and ended by closing the connection
// for an HTTP/1.0 client. Without a Content-Type from the handler the server sniffs one from
// the first 512 bytes of the body.
class ResponseWriter {
 public:
  explicit ResponseWriter(internal::Exchange& exchange) : exchange_(&exchange) {}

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
  internal::Exchange* exchange_;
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
// and serves with the router. Returns only with an error, whose text is the fatal line:
// "listen tcp :4000: bind: Address already in use", "accept tcp [::]:4000: ...".
base::Status listen_and_serve(std::string_view address);

// Runs blocking work on a bounded pool of worker threads and resumes the calling coroutine on
// its own executor afterwards. When the pool's queue is full it returns an error at once and
// the work does not run. An exception thrown by the work is rethrown in the caller.
boost::asio::awaitable<base::Status> run_blocking(std::function<void()> work);

}  // namespace web

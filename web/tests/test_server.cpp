// A server for the end-to-end tests of web/: it serves ":4000" the way the real program does
// (start-up line first, then listen_and_serve), with test handlers on "/" chosen by path:
//
//   /abort           writes a little, then fails: the request is aborted
//   /throw           the handler throws
//   /size/N          a page of N bytes of "a" written in pieces of 100 bytes
//   /html/N          "<!DOCTYPE html>" padded with "x" to N bytes
//   /pattern/N       N bytes that differ with their position (pattern_byte), in pieces of
//                    growing sizes, so that a lost, repeated or moved piece shows
//   /raw?b=TEXT      the decoded value of b, as the body
//   /status/N        status N and the body "status"
//   /type            Content-Type "text/x-test" set by the handler, body "typed"
//   /close           Connection: close set by the handler, body "closing"
//   /slow?n=N&ms=T   N pieces of 1000 bytes, T ms apart
//   /blocking?ms=T   T ms of blocking work on the pool, then "done"
//   anything else    parse_form(), then "method=M path=P query=Q day=D how=H form=OK|ERROR"
//
// Options (tests only): --address ADDR, --limits-ms N (every time limit N ms), --threads N,
// --max-files N (the descriptor limit, to make accept fail), --stop-wait-ms N (how long a
// graceful stop waits for requests in progress).
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/log.hpp"
#include "web/web.hpp"

namespace {

namespace asio = boost::asio;

int to_int(std::string_view text, int fallback = 0) {
  int value = fallback;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// The byte at `position` of a /pattern page; the tests compute the same.
char pattern_byte(size_t position) {
  return static_cast<char>('0' + (position * 7 + position / 4093) % 75);
}

asio::awaitable<base::Status> test_handler(web::ResponseWriter& w, web::Request& r) {
  const std::string_view path = r.path();
  auto starts = [&path](std::string_view prefix) {
    return path.substr(0, prefix.size()) == prefix;
  };

  if (path == "/abort") {
    w.write("partial output that must never be sent");
    co_return base::Error{"open home.zehtml: no such file or directory"};
  }
  if (path == "/throw") throw std::runtime_error("thrown by the handler");
  if (starts("/size/")) {
    int left = to_int(path.substr(6));
    while (left > 0) {
      const int piece = std::min(left, 100);
      w.write(std::string(static_cast<size_t>(piece), 'a'));
      left -= piece;
    }
    co_return base::Ok{};
  }
  if (starts("/pattern/")) {
    const size_t size = static_cast<size_t>(to_int(path.substr(9)));
    std::string piece;
    size_t piece_size = 1;
    for (size_t at = 0; at < size;
         at += piece.size(), piece_size = std::min<size_t>(piece_size * 3 + 1, 65536)) {
      piece.clear();
      for (size_t i = at; i < std::min(size, at + piece_size); ++i) piece += pattern_byte(i);
      w.write(piece);
    }
    co_return base::Ok{};
  }
  if (starts("/html/")) {
    std::string page = "<!DOCTYPE html>";
    const size_t size = static_cast<size_t>(to_int(path.substr(6)));
    if (page.size() < size) page.append(size - page.size(), 'x');
    w.write(page);
    co_return base::Ok{};
  }
  if (path == "/raw") {
    (void)co_await r.parse_form();
    w.write(r.form_value("b"));
    co_return base::Ok{};
  }
  if (starts("/status/")) {
    w.set_status(to_int(path.substr(8)));
    w.write("status");
    co_return base::Ok{};
  }
  if (path == "/type") {
    w.set_header("Content-Type", "text/x-test");
    w.write("typed");
    co_return base::Ok{};
  }
  if (path == "/close") {
    w.set_header("Connection", "close");
    w.write("closing");
    co_return base::Ok{};
  }
  if (path == "/slow") {
    (void)co_await r.parse_form();
    const int pieces = to_int(r.form_value("n"), 3);
    const int wait = to_int(r.form_value("ms"), 100);
    for (int i = 0; i < pieces; ++i) {
      if (!w.write(std::string(1000, static_cast<char>('a' + i % 26)))) break;
      co_await web::sleep_for(std::chrono::milliseconds(wait));
    }
    co_return base::Ok{};
  }
  if (path == "/blocking") {
    (void)co_await r.parse_form();
    const int wait = to_int(r.form_value("ms"), 100);
    base::Status ran = co_await web::run_blocking(
        [wait] { std::this_thread::sleep_for(std::chrono::milliseconds(wait)); });
    if (!ran) {
      w.set_status(503);
      w.write(ran.error().text);
      co_return base::Ok{};
    }
    w.write("done");
    co_return base::Ok{};
  }

  base::Status form = co_await r.parse_form();
  std::string text =
      "method=" + std::string(r.method()) + " path=" + std::string(path) +
      " query=" + std::string(r.raw_query()) + " day=" + std::string(r.form_value("day")) +
      " how=" + std::string(r.form_value("how")) + " form=" + (form.ok() ? "OK" : "ERROR");
  w.write(text);
  co_return base::Ok{};
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  std::string address = ":4000";
  web::Limits limits;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view option = argv[i];
    const std::string_view value = argv[i + 1];
    if (option == "--address") {
      address = value;
    } else if (option == "--limits-ms") {
      const std::chrono::milliseconds limit(to_int(value, 1000));
      limits.first_head = limits.idle = limits.rest_of_head = limits.body = limits.reply_write =
          limit;
    } else if (option == "--stop-wait-ms") {
      limits.stop_wait = std::chrono::milliseconds(to_int(value, 1000));
    } else if (option == "--threads") {
      limits.io_threads = to_int(value, 0);
    } else if (option == "--max-files") {
      const rlimit files{static_cast<rlim_t>(to_int(value, 64)),
                         static_cast<rlim_t>(to_int(value, 64))};
      setrlimit(RLIMIT_NOFILE, &files);
    }
  }
  web::handle("/", test_handler);

  const std::string line = "Listening on http://localhost" + address + "\n";
  [[maybe_unused]] ssize_t ignored = ::write(STDOUT_FILENO, line.data(), line.size());
  // Stopped as the real program is: SIGTERM or SIGINT, a second one ends it at once.
  web::Lifecycle lifecycle;
  lifecycle.stop_signals = {SIGTERM, SIGINT};
  const base::Result<web::Stopped> served = web::serve(address, limits, lifecycle);
  if (!served) base::fatal(served.error().text);
  if (served->abandoned > 0) std::quick_exit(0);
  return 0;
}

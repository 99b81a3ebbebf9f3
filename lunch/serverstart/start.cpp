// The program's entry: registers the page handler, announces the address, serves until the
// server fails (exit status 1) or a stop signal has let the requests in progress finish
// (exit status 0). The page handler `home` keeps the current menu text `a` for the whole process.
#include <signal.h>
#include <unistd.h>

#include <boost/asio/awaitable.hpp>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "base/log.hpp"
#include "lunch/lunch.hpp"
#include "service/service.hpp"
#include "tmpl/tmpl.hpp"
#include "web/web.hpp"

namespace {

// The current menu text, shared by every client; `menu_lock` guards it and nothing else, and
// is held only while the text is stored or copied.
std::mutex menu_lock;
std::string a;

// Rendering writes straight into the reply.
class ReplyOutput final : public tmpl::Writer {
 public:
  explicit ReplyOutput(web::ResponseWriter& w) : w_(w) {}
  bool write(std::string_view bytes) override { return w_.write(bytes); }

 private:
  web::ResponseWriter& w_;
};

// A failed lookup fails its own request only: the visitor gets a short plain-text answer (400
// when the address built from their input was refused, 502 when the meal site failed us).
void reply_lookup_failure(web::ResponseWriter& w, lunch::Failure failure) {
  const bool refused = failure == lunch::Failure::AddressRefused;
  w.set_status(refused ? 400 : 502);
  w.set_header("Content-Type", "text/plain; charset=utf-8");
  w.write(refused ? "The menu could not be looked up: the day or meal given is not valid.\n"
                  : "The menu could not be looked up: the meal site did not answer.\n");
}

// The page template, read from the working directory.
const std::string kPageFile = "home.zehtml";

boost::asio::awaitable<base::Status> home(web::ResponseWriter& w, web::Request& r) {
  // The page template is read and parsed anew for every request, before anything else; a
  // failure aborts the request (the server logs it and closes the connection).
  auto page_text = co_await web::read_file(kPageFile);
  if (!page_text) co_return page_text.error();
  auto page = tmpl::parse_file_text(kPageFile, std::move(*page_text));
  if (!page) co_return page.error();

  std::string text;
  if (r.method() == "POST") {
    (void)co_await r.parse_form();  // decoding errors are ignored; what decoded counts
    const std::string day(r.form_value("day"));
    const std::string how(r.form_value("how"));
    lunch::Outcome outcome;
    // The lookup blocks for as long as its fetch; it runs off the I/O threads.
    auto ran = co_await web::run_blocking([&] { outcome = lunch::Lunch(day, how); });
    if (!ran) {
      w.set_status(503);
      w.set_header("Content-Type", "text/plain; charset=utf-8");
      w.write("Too many menu lookups at once; please try again in a moment.\n");
      co_return base::Ok{};
    }
    if (outcome.error) {
      base::log(outcome.error->message);
      reply_lookup_failure(w, outcome.error->failure);
      co_return base::Ok{};
    }
    std::lock_guard hold(menu_lock);
    a = std::move(outcome.text);
    text = a;
  } else {
    std::lock_guard hold(menu_lock);
    text = a;
  }

  ReplyOutput out(w);
  (void)tmpl::render(*page, out, text);  // a failed render leaves what was written
  co_return base::Ok{};
}

}  // namespace

int main() {
  // A client that goes away must not end the process through SIGPIPE.
  signal(SIGPIPE, SIG_IGN);

  web::handle("/", home);

  constexpr std::string_view address = ":4000";
  const std::string line = "Listening on http://localhost" + std::string(address) + "\n";
  // One unbuffered write; with standard output closed or broken, start-up goes on.
  [[maybe_unused]] ssize_t ignored = ::write(STDOUT_FILENO, line.data(), line.size());

  // Under systemd the socket unit may hold the port already (so a restart refuses no
  // connection); started by hand, the server opens its own listener.
  const base::Result<int> handed = service::handed_listener();
  if (!handed) base::fatal("listen tcp " + std::string(address) + ": " + handed.error().text);

  const web::Limits limits;
  web::Lifecycle lifecycle;
  lifecycle.listener = *handed;
  lifecycle.stop_signals = {SIGTERM, SIGINT};
  lifecycle.on_ready = service::notify_ready;
  lifecycle.on_stopping = [&limits] {
    service::notify_stopping();
    base::log("Stopping: requests in progress may take " +
              std::to_string(limits.stop_wait.count() / 1000) + " s to finish");
  };
  const base::Result<web::Stopped> served = web::serve(address, limits, lifecycle);
  if (!served) base::fatal(served.error().text);
  if (served->abandoned == 0) return 0;
  // Lookups of the abandoned requests may still be running on the server's worker threads:
  // no destructor may run under them.
  base::log("Stopped with " + std::to_string(served->abandoned) +
            " connection(s) still open; they were closed");
  std::quick_exit(0);
}

// The benchmark's server: one trivial handler that reads page.html from the working directory
// on every request and writes it, behind the real listener, router and reply path. A POST
// has its form decoded first, as the menu page does.
//   bench_web_server ADDRESS [--keep-open] [--threads N]
// By default each request opens, reads and closes the file, as the menu page handler does
// with its template. With --keep-open the file stays open and each request reads it with one
// pread, as a static file server with a descriptor cache does; the difference between the two
// is the cost of the file system calls, not of the server.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "base/log.hpp"
#include "web/web.hpp"

namespace {

bool keep_open = false;

boost::asio::awaitable<base::Status> page(web::ResponseWriter& w, web::Request& r) {
  if (r.method() == "POST") (void)co_await r.parse_form();
  thread_local char text[65536];
  thread_local int kept = -1;
  ssize_t n;
  if (keep_open) {
    if (kept < 0) kept = ::open("page.html", O_RDONLY | O_CLOEXEC);
    n = kept < 0 ? -1 : ::pread(kept, text, sizeof text, 0);
  } else {
    const int fd = ::open("page.html", O_RDONLY | O_CLOEXEC);
    if (fd < 0) co_return base::Error{"open page.html failed"};
    n = ::read(fd, text, sizeof text);
    ::close(fd);
  }
  if (n < 0) co_return base::Error{"read page.html failed"};
  w.write(std::string_view(text, static_cast<size_t>(n)));
  co_return base::Ok{};
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  const std::string address = argc > 1 ? argv[1] : ":4101";
  web::Limits limits;
  for (int i = 2; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--keep-open") keep_open = true;
    if (option == "--threads" && i + 1 < argc) limits.io_threads = std::stoi(argv[++i]);
  }
  web::handle("/", page);
  const std::string line = "Listening on http://localhost" + address + "\n";
  [[maybe_unused]] ssize_t ignored = ::write(STDOUT_FILENO, line.data(), line.size());
  base::Status served = web::listen_and_serve(address, limits);
  base::fatal(served.ok() ? "http: Server closed" : served.error().text);
}

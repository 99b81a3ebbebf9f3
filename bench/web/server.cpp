// The benchmark's server: one trivial handler that reads page.html from the working directory
// on every request and writes it, behind the real listener, router and reply path.
//   bench_web_server ADDRESS [IO_THREADS]
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "base/log.hpp"
#include "web/internal_limits.hpp"
#include "web/web.hpp"

namespace {

boost::asio::awaitable<base::Status> page(web::ResponseWriter& w, web::Request&) {
  thread_local char text[65536];
  const int fd = ::open("page.html", O_RDONLY | O_CLOEXEC);
  if (fd < 0) co_return base::Error{"open page.html failed"};
  const ssize_t n = ::read(fd, text, sizeof text);
  ::close(fd);
  if (n < 0) co_return base::Error{"read page.html failed"};
  w.write(std::string_view(text, static_cast<size_t>(n)));
  co_return base::Ok{};
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  const std::string address = argc > 1 ? argv[1] : ":4101";
  if (argc > 2) {
    web::internal::Limits limits;
    limits.io_threads = std::stoi(argv[2]);
    web::internal::set_limits(limits);
  }
  web::handle("/", page);
  const std::string line = "Listening on http://localhost" + address + "\n";
  [[maybe_unused]] ssize_t ignored = ::write(STDOUT_FILENO, line.data(), line.size());
  base::Status served = web::listen_and_serve(address);
  base::fatal(served.ok() ? "http: Server closed" : served.error().text);
}

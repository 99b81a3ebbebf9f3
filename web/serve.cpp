// handle() and listen_and_serve(): the router, the listener and the threads put together.
#include <malloc.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <exception>
#include <memory>

#include "web/accept_loop.hpp"
#include "web/connection.hpp"
#include "web/cpu_count.hpp"
#include "web/drain.hpp"
#include "web/graceful_stop.hpp"
#include "web/io_threads.hpp"
#include "web/listener.hpp"
#include "web/router.hpp"
#include "web/web.hpp"

namespace web {
namespace {

// One I/O thread per CPU the process may use (its affinity mask, within its control group's
// quota): a connection stays on its thread, so fewer threads leave CPUs idle under load, and
// more only take turns on the same CPUs, each waking to fewer ready requests.
int default_io_threads() {
  return static_cast<int>(internal::usable_cpus());
}

}  // namespace

void handle(std::string pattern, Handler handler) {
  internal::default_router().add(std::move(pattern), std::move(handler));
}

base::Status listen_and_serve(std::string_view address, const Limits& limits) {
  base::Result<Stopped> served = serve(address, limits, Lifecycle{});
  // With no stop signals the server only returns with an error.
  if (!served) return served.error();
  return base::Ok{};
}

base::Result<Stopped> serve(std::string_view address, const Limits& limits,
                            const Lifecycle& lifecycle) {
  auto listener = lifecycle.listener >= 0 ? internal::adopt_listener(address, lifecycle.listener)
                                          : internal::open_listener(address);
  if (!listener) return listener.error();

  // Request bodies and what they decode to are large and short-lived: a fixed threshold keeps
  // every large block mapped from the system and unmapped when freed, where the allocator's
  // sliding threshold would keep them in its arenas after the first one.
  constexpr int kMapFromBytes = 256 * 1024;
  mallopt(M_MMAP_THRESHOLD, kMapFromBytes);

  // What the connections share outlives them: it is made before the threads that hold them.
  internal::Drain drain;
  const internal::ServerSettings settings{internal::default_router(), limits, drain,
                                          listener->ipv6};
  int count = limits.io_threads;
  if (count <= 0) count = default_io_threads();
  // Heap-held so that a stop that abandons connections can leave them as they are.
  auto threads = std::make_unique<internal::IoThreads>(count);

  namespace asio = boost::asio;
  asio::ip::tcp::acceptor acceptor(threads->main());
  boost::system::error_code ec;
  acceptor.assign(listener->ipv6 ? asio::ip::tcp::v6() : asio::ip::tcp::v4(), listener->fd, ec);
  if (ec) return base::Error{"listen tcp " + std::string(address) + ": " + ec.message()};

  internal::GracefulStop stop(*threads, acceptor, drain, limits, lifecycle);
  base::Status result = base::Ok{};
  asio::co_spawn(
      threads->main(),
      internal::accept_loop(acceptor, listener->local_address, *threads, settings, result),
      [&](std::exception_ptr failure) {
        if (failure) result = base::Error{"accept tcp: the accept loop failed"};
        if (!stop.stopped()) threads->stop();
      });
  if (lifecycle.on_ready) lifecycle.on_ready();
  threads->run();
  if (!stop.stopped()) return result.ok() ? base::Error{"http: Server closed"} : result.error();
  // Abandoned connections may have work on the blocking pool that still refers to them.
  if (stop.abandoned() > 0) (void)threads.release();
  return Stopped{stop.abandoned()};
}

}  // namespace web

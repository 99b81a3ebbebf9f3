// The graceful stop of a server on the lifecycle's signals. The first signal closes the
// acceptor, ends the connections that wait for a next request and lets the others finish
// their current request; the server's threads stop when the last connection has ended, when
// the stop's time limit passes, or at a second signal, whichever comes first.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include "web/drain.hpp"
#include "web/io_threads.hpp"
#include "web/web.hpp"

namespace web::internal {

class GracefulStop {
 public:
  // Waits for the signals on the main I/O thread; construct and destroy it there, or before
  // the threads run and after they have stopped.
  GracefulStop(IoThreads& threads, boost::asio::ip::tcp::acceptor& acceptor, Drain& drain,
               const Limits& limits, const Lifecycle& lifecycle);

  bool stopped() const { return drain_.stopping(); }
  // The connections still open when the threads were stopped.
  int abandoned() const { return abandoned_; }

 private:
  void wait_for_signal();
  void begin();
  void end_now();

  IoThreads& threads_;
  boost::asio::ip::tcp::acceptor& acceptor_;
  Drain& drain_;
  const Limits& limits_;
  const Lifecycle& lifecycle_;
  boost::asio::signal_set signals_;
  boost::asio::steady_timer time_limit_;
  int abandoned_ = 0;
};

}  // namespace web::internal

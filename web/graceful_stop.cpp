#include "web/graceful_stop.hpp"

#include <boost/asio/post.hpp>

#include "web/deadline.hpp"

namespace web::internal {

namespace asio = boost::asio;

GracefulStop::GracefulStop(IoThreads& threads, asio::ip::tcp::acceptor& acceptor, Drain& drain,
                           const Limits& limits, const Lifecycle& lifecycle)
    : threads_(threads),
      acceptor_(acceptor),
      drain_(drain),
      limits_(limits),
      lifecycle_(lifecycle),
      signals_(threads.main()),
      time_limit_(threads.main()) {
  if (lifecycle.stop_signals.empty()) return;
  for (int signal : lifecycle.stop_signals) {
    boost::system::error_code ignored;
    signals_.add(signal, ignored);
  }
  wait_for_signal();
}

void GracefulStop::wait_for_signal() {
  signals_.async_wait([this](boost::system::error_code ec, int) {
    if (ec) return;
    if (drain_.stopping()) {
      end_now();
      return;
    }
    begin();
    wait_for_signal();
  });
}

void GracefulStop::begin() {
  if (lifecycle_.on_stopping) lifecycle_.on_stopping();
  // Connections still queued on the listener stay there: where a service manager holds the
  // socket, the next process accepts them.
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  // The last connection to end says so from its own thread; the threads stop from this one.
  drain_.begin([this] {
    asio::post(threads_.main(), [this] {
      if (drain_.open() == 0) threads_.stop();
    });
  });
  // After the flag: a connection that starts to wait once its thread has ended the waits
  // sees the stop.
  const std::chrono::milliseconds grace = std::min(limits_.first_head, kFirstRequestGrace);
  threads_.post_to_each([grace] {
    if (DeadlineSweeper* sweeper = DeadlineSweeper::current()) sweeper->end_idle(grace);
  });
  time_limit_.expires_after(limits_.stop_wait);
  time_limit_.async_wait([this](boost::system::error_code ec) {
    if (!ec) end_now();
  });
}

void GracefulStop::end_now() {
  abandoned_ = drain_.open();
  threads_.stop();
}

}  // namespace web::internal

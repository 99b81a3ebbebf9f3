// The threads of a server: the calling thread accepts and watches for stop signals on an
// io_context of its own; each I/O thread runs a loop (io_loop.hpp) of its own, so that a
// connection and everything it does stays on one thread and needs no locks. Whether the loops
// wait in io_uring rings or in the reactor is decided once, here, for all of them.
#pragma once

#include <boost/asio/io_context.hpp>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "web/deadline.hpp"
#include "web/io_loop.hpp"

namespace web::internal {

class IoThreads {
 public:
  explicit IoThreads(int count);
  ~IoThreads();

  // The accepting thread's context.
  boost::asio::io_context& main() { return main_; }
  // The loop for the next connection, in turn.
  IoLoop& next();

  // Starts the I/O threads, then runs main() on the calling thread until stop(); then stops
  // the loops and joins their threads.
  void run();
  void stop() { main_.stop(); }
  // Runs `work` on every I/O thread.
  void post_to_each(const std::function<void()>& work);

 private:
  boost::asio::io_context main_{1};
  std::vector<std::unique_ptr<IoLoop>> loops_;
  std::vector<std::unique_ptr<DeadlineSweeper>> sweepers_;
  std::vector<std::thread> threads_;
  size_t turn_ = 0;
};

}  // namespace web::internal

// The I/O threads: one io_context each, so that a connection and everything it does stays on
// one thread and needs no locks. The calling thread runs the first context, which also holds
// the accept loop. Where the system sets up io_uring (asked once, here), each thread also runs
// a ring for its connections' receives; elsewhere they all go through the reactor.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "web/deadline.hpp"

namespace web::internal {

class IoThreads {
 public:
  explicit IoThreads(int count);
  ~IoThreads();

  boost::asio::io_context& main() { return *contexts_.front(); }
  // The context for the next connection, in turn.
  boost::asio::io_context& next();

  // Starts the other threads, then runs the first context on the calling thread until
  // stop(); then stops and joins the others.
  void run();
  void stop() { main().stop(); }
  // Runs `work` on every I/O thread, main() included, through its queue.
  void post_to_each(const std::function<void()>& work);

 private:
  // Runs context i on the calling thread, with its deadline sweeper and its ring.
  void run_context(size_t i);

  std::vector<std::unique_ptr<boost::asio::io_context>> contexts_;
  std::vector<std::unique_ptr<DeadlineSweeper>> sweepers_;
  std::vector<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guards_;
  std::vector<std::thread> threads_;
  size_t turn_ = 0;
  bool rings_ = false;
};

}  // namespace web::internal

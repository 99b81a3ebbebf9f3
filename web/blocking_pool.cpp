// run_blocking(): a fixed set of worker threads behind a bounded queue, so blocking work never
// holds an I/O thread and a flood of it is refused rather than queued without end.
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "web/io_loop.hpp"
#include "web/web.hpp"

namespace web {
namespace {

// A worker mostly waits on the meal site, so many are cheap; enough that a burst of posts to a
// slow site is not served in waves, few enough that a flood cannot exhaust threads.
constexpr size_t kWorkers = 128;
constexpr size_t kMaxWaitingJobs = 4096;

class BlockingPool {
 public:
  // Never destroyed: workers may still be inside a job when the process ends.
  static BlockingPool& instance() {
    static BlockingPool* pool = new BlockingPool;
    return *pool;
  }

  // False when the queue is full; the job is not taken then.
  bool submit(std::function<void()>& job) {
    {
      std::lock_guard hold(mutex_);
      if (queue_.size() >= kMaxWaitingJobs) return false;
      queue_.push_back(std::move(job));
      // Workers start with the first job, not with every process that links the server.
      while (workers_.size() < kWorkers && workers_.size() < queue_.size() + busy_) {
        workers_.emplace_back([this] { work(); });
      }
    }
    ready_.notify_one();
    return true;
  }

 private:
  void work() {
    std::unique_lock hold(mutex_);
    for (;;) {
      ready_.wait(hold, [this] { return !queue_.empty(); });
      std::function<void()> job = std::move(queue_.front());
      queue_.pop_front();
      ++busy_;
      hold.unlock();
      job();
      hold.lock();
      --busy_;
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> workers_;
  size_t busy_ = 0;
};

}  // namespace

boost::asio::awaitable<base::Status> run_blocking(std::function<void()> work) {
  namespace asio = boost::asio;
  // The job counts as work of the caller's io_context until it has posted the completion, so
  // the context does not run out of work and end (its thread gone, the context destroyed)
  // while the job runs and then take a post into freed memory.
  const auto executor =
      asio::prefer(co_await asio::this_coro::executor, asio::execution::outstanding_work.tracked);
  // An I/O thread's loop is told of the completion, so that a thread asleep in its ring wakes.
  internal::IoLoop* loop = internal::IoLoop::current();
  auto resume = [executor, loop](auto completion) {
    if (loop != nullptr) {
      loop->post(std::move(completion));
    } else {
      asio::post(executor, std::move(completion));
    }
  };
  auto initiate = [&work, resume](auto handler) {
    // The completion handler is move-only; the queue holds copyable jobs.
    auto done = std::make_shared<decltype(handler)>(std::move(handler));
    std::function<void()> job = [work = std::move(work), done, resume]() mutable {
      std::exception_ptr failure;
      try {
        work();
      } catch (...) {
        failure = std::current_exception();
      }
      // Resume the caller on its own thread, never on the worker.
      resume([done, failure] { (*done)(failure, base::Status(base::Ok{})); });
    };
    if (!BlockingPool::instance().submit(job)) {
      resume([done] {
        (*done)(nullptr, base::Status(base::Error{"blocking work refused: the queue is full"}));
      });
    }
  };
  base::Status ran = co_await asio::async_initiate<const asio::use_awaitable_t<>&,
                                                   void(std::exception_ptr, base::Status)>(
      initiate, asio::use_awaitable);
  co_return ran;
}

}  // namespace web

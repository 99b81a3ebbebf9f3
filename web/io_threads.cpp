#include "web/io_threads.hpp"

#include <boost/asio/executor_work_guard.hpp>

namespace web::internal {

IoThreads::IoThreads(int count) {
  if (count < 1) count = 1;
  // Rings for all where the first is set up; the reactor for all where it is not, or where a
  // later one fails after all.
  bool rings = true;
  for (int i = 0; i < count && rings; ++i) {
    loops_.push_back(IoLoop::make(true));
    rings = loops_.back()->ring();
  }
  if (!rings) {
    loops_.clear();
    for (int i = 0; i < count; ++i) loops_.push_back(IoLoop::make(false));
  }
  for (auto& loop : loops_) sweepers_.push_back(std::make_unique<DeadlineSweeper>(*loop));
}

IoThreads::~IoThreads() {
  for (auto& loop : loops_) loop->stop();
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  // The timers go before their loops; the loops (and the connections they still hold) before
  // the sweepers those connections are registered with.
  for (auto& sweeper : sweepers_) sweeper->stop();
  loops_.clear();
  sweepers_.clear();
}

IoLoop& IoThreads::next() {
  IoLoop& loop = *loops_[turn_];
  turn_ = (turn_ + 1) % loops_.size();
  return loop;
}

void IoThreads::post_to_each(const std::function<void()>& work) {
  for (auto& loop : loops_) loop->post(work);
}

void IoThreads::run() {
  for (size_t i = 0; i < loops_.size(); ++i) {
    threads_.emplace_back([this, i] { loops_[i]->run([this, i] { sweepers_[i]->install(); }); });
  }
  {
    auto work = boost::asio::make_work_guard(main_);
    main_.run();
  }
  for (auto& loop : loops_) loop->stop();
  for (auto& thread : threads_) thread.join();
  threads_.clear();
}

}  // namespace web::internal

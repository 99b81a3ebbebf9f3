#include "web/io_threads.hpp"

namespace web::internal {

IoThreads::IoThreads(int count) {
  if (count < 1) count = 1;
  for (int i = 0; i < count; ++i) {
    // One thread runs each context. The reactor keeps its locks: the accept loop registers
    // new sockets with the other threads' reactors, whose threads may see their first events
    // at once.
    contexts_.push_back(std::make_unique<boost::asio::io_context>(1));
    sweepers_.push_back(std::make_unique<DeadlineSweeper>(*contexts_.back()));
    guards_.push_back(boost::asio::make_work_guard(*contexts_.back()));
  }
}

IoThreads::~IoThreads() {
  for (auto& context : contexts_) context->stop();
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  // The timers go before their contexts; the contexts (and the connections they still hold)
  // before the sweepers those connections are registered with.
  guards_.clear();
  for (auto& sweeper : sweepers_) sweeper->stop();
  contexts_.clear();
  sweepers_.clear();
}

boost::asio::io_context& IoThreads::next() {
  boost::asio::io_context& context = *contexts_[turn_];
  turn_ = (turn_ + 1) % contexts_.size();
  return context;
}

void IoThreads::run() {
  for (size_t i = 1; i < contexts_.size(); ++i) {
    threads_.emplace_back([this, i] {
      sweepers_[i]->install();
      contexts_[i]->run();
    });
  }
  sweepers_[0]->install();
  contexts_[0]->run();
  for (size_t i = 1; i < contexts_.size(); ++i) contexts_[i]->stop();
  for (auto& thread : threads_) thread.join();
  threads_.clear();
}

}  // namespace web::internal

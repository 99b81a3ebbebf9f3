#include "web/io_threads.hpp"

#include <boost/asio/post.hpp>

#include "web/socket_ring.hpp"

namespace web::internal {

IoThreads::IoThreads(int count) : rings_(SocketRing::available()) {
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

void IoThreads::post_to_each(const std::function<void()>& work) {
  for (auto& context : contexts_) boost::asio::post(*context, work);
}

void IoThreads::run() {
  for (size_t i = 1; i < contexts_.size(); ++i) {
    threads_.emplace_back([this, i] { run_context(i); });
  }
  run_context(0);
  for (size_t i = 1; i < contexts_.size(); ++i) contexts_[i]->stop();
  for (auto& thread : threads_) thread.join();
  threads_.clear();
}

void IoThreads::run_context(size_t i) {
  sweepers_[i]->install();
  // The ring is the thread's own: set up here, and closed here once the context has stopped,
  // while the context still exists.
  std::unique_ptr<SocketRing> ring;
  if (rings_) ring = SocketRing::open(*contexts_[i]);
  contexts_[i]->run();
}

}  // namespace web::internal

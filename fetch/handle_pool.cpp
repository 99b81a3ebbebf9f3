/*
 * Keeps idle libcurl handles so that a later request to the same destination can reuse one with
 * its connection. A handle leaves the list when taken and is owned by the caller until it is given
 * back. Callers and the janitor thread share the list under one lock; entries are appended with
 * the current time, so the front is always the oldest.
 */
#include "fetch/handle_pool.hpp"

#include <algorithm>
#include <vector>

namespace fetch {

HandlePool::HandlePool(Limits limits) : limits_(limits), janitor_([this] { close_expired(); }) {}

HandlePool::~HandlePool() {
  {
    std::lock_guard hold(lock_);
    // Set under the lock, so the janitor cannot miss it between testing the flag and starting to
    // wait.
    stopping_ = true;
  }
  wake_.notify_all();
  janitor_.join();
}

EasyHandle HandlePool::take(const std::string& destination) {
  {
    std::lock_guard hold(lock_);
    auto newest = std::find_if(idle_.rbegin(), idle_.rend(),
                               [&](const Idle& idle) { return idle.destination == destination; });
    if (newest != idle_.rend()) {
      EasyHandle handle = std::move(newest->handle);
      // A reverse iterator's base() points one element past it, hence the step forward before
      // converting.
      idle_.erase(std::next(newest).base());
      return handle;
    }
  }
  return EasyHandle(curl_easy_init());
}

void HandlePool::give_back(const std::string& destination, EasyHandle handle) {
  EasyHandle closing;  // closed after the lock is released
  {
    std::lock_guard hold(lock_);
    const auto same = std::count_if(idle_.begin(), idle_.end(), [&](const Idle& idle) {
      return idle.destination == destination;
    });
    if (static_cast<size_t>(same) >= limits_.per_destination) {
      // A full destination closes the returned handle and leaves the others' entries alone; only
      // the total limit evicts the oldest.
      closing = std::move(handle);
    } else {
      if (idle_.size() >= limits_.total) {
        closing = std::move(idle_.front().handle);
        idle_.pop_front();
      }
      idle_.push_back({destination, std::move(handle), std::chrono::steady_clock::now()});
    }
  }
  wake_.notify_all();
}

size_t HandlePool::idle_count() const {
  std::lock_guard hold(lock_);
  return idle_.size();
}

void HandlePool::close_expired() {
  std::unique_lock hold(lock_);
  while (!stopping_) {
    const auto now = std::chrono::steady_clock::now();
    std::vector<EasyHandle> expired;
    while (!idle_.empty() && now - idle_.front().since >= limits_.idle_time) {
      expired.push_back(std::move(idle_.front().handle));
      idle_.pop_front();
    }
    if (!expired.empty()) {
      hold.unlock();
      expired.clear();
      hold.lock();
      // The list and the stop flag may have changed while the lock was released for closing, so
      // both are examined again.
      continue;
    }
    if (idle_.empty()) {
      wake_.wait(hold);
    } else {
      // Waking early is harmless, since each round recomputes what has expired.
      wake_.wait_until(hold, idle_.front().since + limits_.idle_time);
    }
  }
  idle_.clear();
}

HandlePool& process_handle_pool() {
  // Never destroyed: fetches on other threads may still be running while the process exits.
  static HandlePool* pool = new HandlePool(HandlePool::Limits{});
  return *pool;
}

}  // namespace fetch

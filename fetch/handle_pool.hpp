// Idle connections kept for reuse. libcurl keeps connections per easy handle and cannot share
// its connection cache between threads, so the pool keeps idle easy handles, each holding at
// most one connection, keyed by where that connection goes (proxy, scheme, host and port).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <thread>

#include "fetch/curl_handles.hpp"

namespace fetch {

class HandlePool {
 public:
  struct Limits {
    size_t per_destination = 2;
    size_t total = 100;
    std::chrono::milliseconds idle_time{90'000};  // an idle handle is closed after this
  };

  explicit HandlePool(Limits limits);
  ~HandlePool();  // closes every idle handle
  HandlePool(const HandlePool&) = delete;
  HandlePool& operator=(const HandlePool&) = delete;

  // The handle used last for `destination`, or a new one (null only when libcurl is out of
  // memory).
  EasyHandle take(const std::string& destination);

  // Keeps the handle for later fetches to `destination`, within the limits: over the limit
  // for its destination it is closed; over the total, the oldest idle handle is.
  void give_back(const std::string& destination, EasyHandle handle);

  size_t idle_count() const;

 private:
  struct Idle {
    std::string destination;
    EasyHandle handle;
    std::chrono::steady_clock::time_point since;
  };

  void close_expired();  // the janitor thread's loop

  const Limits limits_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::list<Idle> idle_;  // oldest first
  std::thread janitor_;
};

// The pool shared by every fetch of the process: 2 idle per destination, 100 in all, 90 s.
HandlePool& process_handle_pool();

}  // namespace fetch

// The monotonic clock as of the kernel's last tick (a few milliseconds behind at most): time
// limits are checked on a far coarser tick anyway, and reading it costs a load from the shared
// clock page where the precise clock also reads the time-stamp counter. A request reads it a
// few times. It counts from the same origin as CLOCK_MONOTONIC, which the ring's timers use.
#pragma once

#include <chrono>
#include <ctime>

namespace web::internal {

struct Clock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<Clock>;
  static constexpr bool is_steady = true;
  static time_point now() noexcept {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
  }
};

}  // namespace web::internal

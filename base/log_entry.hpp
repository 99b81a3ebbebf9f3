// The entry log() writes, apart from the clock and the write: internal to base (log.cpp and
// its tests), not part of the logger's interface.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace base::internal {

// "YYYY/MM/DD HH:MM:SS " (local time at `when`) + message, plus a line feed only when the
// message lacks one.
std::string format_entry(std::string_view message, std::time_t when);

}  // namespace base::internal

// The standard logger: one entry on standard error per call, stamped with the local date and
// time, and the fatal path that ends the process. The only module that may end the process is
// main; it does so through fatal().
#pragma once

#include <string_view>

namespace base {

// "YYYY/MM/DD HH:MM:SS " + message, plus a line feed only when the message lacks one. A
// message of several lines carries the stamp once. One write(2) per entry, so entries from
// concurrent threads never interleave.
void log(std::string_view message);

// Logs the message as log() does, then exits with status 1 at once (no destructors run).
[[noreturn]] void fatal(std::string_view message);

}  // namespace base

/*
 * Builds a log entry as one string before any output, so that log() can hand it to standard error
 * in one piece; fatal() goes through log() before it ends the process.
 */
#include "base/log.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/log_entry.hpp"

namespace base {
namespace internal {

std::string format_entry(std::string_view message, std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  // A four-digit year makes the stamp 20 characters, so it fits and n is its exact length.
  char stamp[32];
  int n = std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", local.tm_year + 1900,
                        local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string entry;
  entry.reserve(static_cast<size_t>(n) + message.size() + 1);
  entry.append(stamp, static_cast<size_t>(n));
  entry.append(message);
  if (message.empty() || message.back() != '\n') entry.push_back('\n');
  return entry;
}

}  // namespace internal

void log(std::string_view message) {
  std::string entry = internal::format_entry(message, std::time(nullptr));
  // A single write keeps entries whole between threads; loop only for a partial write.
  const char* p = entry.data();
  size_t left = entry.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0) {
      // Interrupted before any byte went out: p and left still hold, so the same write is
      // repeated. Another error drops the rest of the entry.
      if (errno == EINTR) continue;
      return;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void fatal(std::string_view message) {
  log(message);
  std::_Exit(1);
}

}  // namespace base

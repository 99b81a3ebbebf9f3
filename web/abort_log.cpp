/*
 * Builds the error line and the calling thread's current stack into one string, so that both reach
 * the log in a single call.
 */
#include "web/abort_log.hpp"

#include <execinfo.h>

#include <cstdlib>
#include <string>

#include "base/log.hpp"

namespace web::internal {
namespace {

constexpr size_t kMaxStackDump = 65536;
constexpr int kMaxFrames = 128;

std::string stack_dump() {
  void* frames[kMaxFrames];
  const int count = backtrace(frames, kMaxFrames);
  // All names share one malloc'd block, freed once below; if it is null, each frame becomes "?".
  char** symbols = backtrace_symbols(frames, count);
  std::string dump;
  for (int i = 0; i < count && dump.size() < kMaxStackDump; ++i) {
    dump.append(symbols != nullptr ? symbols[i] : "?");
    dump.push_back('\n');
  }
  std::free(symbols);
  // The loop checks the size before appending, so the last frame can overshoot.
  if (dump.size() > kMaxStackDump) dump.resize(kMaxStackDump);
  return dump;
}

}  // namespace

void log_aborted_request(std::string_view remote_address, std::string_view error) {
  std::string entry = "http: panic serving ";
  entry.append(remote_address).append(": ").append(error).append("\n");
  entry.append(stack_dump());
  base::log(entry);
}

}  // namespace web::internal

/*
 * Checks the entry format directly, with a fixed time, and the logger itself through a child
 * process whose standard error is a pipe. The child is needed because fatal() ends the process it
 * runs in, and because it lets the parent collect the raw bytes that several threads wrote.
 */
#include "base/log.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/log_entry.hpp"

namespace {

std::time_t local_time(int y, int mo, int d, int h, int mi, int s) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  // Lets mktime work out whether daylight saving time applies. It reads the fields as local time
  // and format_entry turns them back, so the expected stamps hold in the usual time zones.
  t.tm_isdst = -1;
  return std::mktime(&t);
}

TEST(LogFormat, StampAndLineFeedRules) {
  const std::time_t when = local_time(2026, 3, 7, 9, 5, 2);
  struct Case {
    std::string message, want;
  } cases[] = {
      {"hello", "2026/03/07 09:05:02 hello\n"}, {"hello\n", "2026/03/07 09:05:02 hello\n"},
      {"", "2026/03/07 09:05:02 \n"},           {"a\nb\n", "2026/03/07 09:05:02 a\nb\n"},
      {"a\nb", "2026/03/07 09:05:02 a\nb\n"},   {"two\n\n", "2026/03/07 09:05:02 two\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(base::internal::format_entry(c.message, when), c.want);
  }
}

// Runs fn in a child with stderr on a pipe; returns what it wrote and its exit status.
std::pair<std::string, int> capture_child(void (*fn)()) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDERR_FILENO);
    close(fds[0]);
    fn();
    // Leaves without returning into the test runner, which the child also has a copy of.
    _exit(0);
  }
  // The parent's copy of the write end must go, or read() would wait for more data after the child
  // has exited and the loop would not end.
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  // Only after the pipe is drained: a child with more output than the pipe holds would block in
  // write and not exit, and both would wait for each other.
  waitpid(pid, &status, 0);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(LogFatal, WritesOneLineAndExitsWithOne) {
  auto [out, code] = capture_child([] { base::fatal("listen tcp :4000: bind: boom"); });
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(std::regex_match(
      out, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d listen tcp :4000: bind: boom\n)")))
      << out;
}

TEST(LogConcurrency, EntriesNeverInterleave) {
  auto [out, code] = capture_child([] {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([t] {
        // With the 20-character stamp and the line feed an entry is 3021 bytes, below the 4096
        // that Linux writes to a pipe in one piece.
        std::string msg(3000, static_cast<char>('a' + t));
        for (int i = 0; i < 50; ++i) base::log(msg);
      });
    for (auto& th : threads) th.join();
  });
  EXPECT_EQ(code, 0);
  // The backreference demands 3000 equal letters, so a line mixing two threads' messages fails.
  const std::regex line(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ([a-h])\1{2999})");
  size_t start = 0, lines = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    ASSERT_TRUE(std::regex_match(out.substr(start, end - start), line)) << "line " << lines;
    start = end + 1;
    ++lines;
  }
  // 8 threads times 50 entries.
  EXPECT_EQ(lines, 400u);
}

}  // namespace

// The default number of I/O threads follows the CPUs the server may use: pinned to one or two
// CPUs (taskset), it runs that many threads, whatever the machine has.
#include <dirent.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "web/cpu_count.hpp"
#include "web/tests/e2e.hpp"

namespace web_e2e {
namespace {

constexpr const char* kTaskset = "/usr/bin/taskset";

// ThreadSanitizer's runtime starts a thread of its own beside a process's second thread (the
// server is built as this test is).
#if defined(__SANITIZE_THREAD__)
constexpr size_t kRuntimeThreads = 1;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr size_t kRuntimeThreads = 1;
#else
constexpr size_t kRuntimeThreads = 0;
#endif
#else
constexpr size_t kRuntimeThreads = 0;
#endif

// The threads of a process. Before any blocking work the server runs only the main thread,
// which accepts, and its I/O threads, one per CPU; the blocking pool's workers start with its
// first job.
size_t threads_of(pid_t pid) {
  DIR* tasks = ::opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
  if (tasks == nullptr) return 0;
  size_t count = 0;
  while (const dirent* entry = ::readdir(tasks)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(tasks);
  return count;
}

TEST(IoThreads, OnePerCpuTheServerIsPinnedTo) {
  if (::access(kTaskset, X_OK) != 0) GTEST_SKIP() << kTaskset << " is missing";
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
  }
  // A quota on this test's own group binds the server too.
  const unsigned limit = web::internal::cgroup_cpu_limit().value_or(~0u);
  for (size_t pinned : {size_t{1}, size_t{2}}) {
    if (cpus.size() < pinned) continue;
    SCOPED_TRACE(std::to_string(pinned) + " CPUs");
    std::string list;
    for (size_t i = 0; i < pinned; ++i) list += (i ? "," : "") + std::to_string(cpus[i]);
    e2e::ServerOptions options;
    options.binary = kTaskset;
    options.args = {"-c", list, WEB_TEST_SERVER, "--address", ":" + std::to_string(port())};
    e2e::Server server(std::move(options));
    ASSERT_TRUE(server.wait_until_serving(listening_line(), port())) << server.stderr_text();
    // A served request: the threads have all been started by then.
    auto response = exchange(get("/size/2"));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, "aa");
    const size_t io_threads = std::min<size_t>(pinned, limit);
    EXPECT_EQ(threads_of(server.pid()), 1 + io_threads + kRuntimeThreads);
  }
}

}  // namespace
}  // namespace web_e2e

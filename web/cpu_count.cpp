/*
 * Works out how many CPUs the process may really use: the smaller of its scheduling affinity and
 * its cgroup CPU quota, and at least one. The quota path reads the process's mount table and group
 * membership, turns them into a list of cgroup directories, and takes the tightest quota found
 * there, for cgroup v2 and v1 alike. Files that cannot be read and text that does not parse count
 * as no limit, so they never fail the caller. The parsing functions take text rather than paths,
 * which keeps file access in the callers.
 */
#include "web/cpu_count.hpp"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "base/ascii.hpp"

namespace web::internal {
namespace {

constexpr base::ByteSet kSpaces(" \t\n");
std::string_view trimmed(std::string_view text) {
  return base::trim(text, kSpaces);
}

// The whole text must be digits: a sign, a space, an empty text or a value beyond 64 bits gives
// nullopt. Callers therefore trim the kernel's trailing newline first.
std::optional<uint64_t> number(std::string_view text) {
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Rounds up, so a partial CPU counts as one: quota 150000 over period 100000 gives 249999 / 100000
// = 2. The cap of 1 << 20 keeps the cast to unsigned in range, and the zero check guards the
// division.
std::optional<unsigned> cpus_of(uint64_t quota, uint64_t period) {
  if (quota == 0 || period == 0) return std::nullopt;
  return unsigned(std::min<uint64_t>((quota + period - 1) / period, 1u << 20));
}

// The words of a line, split at single spaces as the kernel writes them.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  // With <= an empty line still gives one empty word, and two spaces in a row give an empty word
  // between them, so field positions stay as written.
  for (size_t at = 0; at <= line.size();) {
    const size_t space = std::min(line.find(' ', at), line.size());
    words.push_back(line.substr(at, space - at));
    at = space + 1;
  }
  return words;
}

// mountinfo writes a space, tab, newline or backslash in a path as an octal escape ("\040").
std::string unescaped(std::string_view path) {
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) {
    // The bound makes sure three characters follow the backslash; otherwise it is copied as it
    // stands. For "\040" the sum is 0 * 64 + 4 * 8 + 0 = 32, a space.
    if (path[i] == '\\' && i + 3 < path.size()) {
      const std::string_view digits = path.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string_view::npos) {
        out += char((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0'));
        i += 3;
        continue;
      }
    }
    out += path[i];
  }
  return out;
}

// Compares whole items, so "cpuset,cpuacct" does not list "cpu".
bool lists(std::string_view comma_separated, std::string_view word) {
  for (size_t at = 0; at <= comma_separated.size();) {
    const size_t comma = std::min(comma_separated.find(',', at), comma_separated.size());
    if (comma_separated.substr(at, comma - at) == word) return true;
    at = comma + 1;
  }
  return false;
}

template <typename Visit>
void for_each_line(std::string_view text, Visit visit) {
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    visit(text.substr(at, end - at));
    at = end + 1;
  }
}

// A file of /proc or /sys, read whole (mountinfo grows with every mount).
std::optional<std::string> read_file(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "re");
  if (file == nullptr) return std::nullopt;
  std::string text;
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  // The error state has to be read before fclose ends the stream's life. A read that failed midway
  // gives nothing rather than a cut-off text.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return std::nullopt;
  return text;
}

std::string read_or_empty(const std::string& path) {
  return read_file(path).value_or(std::string());
}

unsigned affinity_cpus() {
  // The mask is as large as the kernel's: grown until sched_getaffinity takes it.
  for (int cpus = 1024; cpus <= (1 << 16); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    const size_t size = CPU_ALLOC_SIZE(cpus);
    const int got = sched_getaffinity(0, size, set);
    const int count = got == 0 ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (got == 0) return unsigned(count);
    // EINVAL is the sign of a mask too small for the kernel, worth a retry at double the size;
    // another error would only repeat.
    if (errno != EINVAL) break;
  }
  return std::thread::hardware_concurrency();
}

}  // namespace

std::optional<unsigned> cpus_of_cpu_max(std::string_view text) {
  const std::vector<std::string_view> words = words_of(trimmed(text));
  if (words.size() != 2 || words[0] == "max") return std::nullopt;
  const std::optional<uint64_t> quota = number(words[0]);
  const std::optional<uint64_t> period = number(words[1]);
  if (!quota || !period) return std::nullopt;
  return cpus_of(*quota, *period);
}

std::optional<unsigned> cpus_of_cfs(std::string_view quota_text, std::string_view period_text) {
  // -1, no limit, reads as no number.
  const std::optional<uint64_t> quota = number(trimmed(quota_text));
  const std::optional<uint64_t> period = number(trimmed(period_text));
  if (!quota || !period) return std::nullopt;
  return cpus_of(*quota, *period);
}

std::vector<std::string> cpu_cgroup_dirs(std::string_view mountinfo, std::string_view cgroup,
                                         int version) {
  // The process's group in the hierarchy: "0::PATH" for v2, "ID:cpu,cpuacct:PATH" for v1.
  std::optional<std::string_view> group;
  for_each_line(cgroup, [&](std::string_view line) {
    const size_t first = line.find(':');
    const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (group || second == std::string_view::npos) return;
    const std::string_view id = line.substr(0, first);
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    // A v1 line may name several controllers, so the list is searched; the v2 line is known by id
    // 0 and an empty list.
    const bool wanted = version == 2 ? id == "0" && controllers.empty() : lists(controllers, "cpu");
    if (wanted) group = line.substr(second + 1);
  });
  // The hierarchy's mount: "ID PARENT MAJ:MIN ROOT MOUNT OPTIONS [OPTIONAL...] - TYPE SOURCE
  // SUPER_OPTIONS".
  std::optional<std::pair<std::string, std::string>> mount;  // root, mount point
  for_each_line(mountinfo, [&](std::string_view line) {
    if (mount) return;
    const std::vector<std::string_view> words = words_of(line);
    const auto dash = std::find(words.begin(), words.end(), "-");
    // Without a "-" the distance to the end is 0, so this check also covers a missing separator.
    // It guarantees words[3], words[4] and dash[3] exist.
    if (words.size() < 5 || words.end() - dash < 4) return;
    const std::string_view type = dash[1];
    const bool wanted =
        version == 2 ? type == "cgroup2" : type == "cgroup" && lists(dash[3], "cpu");
    if (wanted) mount.emplace(unescaped(words[3]), unescaped(words[4]));
  });
  if (!group || !mount) return {};

  // The group's path below the mount's root; a group outside what is mounted (another
  // namespace's) is seen as the root.
  const std::string& root = mount->first;
  std::string below(*group);
  if (root != "/") {
    // The character after the root must be a slash or the end: with root "/a", group "/a/b"
    // becomes "/b", while "/ab" is not inside.
    const bool inside =
        below.starts_with(root) && (below.size() == root.size() || below[root.size()] == '/');
    below = inside ? below.substr(root.size()) : std::string();
  }
  while (!below.empty() && below.back() == '/') below.pop_back();
  std::vector<std::string> dirs;
  // Lists the group's own directory first, then each ancestor up to the mount point: "/a/b" gives
  // mount + "/a/b", mount + "/a" and mount. This relies on the path starting with a slash, as the
  // kernel writes it.
  for (;;) {
    dirs.push_back(mount->second + below);
    if (below.empty()) break;
    below.resize(below.rfind('/'));
  }
  return dirs;
}

std::optional<unsigned> cgroup_cpu_limit() {
  const std::string mountinfo = read_or_empty("/proc/self/mountinfo");
  const std::string cgroup = read_or_empty("/proc/self/cgroup");
  std::optional<unsigned> limit;
  const auto take = [&](std::optional<unsigned> cpus) {
    // An ancestor's quota binds its descendants too, so the smallest one wins: 4 followed by 2
    // leaves 2. A level without a limit changes nothing.
    if (cpus) limit = std::min(limit.value_or(*cpus), *cpus);
  };
  for (const std::string& dir : cpu_cgroup_dirs(mountinfo, cgroup, 2)) {
    if (auto text = read_file(dir + "/cpu.max")) take(cpus_of_cpu_max(*text));
  }
  for (const std::string& dir : cpu_cgroup_dirs(mountinfo, cgroup, 1)) {
    const std::optional<std::string> quota = read_file(dir + "/cpu.cfs_quota_us");
    const std::optional<std::string> period = read_file(dir + "/cpu.cfs_period_us");
    if (quota && period) take(cpus_of_cfs(*quota, *period));
  }
  return limit;
}

unsigned usable_cpus() {
  unsigned cpus = affinity_cpus();
  if (const std::optional<unsigned> limit = cgroup_cpu_limit()) cpus = std::min(cpus, *limit);
  // hardware_concurrency may return 0 when the count is unknown, so the result is raised to 1.
  return std::max(cpus, 1u);
}

}  // namespace web::internal

// html-menu-text: prints the text the menu lookup takes from an HTML document (the text
// content of the first `div` inside a `tr`), byte for byte.
//
//   html-menu-text [FILE]               menu text of FILE (or standard input)
//   html-menu-text --tree [FILE]        the tree in the html5lib test format
//   html-menu-text --bench RUNS [FILE]  parse RUNS times after a warm-up, print one line
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "html/html.hpp"

namespace {

// Reads the whole file (or standard input) in large blocks.
bool read_input(const char* path, std::string& out) {
  std::FILE* file = path != nullptr ? std::fopen(path, "rb") : stdin;
  if (file == nullptr) return false;
  char block[1 << 16];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) out.append(block, got);
  bool ok = std::ferror(file) == 0;
  if (path != nullptr) std::fclose(file);
  return ok;
}

int usage() {
  std::fprintf(stderr, "usage: html-menu-text [--tree | --bench RUNS] [FILE]\n");
  return 2;
}

long peak_rss_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

int bench(const std::string& input, long runs) {
  auto parse_once = [&] {
    html::Parser parser;
    parser.feed(input);
    parser.finish();
    return parser.document().node_count();
  };
  parse_once();  // warm-up
  std::vector<double> seconds;
  size_t sink = 0;
  for (long i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    sink += parse_once();
    seconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  double median = seconds[seconds.size() / 2];
  if (seconds.size() % 2 == 0) median = (seconds[seconds.size() / 2 - 1] + median) / 2;
  double mbps = median > 0 ? static_cast<double>(input.size()) / median / 1e6 : 0;
  std::printf(
      "parser=lunch bytes=%zu runs=%ld median_s=%.6f min_s=%.6f max_s=%.6f MBps=%.1f "
      "peak_rss_kb=%ld\n",
      input.size(), runs, median, seconds.front(), seconds.back(), mbps, peak_rss_kb());
  return sink == 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool tree = false;
  long runs = 0;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--tree") == 0) {
      tree = true;
    } else if (std::strcmp(argv[i], "--bench") == 0) {
      if (i + 1 >= argc) return usage();
      char* end = nullptr;
      runs = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || runs <= 0) return usage();
    } else if (path == nullptr && (argv[i][0] != '-' || argv[i][1] == '\0')) {
      path = std::strcmp(argv[i], "-") == 0 ? nullptr : argv[i];
    } else {
      return usage();
    }
  }
  std::string input;
  if (!read_input(path, input)) {
    std::fprintf(stderr, "html-menu-text: cannot read %s: %s\n", path ? path : "standard input",
                 std::strerror(errno));
    return 1;
  }
  if (runs > 0) return bench(input, runs);
  html::Parser parser;
  parser.feed(input);
  parser.finish();
  std::string out = tree ? html::dump_tree(parser.document()) : html::menu_text(parser.document());
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

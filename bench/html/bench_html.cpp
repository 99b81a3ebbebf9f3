// Parse throughput of our HTML parser against the Debian gumbo parser, in the same run, on
// corpora: a real documentation page, a generated table-heavy menu page, the html5lib
// tree-construction inputs joined into one document (which soon ends up inside a raw text
// element), and the same inputs parsed one by one as the tests do; or on the files named on
// the command line instead of the first three. Each benchmark reports bytes/s and the peak
// memory of one parse in a fresh process above what was resident before it (peak_kb); ours
// also reports the tree's memory as a multiple of the input size.
//
//   bench_html [--benchmark_...] [FILE...]
#include <benchmark/benchmark.h>
#include <gumbo.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/html/menu_page.hpp"
#include "html/html.hpp"

namespace {

namespace fs = std::filesystem;

// From the debian-reference-en package (scripts/setup installs it).
constexpr const char* kRealWorldPage = "/usr/share/debian-reference/ch09.en.html";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// The #data sections of the tree-construction files, in file name order.
std::vector<std::string> conformance_cases() {
  fs::path folder = fs::path(LUNCH_TESTDATA_DIR) / "html5lib-tests" / "tree-construction";
  std::vector<std::string> cases;
  if (!fs::is_directory(folder)) return cases;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".dat") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    std::istringstream in(read_file(file));
    std::string line;
    bool in_data = false;
    while (std::getline(in, line)) {
      if (line == "#data") {
        in_data = true;
        cases.emplace_back();
      } else if (line.starts_with("#")) {
        in_data = false;
      } else if (in_data) {
        cases.back() += line;
        cases.back() += '\n';
      }
    }
  }
  return cases;
}

const std::vector<std::string>& conformance_list() {
  static const std::vector<std::string> cases = conformance_cases();
  return cases;
}

size_t total_size(const std::vector<std::string>& pieces) {
  size_t total = 0;
  for (const std::string& piece : pieces) total += piece.size();
  return total;
}

struct Corpus {
  std::string name;
  std::string input;
  long peak_kb_ours = -1, peak_kb_gumbo = -1;  // of a first parse, measured before any run
};

std::vector<Corpus> built_in_corpora() {
  std::string conformance;
  for (const std::string& piece : conformance_list()) conformance += piece;
  return {{"debian_reference_ch09", read_file(kRealWorldPage)},
          {"menu_page_2MB", generate_menu_page(2 << 20)},
          {"conformance_inputs", std::move(conformance)}};
}

long status_kb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
  return -1;
}

// Peak resident memory of one call of `parse` in a child process, above what the child had
// resident before it. Called before this process parses anything, so that nothing parsed
// earlier (blocks kept for reuse, freed memory the allocator holds) hides what a first parse
// takes.
template <class Parse>
long peak_kb_of_first_parse(Parse&& parse) {
  int result[2];
  if (pipe(result) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(result[0]);
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts from the current size
    const long before = status_kb("VmRSS");
    parse();
    const long peak = status_kb("VmHWM") - before;
    _exit(write(result[1], &peak, sizeof peak) == sizeof peak ? 0 : 1);
  }
  close(result[1]);
  long peak = -1;
  if (read(result[0], &peak, sizeof peak) != sizeof peak) peak = -1;
  close(result[0]);
  waitpid(child, nullptr, 0);
  return peak;
}

size_t parse_ours(const std::string& input) {
  html::Parser parser;
  parser.feed(input);
  parser.finish();
  benchmark::DoNotOptimize(parser.document().node_count());
  return parser.document().memory_bytes();
}

void parse_gumbo(const std::string& input) {
  GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, input.data(), input.size());
  benchmark::DoNotOptimize(output->root);
  gumbo_destroy_output(&kGumboDefaultOptions, output);
}

void lunch_parse(benchmark::State& state, const Corpus& corpus) {
  if (corpus.input.empty()) {
    state.SkipWithError("corpus not found");
    return;
  }
  size_t tree_bytes = 0;
  for (auto _ : state) tree_bytes = parse_ours(corpus.input);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.input.size()));
  state.counters["tree_per_input"] = static_cast<double>(tree_bytes) / corpus.input.size();
  state.counters["peak_kb"] = static_cast<double>(corpus.peak_kb_ours);
}

void gumbo_parse(benchmark::State& state, const Corpus& corpus) {
  if (corpus.input.empty()) {
    state.SkipWithError("corpus not found");
    return;
  }
  for (auto _ : state) parse_gumbo(corpus.input);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.input.size()));
  state.counters["peak_kb"] = static_cast<double>(corpus.peak_kb_gumbo);
}

void lunch_parse_cases(benchmark::State& state) {
  const std::vector<std::string>& cases = conformance_list();
  if (cases.empty()) {
    state.SkipWithError("conformance data not found");
    return;
  }
  for (auto _ : state) {
    for (const std::string& input : cases) {
      html::Parser parser;
      parser.feed(input);
      parser.finish();
      benchmark::DoNotOptimize(parser.document().node_count());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total_size(cases)));
}

void gumbo_parse_cases(benchmark::State& state) {
  const std::vector<std::string>& cases = conformance_list();
  if (cases.empty()) {
    state.SkipWithError("conformance data not found");
    return;
  }
  for (auto _ : state) {
    for (const std::string& input : cases) {
      GumboOutput* output =
          gumbo_parse_with_options(&kGumboDefaultOptions, input.data(), input.size());
      benchmark::DoNotOptimize(output->root);
      gumbo_destroy_output(&kGumboDefaultOptions, output);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total_size(cases)));
}

BENCHMARK(lunch_parse_cases)->Unit(benchmark::kMillisecond);
BENCHMARK(gumbo_parse_cases)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  static std::vector<Corpus> corpora;
  for (int i = 1; i < argc; ++i) {
    corpora.push_back({fs::path(argv[i]).filename().string(), read_file(argv[i])});
    if (corpora.back().input.empty()) {
      std::fprintf(stderr, "bench_html: cannot read %s\n", argv[i]);
      return 2;
    }
  }
  if (corpora.empty()) corpora = built_in_corpora();
  for (Corpus& corpus : corpora) {
    if (corpus.input.empty()) continue;
    corpus.peak_kb_ours = peak_kb_of_first_parse([&] { parse_ours(corpus.input); });
    corpus.peak_kb_gumbo = peak_kb_of_first_parse([&] { parse_gumbo(corpus.input); });
  }
  for (const Corpus& corpus : corpora) {
    benchmark::RegisterBenchmark(("lunch_parse/" + corpus.name).c_str(),
                                 [&corpus](benchmark::State& state) { lunch_parse(state, corpus); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("gumbo_parse/" + corpus.name).c_str(),
                                 [&corpus](benchmark::State& state) { gumbo_parse(state, corpus); })
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

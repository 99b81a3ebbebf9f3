// Parse throughput of our HTML parser against the Debian gumbo parser, in the same run, on
// corpora: a real documentation page, a generated table-heavy menu page, the html5lib
// tree-construction inputs joined into one document (which soon ends up inside a raw text
// element), and the same inputs parsed one by one as the tests do. Each benchmark reports
// bytes/s; ours also reports the tree's memory as a multiple of the input size.
#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <algorithm>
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

const std::string& corpus(int which) {
  static const std::string real_world = read_file(kRealWorldPage);
  static const std::string menu_page = generate_menu_page(2 << 20);
  static const std::string conformance = [] {
    std::string joined;
    for (const std::string& piece : conformance_list()) joined += piece;
    return joined;
  }();
  return which == 0 ? real_world : which == 1 ? menu_page : conformance;
}

const char* const kCorpusNames[] = {"debian_reference_ch09", "menu_page_2MB", "conformance_inputs"};

void lunch_parse(benchmark::State& state) {
  const std::string& input = corpus(static_cast<int>(state.range(0)));
  state.SetLabel(kCorpusNames[state.range(0)]);
  if (input.empty()) {
    state.SkipWithError("corpus not found");
    return;
  }
  size_t tree_bytes = 0;
  for (auto _ : state) {
    html::Parser parser;
    parser.feed(input);
    parser.finish();
    tree_bytes = parser.document().memory_bytes();
    benchmark::DoNotOptimize(parser.document().node_count());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
  state.counters["tree_per_input"] = static_cast<double>(tree_bytes) / input.size();
}

void gumbo_parse(benchmark::State& state) {
  const std::string& input = corpus(static_cast<int>(state.range(0)));
  state.SetLabel(kCorpusNames[state.range(0)]);
  if (input.empty()) {
    state.SkipWithError("corpus not found");
    return;
  }
  for (auto _ : state) {
    GumboOutput* output =
        gumbo_parse_with_options(&kGumboDefaultOptions, input.data(), input.size());
    benchmark::DoNotOptimize(output->root);
    gumbo_destroy_output(&kGumboDefaultOptions, output);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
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

BENCHMARK(lunch_parse)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(gumbo_parse)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(lunch_parse_cases)->Unit(benchmark::kMillisecond);
BENCHMARK(gumbo_parse_cases)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

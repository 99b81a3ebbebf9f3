// Parse throughput of our HTML parser against the Debian gumbo parser, in the same run, on
// three corpora: a real documentation page, a generated table-heavy menu page, and the
// html5lib tree-construction inputs joined into one document. Each benchmark reports
// bytes/s; ours also reports the tree's memory as a multiple of the input size.
#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

std::string conformance_inputs() {
  fs::path folder = fs::path(LUNCH_TESTDATA_DIR) / "html5lib-tests" / "tree-construction";
  std::string joined;
  if (!fs::is_directory(folder)) return joined;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".dat") continue;
    std::istringstream in(read_file(entry.path()));
    std::string line;
    bool in_data = false;
    while (std::getline(in, line)) {
      if (line == "#data") {
        in_data = true;
      } else if (line.starts_with("#")) {
        in_data = false;
      } else if (in_data) {
        joined += line;
        joined += '\n';
      }
    }
  }
  return joined;
}

const std::string& corpus(int which) {
  static const std::string real_world = read_file(kRealWorldPage);
  static const std::string menu_page = generate_menu_page(2 << 20);
  static const std::string conformance = conformance_inputs();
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

BENCHMARK(lunch_parse)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(gumbo_parse)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

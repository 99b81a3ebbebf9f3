// Parse time of the adversarial pages (adversarial_pages.hpp) at 20,000 and 80,000
// repetitions of their piece: a time that grows more than fourfold between the two marks an
// operation whose cost grows with the page. With --write DIR, writes each page to
// DIR/NAME_REPETITIONS.html instead, for timing any build's html-menu-text on them.
//
//   bench_html_adversarial [--benchmark_...]
//   bench_html_adversarial --write DIR
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "bench/html/adversarial_pages.hpp"
#include "html/html.hpp"

namespace {

constexpr int kRepetitions[] = {20000, 80000};

void parse_page(benchmark::State& state, const AdversarialPage& page, int repetitions) {
  const std::string input = adversarial_page(page, repetitions);
  size_t tree_bytes = 0;
  for (auto _ : state) {
    html::Parser parser;
    parser.feed(input);
    parser.finish();
    tree_bytes = parser.document().memory_bytes();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
  state.counters["tree_per_input"] = static_cast<double>(tree_bytes) / input.size();
}

int write_pages(const std::string& folder) {
  for (const AdversarialPage& page : kAdversarialPages) {
    for (int repetitions : kRepetitions) {
      const std::string path =
          folder + "/" + std::string(page.name) + "_" + std::to_string(repetitions) + ".html";
      std::ofstream out(path, std::ios::binary);
      out << adversarial_page(page, repetitions);
      if (!out) {
        std::fprintf(stderr, "bench_html_adversarial: cannot write %s\n", path.c_str());
        return 1;
      }
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write") == 0) return write_pages(argv[2]);
  benchmark::Initialize(&argc, argv);
  for (const AdversarialPage& page : kAdversarialPages) {
    for (int repetitions : kRepetitions) {
      const std::string name =
          "adversarial_parse/" + std::string(page.name) + "/" + std::to_string(repetitions);
      benchmark::RegisterBenchmark(name.c_str(), [&page, repetitions](benchmark::State& state) {
        parse_page(state, page, repetitions);
      })->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// Tokenizer throughput on a generated page shaped like a school-meal site: a head with
// scripts and styles, navigation, menu tables with divs in cells, entities, comments, UTF-8
// text. The content switches (script, style, title) are done as a tree builder would.
//   html_tokenizer_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>
#include <string>

#include "html/tokenizer.hpp"

// Heap allocations, counted to show that tokens reuse their storage: a run should allocate a
// few buffers in all, not one per token.
static size_t allocations = 0;

// Replaces the allocator for the whole program, so allocations made by the standard library and
// the benchmark library are counted too. That is why a reader of the counter takes a difference
// between two points and not the total. Memory taken straight from malloc is not counted.
void* operator new(size_t size) {
  ++allocations;
  if (void* block = std::malloc(size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
  std::free(block);
}
// Compilers may call this sized form instead of the plain one. Both must end in free, because the
// blocks come from malloc.
void operator delete(void* block, size_t) noexcept {
  std::free(block);
}

namespace {

// Adds whole weeks until the target is reached, so the page ends somewhat above it. The content
// depends on the target alone, which keeps runs comparable.
std::string make_page(size_t target_bytes) {
  std::string page =
      "<!DOCTYPE html>\r\n<html lang=\"de\"><head><meta charset=\"utf-8\">"
      "<title>Speiseplan &ndash; Grundschule</title>"
      "<link rel=\"stylesheet\" href=\"/static/site.css?v=3&amp;t=1\">"
      "<style>table.menu td { padding: 2px } div.dish > span { color: #333 }</style>"
      "<script>var days = ['Mo','Di','Mi']; if (days.length < 5 && x > 1) { go(); }</script>"
      "</head><body class=\"page menu\">\n<!-- navigation -->\n<nav><ul>";
  for (int i = 0; i < 12; ++i) {
    page += "<li><a href=\"/vorn/food/2023/" + std::to_string(i) +
            "/week?lang=de&amp;print=0\" class=nav-item>Woche " + std::to_string(i) + "</a></li>";
  }
  page += "</ul></nav>\n";
  // The literals are split after some escapes because a hex escape takes in every hex digit that
  // follows: without the split, the "b" and "c" of "bchen" would become part of it.
  static const char* const kDishes[] = {
      "Spaghetti Bolognese mit Parmesan",
      "Gem\xc3\xbcsesuppe &amp; Brot",
      "Fischst\xc3\xa4"
      "bchen, Kartoffelp\xc3\xbcree und Erbsen",
      "Milchreis mit Zimt &amp; Zucker &mdash; Apfelmus",
      "Vegetarische Lasagne (enth\xc3\xa4lt: Gluten, Milch)",
  };
  for (int week = 0; page.size() < target_bytes; ++week) {
    page += "<section id=\"week-" + std::to_string(week) + "\"><h2>Woche " + std::to_string(week) +
            "</h2>\n<table class=\"menu\" data-week=" + std::to_string(week) +
            " border=0>\n  <tr><th>Tag</th><th>Gericht</th><th>Preis</th></tr>\n";
    for (int day = 0; day < 5; ++day) {
      page += "  <tr class=\"day\">\r\n    <td class=\"name\">Tag " + std::to_string(day) +
              "</td>\n    <td><div class=\"dish\" title='Hauptgericht'><span>" +
              kDishes[(week + day) % 5] +
              "</span><br>\n      <small>Allergene: A, C, G</small></div></td>\n"
              "    <td class=price>3,20&nbsp;&euro;</td>\n  </tr>\n";
    }
    page +=
        "</table>\n<!-- Ende der Woche -->\n<p>Bei Fragen: <a href=\"mailto:kueche@"
        "example.org\">K\xc3\xbc"
        "che</a> &#8211; Tel. 0123&nbsp;456</p></section>\n";
  }
  page += "<script src=\"/static/app.js\" defer></script></body></html>\n";
  return page;
}

// Built on the first call, 4 << 20 = 4,194,304 bytes or a little more, then shared by both
// benchmarks.
const std::string& page() {
  static const std::string kPage = make_page(4 << 20);
  return kPage;
}

void switch_for_start_tag(html::Tokenizer& tokenizer, const html::Token& token) {
  if (token.type != html::TokenType::StartTag) return;
  const std::string_view name = token.name;
  if (name == "script") {
    tokenizer.set_state(html::Tokenizer::State::ScriptData);
  } else if (name == "style") {
    tokenizer.set_state(html::Tokenizer::State::RAWTEXT);
  } else if (name == "title") {
    tokenizer.set_state(html::Tokenizer::State::RCDATA);
  }
}

size_t drain(html::Tokenizer& tokenizer) {
  size_t tokens = 0;
  while (const html::Token* token = tokenizer.next()) {
    ++tokens;
    // Must run before the following next(), since the state set here decides how the text after
    // the tag is read.
    switch_for_start_tag(tokenizer, *token);
    // The end-of-file token has been counted by now. Without it the loop ends when next() returns
    // null.
    if (token->type == html::TokenType::EndOfFile) break;
  }
  return tokens;
}

// The whole page in one feed.
void BM_TokenizeWholePage(benchmark::State& state) {
  const std::string& input = page();
  size_t tokens = 0;
  // Taken after page(), so that building the input does not count as tokenizer work.
  const size_t allocations_before = allocations;
  for (auto _ : state) {
    // A new tokenizer for each iteration, so the buffers it allocates are part of every measured
    // run.
    html::Tokenizer tokenizer;
    tokenizer.feed(input);
    tokenizer.finish();
    tokens = drain(tokenizer);
    benchmark::DoNotOptimize(tokens);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.size()));
  state.counters["tokens"] = double(tokens);
  // An average per iteration: 30 allocations over 10 iterations are reported as 3.
  state.counters["allocations"] =
      double(allocations - allocations_before) / double(state.iterations());
}
BENCHMARK(BM_TokenizeWholePage)->Unit(benchmark::kMillisecond);

// The page in chunks of the given size, as a network read would deliver it.
void BM_TokenizeChunks(benchmark::State& state) {
  const std::string& input = page();
  const size_t chunk = size_t(state.range(0));
  for (auto _ : state) {
    html::Tokenizer tokenizer;
    size_t tokens = 0;
    for (size_t at = 0; at < input.size(); at += chunk) {
      // substr shortens the last piece when fewer than chunk bytes are left.
      tokenizer.feed(std::string_view(input).substr(at, chunk));
      tokens += drain(tokenizer);
    }
    // Called once, after the last chunk, so the drain that follows can reach the end-of-file
    // token.
    tokenizer.finish();
    tokens += drain(tokenizer);
    benchmark::DoNotOptimize(tokens);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.size()));
}
// Chunks of 16384 and 256 bytes; the small size makes many more tokens straddle a chunk border.
BENCHMARK(BM_TokenizeChunks)->Arg(1 << 14)->Arg(1 << 8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// What every request pays for its page: read + parse + render of a 2 KB page template
// with a 200-byte menu text, and the parts alone; and read + parse + render, parse + render,
// and the read alone, of the page template that ships with the server. The file is read
// with base::read_file, the plain system calls.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <utility>

#include "base/file.hpp"
#include "tmpl/tmpl.hpp"

namespace {

// A page like the shipped one: a style sheet, a form, the menu text in an {{if}}.
std::string page_template() {
  // The markup has to stay at 2,039 bytes or less: the pad length below is an unsigned subtraction
  // and would wrap to a huge count.
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>School lunch menu</title>\n<style>\n"
      "  body { margin: 0; font: 1.05rem/1.5 system-ui, sans-serif; color: #1d261f; }\n"
      "  header { background: #2f7d4f; color: #fff; padding: 1rem 1.25rem; }\n"
      "  main { max-width: 40rem; margin: 0 auto; padding: 1rem 1.25rem 2rem; }\n"
      "  section { background: #f6f8f4; border-radius: .75rem; padding: 1rem; margin: 1rem 0; }\n"
      "  .menu { white-space: pre-line; font-size: 1.15rem; margin: 0; }\n"
      "  .empty { font-style: italic; margin: 0; }\n"
      "  form { display: grid; gap: .75rem; }\n"
      "  select, input, button { font: inherit; padding: .55rem .7rem; width: 100%; }\n"
      "</style>\n</head>\n<body>\n<header>\n  <h1>School lunch menu</h1>\n</header>\n<main>\n"
      "  <section aria-live=\"polite\">\n    <h2>Current menu</h2>\n"
      "    {{- if .}}\n    <p class=\"menu\" id=\"menu\">{{.}}</p>\n"
      "    {{- else}}\n    <p class=\"empty\">No menu has been looked up yet.</p>\n"
      "    {{- end}}\n  </section>\n  <section>\n    <h2>Look up a menu</h2>\n"
      "    <form method=\"post\" action=\"/\">\n"
      "      <label for=\"day\">Day</label>\n      <select id=\"day\" name=\"day\">\n"
      "        <option value=\"monday\">Monday</option>\n"
      "        <option value=\"tuesday\">Tuesday</option>\n"
      "        <option value=\"wednesday\">Wednesday</option>\n"
      "        <option value=\"thursday\">Thursday</option>\n"
      "        <option value=\"friday\">Friday</option>\n      </select>\n"
      "      <label for=\"how\">Meal</label>\n"
      "      <input id=\"how\" name=\"how\" value=\"lunch\" autocomplete=\"off\">\n"
      "      <button type=\"submit\">Show menu</button>\n    </form>\n  </section>\n"
      "</main>\n</body>\n</html>\n";
  // Pad to 2 KB with a comment, which rendering drops.
  const std::string pad = "<!-- " + std::string(2048 - page.size() - 9, '.') + " -->\n";
  return page + pad;
}

// Holds &, double quotes and angle brackets, the characters that have a meaning in HTML, so the
// text is not plain letters only.
std::string menu_text() {
  std::string text =
      "Monday: tomato soup & bread rolls\nMain: fish \"fingers\" with peas <or> beans\n"
      "Vegetarian: cheese & onion pie\nPudding: apple crumble with custard\n";
  // The four lines come to 143 bytes, so this adds 57 dots; a text longer than 200 bytes would be
  // cut instead.
  text.resize(200, '.');
  return text;
}

// Stands for the reply buffer: the bytes are copied, as the server's writer copies them.
struct Buffer final : tmpl::Writer {
  char bytes[8192];
  size_t used = 0;
  bool write(std::string_view piece) override {
    // A piece that does not fit starts again at the front: with 8,000 bytes used, a piece of 300
    // goes to offset 0 and `used` becomes 300. From then on `used` counts the bytes since that
    // restart.
    if (used + piece.size() > sizeof bytes) used = 0;
    std::memcpy(bytes + used, piece.data(), piece.size());
    used += piece.size();
    return true;
  }
};

// The static is set on the first call, so the file is written once per process however often the
// benchmark function runs. The process id in the name keeps runs at the same time from sharing a
// file.
const std::string& template_path() {
  static const std::string path = [] {
    std::string p = "/tmp/bench_tmpl_" + std::to_string(::getpid()) + ".zehtml";
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before anyone gets its path.
    std::ofstream(p, std::ios::binary) << page_template();
    return p;
  }();
  return path;
}

// What the server does with the page for each request.
base::Result<tmpl::Template> read_and_parse(const std::string& path) {
  auto text = base::read_file(path);
  if (!text) return text.error();
  return tmpl::parse_file_text(path, std::move(*text));
}

void ReadParseRender(benchmark::State& state) {
  const std::string& path = template_path();
  const std::string text = menu_text();
  Buffer out;
  for (auto _ : state) {
    out.used = 0;
    auto page = read_and_parse(path);
    if (!page) state.SkipWithError(page.error().text.c_str());
    benchmark::DoNotOptimize(tmpl::render(*page, out, text));
    benchmark::DoNotOptimize(out.bytes);
  }
  state.counters["template_bytes"] = double(page_template().size());
  state.counters["page_bytes"] = double(out.used);
}
BENCHMARK(ReadParseRender);

// The shipped home.zehtml, read and parsed as the server does.
void ReadParseRenderShipped(benchmark::State& state) {
  const std::string text = menu_text();
  Buffer out;
  for (auto _ : state) {
    out.used = 0;
    auto page = read_and_parse(TMPL_SHIPPED_TEMPLATE);
    if (!page) state.SkipWithError(page.error().text.c_str());
    benchmark::DoNotOptimize(tmpl::render(*page, out, text));
    benchmark::DoNotOptimize(out.bytes);
  }
  state.counters["page_bytes"] = double(out.used);
}
BENCHMARK(ReadParseRenderShipped);

std::string shipped_text() {
  auto text = base::read_file(TMPL_SHIPPED_TEMPLATE);
  return text ? std::move(*text) : std::string();
}

// The template work alone: the text is copied in, as a read would hand it over.
void ParseRenderShipped(benchmark::State& state) {
  const std::string shipped = shipped_text();
  const std::string text = menu_text();
  Buffer out;
  for (auto _ : state) {
    out.used = 0;
    auto page = tmpl::parse_file_text(TMPL_SHIPPED_TEMPLATE, shipped);
    if (!page) state.SkipWithError(page.error().text.c_str());
    benchmark::DoNotOptimize(tmpl::render(*page, out, text));
    benchmark::DoNotOptimize(out.bytes);
  }
}
BENCHMARK(ParseRenderShipped);

// As the server reads the shipped page for each request: the file stays open between
// requests, and each read is one positioned read of it (on the server's ring, with the pass's
// other work; here the plain call).
void KeptReadParseRenderShipped(benchmark::State& state) {
  const int fd = ::open(TMPL_SHIPPED_TEMPLATE, O_RDONLY | O_CLOEXEC);
  if (fd < 0) state.SkipWithError("open failed");
  const std::string text = menu_text();
  Buffer out;
  char buffer[16 * 1024];
  for (auto _ : state) {
    out.used = 0;
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, 0);
    auto page = tmpl::parse_file_text(TMPL_SHIPPED_TEMPLATE,
                                      std::string(buffer, size_t(got > 0 ? got : 0)));
    if (!page) state.SkipWithError(page.error().text.c_str());
    benchmark::DoNotOptimize(tmpl::render(*page, out, text));
    benchmark::DoNotOptimize(out.bytes);
  }
  if (fd >= 0) ::close(fd);
}
BENCHMARK(KeptReadParseRenderShipped);

void ReadShipped(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(base::read_file(TMPL_SHIPPED_TEMPLATE));
}
BENCHMARK(ReadShipped);

void ParseShipped(benchmark::State& state) {
  const std::string text = shipped_text();
  for (auto _ : state) benchmark::DoNotOptimize(tmpl::parse("home.zehtml", text));
}
BENCHMARK(ParseShipped);

// Parses the same text that LoadParseRender loads from its file, so the two times can be set side
// by side.
void Parse(benchmark::State& state) {
  const std::string text = page_template();
  for (auto _ : state) benchmark::DoNotOptimize(tmpl::parse("home.zehtml", text));
}
BENCHMARK(Parse);

// Parses once and renders that one result in every iteration, so the time holds no loading or
// parsing.
void Render(benchmark::State& state) {
  auto page = tmpl::parse("home.zehtml", page_template());
  const std::string text = menu_text();
  Buffer out;
  for (auto _ : state) {
    out.used = 0;
    benchmark::DoNotOptimize(tmpl::render(*page, out, text));
  }
}
BENCHMARK(Render);

}  // namespace

// Supplies main, which reads the --benchmark_ flags and runs the functions registered by the
// BENCHMARK lines above.
BENCHMARK_MAIN();

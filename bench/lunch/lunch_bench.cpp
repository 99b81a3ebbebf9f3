// Lunch against a local fake meal site serving a menu page (1 MB generated, or PAGE), through
// http_proxy.
//
// Reports the time a lookup takes beyond the fetch of the same page (parsing as the body
// arrives, then selecting), next to the time of parsing and selecting the page from memory,
// and the peak memory of one lookup above the process's resident size before it: for the first
// lookup of the process (lunch_peak_kb), and for a later one (warm_lunch_peak_kb) that reuses
// what the first left resident (warm_resident_kb, the parser's cached blocks among it).
// Targets: extra time <= parse time + 1 ms; peak memory <= 3 x the page size.
//
//   bench_lunch [RUNS [PAGE]]      (default 30 runs; PAGE: an HTML file to serve)
//
// The site runs in a child process, so its buffers do not count; it ends when we do.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fetch/fetch.hpp"
#include "fetch/tests/fake_site.hpp"
#include "html/html.hpp"
#include "lunch/lunch.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// A week-by-week meal plan: rows of day cells, each with a menu div, prices and notes.
std::string menu_page(size_t bytes) {
  static const char* const kDays[] = {"Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag"};
  static const char* const kDishes[] = {
      "Linsensuppe mit Sp&auml;tzle", "Nudeln mit Tomatenso&szlig;e (v)",
      "H&auml;hnchencurry, Reis",     "Fischst&auml;bchen &ndash; Kartoffeln",
      "Gem&uuml;selasagne",           "Pfannkuchen mit Apfelmus"};
  std::string page =
      "<!DOCTYPE html>\n<html lang=de><head><meta charset=utf-8><title>Speiseplan 2023</title>"
      "<style>td{padding:2px}</style></head>\n<body>\n<h1>Mensa</h1>\n<table class=plan>\n";
  unsigned dish = 0;
  for (unsigned week = 1; page.size() < bytes; ++week) {
    page += "<tr><th colspan=5>Woche " + std::to_string(week) + "</th></tr>\n<tr>\n";
    for (const char* day : kDays) {
      page += "<td class=day><b>";
      page += day;
      page += "</b>\n<div class=menu>";
      page += kDishes[dish++ % 6];
      page += "<br>\r\n";
      page += kDishes[dish++ % 6];
      page +=
          "<br><span class=price>3,50 &euro;</span></div>\n<p class=note>Allergene: A, C, G"
          "</td>\n";
    }
    page += "</tr>\n";
  }
  page += "</table>\n</body></html>\n";
  return page;
}

long status_kb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
  }
  return -1;
}

// Resets the peak resident size to the current one (Linux: clear_refs value 5).
void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

double median_ms(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

template <class F>
double time_ms(F&& f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Starts the site in a child; returns its port. The child exits when `alive` closes.
int start_site(const std::string& page, int& alive, pid_t& child) {
  int port_pipe[2], alive_pipe[2];
  if (pipe(port_pipe) != 0 || pipe(alive_pipe) != 0) std::exit(2);
  child = fork();
  if (child == 0) {
    close(port_pipe[0]);
    close(alive_pipe[1]);
    fake_site::Site site([&page](const fake_site::Request&) { return fake_site::page(page); });
    const int port = site.port();
    if (write(port_pipe[1], &port, sizeof port) != sizeof port) _exit(2);
    char byte;
    while (read(alive_pipe[0], &byte, 1) > 0) {
    }
    _exit(0);
  }
  close(port_pipe[1]);
  close(alive_pipe[0]);
  int port = 0;
  if (read(port_pipe[0], &port, sizeof port) != sizeof port) std::exit(2);
  close(port_pipe[0]);
  alive = alive_pipe[1];
  return port;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  signal(SIGPIPE, SIG_IGN);
  std::string page = menu_page(1'000'000);
  if (argc > 2) {
    std::ifstream in(argv[2], std::ios::binary);
    page.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (page.empty()) {
      std::fprintf(stderr, "cannot read %s\n", argv[2]);
      return 2;
    }
  }
  std::string expected;  // the first lookup's text; later runs must agree with it and the parser

  int alive = -1;
  pid_t child = -1;
  const int port = start_site(page, alive, child);
  setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(port)).c_str(), 1);
  fetch::global_init();

  const std::string url = "http://menu.school.example/vorn/food/2023/1/2";
  size_t fetched_bytes = 0;
  size_t pieces = 0;  // how many pieces the body of the last fetch came in
  const auto fetch_only = [&] {
    fetched_bytes = 0;
    pieces = 0;
    const fetch::Outcome got = fetch::get(
        url,
        [&](std::string_view bytes) {
          fetched_bytes += bytes.size();
          ++pieces;
        },
        fetch::Limits{});
    if (got.error || fetched_bytes != page.size()) {
      std::fprintf(stderr, "fetch failed: %s\n", got.error ? got.error->message.c_str() : "short");
      std::exit(1);
    }
  };
  const auto lookup = [&] {
    lunch::Outcome got = lunch::Lunch("1", "2");
    if (expected.empty()) expected = got.text;
    if (got.error || got.text.empty() || got.text != expected) {
      std::fprintf(stderr, "lookup failed: %s\n", got.error ? got.error->message.c_str() : "text");
      std::exit(1);
    }
  };

  for (int i = 0; i < 3; ++i) fetch_only();  // connection made and pooled

  // Peak memory of the first lookup of the process (nothing parsed before it), above what was
  // resident before it.
  reset_peak();
  const long fetch_before_kb = status_kb("VmRSS");
  fetch_only();
  const long fetch_peak_kb = status_kb("VmHWM") - fetch_before_kb;
  reset_peak();
  const long before_kb = status_kb("VmRSS");
  lookup();
  const long lookup_peak_kb = status_kb("VmHWM") - before_kb;
  // The same for a later lookup on this thread, which finds the parser's blocks in its cache.
  reset_peak();
  const long warm_before_kb = status_kb("VmRSS");
  lookup();
  const long warm_peak_kb = status_kb("VmHWM") - warm_before_kb;
  if (html::menu_text_of(page) != expected) return 1;

  // The three interleaved, so that a busy machine slows them alike.
  std::vector<double> fetch_ms, lunch_ms, parse_ms;
  for (int i = 0; i < runs; ++i) {
    fetch_ms.push_back(time_ms(fetch_only));
    lunch_ms.push_back(time_ms(lookup));
    parse_ms.push_back(time_ms([&] {
      if (html::menu_text_of(page) != expected) std::exit(1);
    }));
  }
  const double fetch_min = *std::min_element(fetch_ms.begin(), fetch_ms.end());
  const double lunch_min = *std::min_element(lunch_ms.begin(), lunch_ms.end());
  const double parse_min = *std::min_element(parse_ms.begin(), parse_ms.end());
  close(alive);
  waitpid(child, nullptr, 0);

  const double fetch = median_ms(fetch_ms), lunch = median_ms(lunch_ms);
  const double parse = median_ms(parse_ms), extra = lunch - fetch;
  const double page_kb = page.size() / 1024.0;
  std::printf(
      "bench=lunch page_bytes=%zu runs=%d fetch_median_ms=%.3f lunch_median_ms=%.3f "
      "extra_ms=%.3f parse_median_ms=%.3f min_ms(fetch/lunch/parse)=%.3f/%.3f/%.3f "
      "fetch_peak_kb=%ld lunch_peak_kb=%ld peak_per_page=%.2f warm_lunch_peak_kb=%ld "
      "warm_resident_kb=%ld body_pieces=%zu\n",
      page.size(), runs, fetch, lunch, extra, parse, fetch_min, lunch_min, parse_min, fetch_peak_kb,
      lookup_peak_kb, lookup_peak_kb / page_kb, warm_peak_kb, warm_before_kb - before_kb, pieces);
  std::printf("target extra_ms <= parse_median_ms + 1: %s; target peak <= 3 x page: %s\n",
              extra <= parse + 1.0 ? "met" : "missed",
              lookup_peak_kb <= 3 * page_kb ? "met" : "missed");
  return 0;
}

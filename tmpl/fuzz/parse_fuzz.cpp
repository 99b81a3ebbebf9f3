// Parses arbitrary bytes as a template and renders it with arbitrary data (the input's
// first byte says how many of the bytes after it are data). Beyond not crashing: no
// escaper lets the data add '<', '>' or a quote, the bytes that end text, tags,
// attribute values and strings, so a page holds as many of them with any data as with
// the data "x".
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tmpl/tmpl.hpp"

namespace {

struct CountMarkup final : tmpl::Writer {
  std::array<size_t, 4> counts{};
  bool write(std::string_view piece) override {
    for (char ch : piece) {
      const size_t at = std::string_view("<>\"'").find(ch);
      if (at != std::string_view::npos) ++counts[at];
    }
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size == 0) return 0;
  const size_t data_size = std::min<size_t>(input[0], size - 1);
  const std::string_view data(reinterpret_cast<const char*>(input) + 1, data_size);
  const std::string_view text(reinterpret_cast<const char*>(input) + 1 + data_size,
                              size - 1 - data_size);
  auto page = tmpl::parse("fuzz.zehtml", text);
  if (!page) return 0;
  CountMarkup with_data, plain, empty;
  const bool rendered = tmpl::render(*page, with_data, data).ok();
  if (tmpl::render(*page, plain, "x").ok() != rendered) __builtin_trap();
  (void)tmpl::render(*page, empty, std::string_view());
  if (!data.empty() && with_data.counts != plain.counts) __builtin_trap();
  return 0;
}

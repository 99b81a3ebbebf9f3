// Parses arbitrary bytes as a template and renders it with arbitrary data (the input's
// first byte says how many of the bytes after it are data), with the data and empty.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tmpl/tmpl.hpp"

namespace {

struct Discard final : tmpl::Writer {
  size_t bytes = 0;
  bool write(std::string_view piece) override {
    bytes += piece.size();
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
  Discard out;
  (void)tmpl::render(*page, out, data);
  (void)tmpl::render(*page, out, std::string_view());
  return 0;
}

// Any bytes as what the meal site sends back: the head lines as libcurl hands them over,
// then a gzip body. The head reader never faults, and the gzip decoder gives the same bytes
// and the same verdict whether the body arrives at once or a few bytes at a time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fetch/gunzip.hpp"
#include "fetch/response_head.hpp"

namespace {

// Decoded output beyond this is refused, the way the page bound stops a gzip bomb.
constexpr size_t kMaxOutput = size_t{1} << 20;

struct Decoded {
  bool ok = true;
  std::string text;
};

Decoded gunzip(std::string_view body, size_t step) {
  fetch::GzipDecoder decoder;
  Decoded out;
  const fetch::GzipDecoder::Output collect = [&out](std::string_view bytes) -> base::Status {
    if (out.text.size() + bytes.size() > kMaxOutput) return base::Error{"bound"};
    out.text.append(bytes);
    return base::Ok{};
  };
  while (!body.empty()) {
    const std::string_view piece = body.substr(0, step);
    body.remove_prefix(piece.size());
    if (!decoder.feed(piece, collect).ok()) {
      out.ok = false;
      return out;
    }
  }
  out.ok = decoder.finish().ok();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t step = 1 + data[0] % 64;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

  // The head: lines up to the first empty one; the rest is the body.
  fetch::ResponseHead head;
  while (!rest.empty() && !head.complete()) {
    const size_t lf = rest.find('\n');
    const std::string_view line =
        rest.substr(0, lf == std::string_view::npos ? rest.size() : lf + 1);
    rest.remove_prefix(line.size());
    head.add_line(line);
  }
  (void)head.gzip();
  if (head.status() < 0 || head.status() > 999) std::abort();

  const Decoded whole = gunzip(rest, rest.size());
  const Decoded pieces = gunzip(rest, step);
  if (whole.ok != pieces.ok) std::abort();
  // Output up to a fault may be cut at another place; a whole body decodes to one text.
  if (whole.ok ? whole.text != pieces.text
               : !whole.text.starts_with(pieces.text) && !pieces.text.starts_with(whole.text)) {
    std::abort();
  }
  return 0;
}

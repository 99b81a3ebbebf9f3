// Any bytes as a request body after its head: the chunked decoder (and the Content-Length
// count) give the same data and the same verdict whether the bytes arrive at once or a few
// at a time, and never take more data than the budget allows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "web/body_decoder.hpp"

namespace {

using namespace web::internal;

struct Decoded {
  BodyProgress progress = BodyProgress::NeedMore;
  std::string data;
};

// Copies bytes into the buffer's free space, growing it as the connection does.
size_t receive(InputBuffer& input, std::string_view bytes) {
  const std::span<char> space = input.free_space(0, size_t{1} << 24);
  const size_t n = std::min(space.size(), bytes.size());
  std::memcpy(space.data(), bytes.data(), n);
  input.received(n);
  return n;
}

Decoded decode(std::string_view bytes, size_t step, BodyFraming framing, uint64_t length,
               uint64_t budget) {
  BodyDecoder decoder;
  decoder.start(framing, length);
  InputBuffer input;
  Decoded out;
  for (;;) {
    out.progress = decoder.decode(input, &out.data, budget);
    if (out.progress != BodyProgress::NeedMore || bytes.empty()) return out;
    bytes.remove_prefix(receive(input, bytes.substr(0, step)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const BodyFraming framing = (data[0] & 1) ? BodyFraming::ContentLength : BodyFraming::Chunked;
  const size_t step = 1 + (data[0] >> 1) % 16;
  // The second and third bytes give the budget (and the announced length).
  const uint64_t budget = 1 + (uint64_t{data[1]} << 8 | data[2]);
  const std::string_view bytes(reinterpret_cast<const char*>(data + 3), size - 3);

  const Decoded whole = decode(bytes, bytes.size(), framing, budget / 2, budget);
  const Decoded pieces = decode(bytes, step, framing, budget / 2, budget);
  if (whole.progress != pieces.progress || whole.data != pieces.data) std::abort();
  if (whole.data.size() > budget) std::abort();
  if (whole.progress == BodyProgress::BudgetSpent && whole.data.size() != budget) std::abort();
  return 0;
}

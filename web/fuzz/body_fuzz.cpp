// Any bytes as a request body after its head: the chunked decoder (and the Content-Length
// count) give the same data and the same verdict whether the bytes arrive at once or a few
// at a time, and never take more data than the budget allows. Without a budget, the verdict,
// the data and where the body ends are also those of a second reader written apart from the
// decoder: a byte-by-byte walk of the chunked grammar (chunk-size 1*HEXDIG, extensions by
// their grammar, a trailer section of field lines only) with the decoder's limits.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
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

// The second reader. Like the decoder it judges a line once the line is complete (every line
// ends in CRLF; an LF without its CR is malformed) and refuses any line longer than kMaxLine
// bytes.
constexpr size_t kMaxLine = 4096;
constexpr size_t kMaxSizeDigits = 15;
constexpr size_t kMaxTrailer = 64 * 1024;

bool is_control(unsigned char c) {
  return (c < 0x20 && c != '\t') || c == 0x7f;
}
bool is_tchar(unsigned char c) {
  return std::isalnum(c) != 0 || (c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}
bool is_space(unsigned char c) {
  return c == ' ' || c == '\t';
}
int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct Reference {
  BodyProgress progress = BodyProgress::NeedMore;
  std::string data;
  size_t end = 0;  // where the body ended, when Complete
};

// Where the line starting at `at` ends: the index of its LF, or npos when it runs out first.
// `too_long` when more than kMaxLine bytes come before its LF (or before the end).
size_t line_end(std::string_view bytes, size_t at, bool& too_long) {
  const size_t lf = bytes.find('\n', at);
  const size_t length = (lf == std::string_view::npos ? bytes.size() : lf) - at;
  too_long = length > kMaxLine;
  return lf;
}

// A chunk line, walked as a state machine over the line's bytes (its line end excluded).
bool chunk_line(std::string_view line, uint64_t& size) {
  enum {
    Digits,
    BeforeSemicolon,
    BeforeName,
    Name,
    AfterName,
    BeforeValue,
    Token,
    Quoted,
    Escaped,
    AfterQuoted
  } state = Digits;
  size_t digits = 0;
  size = 0;
  for (unsigned char c : line) {
    switch (state) {
      case Digits:
        if (hex_value(c) >= 0) {
          if (++digits > kMaxSizeDigits) return false;
          size = size * 16 + static_cast<uint64_t>(hex_value(c));
          continue;
        }
        if (digits == 0) return false;
        state = BeforeSemicolon;
        [[fallthrough]];
      case BeforeSemicolon:
      case AfterQuoted:
        if (is_space(c)) {
          state = BeforeSemicolon;
        } else if (c == ';') {
          state = BeforeName;
        } else {
          return false;
        }
        continue;
      case BeforeName:
        if (is_space(c)) continue;
        if (!is_tchar(c)) return false;
        state = Name;
        continue;
      case Name:
      case AfterName:
        if (state == Name && is_tchar(c)) continue;
        if (is_space(c)) {
          state = AfterName;
        } else if (c == '=') {
          state = BeforeValue;
        } else if (c == ';') {
          state = BeforeName;
        } else {
          return false;
        }
        continue;
      case BeforeValue:
        if (is_space(c)) continue;
        if (c == '"') {
          state = Quoted;
        } else if (is_tchar(c)) {
          state = Token;
        } else {
          return false;
        }
        continue;
      case Token:
        if (is_tchar(c)) continue;
        if (is_space(c)) {
          state = BeforeSemicolon;
        } else if (c == ';') {
          state = BeforeName;
        } else {
          return false;
        }
        continue;
      case Quoted:
        if (is_control(c)) return false;
        if (c == '\\') state = Escaped;
        if (c == '"') state = AfterQuoted;
        continue;
      case Escaped:
        if (is_control(c)) return false;
        state = Quoted;
        continue;
    }
  }
  // White space may stand only before a ";".
  return state == Digits ? digits > 0 : state == Name || state == Token || state == AfterQuoted;
}

bool trailer_line(std::string_view line) {
  size_t name = 0;
  while (name < line.size() && is_tchar(static_cast<unsigned char>(line[name]))) ++name;
  if (name == 0 || name == line.size() || line[name] != ':') return false;
  for (unsigned char c : line.substr(name + 1)) {
    if (is_control(c)) return false;
  }
  return true;
}

Reference read_chunked(std::string_view bytes) {
  Reference out;
  size_t at = 0;
  auto malformed = [&out] {
    out.progress = BodyProgress::Malformed;
    return out;
  };
  // The next whole line without its line end; false when the bytes run out first.
  std::string_view line;
  bool too_long = false;
  bool bare_lf = false;
  auto next_line = [&]() {
    const size_t lf = line_end(bytes, at, too_long);
    if (lf == std::string_view::npos) return false;
    line = bytes.substr(at, lf - at);
    at = lf + 1;
    bare_lf = line.empty() || line.back() != '\r';
    if (!bare_lf) line.remove_suffix(1);
    return true;
  };
  for (;;) {
    uint64_t size = 0;
    const bool whole = next_line();
    if (too_long) return malformed();
    if (!whole) return out;
    if (bare_lf || !chunk_line(line, size)) return malformed();
    if (size == 0) break;
    const size_t available = bytes.size() - at;
    if (size > available) {
      out.data.append(bytes.substr(at));
      return out;
    }
    out.data.append(bytes.substr(at, static_cast<size_t>(size)));
    at += static_cast<size_t>(size);
    if (at + 1 < bytes.size() && bytes[at] == '\r' && bytes[at + 1] == '\n') {
      at += 2;
    } else if (at == bytes.size() || (at + 1 == bytes.size() && bytes[at] == '\r')) {
      return out;
    } else {
      return malformed();
    }
  }
  size_t trailer = 0;
  for (;;) {
    const size_t start = at;
    const bool whole = next_line();
    if (too_long) return malformed();
    if (!whole) return out;
    trailer += at - start;
    if (bare_lf || trailer > kMaxTrailer) return malformed();
    if (line.empty()) break;
    if (!trailer_line(line)) return malformed();
  }
  out.progress = BodyProgress::Complete;
  out.end = at;
  return out;
}

// All of the bytes decoded without a budget, with where the body ended.
Reference decode_unlimited(std::string_view bytes, BodyFraming framing, uint64_t length) {
  BodyDecoder decoder;
  decoder.start(framing, length);
  InputBuffer input;
  Reference out;
  size_t fed = 0;
  for (;;) {
    uint64_t budget = std::numeric_limits<uint64_t>::max();
    out.progress = decoder.decode(input, &out.data, budget);
    if (out.progress != BodyProgress::NeedMore || fed == bytes.size()) break;
    fed += receive(input, bytes.substr(fed));
  }
  out.end = fed - input.unread().size();
  return out;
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

  if (framing == BodyFraming::Chunked) {
    const Reference decoded = decode_unlimited(bytes, framing, 0);
    const Reference expected = read_chunked(bytes);
    if (decoded.progress != expected.progress || decoded.data != expected.data) std::abort();
    if (expected.progress == BodyProgress::Complete && decoded.end != expected.end) std::abort();
  }
  return 0;
}

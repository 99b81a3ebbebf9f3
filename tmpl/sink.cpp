// HTML's special characters become character references: '&', '<', '>', the quotes and
// NUL everywhere (NUL as U+FFFD, which the tokenizer would turn it into); in an unquoted
// attribute value also the bytes that would end it or that the tokenizer refuses there
// (white space, '=', '`').
#include "tmpl/sink.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#include "tmpl/scan.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tmpl {

namespace {

// A reference padded to eight bytes, so that it is copied as one word.
struct Reference {
  char bytes[8] = {};
  uint8_t size = 0;
};

struct References {
  std::array<Reference, 256> of{};
};

constexpr Reference reference(std::string_view text) {
  Reference r;
  for (size_t i = 0; i < text.size(); ++i) r.bytes[i] = text[i];
  r.size = uint8_t(text.size());
  return r;
}

constexpr References make_references(bool unquoted) {
  References r;
  r.of['&'] = reference("&amp;");
  r.of['<'] = reference("&lt;");
  r.of['>'] = reference("&gt;");
  r.of['"'] = reference("&#34;");
  r.of['\''] = reference("&#39;");
  r.of[0] = reference("&#xfffd;");
  if (unquoted) {
    r.of['\t'] = reference("&#9;");
    r.of['\n'] = reference("&#10;");
    r.of['\f'] = reference("&#12;");
    r.of['\r'] = reference("&#13;");
    r.of[' '] = reference("&#32;");
    r.of['='] = reference("&#61;");
    r.of['`'] = reference("&#96;");
  }
  return r;
}

constexpr References escaped = make_references(false);
constexpr References escaped_unquoted = make_references(true);

}  // namespace

void Sink::put(std::string_view bytes) {
  if (failed_) return;
  if (markup_ == Markup::Raw) {
    append(bytes);
    return;
  }
  const References& refs = markup_ == Markup::Escaped ? escaped : escaped_unquoted;
  size_t run = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time straight into the buffer: the block is stored whole, and behind
  // each reference the rest of the block again, so no run is copied on its own.
  constexpr size_t kBlockRoom = 16 * sizeof(Reference::bytes) + 16;
  const char* const data = bytes.data();
  // The block, and room to read sixteen bytes from any place in it.
  alignas(16) char block[32] = {};
  for (; run + 16 <= bytes.size(); run += 16) {
    if (sizeof buffer_ - used_ < kBlockRoom) {
      flush();
      if (failed_) return;
    }
    const __m128i bytes16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + run));
    _mm_store_si128(reinterpret_cast<__m128i*>(block), bytes16);
    unsigned mask = markup_ == Markup::Escaped
                        ? candidates<false, '&', '<', '>', '"', '\'', '\0'>(block)
                        : candidates<true, '&', '<', '>', '"', '\'', '\0', '=', '`'>(block);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer_ + used_), bytes16);
    size_t placed = 0;  // the block's bytes before this are in the buffer up to used_
    for (; mask != 0; mask &= mask - 1) {
      const size_t at = size_t(__builtin_ctz(mask));
      const Reference& ref = refs.of[(unsigned char)block[at]];
      if (ref.size == 0) continue;  // a control byte that unquoted values keep
      used_ += at - placed;
      std::memcpy(buffer_ + used_, ref.bytes, sizeof ref.bytes);
      used_ += ref.size;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer_ + used_),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + at + 1)));
      placed = at + 1;
    }
    used_ += 16 - placed;
  }
  bytes.remove_prefix(run);
  run = 0;
#endif
  // The bytes after the last block, one run and one reference at a time.
  for (size_t at = 0; at < bytes.size(); ++at) {
    const Reference& ref = refs.of[(unsigned char)bytes[at]];
    if (ref.size == 0) continue;
    append(bytes.substr(run, at - run));
    append(std::string_view(ref.bytes, ref.size));
    run = at + 1;
  }
  append(bytes.substr(run));
}

void Sink::append(std::string_view bytes) {
  if (bytes.empty()) return;  // its data may be null, which memcpy may not be given
  // The usual run between two escaped bytes fits what is left of the buffer.
  if (bytes.size() <= sizeof buffer_ - used_) {
    std::memcpy(buffer_ + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return;
  }
  while (!bytes.empty() && !failed_) {
    if (used_ == sizeof buffer_) flush();
    const size_t room = std::min(bytes.size(), sizeof buffer_ - used_);
    std::memcpy(buffer_ + used_, bytes.data(), room);
    used_ += room;
    bytes.remove_prefix(room);
  }
}

void Sink::flush() {
  if (used_ > 0 && !failed_) failed_ = !out_.write(std::string_view(buffer_, used_));
  used_ = 0;
}

bool Sink::finish() {
  flush();
  return !failed_;
}

}  // namespace tmpl

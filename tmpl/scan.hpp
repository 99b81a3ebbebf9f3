// The scans of the context machine: the first byte of a small fixed set, sixteen bytes at a
// time where the processor compares that many at once. Parsing runs on every request, and
// most of its time is spent looking for the next byte that matters (the end of a name, a
// quote, a token that opens a string or a comment in a style sheet).
#pragma once

#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tmpl {

// The first position at or after `from` whose byte is one of `Bytes`, or npos.
template <char... Bytes>
inline size_t find_any(std::string_view text, size_t from = 0) {
  const size_t n = text.size();
  size_t i = from;
#if defined(__SSE2__)
  const char* data = text.data();
  for (; i + 16 <= n; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    __m128i hits = _mm_setzero_si128();
    ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, _mm_set1_epi8(Bytes)))), ...);
    if (const unsigned mask = unsigned(_mm_movemask_epi8(hits)); mask != 0)
      return i + size_t(__builtin_ctz(mask));
  }
#endif
  for (; i < n; ++i) {
    const char ch = text[i];
    if (((ch == Bytes) || ...)) return i;
  }
  return std::string_view::npos;
}

}  // namespace tmpl

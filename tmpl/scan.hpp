// The scans of the context machine: the first byte of a small fixed set, sixteen bytes at a
// time where the processor compares that many at once. Parsing runs on every request, and
// most of its time is spent looking for the next byte that matters (the end of a name, a
// quote, a token that opens a string or a comment in a style sheet).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tmpl {

// HTML's ASCII white space: tab, line feed, form feed, carriage return, space.
inline bool is_html_space(unsigned char ch) {
  constexpr uint64_t spaces =
      1ull << ' ' | 1ull << '\t' | 1ull << '\n' | 1ull << '\f' | 1ull << '\r';
  return ch <= ' ' && ((spaces >> ch) & 1) != 0;
}

// Whether `ch` is one of `Bytes`, or HTML white space too when `Space`.
template <bool Space, char... Bytes>
inline bool is_one_of(unsigned char ch) {
  return (Space && is_html_space(ch)) || ((ch == static_cast<unsigned char>(Bytes)) || ...);
}

#if defined(__SSE2__)
// A bit for each of the sixteen bytes at `data` that may match: every one of `Bytes`, and
// with `Space` every byte up to a space, "at most a space" being two operations in place of
// five compares (the rare other control byte found so is passed over by is_one_of).
template <bool Space, char... Bytes>
inline unsigned candidates(const char* data) {
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
  __m128i hits = _mm_setzero_si128();
  if constexpr (Space) hits = _mm_cmpeq_epi8(_mm_min_epu8(block, _mm_set1_epi8(' ')), block);
  ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, _mm_set1_epi8(Bytes)))), ...);
  return unsigned(_mm_movemask_epi8(hits));
}
#endif

// The first position at or after `from` whose byte is one of `Bytes`, or HTML white space
// too when `Space`, or npos.
template <bool Space, char... Bytes>
inline size_t find_first_of(std::string_view text, size_t from) {
  const size_t n = text.size();
  size_t i = from;
#if defined(__SSE2__)
  const char* data = text.data();
  for (; i + 16 <= n; i += 16) {
    unsigned mask = candidates<Space, Bytes...>(data + i);
    if constexpr (!Space) {  // every candidate is one of `Bytes`
      if (mask != 0) return i + size_t(__builtin_ctz(mask));
    }
    for (; mask != 0; mask &= mask - 1) {
      const size_t at = i + size_t(__builtin_ctz(mask));
      if (is_one_of<Space, Bytes...>(data[at])) return at;
    }
  }
#endif
  for (; i < n; ++i)
    if (is_one_of<Space, Bytes...>(text[i])) return i;
  return std::string_view::npos;
}

// Calls visit(position) for every byte of `text` that is one of `Bytes`, or HTML white
// space too when `Space`, in order: one pass for text with many such bytes.
template <bool Space, char... Bytes, typename Visit>
inline void for_each_of(std::string_view text, Visit visit) {
  const size_t n = text.size();
  size_t i = 0;
#if defined(__SSE2__)
  const char* data = text.data();
  for (; i + 16 <= n; i += 16) {
    for (unsigned mask = candidates<Space, Bytes...>(data + i); mask != 0; mask &= mask - 1) {
      const size_t at = i + size_t(__builtin_ctz(mask));
      if (!Space || is_one_of<Space, Bytes...>(data[at])) visit(at);
    }
  }
#endif
  for (; i < n; ++i)
    if (is_one_of<Space, Bytes...>(text[i])) visit(i);
}

// The first position at or after `from` whose byte is one of `Bytes`, or npos.
template <char... Bytes>
inline size_t find_any(std::string_view text, size_t from = 0) {
  return find_first_of<false, Bytes...>(text, from);
}

// The first position at or after `from` whose byte is HTML white space or one of `Bytes`, or
// npos: what ends names and unquoted values.
template <char... Bytes>
inline size_t find_space_or(std::string_view text, size_t from = 0) {
  return find_first_of<true, Bytes...>(text, from);
}

}  // namespace tmpl

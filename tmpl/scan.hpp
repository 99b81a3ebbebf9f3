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

// The first position at or after `from` whose byte is one of `Bytes`, or HTML white space
// too when `Space`, or npos. The white space is found as "at most a space", two operations
// in place of five compares; the rare other control byte found so is passed over.
template <bool Space, char... Bytes>
inline size_t find_first_of(std::string_view text, size_t from) {
  const auto matches = [](unsigned char ch) {
    return (Space && is_html_space(ch)) || ((ch == static_cast<unsigned char>(Bytes)) || ...);
  };
  const size_t n = text.size();
  size_t i = from;
#if defined(__SSE2__)
  const char* data = text.data();
  for (; i + 16 <= n; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    __m128i hits = _mm_setzero_si128();
    if constexpr (Space) hits = _mm_cmpeq_epi8(_mm_min_epu8(block, _mm_set1_epi8(' ')), block);
    ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, _mm_set1_epi8(Bytes)))), ...);
    unsigned mask = unsigned(_mm_movemask_epi8(hits));
    if constexpr (!Space) {  // every hit is one of `Bytes`
      if (mask != 0) return i + size_t(__builtin_ctz(mask));
    }
    for (; mask != 0; mask &= mask - 1) {
      const size_t at = i + size_t(__builtin_ctz(mask));
      if (matches(data[at])) return at;
    }
  }
#endif
  for (; i < n; ++i)
    if (matches(text[i])) return i;
  return std::string_view::npos;
}

// Calls visit(position) for every byte of `text` that is one of `Bytes`, or HTML white
// space too when `Space`, in order: one pass for text with many such bytes.
template <bool Space, char... Bytes, typename Visit>
inline void for_each_of(std::string_view text, Visit visit) {
  const auto matches = [](unsigned char ch) {
    return (Space && is_html_space(ch)) || ((ch == static_cast<unsigned char>(Bytes)) || ...);
  };
  const size_t n = text.size();
  size_t i = 0;
#if defined(__SSE2__)
  const char* data = text.data();
  for (; i + 16 <= n; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    __m128i hits = _mm_setzero_si128();
    if constexpr (Space) hits = _mm_cmpeq_epi8(_mm_min_epu8(block, _mm_set1_epi8(' ')), block);
    ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, _mm_set1_epi8(Bytes)))), ...);
    for (unsigned mask = unsigned(_mm_movemask_epi8(hits)); mask != 0; mask &= mask - 1) {
      const size_t at = i + size_t(__builtin_ctz(mask));
      if (!Space || matches(data[at])) visit(at);
    }
  }
#endif
  for (; i < n; ++i)
    if (matches(text[i])) visit(i);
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

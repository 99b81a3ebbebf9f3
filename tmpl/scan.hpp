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

// The first position at or after `from` where `First` is followed by `Second`, or npos.
// One pass over the text, 64 bytes at a time: most blocks of a page hold no `First` at all
// and cost one test; a style sheet's many '{' are no stops for "{{".
template <char First, char Second>
inline size_t find_pair(std::string_view text, size_t from = 0) {
  const size_t n = text.size();
  size_t i = from;
#if defined(__SSE2__)
  const char* data = text.data();
  const auto mask_of = [](__m128i a, __m128i b, __m128i c, __m128i d) {
    return uint64_t(unsigned(_mm_movemask_epi8(a))) |
           uint64_t(unsigned(_mm_movemask_epi8(b))) << 16 |
           uint64_t(unsigned(_mm_movemask_epi8(c))) << 32 |
           uint64_t(unsigned(_mm_movemask_epi8(d))) << 48;
  };
  const __m128i first = _mm_set1_epi8(First);
  for (; i + 64 < n; i += 64) {  // the byte after the block is there for a pair across its end
    const auto block = [&](size_t at) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + at));
    };
    const __m128i a = block(0), b = block(16), c = block(32), d = block(48);
    const __m128i fa = _mm_cmpeq_epi8(a, first), fb = _mm_cmpeq_epi8(b, first),
                  fc = _mm_cmpeq_epi8(c, first), fd = _mm_cmpeq_epi8(d, first);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(fa, fb), _mm_or_si128(fc, fd))) == 0) continue;
    uint64_t seconds;
    if constexpr (First == Second) {
      seconds = mask_of(fa, fb, fc, fd);
    } else {
      const __m128i second = _mm_set1_epi8(Second);
      seconds = mask_of(_mm_cmpeq_epi8(a, second), _mm_cmpeq_epi8(b, second),
                        _mm_cmpeq_epi8(c, second), _mm_cmpeq_epi8(d, second));
    }
    const uint64_t following = seconds >> 1 | uint64_t(data[i + 64] == Second) << 63;
    if (const uint64_t pairs = mask_of(fa, fb, fc, fd) & following; pairs != 0)
      return i + size_t(__builtin_ctzll(pairs));
  }
  for (; i + 17 <= n; i += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 1));
    const __m128i hits =
        _mm_and_si128(_mm_cmpeq_epi8(here, first), _mm_cmpeq_epi8(next, _mm_set1_epi8(Second)));
    if (const unsigned mask = unsigned(_mm_movemask_epi8(hits)); mask != 0)
      return i + size_t(__builtin_ctz(mask));
  }
#endif
  for (; i + 1 < n; ++i)
    if (text[i] == First && text[i + 1] == Second) return i;
  return std::string_view::npos;
}

}  // namespace tmpl

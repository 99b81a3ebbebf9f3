// The AVX2 loop for long tokenizer runs, compiled for AVX2 alone and called only when the
// processor has it.
#include "html/wide_scan.hpp"

#ifdef __x86_64__
#include <immintrin.h>
#endif

namespace html::detail {

namespace {

bool processor_has_avx2() {
#ifdef __x86_64__
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

}  // namespace

bool wide_scan_is_avx2 = processor_has_avx2();

WideScan wide_scan() {
  return wide_scan_is_avx2 ? WideScan::AVX2 : WideScan::SSE2;
}

bool set_wide_scan(WideScan loop) {
  if (loop == WideScan::AVX2 && !processor_has_avx2()) return false;
  wide_scan_is_avx2 = loop == WideScan::AVX2;
  return true;
}

#ifdef __x86_64__
namespace {

// Bit k set: the byte at + k is one of the three.
__attribute__((target("avx2"))) inline uint64_t stops_in_32(const unsigned char* at, __m256i a,
                                                            __m256i b, __m256i c) {
  const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i found =
      _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(chunk, a), _mm256_cmpeq_epi8(chunk, b)),
                      _mm256_cmpeq_epi8(chunk, c));
  return static_cast<uint32_t>(_mm256_movemask_epi8(found));
}

}  // namespace

__attribute__((target("avx2"))) size_t find_any_of_three_avx2(const unsigned char* bytes,
                                                              size_t from, size_t end, char a,
                                                              char b, char c) {
  const __m256i first = _mm256_set1_epi8(a);
  const __m256i second = _mm256_set1_epi8(b);
  const __m256i third = _mm256_set1_epi8(c);
  size_t i = from;
  for (; i + 64 <= end; i += 64) {
    const uint64_t mask = stops_in_32(bytes + i, first, second, third) |
                          stops_in_32(bytes + i + 32, first, second, third) << 32;
    if (mask != 0) return i + size_t(__builtin_ctzll(mask));
  }
  if (i + 32 <= end) {
    const uint64_t mask = stops_in_32(bytes + i, first, second, third);
    if (mask != 0) return i + size_t(__builtin_ctzll(mask));
    i += 32;
  }
  // The last bytes: one load that ends at `end`, overlapping bytes already read, when the run
  // is long enough for it.
  if (i < end && end - from >= 32) {
    const size_t at = end - 32;
    const uint64_t mask = stops_in_32(bytes + at, first, second, third) >> (i - at);
    return mask != 0 ? i + size_t(__builtin_ctzll(mask)) : end;
  }
  for (; i < end; ++i) {
    if (bytes[i] == static_cast<unsigned char>(a) || bytes[i] == static_cast<unsigned char>(b) ||
        bytes[i] == static_cast<unsigned char>(c))
      return i;
  }
  return end;
}
#else
size_t find_any_of_three_avx2(const unsigned char*, size_t, size_t end, char, char, char) {
  return end;  // never selected: set_wide_scan() refuses AVX2 here
}
#endif

}  // namespace html::detail

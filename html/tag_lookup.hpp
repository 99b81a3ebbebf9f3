// From a tag name to its id (html/tags.hpp): an open-addressing table built at compile time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "html/tags.hpp"

namespace html::detail {

// Open addressing over a power-of-two table filled at compile time. The hash reads the
// length and three characters only: that separates the known names well enough for short
// probes, and costs no loop over the name.
constexpr uint32_t tag_hash(std::string_view name) {
  size_t n = name.size();
  return static_cast<uint32_t>(n * 131u + static_cast<uint8_t>(name[0]) * 31u +
                               static_cast<uint8_t>(name[n - 1]) * 19u +
                               static_cast<uint8_t>(name[n / 2]) * 5u);
}

inline constexpr size_t kTagTableSize = 512;

struct TagTable {
  std::array<Tag, kTagTableSize> slots{};
  size_t longest_probe = 0;
};

// Puts `value` into the first empty slot from `slot` on (a power-of-two table whose empty
// slots hold a zero) and returns how many slots it looked at.
template <class Value, size_t kSize>
constexpr size_t place_in_table(std::array<Value, kSize>& slots, size_t slot, Value value) {
  static_assert((kSize & (kSize - 1)) == 0);
  size_t probe = 1;
  for (slot &= kSize - 1; slots[slot] != Value{}; slot = (slot + 1) & (kSize - 1)) ++probe;
  slots[slot] = value;
  return probe;
}

consteval TagTable build_tag_table() {
  TagTable table;
  for (size_t i = 1; i < kTagNames.size(); ++i) {
    const size_t probe = place_in_table(table.slots, tag_hash(kTagNames[i]), static_cast<Tag>(i));
    if (probe > table.longest_probe) table.longest_probe = probe;
  }
  return table;
}

inline constexpr TagTable kTagTable = build_tag_table();
static_assert(kTagTable.longest_probe <= 2, "tag hash spreads the names too little");

// Equal names, compared inline: tag names are short, a library call costs more than the loop.
constexpr bool same_characters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// The id of a lower-case tag name, Tag::Unknown when it is not one of the known names.
constexpr Tag lookup_tag(std::string_view name) {
  if (name.empty() || name.size() > kLongestTagName) return Tag::Unknown;
  size_t slot = tag_hash(name) & (kTagTableSize - 1);
  while (true) {
    Tag tag = kTagTable.slots[slot];
    if (tag == Tag::Unknown || same_characters(tag_name(tag), name)) return tag;
    slot = (slot + 1) & (kTagTableSize - 1);
  }
}

#ifdef __SSE2__
// The tokenizer has a tag name in a 16-byte register as it reads it: lowered and zero-padded,
// the name is looked up with one compare per probe, without a loop over its bytes.
inline constexpr size_t kTagRowSlots = 1024;

constexpr size_t tag_row_slot(uint64_t low, uint64_t high) {
  return size_t(((low + high) * 0xFF51AFD7ED558CCDu) >> 54);
}
static_assert(kTagRowSlots == size_t{1} << (64 - 54));

struct TagRows {
  // Row t: the name of Tag t, zero-padded (every name fits in 16 bytes).
  alignas(16) std::array<std::array<char, 16>, static_cast<size_t>(Tag::Count)> rows{};
  std::array<uint8_t, kTagRowSlots> slots{};  // a Tag, 0 (Unknown) for an empty slot
  size_t longest_probe = 0;
};

constexpr uint64_t row_word(const std::array<char, 16>& row, size_t at) {
  uint64_t word = 0;
  for (size_t i = 8; i-- > 0;) word = word << 8 | static_cast<uint8_t>(row[at + i]);
  return word;
}

consteval TagRows build_tag_rows() {
  static_assert(kLongestTagName <= 16 && static_cast<size_t>(Tag::Count) <= 256);
  TagRows table;
  for (size_t t = 1; t < kTagNames.size(); ++t) {
    for (size_t i = 0; i < kTagNames[t].size(); ++i) table.rows[t][i] = kTagNames[t][i];
    const size_t slot = tag_row_slot(row_word(table.rows[t], 0), row_word(table.rows[t], 8));
    const size_t probe = place_in_table(table.slots, slot, static_cast<uint8_t>(t));
    if (probe > table.longest_probe) table.longest_probe = probe;
  }
  return table;
}

inline constexpr TagRows kTagRows = build_tag_rows();
static_assert(kTagRows.longest_probe <= 2, "tag row hash spreads the names too little");

// The id of a lower-case name given as its bytes followed by zeros up to 16 bytes.
inline Tag lookup_tag_row(__m128i row) {
  const auto low = static_cast<uint64_t>(_mm_cvtsi128_si64(row));
  const auto high = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(row, row)));
  for (size_t slot = tag_row_slot(low, high);; slot = (slot + 1) & (kTagRowSlots - 1)) {
    const uint8_t tag = kTagRows.slots[slot];
    if (tag == 0) return Tag::Unknown;
    const __m128i known =
        _mm_load_si128(reinterpret_cast<const __m128i*>(kTagRows.rows[tag].data()));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(known, row)) == 0xFFFF) return static_cast<Tag>(tag);
  }
}
#endif

static_assert(lookup_tag("annotation-xml") == Tag::AnnotationXml);
static_assert(lookup_tag("table") == Tag::Table);
static_assert(lookup_tag("nosuchtag") == Tag::Unknown);

}  // namespace html::detail

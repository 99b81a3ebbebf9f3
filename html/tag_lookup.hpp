// From a tag name to its id (html/tags.hpp): one open-addressing table, built at compile
// time from the generated list of names.
//
// A name is keyed by its bytes zero-padded to 16 (every known name fits), read as two 64-bit
// words: the tokenizer holds a name just so in a register as it reads it, and looks it up
// with no loop over its bytes; a name given as text is padded the same way.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "html/tags.hpp"

namespace html::detail {

static_assert(kLongestTagName <= 16 && static_cast<size_t>(Tag::Count) <= 256);

// A name zero-padded to 16 bytes, as two little-endian words.
struct TagKey {
  uint64_t low = 0;
  uint64_t high = 0;
  friend constexpr bool operator==(const TagKey&, const TagKey&) = default;
};

constexpr TagKey tag_key(std::string_view name) {  // name.size() <= 16
  if (!std::is_constant_evaluated()) {
    char padded[16] = {};
    std::memcpy(padded, name.data(), name.size());
    TagKey key;
    std::memcpy(&key.low, padded, 8);
    std::memcpy(&key.high, padded + 8, 8);
    return key;
  }
  TagKey key;
  for (size_t i = name.size(); i-- > 0;) {
    uint64_t& word = i < 8 ? key.low : key.high;
    word |= uint64_t{static_cast<uint8_t>(name[i])} << (8 * (i % 8));
  }
  return key;
}

inline constexpr size_t kTagSlotBits = 10;
inline constexpr size_t kTagSlots = size_t{1} << kTagSlotBits;

// Multiply-shift hashing: the top bits of the product depend on every byte of the key. The
// odd constant is any with well-mixed bits; the check below keeps the probes short.
constexpr size_t tag_slot(const TagKey& key) {
  return size_t(((key.low + key.high) * 0xFF51AFD7ED558CCDu) >> (64 - kTagSlotBits));
}

struct TagTable {
  std::array<TagKey, static_cast<size_t>(Tag::Count)> keys{};  // indexed by Tag
  std::array<uint8_t, kTagSlots> slots{};  // a Tag, 0 (Unknown) for an empty slot
  size_t longest_probe = 0;
};

consteval TagTable build_tag_table() {
  TagTable table;
  for (size_t t = 1; t < kTagNames.size(); ++t) {
    table.keys[t] = tag_key(kTagNames[t]);
    size_t probe = 1;
    size_t slot = tag_slot(table.keys[t]);
    for (; table.slots[slot] != 0; slot = (slot + 1) % kTagSlots) ++probe;
    table.slots[slot] = static_cast<uint8_t>(t);
    if (probe > table.longest_probe) table.longest_probe = probe;
  }
  return table;
}

inline constexpr TagTable kTagTable = build_tag_table();
static_assert(kTagTable.longest_probe <= 2, "the tag hash spreads the names too little");

// The id of a lower-case name given as its key, Tag::Unknown when it is no known name.
constexpr Tag lookup_tag(const TagKey& key) {
  for (size_t slot = tag_slot(key);; slot = (slot + 1) % kTagSlots) {
    const uint8_t tag = kTagTable.slots[slot];
    if (tag == 0 || kTagTable.keys[tag] == key) return static_cast<Tag>(tag);
  }
}

constexpr Tag lookup_tag(std::string_view name) {
  if (name.empty() || name.size() > kLongestTagName) return Tag::Unknown;
  return lookup_tag(tag_key(name));
}

#ifdef __SSE2__
// The id of a lower-case name given as its bytes followed by zeros up to 16 bytes.
inline Tag lookup_tag(__m128i padded) {
  return lookup_tag(
      TagKey{static_cast<uint64_t>(_mm_cvtsi128_si64(padded)),
             static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(padded, padded)))});
}
#endif

// Every known name finds its own id.
consteval bool every_name_found() {
  for (size_t t = 1; t < kTagNames.size(); ++t)
    if (lookup_tag(kTagNames[t]) != static_cast<Tag>(t)) return false;
  return true;
}
static_assert(every_name_found());
static_assert(lookup_tag("nosuchtag") == Tag::Unknown);
static_assert(lookup_tag("annotation-xmlx") == Tag::Unknown);

}  // namespace html::detail

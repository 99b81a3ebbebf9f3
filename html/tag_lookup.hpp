// From a tag name to its id (html/tags.hpp): an open-addressing table built at compile time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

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

consteval TagTable build_tag_table() {
  TagTable table;
  for (size_t i = 1; i < kTagNames.size(); ++i) {
    size_t slot = tag_hash(kTagNames[i]) & (kTagTableSize - 1);
    size_t probe = 1;
    while (table.slots[slot] != Tag::Unknown) {
      slot = (slot + 1) & (kTagTableSize - 1);
      ++probe;
    }
    table.slots[slot] = static_cast<Tag>(i);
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

static_assert(lookup_tag("annotation-xml") == Tag::AnnotationXml);
static_assert(lookup_tag("table") == Tag::Table);
static_assert(lookup_tag("nosuchtag") == Tag::Unknown);

}  // namespace html::detail

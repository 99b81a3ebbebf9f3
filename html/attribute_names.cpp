/*
 * Gives common attribute names small numbers and turns the numbers back into names. A sorted list
 * holds the names, and a number is a position in it; a slot table built from the list at compile
 * time leads from a name to its position. A lookup hashes the name to one slot and then compares
 * the whole name, since a name outside the list may land on a used slot. Building and looking up
 * must share the same key and multiplier, and static assertions stop the build when an edit to the
 * list breaks what the lookup relies on.
 */
#include "html/attribute_names.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace html::detail {
namespace {

// Ordered by (namespace, name), which keeps repeats out; an index once given out is stored in
// documents only while the process runs, so the order may change freely.
constexpr auto kNames = std::to_array<AttributeName>({
    {Namespace::None, "accept"},
    {Namespace::None, "accesskey"},
    {Namespace::None, "action"},
    {Namespace::None, "align"},
    {Namespace::None, "alt"},
    {Namespace::None, "aria-controls"},
    {Namespace::None, "aria-describedby"},
    {Namespace::None, "aria-expanded"},
    {Namespace::None, "aria-hidden"},
    {Namespace::None, "aria-label"},
    {Namespace::None, "aria-labelledby"},
    {Namespace::None, "async"},
    {Namespace::None, "autocomplete"},
    {Namespace::None, "bgcolor"},
    {Namespace::None, "border"},
    {Namespace::None, "cellpadding"},
    {Namespace::None, "cellspacing"},
    {Namespace::None, "charset"},
    {Namespace::None, "checked"},
    {Namespace::None, "class"},
    {Namespace::None, "color"},
    {Namespace::None, "cols"},
    {Namespace::None, "colspan"},
    {Namespace::None, "content"},
    {Namespace::None, "crossorigin"},
    {Namespace::None, "d"},
    {Namespace::None, "data-d"},
    {Namespace::None, "datetime"},
    {Namespace::None, "defer"},
    {Namespace::None, "dir"},
    {Namespace::None, "disabled"},
    {Namespace::None, "fill"},
    {Namespace::None, "for"},
    {Namespace::None, "form"},
    {Namespace::None, "headers"},
    {Namespace::None, "height"},
    {Namespace::None, "hidden"},
    {Namespace::None, "href"},
    {Namespace::None, "http-equiv"},
    {Namespace::None, "id"},
    {Namespace::None, "integrity"},
    {Namespace::None, "itemprop"},
    {Namespace::None, "label"},
    {Namespace::None, "lang"},
    {Namespace::None, "loading"},
    {Namespace::None, "media"},
    {Namespace::None, "method"},
    {Namespace::None, "multiple"},
    {Namespace::None, "name"},
    {Namespace::None, "nowrap"},
    {Namespace::None, "onclick"},
    {Namespace::None, "placeholder"},
    {Namespace::None, "rel"},
    {Namespace::None, "role"},
    {Namespace::None, "rows"},
    {Namespace::None, "rowspan"},
    {Namespace::None, "scope"},
    {Namespace::None, "selected"},
    {Namespace::None, "size"},
    {Namespace::None, "sizes"},
    {Namespace::None, "span"},
    {Namespace::None, "src"},
    {Namespace::None, "srcset"},
    {Namespace::None, "start"},
    {Namespace::None, "stroke"},
    {Namespace::None, "style"},
    {Namespace::None, "summary"},
    {Namespace::None, "tabindex"},
    {Namespace::None, "target"},
    {Namespace::None, "title"},
    {Namespace::None, "type"},
    {Namespace::None, "valign"},
    {Namespace::None, "value"},
    {Namespace::None, "viewBox"},
    {Namespace::None, "width"},
    {Namespace::None, "xmlns"},
    {Namespace::XLink, "actuate"},
    {Namespace::XLink, "arcrole"},
    {Namespace::XLink, "href"},
    {Namespace::XLink, "role"},
    {Namespace::XLink, "show"},
    {Namespace::XLink, "title"},
    {Namespace::XLink, "type"},
    {Namespace::XML, "lang"},
    {Namespace::XML, "space"},
    {Namespace::XMLNS, "xlink"},
    {Namespace::XMLNS, "xmlns"},
});

constexpr bool before(const AttributeName& a, const AttributeName& b) {
  return a.ns != b.ns ? a.ns < b.ns : a.local_name < b.local_name;
}
static_assert(std::is_sorted(kNames.begin(), kNames.end(), before));

// Every attribute of every element is looked up here, so the lookup is one probe: the
// length, namespace and three characters of a name, multiplied, choose its slot, and the
// multiplier is chosen at compile time so that no two names of the table share one.
constexpr size_t kSlotBits = 10;
constexpr size_t kSlots = size_t{1} << kSlotBits;
constexpr uint8_t kEmpty = 0xFF;
// Numbers must stay below the mark for a free slot, so the list can hold at most 254 names.
static_assert(kNames.size() < kEmpty);

// `name` is not empty.
constexpr uint64_t key_of(Namespace ns, std::string_view name) {
  // The cast to unsigned char keeps a byte above 0x7F from turning negative and setting bits that
  // belong to the other parts of the key.
  const auto byte = [&](size_t i) { return uint64_t{static_cast<unsigned char>(name[i])}; };
  // For "href" the bytes are 'h', 'e' (index 4 / 2 = 2) and 'f', then the length 4, with the
  // namespace above them. A length over 255 would spill into the namespace bits; the lookup
  // rejects such names beforehand.
  return byte(0) | byte(name.size() / 2) << 8 | byte(name.size() - 1) << 16 |
         uint64_t{name.size()} << 24 | uint64_t{static_cast<uint8_t>(ns)} << 32;
}

constexpr size_t slot_of(uint64_t key, uint64_t multiplier) {
  // The product wraps at 64 bits and its top ten bits are the slot, 0 to 1023; the top bits are
  // the ones that every bit of the key can reach.
  return static_cast<size_t>((key * multiplier) >> (64 - kSlotBits));
}

constexpr uint64_t kMultiplier = [] {
  for (uint64_t seed = 1; seed < 100000; ++seed) {
    // The final "| 1" makes the multiplier odd, so different keys always give different products
    // and only the shift can bring them together.
    const uint64_t multiplier = 0x9E3779B97F4A7C15u * seed | 1;
    std::array<bool, kSlots> taken{};
    bool distinct = true;
    for (const AttributeName& name : kNames) {
      const size_t slot = slot_of(key_of(name.ns, name.local_name), multiplier);
      distinct = distinct && !taken[slot];
      taken[slot] = true;
    }
    if (distinct) return multiplier;
  }
  // Zero can stand for failure because a real multiplier is odd.
  return uint64_t{0};
}();
// Two names with the same key fail here under any multiplier, and a larger table would not help:
// that takes the same namespace, length, and first, middle and last characters. A name listed
// twice is caught the same way.
static_assert(kMultiplier != 0, "no multiplier gives every name a slot of its own");

constexpr std::array<uint8_t, kSlots> kTable = [] {
  std::array<uint8_t, kSlots> table{};
  for (uint8_t& slot : table) slot = kEmpty;
  // No slot is written twice, because kMultiplier was accepted only after this same computation
  // gave distinct slots.
  for (size_t i = 0; i < kNames.size(); ++i)
    table[slot_of(key_of(kNames[i].ns, kNames[i].local_name), kMultiplier)] =
        static_cast<uint8_t>(i);
  return table;
}();

constexpr size_t kLongestName =
    std::max_element(kNames.begin(), kNames.end(), [](auto& a, auto& b) {
      return a.local_name.size() < b.local_name.size();
    }) -> local_name.size();
// "aria-describedby" has exactly 16 characters, so a longer name needs a wider same_bytes() first.
static_assert(kLongestName <= 16, "same_bytes compares at most two words");

template <class Word>
Word load(const char* p) {
  // Copying through memcpy allows any alignment, which the loads at the end of a name need.
  Word w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Whether n bytes (1 to 16) at a and b are equal: two overlapping loads of a word size cover
// them, so a name costs a few instructions instead of a loop over its characters.
bool same_bytes(const char* a, const char* b, size_t n) {
  // With n = 11 the loads cover bytes 0 to 7 and 3 to 10; with n = 16 they just meet.
  if (n >= 8)
    return load<uint64_t>(a) == load<uint64_t>(b) &&
           load<uint64_t>(a + n - 8) == load<uint64_t>(b + n - 8);
  if (n >= 4)
    return load<uint32_t>(a) == load<uint32_t>(b) &&
           load<uint32_t>(a + n - 4) == load<uint32_t>(b + n - 4);
  // For n = 3 this reads bytes 0, 1 and 2; for n = 2 or 1 some byte is read twice.
  return a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1];
}

}  // namespace

std::optional<uint32_t> interned_attribute(Namespace ns, std::string_view local_name) {
  const size_t n = local_name.size();
  // Must come before key_of(), which reads the first and last characters. It also keeps n within
  // the 16 bytes that same_bytes() covers.
  if (n == 0 || n > kLongestName) return std::nullopt;
  const uint8_t index = kTable[slot_of(key_of(ns, local_name), kMultiplier)];
  if (index == kEmpty) return std::nullopt;
  const AttributeName& candidate = kNames[index];
  // The length goes first so that same_bytes() reads inside both names. The byte comparison is
  // still needed: "viewbox" has the same key as "viewBox" and differs only there.
  if (candidate.local_name.size() != n || candidate.ns != ns ||
      !same_bytes(candidate.local_name.data(), local_name.data(), n))
    return std::nullopt;
  return index;
}

size_t interned_attribute_count() {
  return kNames.size();
}

AttributeName interned_attribute_name(uint32_t index) {
  // The index is not checked, so it must be below interned_attribute_count(). The returned name
  // views a string literal and stays valid as long as the program runs.
  return kNames[index];
}

}  // namespace html::detail

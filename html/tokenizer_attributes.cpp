// A tag's attributes: reusing their storage across tokens, and the duplicate-attribute rule.
#include "html/tokenizer_impl.hpp"

namespace html {

namespace {

// Up to this many attributes a tag is searched from end to end; past it the hash index keeps
// the check linear in the tag's length, whatever the number of attributes.
constexpr size_t kLinearSearchLimit = 16;

size_t hash_name(std::string_view name) {
  uint64_t hash = 14695981039346656037u;  // FNV-1a
  for (unsigned char c : name) hash = (hash ^ c) * 1099511628211u;
  return size_t(hash ^ (hash >> 32));
}

}  // namespace

void Tokenizer::Impl::start_attribute() {
  drop_attribute_if_duplicate();
  if (spare_attributes.empty()) {
    current.attributes.emplace_back();
    return;
  }
  current.attributes.push_back(std::move(spare_attributes.back()));
  spare_attributes.pop_back();
  current.attributes.back().name.clear();
  current.attributes.back().value.clear();
}

// On leaving the attribute name state the name is complete: a name the tag already has is a
// duplicate-attribute error, and the new attribute is removed (after its value is read).
void Tokenizer::Impl::finish_attribute_name() {
  const size_t last = current.attributes.size() - 1;
  const std::string& name = current.attributes[last].name;
  bool duplicate = false;
  if (last < kLinearSearchLimit) {
    for (size_t i = 0; i < last && !duplicate; ++i) duplicate = current.attributes[i].name == name;
  } else {
    // The earlier attributes are all distinct (duplicates never stay), so they go into the
    // index as they are; the table is rebuilt twice as large when it gets half full.
    if (indexed_attributes == 0 || 2 * (last + 1) > attribute_index.size()) {
      size_t slots = 64;
      while (slots < 4 * (last + 1)) slots *= 2;
      attribute_index.assign(slots, 0);
      indexed_attributes = 0;
    }
    while (indexed_attributes < last) index_attribute(indexed_attributes++);
    duplicate = indexed_name_exists(name);
    if (!duplicate) index_attribute(indexed_attributes++);
  }
  if (duplicate) {
    error();
    attribute_dropped = true;
  }
}

void Tokenizer::Impl::drop_attribute_if_duplicate() {
  if (!attribute_dropped) return;
  spare_attributes.push_back(std::move(current.attributes.back()));
  current.attributes.pop_back();
  attribute_dropped = false;
}

bool Tokenizer::Impl::indexed_name_exists(std::string_view name) const {
  const size_t mask = attribute_index.size() - 1;
  for (size_t slot = hash_name(name) & mask; attribute_index[slot] != 0; slot = (slot + 1) & mask) {
    if (current.attributes[attribute_index[slot] - 1].name == name) return true;
  }
  return false;
}

void Tokenizer::Impl::index_attribute(size_t position) {
  const size_t mask = attribute_index.size() - 1;
  size_t slot = hash_name(current.attributes[position].name) & mask;
  while (attribute_index[slot] != 0) slot = (slot + 1) & mask;
  attribute_index[slot] = uint32_t(position + 1);
}

}  // namespace html

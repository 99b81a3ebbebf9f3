// A tag's names and values: views of the input, the scratch buffer behind the rest, and the
// duplicate-attribute rule.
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

char* Tokenizer::Impl::scratch_room(Piece& piece, size_t count) {
  if (!piece.in_scratch || piece.offset + piece.size != scratch.size()) {
    // Reserved first, so that bytes copied from within `scratch` do not move meanwhile.
    scratch.reserve(scratch.size() + piece.size + count);
    const char* from = (piece.in_scratch ? scratch.data() : input.data()) + piece.offset;
    const size_t at = scratch.size();
    scratch.append(from, piece.size);
    piece.offset = at;
    piece.in_scratch = true;
  }
  const size_t end = scratch.size();
  scratch.resize(end + count);
  piece.size += count;
  return scratch.data() + end;
}

void Tokenizer::Impl::detach_pieces() {
  if (!pieces_in_input) return;
  pieces_in_input = false;
  const auto detach = [this](Piece& piece) {
    if (piece.in_scratch || piece.size == 0) return;
    const size_t at = scratch.size();
    scratch.append(input.data() + piece.offset, piece.size);
    piece.offset = at;
    piece.in_scratch = true;
  };
  detach(current_name);
  for (PendingAttribute& attribute : pending_attributes) {
    detach(attribute.name);
    detach(attribute.value);
  }
}

// The new attribute's name against the earlier ones: a duplicate is removed after its value
// is read.
void Tokenizer::Impl::check_duplicate_attribute() {
  const size_t last = pending_attributes.size() - 1;
  const std::string_view name = view(pending_attributes[last].name);
  bool duplicate = false;
  if (last < kLinearSearchLimit) {
    for (size_t i = 0; i < last && !duplicate; ++i)
      duplicate = view(pending_attributes[i].name) == name;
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

bool Tokenizer::Impl::indexed_name_exists(std::string_view name) const {
  const size_t mask = attribute_index.size() - 1;
  for (size_t slot = hash_name(name) & mask; attribute_index[slot] != 0; slot = (slot + 1) & mask) {
    if (view(pending_attributes[attribute_index[slot] - 1].name) == name) return true;
  }
  return false;
}

void Tokenizer::Impl::index_attribute(size_t position) {
  const size_t mask = attribute_index.size() - 1;
  size_t slot = hash_name(view(pending_attributes[position].name)) & mask;
  while (attribute_index[slot] != 0) slot = (slot + 1) & mask;
  attribute_index[slot] = uint32_t(position + 1);
}

}  // namespace html

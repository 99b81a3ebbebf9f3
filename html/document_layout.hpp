// The layout of the document's arrays: what html::Document keeps per node and per attribute.
// Internal to html/; callers see nodes only through Document's accessors.
#pragma once

#include <cstdint>

#include "html/html.hpp"

namespace html::detail {

// 28 bytes. A template element's content fragment is always the node right after it.
struct Node {
  NodeType type;
  Namespace ns;
  uint16_t tag;  // detail::Tag
  NodeId parent, first_child, next_sibling;
  // The previous sibling; for a first child, the parent's last child. The children form a
  // ring this way, so appending and removing stay O(1) without a last-child field.
  NodeId previous;
  // Text and comment: their data in the byte buffer. Element and doctype: their range of
  // attribute records; for an element of an unknown tag the first record holds its name, a
  // doctype's three records hold its name, public id and system id.
  uint32_t begin, length;
};
static_assert(sizeof(Node) == 28);

// 16 bytes. The name and the value lie one after the other in the byte buffer.
struct AttributeRecord {
  uint32_t name_offset, name_length, value_length;
  Namespace ns;

  uint32_t value_offset() const { return name_offset + name_length; }
};
static_assert(sizeof(AttributeRecord) == 16);

// Index of an element's first attribute record, past the name record of an unknown tag.
inline uint32_t first_attribute(const Node& node) {
  return node.begin + (node.tag == 0);
}

}  // namespace html::detail

// The layout of the document's arrays: what html::Document keeps per node and per attribute.
// Internal to html/; callers see nodes only through Document's accessors.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "html/html.hpp"
#include "html/tags.hpp"

namespace html::detail {

// A text or comment length at or above this lives in the document's table of long lengths.
inline constexpr uint16_t kLongLength = 0xFFFF;

// 16 bytes. A template element's content fragment is always the node right after it.
//
// A parent points at its last child, and the children form a ring through next: the last
// child's next is the first child. Appending, the first and the last child and the next
// sibling are O(1) that way; the previous sibling is found by walking the ring (the tree
// builder asks for it only where it inserts before a node or takes one out).
struct Node {
  NodeType type;
  Namespace ns;
  // Element: its detail::Tag. Text and comment: the data's length, or kLongLength.
  uint16_t small;
  NodeId parent;
  NodeId next;  // kNoNode while the node has no parent
  // Document, element and template content: the last child (kNoNode: none). Text and
  // comment: the offset of the data in the byte buffer.
  uint32_t slot;

  bool is_container() const {
    return type == NodeType::Element || type == NodeType::Document ||
           type == NodeType::TemplateContent;
  }
  // The type, namespace and `small` as one word, so that "an HTML `p` element" is one
  // comparison with element_kind(Namespace::HTML, Tag::P).
  uint32_t kind() const {
    uint32_t word;
    std::memcpy(&word, this, sizeof word);
    return word;
  }
};
static_assert(sizeof(Node) == 16);
static_assert(offsetof(Node, type) == 0 && offsetof(Node, ns) == 1 && offsetof(Node, small) == 2);
static_assert(std::endian::native == std::endian::little);

constexpr uint32_t element_kind(Namespace ns, Tag tag) {
  return static_cast<uint32_t>(NodeType::Element) | static_cast<uint32_t>(ns) << 8 |
         static_cast<uint32_t>(tag) << 16;
}

// 12 bytes: one attribute of an element, the name of an element of an unknown tag (its first
// record, with an empty value) or a doctype's name, public id or system id (three records).
// The records of one owner lie together; the main array is ordered by owner, because records
// are added as their owner is created, and records added later (cloned elements, attributes
// added to `html` or `body`) go to a second array, also ordered by owner, that takes
// precedence. Names and values are NUL-terminated in the byte buffer (the tokenizer turns
// every NUL in names, values and doctype fields into U+FFFD), common names are a number in
// the table of attribute names instead.
struct AttributeRecord {
  NodeId owner;
  uint32_t name;   // kInternedName | index into the name table, or a byte offset
  uint32_t value;  // byte offset
};
static_assert(sizeof(AttributeRecord) == 12);

inline constexpr uint32_t kInternedName = 0x80000000u;

}  // namespace html::detail

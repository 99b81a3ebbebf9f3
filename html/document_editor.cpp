// DocumentEditor: the operations through which the tree builder writes a document.
#include "html/document_editor.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "html/attribute_names.hpp"
#include "html/document_layout.hpp"
#include "html/foreign_names.hpp"

namespace html {
namespace detail {

std::string_view DocumentEditor::raw_name(NodeId n) const {
  const Node& node = doc_.nodes_[n];
  if (node.small != 0) return tag_name(static_cast<Tag>(node.small));
  return doc_.record_name(doc_.records(n)[0]);
}

uint32_t DocumentEditor::store(std::string_view bytes) {
  auto offset = static_cast<uint32_t>(doc_.bytes_.size());
  doc_.bytes_.append(bytes.data(), bytes.size());
  return offset;
}

uint32_t DocumentEditor::store_c_string(std::string_view bytes) {
  if (bytes.empty()) return 0;  // the shared empty string
  auto offset = static_cast<uint32_t>(doc_.bytes_.size());
  doc_.bytes_.append_terminated(bytes.data(), bytes.size());
  return offset;
}

// Inlined into its callers, once per attribute: a call costs 1.5% of the parse of the
// attribute-heavy benchmark page, enough to take it past what the parser may lose here.
[[gnu::always_inline]] inline AttributeRecord DocumentEditor::record(NodeId owner, Namespace ns,
                                                                     std::string_view name,
                                                                     std::string_view value) {
  const std::optional<uint32_t> interned = interned_attribute(ns, name);
  const uint32_t name_word = interned ? kInternedName | *interned : store_c_string(name);
  return AttributeRecord{owner, name_word, store_c_string(value)};
}

void DocumentEditor::set_long_length(NodeId n, uint32_t length) {
  Node& node = doc_.nodes_[n];
  auto& long_lengths = doc_.long_lengths_;
  auto it =
      std::lower_bound(long_lengths.begin(), long_lengths.end(), std::pair<NodeId, uint32_t>{n, 0});
  const bool listed = it != long_lengths.end() && it->first == n;
  if (length < kLongLength) {
    if (listed) long_lengths.erase(it);
    node.small = static_cast<uint16_t>(length);
  } else {
    if (listed)
      it->second = length;
    else
      long_lengths.insert(it, {n, length});
    node.small = kLongLength;
  }
}

void DocumentEditor::new_template_content(NodeId template_element) {
  // The template contents fragment lives at the next index.
  const NodeId content = new_node(NodeType::TemplateContent, Namespace::None, 0, kNoNode);
  doc_.nodes_[content].parent = template_element;
}

void DocumentEditor::add_element_records(NodeId owner, Namespace ns, Tag tag, std::string_view name,
                                         std::span<const Attribute> attributes,
                                         AttributeAdjustment adjustment) {
  // Records are added in the order of their owners, which keeps the array ordered by owner.
  if (tag == Tag::Unknown) doc_.attributes_.push_back(record(owner, Namespace::None, name, {}));
  if (ns == Namespace::HTML) {  // no adjustment: the names stay as the tokenizer gave them
    for (const Attribute& attribute : attributes)
      doc_.attributes_.push_back(record(owner, Namespace::None, attribute.name, attribute.value));
    return;
  }
  for (const Attribute& attribute : attributes) {
    std::string_view local = attribute.name;
    if (adjustment == AttributeAdjustment::SVG) local = adjust_svg_attribute(local);
    if (adjustment == AttributeAdjustment::MathML) local = adjust_mathml_attribute(local);
    const ForeignAttribute foreign = adjust_foreign_attribute(local);
    doc_.attributes_.push_back(record(owner, foreign.ns, foreign.local_name, attribute.value));
  }
}

NodeId DocumentEditor::clone_element(NodeId original) {
  const Node copy = doc_.nodes_[original];
  const auto id = static_cast<NodeId>(doc_.nodes_.size());
  // The copy shares the names and values (they never change); its records, for an owner newer
  // than any, go to the end of the later array. The original's records may lie in that array
  // too, so room is made first and the records are looked up after it.
  std::vector<AttributeRecord>& later = doc_.later_attributes_;
  const size_t count = doc_.records(original).size();
  if (later.capacity() - later.size() < count)
    later.reserve(std::max(later.capacity() * 2, later.size() + count));
  for (AttributeRecord shared : doc_.records(original)) {  // no push_back below reallocates
    shared.owner = id;
    later.push_back(shared);
  }
  return new_element(copy.ns, static_cast<Tag>(copy.small));
}

NodeId DocumentEditor::clone_node(NodeId original) {
  Node node = doc_.nodes_[original];
  if (node.type == NodeType::Element) return clone_element(original);
  if (node.type != NodeType::Text && node.type != NodeType::Comment)
    return new_node(node.type, node.ns, node.small, kNoNode);
  // Text and comment data are never rewritten in place, so the copy shares the bytes.
  NodeId copy = new_node(node.type, node.ns, 0, node.slot);
  set_length(copy, doc_.data_length(original));
  return copy;
}

void DocumentEditor::clone_children(NodeId from, NodeId to) {
  // Depth first without recursion: (source, copy) pairs whose children are still to copy.
  std::vector<std::pair<NodeId, NodeId>> pending{{from, to}};
  while (!pending.empty()) {
    auto [source, copy] = pending.back();
    pending.pop_back();
    for (NodeId child = doc_.first_child(source); child != kNoNode;
         child = doc_.next_sibling(child)) {
      NodeId child_copy = clone_node(child);
      append(copy, child_copy);
      if (doc_.first_child(child) != kNoNode) pending.emplace_back(child, child_copy);
    }
  }
}

NodeId DocumentEditor::create_fragment() {
  return new_node(NodeType::TemplateContent, Namespace::None, 0, kNoNode);
}

NodeId DocumentEditor::create_comment(std::string_view data) {
  NodeId id = new_node(NodeType::Comment, Namespace::None, 0, store(data));
  set_length(id, static_cast<uint32_t>(data.size()));
  return id;
}

NodeId DocumentEditor::create_doctype(std::string_view name, std::string_view public_id,
                                      std::string_view system_id) {
  const auto id = static_cast<NodeId>(doc_.nodes_.size());
  for (std::string_view field : {name, public_id, system_id})
    doc_.attributes_.push_back(AttributeRecord{id, 0, store_c_string(field)});
  return new_node(NodeType::DocumentType, Namespace::None, 0, kNoNode);
}

void DocumentEditor::reserve_for_input(size_t input_bytes) {
  // Typical pages need a node per 12 to 23 input bytes and an attribute per 40 or so; the
  // attributes get room for one per 32, so that attribute-heavy pages do not grow either.
  if (doc_.nodes_.capacity() < input_bytes / 12) doc_.nodes_.reserve(input_bytes / 12);
  if (doc_.attributes_.capacity() < input_bytes / 32) doc_.attributes_.reserve(input_bytes / 32);
  if (doc_.bytes_.capacity() < input_bytes) doc_.bytes_.reserve(input_bytes);
}

NodeId DocumentEditor::ring_previous(NodeId n) {
  if (!previous_.empty()) return previous_[n];
  const auto& nodes = doc_.nodes_;
  const NodeId parent = nodes[n].parent;
  const NodeId last = nodes[parent].slot;
  const NodeId first = nodes[last].next;
  if (n == first) return last;
  // Without the index, two remembered nodes answer the commonest asks at once: the node last
  // inserted before another (foster parenting before the same table again), and the last
  // child before the latest append (foster parenting before a table just appended).
  for (const NodeId hint : {previous_hint_, appended_after_}) {
    if (hint != kNoNode && hint < nodes.size() && nodes[hint].parent == parent &&
        nodes[hint].next == n)
      return hint;
  }
  // Otherwise a walk along the ring; all walks together take at most as many steps as there
  // are nodes, and the ask past that builds the index.
  for (NodeId m = first; walked_ <= nodes.size(); m = nodes[m].next, ++walked_)
    if (nodes[m].next == n) return m;
  index_previous();
  return previous_[n];
}

void DocumentEditor::index_previous() {
  if (!previous_.empty()) return;
  const auto& nodes = doc_.nodes_;
  previous_.reserve(std::max(nodes.capacity(), size_t{16}));
  for (size_t i = 0; i < nodes.size(); ++i) previous_.push_back(kNoNode);
  // A template's content names the template as its parent but lies in no ring (next kNoNode).
  for (NodeId i = 0; i < nodes.size(); ++i)
    if (nodes[i].next != kNoNode) previous_[nodes[i].next] = i;
}

bool DocumentEditor::previous_index_holds() const {
  const auto& nodes = doc_.nodes_;
  if (previous_.size() != nodes.size()) return false;
  for (NodeId i = 0; i < nodes.size(); ++i) {
    if (nodes[i].next != kNoNode && previous_[nodes[i].next] != i) return false;
    if (nodes[i].next == kNoNode && previous_[i] != kNoNode) return false;
  }
  return true;
}

NodeId DocumentEditor::previous_sibling(NodeId n) {
  const Node& node = doc_.nodes_[n];
  if (node.parent == kNoNode || doc_.first_child(node.parent) == n) return kNoNode;
  return ring_previous(n);
}

void DocumentEditor::insert_before_or_indexed(NodeId parent, NodeId child, NodeId before) {
  auto& nodes = doc_.nodes_;
  nodes[child].parent = parent;
  const NodeId last = nodes[parent].slot;
  const bool indexed = !previous_.empty();
  if (last == kNoNode) {  // the only child: a ring of one
    nodes[child].next = child;
    nodes[parent].slot = child;
    if (indexed) previous_[child] = child;
    return;
  }
  if (before == kNoNode) {
    const NodeId first = nodes[last].next;
    nodes[child].next = first;
    nodes[last].next = child;
    nodes[parent].slot = child;
    appended_after_ = last;
    if (indexed) {
      previous_[child] = last;
      previous_[first] = child;
    }
    return;
  }
  const NodeId previous = ring_previous(before);  // the last child when `before` is the first
  nodes[previous].next = child;
  nodes[child].next = before;
  previous_hint_ = child;
  if (!previous_.empty()) {  // ring_previous may have just built it
    previous_[child] = previous;
    previous_[before] = child;
  }
}

void DocumentEditor::detach(NodeId child) {
  auto& nodes = doc_.nodes_;
  const NodeId parent = nodes[child].parent;
  if (parent == kNoNode) return;
  if (nodes[child].next == child) {
    nodes[parent].slot = kNoNode;
  } else {
    const NodeId previous = ring_previous(child);
    const NodeId next = nodes[child].next;
    nodes[previous].next = next;
    if (!previous_.empty()) previous_[next] = previous;
    if (nodes[parent].slot == child) nodes[parent].slot = previous;
  }
  nodes[child].parent = nodes[child].next = kNoNode;
  if (!previous_.empty()) previous_[child] = kNoNode;
}

void DocumentEditor::move_children(NodeId from, NodeId to) {
  auto& nodes = doc_.nodes_;
  const NodeId from_last = nodes[from].slot;
  if (from_last == kNoNode) return;
  NodeId n = from_last;
  do {
    nodes[n].parent = to;
    n = nodes[n].next;
  } while (n != from_last);
  // Splice the rings: to's children, then from's.
  const NodeId to_last = nodes[to].slot;
  if (to_last != kNoNode) {
    const NodeId to_first = nodes[to_last].next;
    const NodeId from_first = nodes[from_last].next;
    nodes[to_last].next = from_first;
    nodes[from_last].next = to_first;
    if (!previous_.empty()) {
      previous_[from_first] = to_last;
      previous_[to_first] = from_last;
    }
  }
  nodes[to].slot = from_last;
  nodes[from].slot = kNoNode;
}

void DocumentEditor::move_text_to_end(NodeId n, uint32_t length, uint32_t grown) {
  auto& bytes = doc_.bytes_;
  const auto offset = static_cast<uint32_t>(bytes.size());
  const uint32_t room = std::bit_ceil(std::max(grown, uint32_t{16}));
  bytes.append_own(doc_.nodes_[n].slot, length);
  bytes.append_zeros(room - length);
  doc_.nodes_[n].slot = offset;
  text_room_[n] = room;
}

void DocumentEditor::insert_text_elsewhere(NodeId parent, NodeId before, std::string_view text) {
  NodeId previous = before == kNoNode ? doc_.last_child(parent) : previous_sibling(before);
  if (previous != kNoNode && doc_.nodes_[previous].type == NodeType::Text) {
    const uint32_t length = doc_.data_length(previous);
    const auto grown = static_cast<uint32_t>(length + text.size());
    auto& bytes = doc_.bytes_;
    if (doc_.nodes_[previous].slot + length == bytes.size()) {
      bytes.append(text.data(), text.size());
    } else {
      // Something was stored after this text: it grows into the room reserved behind it, or
      // moves to the end of the buffer with new room.
      const auto room = text_room_.find(previous);
      if (room == text_room_.end() || room->second < grown)
        move_text_to_end(previous, length, grown);
      std::memcpy(bytes.data() + doc_.nodes_[previous].slot + length, text.data(), text.size());
    }
    set_length(previous, grown);
    return;
  }
  NodeId id = new_node(NodeType::Text, Namespace::None, 0, store(text));
  set_length(id, static_cast<uint32_t>(text.size()));
  insert(parent, id, before);
}

void DocumentEditor::add_missing_attributes(NodeId element, std::span<const Attribute> attributes) {
  std::vector<AttributeRecord> added;
  for (const Attribute& attribute : attributes) {
    if (doc_.attribute(element, attribute.name)) continue;
    // The tokenizer dropped repeated names already, so `added` needs no check of its own.
    added.push_back(record(element, Namespace::None, attribute.name, attribute.value));
  }
  if (added.empty()) return;
  // The element's records move to the later array (which takes precedence), the new ones
  // after them, at the element's place in owner order.
  std::vector<AttributeRecord>& later = doc_.later_attributes_;
  const auto by_owner = [](const AttributeRecord& a, const AttributeRecord& b) {
    return a.owner < b.owner;
  };
  const AttributeRecord key{element, 0, 0};
  auto [begin, end] = std::equal_range(later.begin(), later.end(), key, by_owner);
  if (begin == end) {
    std::span<const AttributeRecord> old = doc_.records(element);
    added.insert(added.begin(), old.begin(), old.end());
  }
  later.insert(end, added.begin(), added.end());
}

bool DocumentEditor::same_attributes(NodeId a, NodeId b) const {
  size_t count = doc_.attribute_count(a);
  if (count != doc_.attribute_count(b)) return false;
  for (size_t i = 0; i < count; ++i) {
    AttributeView x = doc_.attribute(a, i);
    bool found = false;
    for (size_t j = 0; j < count && !found; ++j) {
      AttributeView y = doc_.attribute(b, j);
      found = x.ns == y.ns && x.name == y.name && x.value == y.value;
    }
    if (!found) return false;
  }
  return true;
}

}  // namespace detail
}  // namespace html

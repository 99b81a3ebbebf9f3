// The document arena: nodes, attribute records and one byte buffer for all text, names and
// values, linked by index. Its blocks come from, and go back to, the process-wide cache.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "html/attribute_names.hpp"
#include "html/block_cache.hpp"
#include "html/document_editor.hpp"
#include "html/document_layout.hpp"
#include "html/foreign_names.hpp"

namespace html {

Document::Document() {
  detail::DocumentBlocks blocks = detail::take_cached_blocks();
  nodes_ = std::move(blocks.nodes);
  attributes_ = std::move(blocks.attributes);
  bytes_ = std::move(blocks.bytes);
  nodes_.push_back(detail::Node{NodeType::Document, Namespace::None, 0, kNoNode, kNoNode, kNoNode});
  bytes_.push_back('\0');  // offset 0: the empty string every empty name and value shares
}

Document::~Document() {
  release_blocks();
}

Document::Document(Document&& other) noexcept
    : nodes_(std::move(other.nodes_)),
      attributes_(std::move(other.attributes_)),
      later_attributes_(std::move(other.later_attributes_)),
      long_lengths_(std::move(other.long_lengths_)),
      bytes_(std::move(other.bytes_)),
      quirks_mode_(other.quirks_mode_) {}

Document& Document::operator=(Document&& other) noexcept {
  if (this != &other) {
    release_blocks();
    nodes_ = std::move(other.nodes_);
    attributes_ = std::move(other.attributes_);
    later_attributes_ = std::move(other.later_attributes_);
    long_lengths_ = std::move(other.long_lengths_);
    bytes_ = std::move(other.bytes_);
    quirks_mode_ = other.quirks_mode_;
  }
  return *this;
}

void Document::release_blocks() {
  detail::give_back_blocks({std::move(nodes_), std::move(attributes_), std::move(bytes_)});
}

size_t Document::node_count() const {
  return nodes_.size();
}
NodeType Document::type(NodeId n) const {
  return nodes_[n].type;
}
Namespace Document::ns(NodeId n) const {
  return nodes_[n].ns;
}
NodeId Document::parent(NodeId n) const {
  return nodes_[n].parent;
}
NodeId Document::first_child(NodeId n) const {
  const detail::Node& node = nodes_[n];
  if (!node.is_container() || node.slot == kNoNode) return kNoNode;
  return nodes_[node.slot].next;
}
NodeId Document::last_child(NodeId n) const {
  const detail::Node& node = nodes_[n];
  return node.is_container() ? node.slot : kNoNode;
}
NodeId Document::next_sibling(NodeId n) const {
  const detail::Node& node = nodes_[n];
  if (node.parent == kNoNode || nodes_[node.parent].slot == n) return kNoNode;
  return node.next;
}

NodeId Document::template_content(NodeId n) const {
  const detail::Node& node = nodes_[n];
  return node.type == NodeType::Element && node.ns == Namespace::HTML &&
                 node.small == static_cast<uint16_t>(detail::Tag::Template)
             ? n + 1
             : kNoNode;
}

uint32_t Document::data_length(NodeId n) const {
  const detail::Node& node = nodes_[n];
  if (node.small != detail::kLongLength) return node.small;
  auto it = std::lower_bound(long_lengths_.begin(), long_lengths_.end(),
                             std::pair<NodeId, uint32_t>{n, 0});
  return it->second;
}

std::string_view Document::data(NodeId n) const {
  const detail::Node& node = nodes_[n];
  if (node.type != NodeType::Text && node.type != NodeType::Comment) return {};
  return view(node.slot, data_length(n));
}

size_t Document::memory_bytes() const {
  return nodes_.size() * sizeof(detail::Node) +
         (attributes_.size() + later_attributes_.size()) * sizeof(detail::AttributeRecord) +
         long_lengths_.size() * sizeof(long_lengths_[0]) + bytes_.size();
}

std::string_view Document::c_string(uint32_t offset) const {
  return std::string_view(bytes_.data() + offset);
}

std::string_view Document::record_name(const detail::AttributeRecord& record) const {
  if (record.name & detail::kInternedName)
    return detail::interned_attribute_name(record.name & ~detail::kInternedName).local_name;
  return c_string(record.name);
}

std::span<const detail::AttributeRecord> Document::records(NodeId n) const {
  const auto by_owner = [](const detail::AttributeRecord& a, const detail::AttributeRecord& b) {
    return a.owner < b.owner;
  };
  const detail::AttributeRecord key{n, 0, 0};
  if (!later_attributes_.empty()) {
    auto [begin, end] =
        std::equal_range(later_attributes_.begin(), later_attributes_.end(), key, by_owner);
    if (begin != end) return {begin, end};
  }
  auto [begin, end] = std::equal_range(attributes_.begin(), attributes_.end(), key, by_owner);
  return {begin, end};
}

std::string_view Document::name(NodeId n) const {
  const detail::Node& node = nodes_[n];
  if (node.type == NodeType::DocumentType) return c_string(records(n)[0].value);
  if (node.type != NodeType::Element) return {};
  const std::string_view local = node.small != 0
                                     ? detail::tag_name(static_cast<detail::Tag>(node.small))
                                     : record_name(records(n)[0]);
  return node.ns == Namespace::SVG ? detail::adjust_svg_tag_name(local) : local;
}

bool Document::is_html(NodeId n, std::string_view local_name) const {
  const detail::Node& node = nodes_[n];
  return node.type == NodeType::Element && node.ns == Namespace::HTML && name(n) == local_name;
}

size_t Document::attribute_count(NodeId n) const {
  const detail::Node& node = nodes_[n];
  return node.type == NodeType::Element ? records(n).size() - (node.small == 0) : 0;
}

AttributeView Document::attribute(NodeId n, size_t i) const {
  const detail::AttributeRecord& a = records(n)[i + (nodes_[n].small == 0)];
  const Namespace ns = a.name & detail::kInternedName
                           ? detail::interned_attribute_name(a.name & ~detail::kInternedName).ns
                           : Namespace::None;
  return {ns, record_name(a), c_string(a.value)};
}

std::optional<std::string_view> Document::attribute(NodeId n, std::string_view name) const {
  if (nodes_[n].type != NodeType::Element) return std::nullopt;
  for (const detail::AttributeRecord& a : records(n).subspan(nodes_[n].small == 0))
    if (record_name(a) == name) return c_string(a.value);
  return std::nullopt;
}

std::string_view Document::public_id(NodeId doctype) const {
  return c_string(records(doctype)[1].value);
}

std::string_view Document::system_id(NodeId doctype) const {
  return c_string(records(doctype)[2].value);
}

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

AttributeRecord DocumentEditor::record(NodeId owner, Namespace ns, std::string_view name,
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
  // than any, go to the end of the later array, which may hold the original's records too:
  // they are read by index, since growing the array moves them.
  std::vector<AttributeRecord>& later = doc_.later_attributes_;
  const std::span<const AttributeRecord> source = doc_.records(original);
  const auto address = reinterpret_cast<uintptr_t>(source.data());
  const auto later_begin = reinterpret_cast<uintptr_t>(later.data());
  const bool in_later = !later.empty() && address >= later_begin &&
                        address < later_begin + later.size() * sizeof(AttributeRecord);
  const size_t count = source.size();
  const size_t at = in_later ? (address - later_begin) / sizeof(AttributeRecord) : 0;
  if (later.capacity() - later.size() < count)
    later.reserve(std::max(later.capacity() * 2, later.size() + count));
  const AttributeRecord* from = in_later ? later.data() + at : source.data();
  for (size_t i = 0; i < count; ++i) {
    AttributeRecord a = from[i];
    a.owner = id;
    later.push_back(a);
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
  // Typical pages need a node per 12 to 23 input bytes and an attribute per 40 or so.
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
  // Inserting before the same node again (foster parenting before a table) finds the node
  // inserted last time right before it.
  if (previous_hint_ != kNoNode && previous_hint_ < nodes.size() &&
      nodes[previous_hint_].parent == parent && nodes[previous_hint_].next == n)
    return previous_hint_;
  // Foster parenting before a table just appended asks for the node appended before it.
  if (appended_after_ != kNoNode && appended_after_ < nodes.size() &&
      nodes[appended_after_].parent == parent && nodes[appended_after_].next == n)
    return appended_after_;
  // Walks along the ring, all walks together at most as many steps as there are nodes.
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

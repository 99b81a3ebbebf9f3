// The document arena as a query reads it: nodes, attribute records and one byte buffer for
// all text, names and values, linked by index. Its blocks come from, and go back to, the
// process-wide cache. The tree builder writes it through DocumentEditor
// (document_editor.cpp).
#include <algorithm>
#include <cstdint>
#include <utility>

#include "html/attribute_names.hpp"
#include "html/block_cache.hpp"
#include "html/document_layout.hpp"
#include "html/foreign_names.hpp"

namespace html {

// Starts from recycled blocks, which arrive emptied but keep their capacity, so the two pushes
// below land at index 0. Node 0 is therefore the document itself, and byte offset 0 is the shared
// empty string.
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
  // Without this test a self-assignment would give the document's own blocks to the cache before
  // moving from them.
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

// Leaves the three arrays moved from, so it is called just where the document ends or is about to
// be overwritten. The later attributes and long lengths are not pooled.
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
// Children form a ring: a container's slot holds its last child, whose next leads back to the
// first. With children 4, 7 and 9, slot is 9 and node 9's next is 4.
NodeId Document::first_child(NodeId n) const {
  const detail::Node& node = nodes_[n];
  if (!node.is_container() || node.slot == kNoNode) return kNoNode;
  return nodes_[node.slot].next;
}
NodeId Document::last_child(NodeId n) const {
  const detail::Node& node = nodes_[n];
  // In a text or comment node slot is a byte offset, hence the container test.
  return node.is_container() ? node.slot : kNoNode;
}
NodeId Document::next_sibling(NodeId n) const {
  const detail::Node& node = nodes_[n];
  // The last child's next points back to the first child, so the end is recognised by comparing
  // with the parent's slot; otherwise a sibling walk would never stop.
  if (node.parent == kNoNode || nodes_[node.parent].slot == n) return kNoNode;
  return node.next;
}

// A template's content is the node stored directly after it, so whoever builds the arena must keep
// the two adjacent.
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
  // The list must be sorted by node and hold an entry for every node marked kLongLength, as the
  // result is dereferenced unchecked. Searching for {n, 0} finds n's entry whatever its length.
  auto it = std::lower_bound(long_lengths_.begin(), long_lengths_.end(),
                             std::pair<NodeId, uint32_t>{n, 0});
  return it->second;
}

std::string_view Document::data(NodeId n) const {
  const detail::Node& node = nodes_[n];
  if (node.type != NodeType::Text && node.type != NodeType::Comment) return {};
  return view(node.slot, data_length(n));
}

// Counts elements in use, not the capacity that the block cache counts.
size_t Document::memory_bytes() const {
  return nodes_.size() * sizeof(detail::Node) +
         (attributes_.size() + later_attributes_.size()) * sizeof(detail::AttributeRecord) +
         long_lengths_.size() * sizeof(long_lengths_[0]) + bytes_.size();
}

// Reads up to the first NUL, so every stored name and value needs a terminator. The view points
// into bytes_ and must not outlive that buffer.
std::string_view Document::c_string(uint32_t offset) const {
  return std::string_view(bytes_.data() + offset);
}

std::string_view Document::record_name(const detail::AttributeRecord& record) const {
  // The flag bit tells a table number from a byte offset; it is masked off to get the number.
  if (record.name & detail::kInternedName)
    return detail::interned_attribute_name(record.name & ~detail::kInternedName).local_name;
  return c_string(record.name);
}

// Both arrays must be ordered by owner for the binary searches. If a node has any records in
// later_attributes_, those replace its records in attributes_ entirely; the two are not merged.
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
  // A doctype uses three records, of which just the values are read here: name, public id, system
  // id.
  if (node.type == NodeType::DocumentType) return c_string(records(n)[0].value);
  if (node.type != NodeType::Element) return {};
  // When small is 0 the element has no tag number, and its first record carries the element's name
  // instead of an attribute.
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
  // Leaves out the name record: an element with small 0 and three records has two attributes.
  return node.type == NodeType::Element ? records(n).size() - (node.small == 0) : 0;
}

// The index must be below attribute_count(n). For an element with small 0, attribute 0 is record
// 1.
AttributeView Document::attribute(NodeId n, size_t i) const {
  const detail::AttributeRecord& a = records(n)[i + (nodes_[n].small == 0)];
  const Namespace ns = a.name & detail::kInternedName
                           ? detail::interned_attribute_name(a.name & ~detail::kInternedName).ns
                           : Namespace::None;
  return {ns, record_name(a), c_string(a.value)};
}

// Compares local names and ignores namespaces; the first match wins. An attribute with an empty
// value gives an empty view, an absent one gives nullopt.
std::optional<std::string_view> Document::attribute(NodeId n, std::string_view name) const {
  if (nodes_[n].type != NodeType::Element) return std::nullopt;
  for (const detail::AttributeRecord& a : records(n).subspan(nodes_[n].small == 0))
    if (record_name(a) == name) return c_string(a.value);
  return std::nullopt;
}

// The node must be a doctype: neither its type nor its record count is checked here or in
// system_id.
std::string_view Document::public_id(NodeId doctype) const {
  return c_string(records(doctype)[1].value);
}

std::string_view Document::system_id(NodeId doctype) const {
  return c_string(records(doctype)[2].value);
}

}  // namespace html

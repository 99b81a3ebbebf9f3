// The document arena: nodes, attribute records and one byte buffer for all text, names and
// values, linked by index. Its blocks come from, and go back to, the process-wide cache.
#include <cstring>
#include <utility>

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
  nodes_.push_back(detail::Node{NodeType::Document, Namespace::None, 0, kNoNode, kNoNode, kNoNode,
                                kNoNode, 0, 0});
}

Document::~Document() {
  release_blocks();
}

Document::Document(Document&& other) noexcept
    : nodes_(std::move(other.nodes_)),
      attributes_(std::move(other.attributes_)),
      bytes_(std::move(other.bytes_)),
      quirks_mode_(other.quirks_mode_) {}

Document& Document::operator=(Document&& other) noexcept {
  if (this != &other) {
    release_blocks();
    nodes_ = std::move(other.nodes_);
    attributes_ = std::move(other.attributes_);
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
  return nodes_[n].first_child;
}
NodeId Document::last_child(NodeId n) const {
  const NodeId first = nodes_[n].first_child;
  return first == kNoNode ? kNoNode : nodes_[first].previous;
}
NodeId Document::next_sibling(NodeId n) const {
  return nodes_[n].next_sibling;
}

NodeId Document::template_content(NodeId n) const {
  const detail::Node& node = nodes_[n];
  return node.type == NodeType::Element && node.ns == Namespace::HTML &&
                 node.tag == static_cast<uint16_t>(detail::Tag::Template)
             ? n + 1
             : kNoNode;
}

std::string_view Document::data(NodeId n) const {
  return view(nodes_[n].begin, nodes_[n].length);
}

size_t Document::memory_bytes() const {
  return nodes_.size() * sizeof(detail::Node) +
         attributes_.size() * sizeof(detail::AttributeRecord) + bytes_.size();
}

std::string_view Document::name(NodeId n) const {
  const detail::Node& node = nodes_[n];
  if (node.type == NodeType::DocumentType) {
    const detail::AttributeRecord& a = attributes_[node.begin];
    return view(a.value_offset(), a.value_length);
  }
  if (node.type != NodeType::Element) return {};
  std::string_view local;
  if (node.tag != 0) {
    local = detail::tag_name(static_cast<detail::Tag>(node.tag));
  } else {
    const detail::AttributeRecord& a = attributes_[node.begin];
    local = view(a.name_offset, a.name_length);
  }
  return node.ns == Namespace::SVG ? detail::adjust_svg_tag_name(local) : local;
}

bool Document::is_html(NodeId n, std::string_view local_name) const {
  const detail::Node& node = nodes_[n];
  return node.type == NodeType::Element && node.ns == Namespace::HTML && name(n) == local_name;
}

size_t Document::attribute_count(NodeId n) const {
  const detail::Node& node = nodes_[n];
  return node.type == NodeType::Element ? node.length - (node.tag == 0) : 0;
}

AttributeView Document::attribute(NodeId n, size_t i) const {
  const detail::AttributeRecord& a = attributes_[detail::first_attribute(nodes_[n]) + i];
  return {a.ns, view(a.name_offset, a.name_length), view(a.value_offset(), a.value_length)};
}

std::optional<std::string_view> Document::attribute(NodeId n, std::string_view name) const {
  for (size_t i = 0, count = attribute_count(n); i < count; ++i) {
    AttributeView a = attribute(n, i);
    if (a.name == name) return a.value;
  }
  return std::nullopt;
}

std::string_view Document::public_id(NodeId doctype) const {
  const detail::AttributeRecord& a = attributes_[nodes_[doctype].begin + 1];
  return view(a.value_offset(), a.value_length);
}

std::string_view Document::system_id(NodeId doctype) const {
  const detail::AttributeRecord& a = attributes_[nodes_[doctype].begin + 2];
  return view(a.value_offset(), a.value_length);
}

namespace detail {

std::string_view DocumentEditor::raw_name(NodeId n) const {
  const Node& node = doc_.nodes_[n];
  if (node.tag != 0) return tag_name(static_cast<Tag>(node.tag));
  const AttributeRecord& a = doc_.attributes_[node.begin];
  return doc_.view(a.name_offset, a.name_length);
}

uint32_t DocumentEditor::store(std::string_view bytes) {
  auto offset = static_cast<uint32_t>(doc_.bytes_.size());
  doc_.bytes_.append(bytes);
  return offset;
}

void DocumentEditor::add_record(std::string_view name, std::string_view value, Namespace ns) {
  uint32_t name_offset = store(name);
  store(value);  // right after the name, where value_offset() finds it
  doc_.attributes_.push_back(AttributeRecord{name_offset, static_cast<uint32_t>(name.size()),
                                             static_cast<uint32_t>(value.size()), ns});
}

NodeId DocumentEditor::new_node(NodeType type, Namespace ns, Tag tag) {
  auto id = static_cast<NodeId>(doc_.nodes_.size());
  doc_.nodes_.push_back(
      Node{type, ns, static_cast<uint16_t>(tag), kNoNode, kNoNode, kNoNode, kNoNode, 0, 0});
  return id;
}

NodeId DocumentEditor::new_element(Namespace ns, Tag tag, uint32_t begin, uint32_t length) {
  NodeId id = new_node(NodeType::Element, ns, tag);
  doc_.nodes_[id].begin = begin;
  doc_.nodes_[id].length = length;
  if (ns == Namespace::HTML && tag == Tag::Template) {
    // The template contents fragment lives at the next index.
    NodeId content = new_node(NodeType::TemplateContent, Namespace::None, Tag::Unknown);
    doc_.nodes_[content].parent = id;
  }
  return id;
}

NodeId DocumentEditor::create_element(Namespace ns, Tag tag, std::string_view name,
                                      std::span<const Attribute> attributes,
                                      AttributeAdjustment adjustment) {
  auto begin = static_cast<uint32_t>(doc_.attributes_.size());
  if (tag == Tag::Unknown) add_record(name, {}, Namespace::None);
  for (const Attribute& attribute : attributes) {
    std::string_view local = attribute.name;
    Namespace attribute_ns = Namespace::None;
    if (adjustment == AttributeAdjustment::SVG) local = adjust_svg_attribute(local);
    if (adjustment == AttributeAdjustment::MathML) local = adjust_mathml_attribute(local);
    if (ns != Namespace::HTML) {
      ForeignAttribute foreign = adjust_foreign_attribute(local);
      attribute_ns = foreign.ns;
      local = foreign.local_name;
    }
    add_record(local, attribute.value, attribute_ns);
  }
  auto length = static_cast<uint32_t>(doc_.attributes_.size()) - begin;
  return new_element(ns, tag, begin, length);
}

NodeId DocumentEditor::clone_element(NodeId original) {
  Node copy = doc_.nodes_[original];
  return new_element(copy.ns, static_cast<Tag>(copy.tag), copy.begin, copy.length);
}

NodeId DocumentEditor::clone_node(NodeId original) {
  Node node = doc_.nodes_[original];
  if (node.type == NodeType::Element) return clone_element(original);
  // Text and comment data are never rewritten in place, so the copy shares the bytes.
  NodeId copy = new_node(node.type, node.ns, static_cast<Tag>(node.tag));
  doc_.nodes_[copy].begin = node.begin;
  doc_.nodes_[copy].length = node.length;
  return copy;
}

void DocumentEditor::clone_children(NodeId from, NodeId to) {
  // Depth first without recursion: (source, copy) pairs whose children are still to copy.
  std::vector<std::pair<NodeId, NodeId>> pending{{from, to}};
  while (!pending.empty()) {
    auto [source, copy] = pending.back();
    pending.pop_back();
    for (NodeId child = doc_.nodes_[source].first_child; child != kNoNode;
         child = doc_.nodes_[child].next_sibling) {
      NodeId child_copy = clone_node(child);
      append(copy, child_copy);
      if (doc_.nodes_[child].first_child != kNoNode) pending.emplace_back(child, child_copy);
    }
  }
}

NodeId DocumentEditor::create_fragment() {
  return new_node(NodeType::TemplateContent, Namespace::None, Tag::Unknown);
}

NodeId DocumentEditor::create_comment(std::string_view data) {
  uint32_t offset = store(data);
  NodeId id = new_node(NodeType::Comment, Namespace::None, Tag::Unknown);
  doc_.nodes_[id].begin = offset;
  doc_.nodes_[id].length = static_cast<uint32_t>(data.size());
  return id;
}

NodeId DocumentEditor::create_doctype(std::string_view name, std::string_view public_id,
                                      std::string_view system_id) {
  auto begin = static_cast<uint32_t>(doc_.attributes_.size());
  add_record({}, name, Namespace::None);
  add_record({}, public_id, Namespace::None);
  add_record({}, system_id, Namespace::None);
  NodeId id = new_node(NodeType::DocumentType, Namespace::None, Tag::Unknown);
  doc_.nodes_[id].begin = begin;
  doc_.nodes_[id].length = 3;
  return id;
}

void DocumentEditor::reserve_for_input(size_t input_bytes) {
  // Typical pages need a node per 14 to 23 input bytes and an attribute per 40 or so.
  if (doc_.nodes_.capacity() < input_bytes / 12) doc_.nodes_.reserve(input_bytes / 12);
  if (doc_.attributes_.capacity() < input_bytes / 32) doc_.attributes_.reserve(input_bytes / 32);
  if (doc_.bytes_.capacity() < input_bytes) doc_.bytes_.reserve(input_bytes);
}

NodeId DocumentEditor::previous_sibling(NodeId n) const {
  const Node& node = doc_.nodes_[n];
  if (node.parent == kNoNode || doc_.nodes_[node.parent].first_child == n) return kNoNode;
  return node.previous;
}

void DocumentEditor::insert(NodeId parent, NodeId child, NodeId before) {
  std::vector<Node>& nodes = doc_.nodes_;
  const NodeId first = nodes[parent].first_child;
  nodes[child].parent = parent;
  nodes[child].next_sibling = before;
  if (first == kNoNode) {  // the only child: a ring of one
    nodes[parent].first_child = child;
    nodes[child].previous = child;
    return;
  }
  if (before == kNoNode) {
    const NodeId last = nodes[first].previous;
    nodes[last].next_sibling = child;
    nodes[child].previous = last;
    nodes[first].previous = child;
    return;
  }
  const NodeId previous = nodes[before].previous;  // the last child when `before` is the first
  nodes[child].previous = previous;
  nodes[before].previous = child;
  if (before == first)
    nodes[parent].first_child = child;
  else
    nodes[previous].next_sibling = child;
}

void DocumentEditor::detach(NodeId child) {
  std::vector<Node>& nodes = doc_.nodes_;
  const NodeId parent = nodes[child].parent;
  if (parent == kNoNode) return;
  const NodeId first = nodes[parent].first_child;
  const NodeId previous = nodes[child].previous;
  const NodeId next = nodes[child].next_sibling;
  if (child == first) {
    nodes[parent].first_child = next;
    if (next != kNoNode) nodes[next].previous = previous;  // the last child
  } else {
    nodes[previous].next_sibling = next;
    nodes[next != kNoNode ? next : first].previous = previous;
  }
  nodes[child].parent = nodes[child].previous = nodes[child].next_sibling = kNoNode;
}

void DocumentEditor::move_children(NodeId from, NodeId to) {
  while (doc_.nodes_[from].first_child != kNoNode) {
    NodeId child = doc_.nodes_[from].first_child;
    detach(child);
    append(to, child);
  }
}

void DocumentEditor::insert_text(NodeId parent, NodeId before, std::string_view text) {
  NodeId previous = before == kNoNode ? doc_.last_child(parent) : previous_sibling(before);
  if (previous != kNoNode && doc_.nodes_[previous].type == NodeType::Text) {
    Node& node = doc_.nodes_[previous];
    if (node.begin + node.length != doc_.bytes_.size()) {
      // Something was stored after this text: move it to the end so it can grow in place.
      auto offset = static_cast<uint32_t>(doc_.bytes_.size());
      doc_.bytes_.append(doc_.bytes_, node.begin, node.length);
      node.begin = offset;
    }
    doc_.bytes_.append(text);
    node.length += static_cast<uint32_t>(text.size());
    return;
  }
  uint32_t offset = store(text);
  NodeId id = new_node(NodeType::Text, Namespace::None, Tag::Unknown);
  doc_.nodes_[id].begin = offset;
  doc_.nodes_[id].length = static_cast<uint32_t>(text.size());
  insert(parent, id, before);
}

void DocumentEditor::add_missing_attributes(NodeId element, std::span<const Attribute> attributes) {
  for (const Attribute& attribute : attributes) {
    if (doc_.attribute(element, attribute.name)) continue;
    Node& node = doc_.nodes_[element];
    if (node.begin + node.length != doc_.attributes_.size()) {
      // Keep the element's records contiguous: copy them to the end first.
      auto begin = static_cast<uint32_t>(doc_.attributes_.size());
      for (uint32_t i = 0; i < node.length; ++i)
        doc_.attributes_.push_back(doc_.attributes_[node.begin + i]);
      node.begin = begin;
    }
    add_record(attribute.name, attribute.value, Namespace::None);
    doc_.nodes_[element].length++;
  }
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

// The handful of operations through which the tree builder changes a document: create nodes,
// append, insert before a sibling, detach, move children, add text. Internal to html/.
#pragma once

#include <span>
#include <string_view>
#include <unordered_map>

#include "html/document_layout.hpp"
#include "html/html.hpp"
#include "html/tags.hpp"
#include "html/tokenizer.hpp"

namespace html::detail {

// How a start tag's attribute names are adjusted when the element is created.
enum class AttributeAdjustment : uint8_t { None, MathML, SVG };

class DocumentEditor {
 public:
  explicit DocumentEditor(Document& document) : doc_(document) {}

  Document& document() { return doc_; }
  const Node& node(NodeId n) const { return doc_.nodes_[n]; }
  // Element: its tag (Tag::Unknown for other nodes).
  Tag tag(NodeId n) const {
    const Node& node = doc_.nodes_[n];
    return node.type == NodeType::Element ? static_cast<Tag>(node.small) : Tag::Unknown;
  }
  // The lower-case local name as the tokenizer gave it (no SVG case adjustment).
  std::string_view raw_name(NodeId n) const;

  NodeId create_element(Namespace ns, Tag tag, std::string_view name,
                        std::span<const Attribute> attributes, AttributeAdjustment adjustment) {
    if (tag == Tag::Unknown || !attributes.empty())
      add_element_records(static_cast<NodeId>(doc_.nodes_.size()), ns, tag, name, attributes,
                          adjustment);
    return new_element(ns, tag);
  }
  // create_element() and insert() at the end of parent's children, the node written with its
  // parent at once (no index of previous siblings to keep, no template content to add).
  NodeId append_new_element(NodeId parent, Namespace ns, Tag tag, std::string_view name,
                            std::span<const Attribute> attributes, AttributeAdjustment adjustment) {
    if (tag == Tag::Unknown || !attributes.empty())
      add_element_records(static_cast<NodeId>(doc_.nodes_.size()), ns, tag, name, attributes,
                          adjustment);
    if (!previous_.empty() || (tag == Tag::Template && ns == Namespace::HTML)) [[unlikely]] {
      const NodeId element = new_element(ns, tag);
      insert(parent, element, kNoNode);
      return element;
    }
    const auto id = static_cast<NodeId>(doc_.nodes_.size());
    doc_.nodes_.push_back(
        Node{NodeType::Element, ns, static_cast<uint16_t>(tag), parent, kNoNode, kNoNode});
    link_last(doc_.nodes_.data(), parent, id);
    return id;
  }
  // A new element with the same name, namespace and attributes (shared, they never change).
  NodeId clone_element(NodeId original);
  NodeId clone_node(NodeId original);  // shallow: an element without its children
  // Appends deep copies of the children of `from` to `to`, which must lie outside `from`.
  void clone_children(NodeId from, NodeId to);
  // A parentless container for nodes on their way elsewhere.
  NodeId create_fragment();
  NodeId create_comment(std::string_view data);
  NodeId create_doctype(std::string_view name, std::string_view public_id,
                        std::string_view system_id);

  // Inserts child into parent before `before`, or at the end when before is kNoNode.
  void insert(NodeId parent, NodeId child, NodeId before) {
    if (before != kNoNode || !previous_.empty()) [[unlikely]]
      return insert_before_or_indexed(parent, child, before);
    Node* nodes = doc_.nodes_.data();
    nodes[child].parent = parent;
    link_last(nodes, parent, child);
  }
  void append(NodeId parent, NodeId child) { insert(parent, child, kNoNode); }
  void detach(NodeId child);
  NodeId previous_sibling(NodeId n);
  void move_children(NodeId from, NodeId to);
  // Adds text at the position, appending to a text node that ends right there.
  void insert_text(NodeId parent, NodeId before, std::string_view text) {
    // The common case first: a new last child after an element, with no index to keep.
    Node* nodes = doc_.nodes_.data();
    const NodeId last = nodes[parent].slot;
    if (before != kNoNode || !previous_.empty() ||
        (last != kNoNode && nodes[last].type == NodeType::Text)) [[unlikely]]
      return insert_text_elsewhere(parent, before, text);
    const auto length = static_cast<uint32_t>(text.size());
    const auto offset = static_cast<uint32_t>(doc_.bytes_.size());
    doc_.bytes_.append(text.data(), text.size());
    const NodeId id = new_node(NodeType::Text, Namespace::None, 0, offset);
    nodes = doc_.nodes_.data();  // new_node may have moved them
    nodes[id].parent = parent;
    set_length(id, length);
    link_last(nodes, parent, id);
  }
  // Adds each attribute whose name the element does not carry yet (the `html` and `body`
  // start tags seen again).
  void add_missing_attributes(NodeId element, std::span<const Attribute> attributes);
  std::optional<std::string_view> attribute(NodeId element, std::string_view name) const {
    return doc_.attribute(element, name);
  }
  bool same_attributes(NodeId a, NodeId b) const;
  void set_quirks_mode(QuirksMode mode) { doc_.quirks_mode_ = mode; }
  // Room for the tree of a page of about `input_bytes`, so that a fresh document is not
  // copied while it grows. Untouched capacity costs address space, not memory.
  void reserve_for_input(size_t input_bytes);
  // Builds the index of previous siblings now rather than when walks grow long (the tests
  // parse each case both ways). Every change to a ring keeps it true from then on.
  void index_previous();
  // Whether every entry of that index, once built, names the node before it in its ring.
  bool previous_index_holds() const;

 private:
  NodeId new_node(NodeType type, Namespace ns, uint16_t small, uint32_t slot) {
    const auto id = static_cast<NodeId>(doc_.nodes_.size());
    doc_.nodes_.push_back(Node{type, ns, small, kNoNode, kNoNode, slot});
    if (!previous_.empty()) [[unlikely]]
      previous_.push_back(kNoNode);
    return id;
  }
  // Links child, whose parent is set, as the new last child of parent, with no index to keep.
  void link_last(Node* nodes, NodeId parent, NodeId child) {
    const NodeId last = nodes[parent].slot;
    if (last == kNoNode) {  // the only child: a ring of one
      nodes[child].next = child;
    } else {
      nodes[child].next = nodes[last].next;
      nodes[last].next = child;
      appended_after_ = last;
    }
    nodes[parent].slot = child;
  }
  void insert_before_or_indexed(NodeId parent, NodeId child, NodeId before);
  void insert_text_elsewhere(NodeId parent, NodeId before, std::string_view text);
  // The element node (and a template's content) for records already added.
  NodeId new_element(Namespace ns, Tag tag) {
    const NodeId id = new_node(NodeType::Element, ns, static_cast<uint16_t>(tag), kNoNode);
    if (tag == Tag::Template && ns == Namespace::HTML) [[unlikely]]
      new_template_content(id);
    return id;
  }
  void new_template_content(NodeId template_element);
  // The records of a new element `owner`: its name when its tag is unknown, its attributes.
  void add_element_records(NodeId owner, Namespace ns, Tag tag, std::string_view name,
                           std::span<const Attribute> attributes, AttributeAdjustment adjustment);
  AttributeRecord record(NodeId owner, Namespace ns, std::string_view name, std::string_view value);
  uint32_t store(std::string_view bytes);
  uint32_t store_c_string(std::string_view bytes);  // offset 0 for the empty string
  // Text and comment: sets the data's length, in the node or the table of long lengths.
  void set_length(NodeId n, uint32_t length) {
    Node& node = doc_.nodes_[n];
    if (length < kLongLength && node.small != kLongLength)
      node.small = static_cast<uint16_t>(length);
    else
      set_long_length(n, length);
  }
  void set_long_length(NodeId n, uint32_t length);
  // The node before n in its parent's ring of children (the last child for the first).
  NodeId ring_previous(NodeId n);
  // Makes room for `grown` bytes of the text node n at the end of the byte buffer, with its
  // data moved there, and leaves spare room behind it.
  void move_text_to_end(NodeId n, uint32_t length, uint32_t grown);

  Document& doc_;
  // The node last inserted before another: where the next insertion before that same node
  // goes, so that repeated foster parenting needs no walk along the ring.
  NodeId previous_hint_ = kNoNode;
  // The last child before the latest append: the previous sibling of a parent's new last child.
  NodeId appended_after_ = kNoNode;
  // Steps walked along rings so far: once they outnumber the nodes, previous_ is built.
  size_t walked_ = 0;
  // The previous node in each ring, indexed by node (kNoNode for a node outside any ring),
  // 4 bytes a node. Most pages never need it: the hints above find the previous sibling for
  // foster parenting, and the few other insertions and removals before a node walk a ring.
  // The walks together may take as many steps as there are nodes; the first one past that
  // builds this index, which every insertion and removal keeps true from then on, so they
  // are O(1) as in a doubly linked tree and no input makes the tree builder quadratic.
  PodArray<NodeId> previous_;
  // Text nodes that grew after other bytes were stored behind them (foster-parented text,
  // text after attributes added to body): the bytes reserved for each at its data's offset.
  // Room doubles at each move, so a text that grows that way many times is copied O(log n)
  // times, not once per growth.
  std::unordered_map<NodeId, uint32_t> text_room_;
};

}  // namespace html::detail

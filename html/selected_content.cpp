// Customizable select: a `selectedcontent` element inside a select shows a copy of the
// selected option's content ("maybe clone an option into selectedcontent"), updated each
// time the parser pops an option off the stack of open elements.
#include "html/tree_builder.hpp"

namespace html::detail {
namespace {

NodeId nearest_select(const TreeBuilder& b, NodeId n) {
  for (NodeId p = b.edit.node(n).parent; p != kNoNode; p = b.edit.node(p).parent)
    if (b.is(p, Tag::Select)) return p;
  return kNoNode;
}

bool is_selectedcontent(const TreeBuilder& b, NodeId n) {
  return b.edit.node(n).type == NodeType::Element && b.ns(n) == Namespace::HTML &&
         b.tag(n) == Tag::Unknown && b.edit.raw_name(n) == "selectedcontent";
}

// The first selectedcontent below the select in tree order.
NodeId find_selectedcontent(const TreeBuilder& b, NodeId select) {
  NodeId n = b.edit.node(select).first_child;
  while (n != kNoNode) {
    if (is_selectedcontent(b, n)) return n;
    const Node& node = b.edit.node(n);
    if (node.first_child != kNoNode) {
      n = node.first_child;
      continue;
    }
    while (n != select && b.edit.node(n).next_sibling == kNoNode) n = b.edit.node(n).parent;
    if (n == select) return kNoNode;
    n = b.edit.node(n).next_sibling;
  }
  return kNoNode;
}

NodeId* selected_option_of(TreeBuilder& b, NodeId select) {
  for (auto& [s, option] : b.selected_options)
    if (s == select) return &option;
  return nullptr;
}

}  // namespace

void TreeBuilder::option_inserted(NodeId option) {
  NodeId select = nearest_select(*this, option);
  if (select == kNoNode || edit.attribute(select, "multiple")) return;
  NodeId* selected = selected_option_of(*this, select);
  bool has_selected_attribute = edit.attribute(option, "selected").has_value();
  if (selected == nullptr)
    selected_options.emplace_back(select, option);
  else if (has_selected_attribute)
    *selected = option;
}

void TreeBuilder::option_popped(NodeId element) {
  if (!is(element, Tag::Option)) return;
  NodeId select = nearest_select(*this, element);
  if (select == kNoNode || edit.attribute(select, "multiple")) return;
  NodeId* selected = selected_option_of(*this, select);
  if (selected == nullptr || *selected != element) return;
  NodeId target = find_selectedcontent(*this, select);
  if (target == kNoNode) return;
  // Copy first, then replace: the selectedcontent may itself lie inside the option.
  NodeId copies = edit.create_fragment();
  edit.clone_children(element, copies);
  while (edit.node(target).first_child != kNoNode) edit.detach(edit.node(target).first_child);
  edit.move_children(copies, target);
}

}  // namespace html::detail

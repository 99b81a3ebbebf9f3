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
  const Document& d = b.document;
  NodeId n = d.first_child(select);
  while (n != kNoNode) {
    if (is_selectedcontent(b, n)) return n;
    if (d.first_child(n) != kNoNode) {
      n = d.first_child(n);
      continue;
    }
    while (n != select && d.next_sibling(n) == kNoNode) n = d.parent(n);
    if (n == select) return kNoNode;
    n = d.next_sibling(n);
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
  while (document.first_child(target) != kNoNode) edit.detach(document.first_child(target));
  edit.move_children(copies, target);
}

}  // namespace html::detail

// The document query of the menu lookup: the first element matching the selector `tr div`,
// and text content.
// Template contents count as the template's children, in place.
#include <vector>

#include "html/html.hpp"

namespace html {
namespace {

// Children in place: a template's content fragment stands where its children would be.
NodeId first_child_in_place(const Document& d, NodeId n) {
  NodeId content = d.template_content(n);
  return content != kNoNode ? d.first_child(content) : d.first_child(n);
}

NodeId parent_in_place(const Document& d, NodeId n) {
  NodeId p = d.parent(n);
  return p != kNoNode && d.type(p) == NodeType::TemplateContent ? d.parent(p) : p;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
    if (x != y) return false;
  }
  return true;
}

// A CSS type selector without a namespace prefix, as querySelector matches it in an HTML
// document: an element of any namespace, by its local name; ASCII case-insensitively for an
// HTML element, exactly for an SVG or MathML one (whose names keep the case the tree builder
// gave them, so `foreignObject` is no `foreignobject`).
bool matches_type(const Document& d, NodeId n, std::string_view selector) {
  if (d.type(n) != NodeType::Element) return false;
  return d.ns(n) == Namespace::HTML ? equal_ignoring_ascii_case(d.name(n), selector)
                                    : d.name(n) == selector;
}

// Visits the subtree of `top` in document order; enter(n) returns false to skip n's children.
template <class Enter, class Leave>
void walk(const Document& d, NodeId top, Enter enter, Leave leave) {
  NodeId n = top;
  while (true) {
    if (enter(n)) {
      NodeId child = first_child_in_place(d, n);
      if (child != kNoNode) {
        n = child;
        continue;
      }
    }
    while (true) {
      leave(n);
      if (n == top) return;
      NodeId next = d.next_sibling(n);
      if (next != kNoNode) {
        n = next;
        break;
      }
      n = parent_in_place(d, n);
    }
  }
}

}  // namespace

std::optional<NodeId> first_div_in_row(const Document& d) {
  std::optional<NodeId> found;
  size_t rows = 0;  // open `tr` ancestors of the node being visited
  walk(
      d, d.root(),
      [&](NodeId n) {
        if (found) return false;
        if (d.type(n) != NodeType::Element) return true;
        if (rows > 0 && matches_type(d, n, "div")) {
          found = n;
          return false;
        }
        if (matches_type(d, n, "tr")) ++rows;
        return true;
      },
      [&](NodeId n) {
        if (!found && matches_type(d, n, "tr")) --rows;
      });
  return found;
}

std::string text_content(const Document& d, NodeId node) {
  std::string text;
  walk(
      d, node,
      [&](NodeId n) {
        if (d.type(n) == NodeType::Text) text.append(d.data(n));
        return true;
      },
      [](NodeId) {});
  return text;
}

std::string menu_text(const Document& d) {
  std::optional<NodeId> div = first_div_in_row(d);
  return div ? text_content(d, *div) : std::string();
}

std::string menu_text_of(std::string_view html) {
  Parser parser;
  parser.feed(html);
  parser.finish();
  return menu_text(parser.document());
}

}  // namespace html

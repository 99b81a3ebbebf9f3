// The document query of the menu lookup: the first `div` inside a `tr`, and text content.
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

bool is_html_element(const Document& d, NodeId n, std::string_view name) {
  return d.type(n) == NodeType::Element && d.ns(n) == Namespace::HTML && d.name(n) == name;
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
        if (rows > 0 && is_html_element(d, n, "div")) {
          found = n;
          return false;
        }
        if (is_html_element(d, n, "tr")) ++rows;
        return true;
      },
      [&](NodeId n) {
        if (!found && d.type(n) == NodeType::Element && is_html_element(d, n, "tr")) --rows;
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

// The html5lib tree-construction test format: one node a line, "| " and two spaces of
// indent per level, attributes sorted by name under their element, template contents
// under "content".
#include <algorithm>
#include <vector>

#include "html/html.hpp"

namespace html {
namespace {

void indent(std::string& out, int depth) {
  out.append("| ");
  out.append(static_cast<size_t>(depth) * 2, ' ');
}

std::string attribute_name(const AttributeView& a) {
  switch (a.ns) {
    case Namespace::XLink:
      return "xlink " + std::string(a.name);
    case Namespace::XML:
      return "xml " + std::string(a.name);
    case Namespace::XMLNS:
      return "xmlns " + std::string(a.name);
    default:
      return std::string(a.name);
  }
}

// One line for the node itself and its attributes (children are the caller's business).
void dump_node(const Document& d, NodeId n, int depth, std::string& out) {
  indent(out, depth);
  switch (d.type(n)) {
    case NodeType::DocumentType:
      out.append("<!DOCTYPE ").append(d.name(n));
      if (!d.public_id(n).empty() || !d.system_id(n).empty()) {
        out.append(" \"").append(d.public_id(n)).append("\" \"");
        out.append(d.system_id(n)).append("\"");
      }
      out.append(">\n");
      return;
    case NodeType::Comment:
      out.append("<!-- ").append(d.data(n)).append(" -->\n");
      return;
    case NodeType::Text:
      out.append("\"").append(d.data(n)).append("\"\n");
      return;
    case NodeType::Element: {
      out.append("<");
      if (d.ns(n) == Namespace::SVG) out.append("svg ");
      if (d.ns(n) == Namespace::MathML) out.append("math ");
      out.append(d.name(n)).append(">\n");
      std::vector<std::pair<std::string, std::string_view>> attributes;
      for (size_t i = 0; i < d.attribute_count(n); ++i) {
        AttributeView a = d.attribute(n, i);
        attributes.emplace_back(attribute_name(a), a.value);
      }
      std::sort(attributes.begin(), attributes.end());
      for (const auto& [name, value] : attributes) {
        indent(out, depth + 1);
        out.append(name).append("=\"").append(value).append("\"\n");
      }
      return;
    }
    default:
      out.append("\n");
      return;
  }
}

// The children of `parent` at `depth`, without recursion so deep trees cannot exhaust the
// stack. A template's content follows its children under a "content" line.
void dump_children(const Document& d, NodeId parent, int depth, std::string& out) {
  struct Level {
    NodeId next;  // next sibling to print at this level
    int depth;
    bool content_label;  // print "content" (one level up) before the first child
  };
  std::vector<Level> levels{{d.first_child(parent), depth, false}};
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.content_label) {
      indent(out, level.depth - 1);
      out.append("content\n");
      level.content_label = false;
    }
    if (level.next == kNoNode) {
      levels.pop_back();
      continue;
    }
    NodeId n = level.next;
    int node_depth = level.depth;
    level.next = d.next_sibling(n);
    dump_node(d, n, node_depth, out);
    if (d.type(n) != NodeType::Element) continue;
    if (NodeId content = d.template_content(n); content != kNoNode)
      levels.push_back({d.first_child(content), node_depth + 2, true});
    if (d.first_child(n) != kNoNode) levels.push_back({d.first_child(n), node_depth + 1, false});
  }
}

}  // namespace

std::string dump_tree(const Document& d) {
  std::string out;
  dump_children(d, d.root(), 0, out);
  return out;
}

std::string dump_fragment(const Document& d) {
  std::string out;
  for (NodeId c = d.first_child(d.root()); c != kNoNode; c = d.next_sibling(c))
    if (d.type(c) == NodeType::Element) dump_children(d, c, 0, out);
  return out;
}

}  // namespace html

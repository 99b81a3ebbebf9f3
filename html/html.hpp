// The HTML parser (WHATWG HTML tokenization and tree construction), its compact document,
// and the query the menu lookup needs: the text of the first `div` inside a table row.
//
//   html::Parser parser;            // scripting flag set, as a browser with scripts would
//   parser.feed(chunk); ...          // bytes as they arrive, taken as UTF-8, never decoded
//   parser.finish();
//   std::string text = html::menu_text(parser.document());
//
// Parse errors never fail: the tree is repaired as the standard says.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "html/pod_array.hpp"  // the storage of Document's members, internal to html/

namespace html {

using NodeId = uint32_t;
inline constexpr NodeId kNoNode = 0xFFFFFFFFu;

enum class NodeType : uint8_t { Document, DocumentType, Element, Text, Comment, TemplateContent };
enum class Namespace : uint8_t { None, HTML, SVG, MathML, XLink, XML, XMLNS };
enum class QuirksMode : uint8_t { NoQuirks, LimitedQuirks, Quirks };

struct AttributeView {
  Namespace ns;
  std::string_view name;  // local name, case adjusted for foreign content
  std::string_view value;
};

namespace detail {
struct Node;  // the layout of the document's arrays, internal to html/
struct AttributeRecord;
class DocumentEditor;
}  // namespace detail

// An arena of nodes linked by index. Node 0 is the document. The blocks are handed to a cache
// the process shares when the document goes away, so the next parse, on whichever thread,
// finds its pages touched.
class Document {
 public:
  Document();
  ~Document();
  Document(Document&& other) noexcept;
  Document& operator=(Document&& other) noexcept;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  NodeId root() const { return 0; }
  size_t node_count() const;
  NodeType type(NodeId n) const;
  Namespace ns(NodeId n) const;
  // Element: its local name (SVG names in their mixed case); doctype: its name.
  std::string_view name(NodeId n) const;
  // True for an element in the HTML namespace with this (lower-case) local name.
  bool is_html(NodeId n, std::string_view local_name) const;
  NodeId parent(NodeId n) const;
  NodeId first_child(NodeId n) const;
  NodeId last_child(NodeId n) const;
  NodeId next_sibling(NodeId n) const;
  // The content fragment of a `template` element (its children live there), else kNoNode.
  // The fragment's parent() is the template element.
  NodeId template_content(NodeId n) const;
  // Text and comment data.
  std::string_view data(NodeId n) const;
  size_t attribute_count(NodeId n) const;
  AttributeView attribute(NodeId n, size_t i) const;
  std::optional<std::string_view> attribute(NodeId n, std::string_view name) const;
  std::string_view public_id(NodeId doctype) const;
  std::string_view system_id(NodeId doctype) const;
  QuirksMode quirks_mode() const { return quirks_mode_; }
  // Bytes the tree's nodes, attribute records and byte buffer use, for memory reports.
  size_t memory_bytes() const;

 private:
  friend class detail::DocumentEditor;
  std::string_view view(uint32_t offset, uint32_t length) const {
    return std::string_view(bytes_.data() + offset, length);
  }
  std::string_view c_string(uint32_t offset) const;
  std::string_view record_name(const detail::AttributeRecord& record) const;
  // The records of an element or doctype; an unknown tag's name record first.
  std::span<const detail::AttributeRecord> records(NodeId n) const;
  uint32_t data_length(NodeId n) const;
  void release_blocks();

  detail::PodArray<detail::Node> nodes_;
  detail::PodArray<detail::AttributeRecord> attributes_;   // ordered by owner
  std::vector<detail::AttributeRecord> later_attributes_;  // ordered by owner, checked first
  std::vector<std::pair<NodeId, uint32_t>> long_lengths_;  // ordered by node
  detail::PodArray<char> bytes_;
  QuirksMode quirks_mode_ = QuirksMode::NoQuirks;
};

struct Options {
  bool scripting = true;  // off only for the conformance cases marked #script-off
};

// The context element of the fragment parsing algorithm (innerHTML-style input).
struct FragmentContext {
  Namespace ns = Namespace::HTML;
  std::string name;
};

namespace detail {
class TreeBuilder;
}

// Streaming parser: feed() any number of times, then finish() once.
class Parser {
 public:
  explicit Parser(Options options = {});
  // Fragment case: the children of the returned document's `html` element are the fragment.
  Parser(Options options, const FragmentContext& context);
  ~Parser();
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  void feed(std::string_view bytes);
  void finish();
  const Document& document() const;
  // Moves the document out; the parser is of no further use afterwards.
  Document take_document();

 private:
  std::unique_ptr<detail::TreeBuilder> builder_;
};

// The first element matching the CSS selector `tr div`: a `div` with a `tr` among its
// ancestors, in document order, both of any namespace (an SVG or MathML `tr` is a row too); the
// content of a `template` counts as its descendants.
std::optional<NodeId> first_div_in_row(const Document& document);
// The data of every text node below `node`, in document order, joined with nothing between.
std::string text_content(const Document& document, NodeId node);
// text_content of first_div_in_row, or "" when there is none.
std::string menu_text(const Document& document);
// Parses a whole document with the scripting flag set and returns its menu_text.
std::string menu_text_of(std::string_view html);
// The tree in the html5lib tree-construction test format, one "| "-prefixed line a node.
std::string dump_tree(const Document& document);
// Fragment case: the children of the fragment root only, as the html5lib tests show them.
std::string dump_fragment(const Document& document);

}  // namespace html

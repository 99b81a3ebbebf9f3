// Tree construction (WHATWG HTML, "Tree construction"): the state the insertion modes share
// and the algorithms they call. Internal to html/. Each insertion mode is a function of the
// same shape in a mode_*.cpp file: it handles one token and says whether the token is done
// or must be reprocessed (in the mode it switched to).
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "html/document_editor.hpp"
#include "html/html.hpp"
#include "html/tags.hpp"
#include "html/tokenizer.hpp"

namespace html::detail {

enum class InsertionMode : uint8_t {
  Initial,
  BeforeHtml,
  BeforeHead,
  InHead,
  InHeadNoscript,
  AfterHead,
  InBody,
  Text,
  InTable,
  InTableText,
  InCaption,
  InColumnGroup,
  InTableBody,
  InRow,
  InCell,
  InTemplate,
  AfterBody,
  InFrameset,
  AfterFrameset,
  AfterAfterBody,
  AfterAfterFrameset,
};

enum class Step : uint8_t { Done, Reprocess };

// A start or end tag as the rules see it; the builder also makes some up ("insert an HTML
// element for a start tag token named p").
struct TagToken {
  Tag tag = Tag::Unknown;
  std::string_view name;
  std::span<const Attribute> attributes;
  bool self_closing = false;
};

struct Event {
  TokenType type = TokenType::EndOfFile;
  TagToken tag;
  std::string_view text;         // Character: the part not handled yet; Comment: its data
  bool text_has_null = true;     // Character: false when no byte of text is U+0000
  const Token* token = nullptr;  // Doctype fields

  bool is_start(Tag t) const { return type == TokenType::StartTag && tag.tag == t; }
  bool is_end(Tag t) const { return type == TokenType::EndTag && tag.tag == t; }
  template <class... Tags>
  bool is_start_of(Tags... tags) const {
    return type == TokenType::StartTag && ((tag.tag == tags) || ...);
  }
  template <class... Tags>
  bool is_end_of(Tags... tags) const {
    return type == TokenType::EndTag && ((tag.tag == tags) || ...);
  }
};

constexpr bool is_whitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
// An input start tag whose type attribute is "hidden" (ASCII case-insensitive).
bool is_hidden_input(const TagToken& t);
// Length of the leading run of ASCII white space.
size_t whitespace_prefix(std::string_view text);
bool all_whitespace(std::string_view text);

// Where a node goes: inside parent, before `before` (kNoNode: at the end).
struct InsertionPlace {
  NodeId parent;
  NodeId before;
};

enum class Scope : uint8_t { Default, ListItem, Button, Table };

class TreeBuilder;
// True when `n` ends the search of "has an element in ... scope".
bool is_scope_boundary(const TreeBuilder& b, NodeId n, Scope scope);

class TreeBuilder {
 public:
  explicit TreeBuilder(Options options);
  TreeBuilder(Options options, const FragmentContext& context);
  // The tokenizer holds the builder's address (it asks about CDATA sections).
  TreeBuilder(const TreeBuilder&) = delete;
  TreeBuilder& operator=(const TreeBuilder&) = delete;

  void feed(std::string_view bytes);
  void finish();

  // --- state (WHATWG HTML, "Parse state") ---
  Document document;
  DocumentEditor edit{document};
  Tokenizer tokenizer;
  InsertionMode mode = InsertionMode::Initial;
  InsertionMode original_mode = InsertionMode::Initial;
  std::vector<InsertionMode> template_modes;
  std::vector<NodeId> open;  // the stack of open elements, current node last
  // How many HTML elements of each tag the stack holds: most scope checks end at a zero.
  std::array<uint32_t, static_cast<size_t>(Tag::Count)> open_count{};
  // Bit n: node n is on the stack. "Is this element on the stack" must not walk a deep stack;
  // reconstructing the formatting elements asks it for every entry closed since. A bit, not a
  // count, suffices: every push is of an element not on the stack (a new one or a clone).
  std::vector<uint64_t> on_stack_bits;
  // How many elements on the stack are not HTML elements: while none is, every token takes
  // the HTML rules without a look at the adjusted current node.
  uint32_t foreign_open = 0;
  std::vector<NodeId> formatting;  // the list of active formatting elements; kNoNode = marker
  NodeId head = kNoNode;
  NodeId form = kNoNode;
  NodeId context = kNoNode;  // fragment case: the context element (kept outside the tree)
  bool scripting = true;
  bool frameset_ok = true;
  bool foster_parenting = false;
  bool skip_next_newline = false;
  bool stopped = false;
  bool fed_before = false;
  std::string pending_table_text;
  // Customizable select: the option each select shows, and whether a selectedcontent
  // element exists that popped options must be cloned into.
  std::vector<std::pair<NodeId, NodeId>> selected_options;  // (select, option)
  bool watch_options = false;

  // --- element tests ---
  Tag tag(NodeId n) const { return edit.tag(n); }
  Namespace ns(NodeId n) const { return edit.node(n).ns; }
  bool is(NodeId n, Tag t) const { return edit.node(n).kind() == element_kind(Namespace::HTML, t); }
  bool same_name(NodeId n, const TagToken& t) const {
    if (edit.node(n).kind() != element_kind(Namespace::HTML, t.tag)) return false;
    return t.tag != Tag::Unknown || edit.raw_name(n) == t.name;
  }
  NodeId current() const { return open.back(); }
  // Keep open_count and on_stack_bits true; every change to `open` goes through them.
  // Only elements go on the stack, so `small` is the tag.
  void count_pushed(NodeId n) {
    const Node& node = edit.node(n);
    if (node.ns == Namespace::HTML)
      ++open_count[node.small];
    else
      ++foreign_open;
    if (n / 64 >= on_stack_bits.size()) [[unlikely]]
      grow_on_stack_bits(n);
    on_stack_bits[n / 64] |= uint64_t{1} << (n % 64);
  }
  void grow_on_stack_bits(NodeId n);  // the rare case: a node beyond the words the set has
  void count_popped(NodeId n) {
    const Node& node = edit.node(n);
    if (node.ns == Namespace::HTML)
      --open_count[node.small];
    else
      --foreign_open;
    on_stack_bits[n / 64] &= ~(uint64_t{1} << (n % 64));  // pushed, so the word exists
  }
  NodeId adjusted_current() const;
  // The index of n in the stack of open elements, or open.size() when it is not there. The
  // search starts at the current node, near which the elements asked for usually are, so
  // that a deep stack does not make each search walk all of it.
  size_t stack_index(NodeId n) const;
  bool in_stack(NodeId n) const {
    return n / 64 < on_stack_bits.size() && (on_stack_bits[n / 64] >> (n % 64) & 1) != 0;
  }
  // Whether open_count and on_stack_bits agree with the stack, which holds no node twice
  // (tests check it between pieces of input).
  bool stack_counts_hold() const;
  bool template_in_stack() const { return open_count[static_cast<size_t>(Tag::Template)] > 0; }
  bool in_scope(Tag t, Scope scope = Scope::Default) const;
  bool node_in_scope(NodeId n) const;
  template <class Pred>
  bool any_in_scope(Pred pred, Scope scope = Scope::Default) const;
  bool is_mathml_text_integration_point(NodeId n) const;
  bool is_html_integration_point(NodeId n) const;

  // --- stack of open elements ---
  void push(NodeId n) {
    count_pushed(n);
    open.push_back(n);
  }
  // push() of a new HTML element of tag t, whose node need not be read again.
  void push_html(NodeId n, Tag t) {
    ++open_count[static_cast<size_t>(t)];
    if (n / 64 >= on_stack_bits.size()) [[unlikely]]
      grow_on_stack_bits(n);
    on_stack_bits[n / 64] |= uint64_t{1} << (n % 64);
    open.push_back(n);
  }
  void pop() {
    if (watch_options) option_popped(open.back());
    count_popped(open.back());
    open.pop_back();
  }
  void erase_from_stack(size_t index);
  void insert_into_stack(size_t index, NodeId n);
  void replace_in_stack(size_t index, NodeId n) {
    count_popped(open[index]);
    count_pushed(n);
    open[index] = n;
  }
  void pop_to(size_t size) {
    while (open.size() > size) pop();
  }
  void pop_until(Tag t);  // pops up to and including the nearest HTML element t
  void pop_until_node(NodeId n);
  void remove_from_stack(NodeId n);
  void generate_implied_end_tags(Tag except = Tag::Unknown);
  void generate_implied_end_tags_thoroughly();
  void close_p_element();
  void close_p_if_in_button_scope() {
    // Mostly no p is open: the count says so without a call.
    if (open_count[static_cast<size_t>(Tag::P)] != 0 && in_scope(Tag::P, Scope::Button))
      close_p_element();
  }
  void clear_stack_back_to_table_context();
  void clear_stack_back_to_table_body_context();
  void clear_stack_back_to_table_row_context() {
    // Mostly the row is the current node already.
    if (!is(current(), Tag::Tr)) pop_to_table_row_context();
  }
  void pop_to_table_row_context();
  void reset_insertion_mode();

  // --- inserting (WHATWG HTML, "Creating and inserting nodes") ---
  InsertionPlace insertion_place(NodeId override_target = kNoNode) const {
    const NodeId target = override_target != kNoNode ? override_target : current();
    if (foster_parenting) [[unlikely]]
      return foster_place(target);
    if (is(target, Tag::Template)) [[unlikely]]
      return {document.template_content(target), kNoNode};
    return {target, kNoNode};
  }
  InsertionPlace foster_place(NodeId target) const;
  NodeId insert_html_element(const TagToken& t);
  NodeId insert_html_element(Tag t) {
    return insert_html_element(TagToken{t, tag_name(t), {}, false});
  }
  // "Insert an HTML element" and pop it at once (void elements): the two steps' result,
  // without the stack's bookkeeping.
  NodeId insert_and_pop_html_element(const TagToken& t);
  NodeId insert_foreign_element(const TagToken& t, Namespace element_ns);
  void insert_characters(std::string_view text);
  void insert_comment(std::string_view data);
  void insert_comment_into(NodeId parent, std::string_view data);
  // "Generic raw text / RCDATA element parsing algorithm".
  void parse_text_element(const TagToken& t, Tokenizer::State state);

  // --- the list of active formatting elements ---
  void push_formatting(NodeId element);
  void push_marker() { formatting.push_back(kNoNode); }
  void reconstruct_formatting() {
    // Mostly there is nothing to reopen: the list is empty, ends with a marker (in a cell) or
    // its last entry is still open.
    if (formatting.empty() || formatting.back() == kNoNode || in_stack(formatting.back())) return;
    reopen_formatting();
  }
  void reopen_formatting();
  void clear_formatting_to_marker();
  void remove_formatting(NodeId element);
  bool in_formatting(NodeId element) const;
  // Adoption agency algorithm; false means "act as any other end tag".
  bool adoption_agency(const TagToken& t);

  // "Selectedness setting" for an option the parser inserted, and "maybe clone an option
  // into selectedcontent" when one leaves the stack of open elements.
  void option_inserted(NodeId option);
  void option_popped(NodeId element);

  // In body: characters (NUL dropped; has_null false: there is none to look for), and the
  // "any other end tag" steps.
  void body_characters(std::string_view text, bool has_null);
  void body_any_other_end_tag(const TagToken& t);
  // In table text: flushes the pending characters.
  void flush_pending_table_text();

 private:
  void process(const Token& token);
  // "<![CDATA[" opens a CDATA section when the adjusted current node is not an element in
  // the HTML namespace; the tokenizer asks when it meets one.
  static bool cdata_allowed(const void* builder);
  void dispatch(Event& event);
  // The adoption agency algorithm past its common case.
  bool adoption_agency_in_full(const TagToken& t);
  // Whether the token takes the HTML rules, when the stack holds elements of other namespaces.
  bool html_rules(TokenType type, Tag token_tag) const;
  bool html_rules_despite_foreign(TokenType type, Tag token_tag) const;
  void run();
  void start_fragment(const FragmentContext& context);
  // The element "insert an HTML element" creates, inserted, not yet on the stack.
  NodeId create_and_insert_html(const TagToken& t);
  // What inserting an element of these tags also sets off (select and selectedcontent).
  void html_element_inserted(const TagToken& t, NodeId element);
};

template <class Pred>
bool TreeBuilder::any_in_scope(Pred pred, Scope scope) const {
  for (size_t i = open.size(); i-- > 0;) {
    NodeId n = open[i];
    if (pred(n)) return true;
    if (is_scope_boundary(*this, n, scope)) return false;
  }
  return false;
}

using ModeRule = Step (*)(TreeBuilder&, Event&);

Step mode_initial(TreeBuilder&, Event&);
Step mode_before_html(TreeBuilder&, Event&);
Step mode_before_head(TreeBuilder&, Event&);
Step mode_in_head(TreeBuilder&, Event&);
Step mode_in_head_noscript(TreeBuilder&, Event&);
Step mode_after_head(TreeBuilder&, Event&);
Step mode_in_body(TreeBuilder&, Event&);
Step mode_text(TreeBuilder&, Event&);
Step mode_in_table(TreeBuilder&, Event&);
Step mode_in_table_text(TreeBuilder&, Event&);
Step mode_in_caption(TreeBuilder&, Event&);
Step mode_in_column_group(TreeBuilder&, Event&);
Step mode_in_table_body(TreeBuilder&, Event&);
Step mode_in_row(TreeBuilder&, Event&);
Step mode_in_cell(TreeBuilder&, Event&);
Step mode_in_template(TreeBuilder&, Event&);
Step mode_after_body(TreeBuilder&, Event&);
Step mode_in_frameset(TreeBuilder&, Event&);
Step mode_after_frameset(TreeBuilder&, Event&);
Step mode_after_after_body(TreeBuilder&, Event&);
Step mode_after_after_frameset(TreeBuilder&, Event&);
// "The rules for parsing tokens in foreign content".
Step foreign_content(TreeBuilder&, Event&);

Step process_in_mode(TreeBuilder& b, InsertionMode mode, Event& event);

QuirksMode quirks_mode_of(const Token& doctype);

}  // namespace html::detail

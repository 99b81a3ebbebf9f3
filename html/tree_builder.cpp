// The tree construction driver: turns tokens into events, picks HTML or foreign-content
// rules ("Tree construction dispatcher"), and the stack-of-open-elements algorithms.
#include "html/tree_builder.hpp"

#include <algorithm>
#include <cstring>

#include "base/ascii.hpp"
#include "html/tag_sets.hpp"

namespace html::detail {

size_t whitespace_prefix(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && is_whitespace(text[i])) ++i;
  return i;
}

bool all_whitespace(std::string_view text) {
  return whitespace_prefix(text) == text.size();
}

TreeBuilder::TreeBuilder(Options options) : scripting(options.scripting) {
  tokenizer.ask_cdata_allowed(cdata_allowed, this);
}

TreeBuilder::TreeBuilder(Options options, const FragmentContext& context)
    : scripting(options.scripting) {
  tokenizer.ask_cdata_allowed(cdata_allowed, this);
  start_fragment(context);
}

bool is_hidden_input(const TagToken& t) {
  for (const Attribute& a : t.attributes) {
    if (a.name != "type") continue;
    return base::equals_ignoring_ascii_case(a.value, "hidden");
  }
  return false;
}

void TreeBuilder::feed(std::string_view bytes) {
  if (!fed_before) {
    fed_before = true;
    edit.reserve_for_input(bytes.size());
  }
  tokenizer.lend(bytes);  // run() reads until the tokenizer needs more
  run();
}

void TreeBuilder::finish() {
  tokenizer.finish();
  run();
}

// Inlined into run(), the loop over every token: a call per token costs 2 to 3% of the
// parse on the benchmark pages.
[[gnu::always_inline]] inline void TreeBuilder::process(const Token& token) {
  // Text in body, or in a cell (whose rules process it using the in-body rules), is the
  // commonest token: when the dispatcher chooses HTML content for it, it goes to the in-body
  // rule for characters before an event is made.
  if (token.type == TokenType::Character && !skip_next_newline &&
      (mode == InsertionMode::InBody ||
       (mode == InsertionMode::InCell && !in_cell_own_case(TokenType::Character, Tag::Unknown))) &&
      html_rules(TokenType::Character, Tag::Unknown)) {
    body_characters(token.characters, token.has_null);
    return;
  }
  Event event;
  event.type = token.type;
  event.token = &token;
  switch (token.type) {
    case TokenType::StartTag:
    case TokenType::EndTag:
      event.tag.tag = token.tag;
      event.tag.name = token.name;
      event.tag.attributes = token.attributes;
      event.tag.self_closing = token.self_closing;
      break;
    case TokenType::Character:
      event.text = token.characters;
      event.text_has_null = token.has_null;
      break;
    case TokenType::Comment:
      event.text = token.data;
      break;
    default:
      break;
  }
  if (skip_next_newline) {
    // pre, listing and textarea drop a line feed that directly follows their start tag.
    skip_next_newline = false;
    if (event.type == TokenType::Character && !event.text.empty() && event.text[0] == '\n') {
      event.text.remove_prefix(1);
      if (event.text.empty()) return;
    }
  }
  dispatch(event);
}

void TreeBuilder::run() {
  while (!stopped) {
    const Token* token = tokenizer.next();
    if (token == nullptr) return;
    process(*token);
    if (token->type == TokenType::EndOfFile) {
      // "Stop parsing" pops every node off the stack of open elements.
      stopped = true;
      pop_to(0);
    }
  }
}

bool TreeBuilder::cdata_allowed(const void* builder) {
  const auto& b = *static_cast<const TreeBuilder*>(builder);
  return !b.open.empty() && b.ns(b.adjusted_current()) != Namespace::HTML;
}

// "Tree construction dispatcher"
void TreeBuilder::dispatch(Event& event) {
  while (true) {
    // The rules of the current insertion mode in HTML content; otherwise, the rules for
    // parsing tokens in foreign content.
    const Step step = html_rules(event.type, event.tag.tag) ? process_in_mode(*this, mode, event)
                                                            : foreign_content(*this, event);
    if (step == Step::Done) return;
  }
}

// Whether the dispatcher processes a token of `type` (a tag: `token_tag`) by the rules of the
// current insertion mode in HTML content.
bool TreeBuilder::html_rules(TokenType type, Tag token_tag) const {
  // With no foreign element open and no fragment context, the adjusted current node is an
  // HTML element whenever there is one.
  return (foreign_open == 0 && context == kNoNode) || html_rules_despite_foreign(type, token_tag);
}

bool TreeBuilder::html_rules_despite_foreign(TokenType type, Tag token_tag) const {
  // If the stack of open elements is empty; if the token is an end-of-file token
  if (open.empty() || type == TokenType::EndOfFile) return true;
  NodeId n = adjusted_current();
  Namespace node_ns = ns(n);
  // If the adjusted current node is an element in the HTML namespace
  if (node_ns == Namespace::HTML) return true;
  bool start = type == TokenType::StartTag;
  bool characters = type == TokenType::Character;
  // If the adjusted current node is a MathML text integration point and the token is a start
  //   tag whose tag name is neither "mglyph" nor "malignmark"
  // If the adjusted current node is a MathML text integration point and the token is a
  //   character token
  if (is_mathml_text_integration_point(n) &&
      (characters || (start && token_tag != Tag::Mglyph && token_tag != Tag::Malignmark)))
    return true;
  // If the adjusted current node is a MathML annotation-xml element and the token is a start
  //   tag whose tag name is "svg"
  if (node_ns == Namespace::MathML && tag(n) == Tag::AnnotationXml && start &&
      token_tag == Tag::Svg)
    return true;
  // If the adjusted current node is an HTML integration point and the token is a start tag
  // If the adjusted current node is an HTML integration point and the token is a character
  //   token
  return (start || characters) && is_html_integration_point(n);
}

Step process_in_mode(TreeBuilder& b, InsertionMode mode, Event& event) {
  static constexpr ModeRule kRules[] = {
      mode_initial,
      mode_before_html,
      mode_before_head,
      mode_in_head,
      mode_in_head_noscript,
      mode_after_head,
      mode_in_body,
      mode_text,
      mode_in_table,
      mode_in_table_text,
      mode_in_caption,
      mode_in_column_group,
      mode_in_table_body,
      mode_in_row,
      mode_in_cell,
      mode_in_template,
      mode_after_body,
      mode_in_frameset,
      mode_after_frameset,
      mode_after_after_body,
      mode_after_after_frameset,
  };
  return kRules[static_cast<size_t>(mode)](b, event);
}

NodeId TreeBuilder::adjusted_current() const {
  if (context != kNoNode && open.size() == 1) return context;
  return open.back();
}

size_t TreeBuilder::stack_index(NodeId n) const {
  if (!in_stack(n)) return open.size();
  for (size_t i = open.size(); i-- > 0;)
    if (open[i] == n) return i;
  return open.size();
}

bool TreeBuilder::stack_counts_hold() const {
  std::array<uint32_t, static_cast<size_t>(Tag::Count)> tags{};
  std::vector<uint64_t> bits(on_stack_bits.size());
  uint32_t foreign = 0;
  for (NodeId n : open) {
    if (ns(n) == Namespace::HTML)
      ++tags[static_cast<size_t>(tag(n))];
    else
      ++foreign;
    if (n / 64 >= bits.size()) return false;
    const uint64_t bit = uint64_t{1} << (n % 64);
    if ((bits[n / 64] & bit) != 0) return false;  // on the stack twice
    bits[n / 64] |= bit;
  }
  return tags == open_count && bits == on_stack_bits && foreign == foreign_open;
}

void TreeBuilder::grow_on_stack_bits(NodeId n) {
  on_stack_bits.resize(std::max(size_t{n} / 64 + 1, 2 * on_stack_bits.size()));
}

void TreeBuilder::erase_from_stack(size_t index) {
  NodeId n = open[index];
  if (watch_options) option_popped(n);
  count_popped(n);
  open.erase(open.begin() + static_cast<ptrdiff_t>(index));
}

void TreeBuilder::insert_into_stack(size_t index, NodeId n) {
  count_pushed(n);
  open.insert(open.begin() + static_cast<ptrdiff_t>(index), n);
}

bool is_scope_boundary(const TreeBuilder& b, NodeId n, Scope scope) {
  Namespace ns = b.ns(n);
  Tag t = b.tag(n);
  switch (scope) {
    case Scope::Default:
      return is_default_scope_boundary(ns, t);
    case Scope::ListItem:
      return is_default_scope_boundary(ns, t) ||
             (ns == Namespace::HTML && one_of(t, Tag::Ol, Tag::Ul));
    case Scope::Button:
      return is_default_scope_boundary(ns, t) || (ns == Namespace::HTML && t == Tag::Button);
    case Scope::Table:
      return ns == Namespace::HTML && one_of(t, Tag::Html, Tag::Table, Tag::Template);
  }
  return false;
}

bool TreeBuilder::in_scope(Tag t, Scope scope) const {
  if (open_count[static_cast<size_t>(t)] == 0) return false;
  return any_in_scope([&](NodeId n) { return is(n, t); }, scope);
}

bool TreeBuilder::node_in_scope(NodeId target) const {
  if (!in_stack(target)) return false;
  return any_in_scope([&](NodeId n) { return n == target; });
}

bool TreeBuilder::is_mathml_text_integration_point(NodeId n) const {
  return ns(n) == Namespace::MathML &&
         one_of(tag(n), Tag::Mi, Tag::Mo, Tag::Mn, Tag::Ms, Tag::Mtext);
}

bool TreeBuilder::is_html_integration_point(NodeId n) const {
  Namespace node_ns = ns(n);
  if (node_ns == Namespace::SVG) return one_of(tag(n), Tag::ForeignObject, Tag::Desc, Tag::Title);
  if (node_ns != Namespace::MathML || tag(n) != Tag::AnnotationXml) return false;
  auto encoding = edit.attribute(n, "encoding");
  return encoding && (base::equals_ignoring_ascii_case(*encoding, "text/html") ||
                      base::equals_ignoring_ascii_case(*encoding, "application/xhtml+xml"));
}

void TreeBuilder::pop_until(Tag t) {
  while (!open.empty()) {
    const bool found = is(open.back(), t);
    pop();
    if (found) return;
  }
}

void TreeBuilder::pop_until_node(NodeId target) {
  while (!open.empty()) {
    NodeId n = open.back();
    pop();
    if (n == target) return;
  }
}

void TreeBuilder::remove_from_stack(NodeId n) {
  if (size_t index = stack_index(n); index != open.size()) erase_from_stack(index);
}

void TreeBuilder::generate_implied_end_tags(Tag except) {
  while (!open.empty()) {
    NodeId n = open.back();
    if (ns(n) != Namespace::HTML || !has_implied_end_tag(tag(n)) || tag(n) == except) return;
    pop();
  }
}

void TreeBuilder::generate_implied_end_tags_thoroughly() {
  while (!open.empty()) {
    NodeId n = open.back();
    if (ns(n) != Namespace::HTML || !has_implied_end_tag_thoroughly(tag(n))) return;
    pop();
  }
}

void TreeBuilder::close_p_element() {
  generate_implied_end_tags(Tag::P);
  pop_until(Tag::P);
}

void TreeBuilder::clear_stack_back_to_table_context() {
  while (!(is(current(), Tag::Table) || is(current(), Tag::Template) || is(current(), Tag::Html)))
    pop();
}

void TreeBuilder::clear_stack_back_to_table_body_context() {
  while (!one_of(tag(current()), Tag::Tbody, Tag::Tfoot, Tag::Thead, Tag::Template, Tag::Html) ||
         ns(current()) != Namespace::HTML)
    pop();
}

void TreeBuilder::pop_to_table_row_context() {
  while (!one_of(tag(current()), Tag::Tr, Tag::Template, Tag::Html) ||
         ns(current()) != Namespace::HTML)
    pop();
}

// "Reset the insertion mode appropriately".
void TreeBuilder::reset_insertion_mode() {
  for (size_t i = open.size(); i-- > 0;) {
    bool last = i == 0;
    NodeId node = open[i];
    if (last && context != kNoNode) node = context;
    if (ns(node) == Namespace::HTML) {
      switch (tag(node)) {
        case Tag::Td:
        case Tag::Th:
          if (!last) {
            mode = InsertionMode::InCell;
            return;
          }
          break;
        case Tag::Tr:
          mode = InsertionMode::InRow;
          return;
        case Tag::Tbody:
        case Tag::Thead:
        case Tag::Tfoot:
          mode = InsertionMode::InTableBody;
          return;
        case Tag::Caption:
          mode = InsertionMode::InCaption;
          return;
        case Tag::Colgroup:
          mode = InsertionMode::InColumnGroup;
          return;
        case Tag::Table:
          mode = InsertionMode::InTable;
          return;
        case Tag::Template:
          mode = template_modes.back();
          return;
        case Tag::Head:
          if (!last) {
            mode = InsertionMode::InHead;
            return;
          }
          break;
        case Tag::Body:
          mode = InsertionMode::InBody;
          return;
        case Tag::Frameset:
          mode = InsertionMode::InFrameset;
          return;
        case Tag::Html:
          mode = head == kNoNode ? InsertionMode::BeforeHead : InsertionMode::AfterHead;
          return;
        default:
          break;
      }
    }
    if (last) {
      mode = InsertionMode::InBody;
      return;
    }
  }
  mode = InsertionMode::InBody;
}

// "Appropriate place for inserting a node" while foster parenting is on.
InsertionPlace TreeBuilder::foster_place(NodeId target) const {
  InsertionPlace place{target, kNoNode};
  if (ns(target) == Namespace::HTML &&
      one_of(tag(target), Tag::Table, Tag::Tbody, Tag::Tfoot, Tag::Thead, Tag::Tr)) {
    // Only the topmost template or table decides (a template above the last table wins), so
    // the walk down a deep stack ends at the first of either.
    size_t i = open.size();
    while (i-- > 0 && !is(open[i], Tag::Template) && !is(open[i], Tag::Table)) {
    }
    if (i == SIZE_MAX) {
      place = {open[0], kNoNode};
    } else if (is(open[i], Tag::Template)) {
      place = {open[i], kNoNode};
    } else if (NodeId table_parent = edit.node(open[i]).parent; table_parent != kNoNode) {
      place = {table_parent, open[i]};
    } else {
      place = {open[i - 1], kNoNode};
    }
  }
  if (is(place.parent, Tag::Template)) place = {document.template_content(place.parent), kNoNode};
  return place;
}

// Inlined into its two callers, once per element: a call costs 1 to 1.5% of the parse on the
// benchmark pages.
[[gnu::always_inline]] inline NodeId TreeBuilder::create_and_insert_html(const TagToken& t) {
  InsertionPlace place = insertion_place();
  if (place.before == kNoNode)
    return edit.append_new_element(place.parent, Namespace::HTML, t.tag, t.name, t.attributes,
                                   AttributeAdjustment::None);
  NodeId element =
      edit.create_element(Namespace::HTML, t.tag, t.name, t.attributes, AttributeAdjustment::None);
  edit.insert(place.parent, element, place.before);
  return element;
}

void TreeBuilder::html_element_inserted(const TagToken& t, NodeId element) {
  if (t.tag == Tag::Option) option_inserted(element);
  if (t.tag == Tag::Unknown && t.name == "selectedcontent") watch_options = true;
}

NodeId TreeBuilder::insert_html_element(const TagToken& t) {
  NodeId element = create_and_insert_html(t);
  push_html(element, t.tag);
  if (t.tag == Tag::Option || t.tag == Tag::Unknown) [[unlikely]]
    html_element_inserted(t, element);
  return element;
}

NodeId TreeBuilder::insert_and_pop_html_element(const TagToken& t) {
  NodeId element = create_and_insert_html(t);
  if (t.tag == Tag::Option || t.tag == Tag::Unknown) [[unlikely]]
    html_element_inserted(t, element);
  if (watch_options) option_popped(element);
  return element;
}

NodeId TreeBuilder::insert_foreign_element(const TagToken& t, Namespace element_ns) {
  InsertionPlace place = insertion_place();
  AttributeAdjustment adjustment = element_ns == Namespace::SVG      ? AttributeAdjustment::SVG
                                   : element_ns == Namespace::MathML ? AttributeAdjustment::MathML
                                                                     : AttributeAdjustment::None;
  NodeId element = edit.create_element(element_ns, t.tag, t.name, t.attributes, adjustment);
  edit.insert(place.parent, element, place.before);
  push(element);
  return element;
}

void TreeBuilder::insert_characters(std::string_view text) {
  if (text.empty()) return;
  InsertionPlace place = insertion_place();
  if (edit.node(place.parent).type == NodeType::Document) return;
  edit.insert_text(place.parent, place.before, text);
}

void TreeBuilder::insert_comment(std::string_view data) {
  InsertionPlace place = insertion_place();
  edit.insert(place.parent, edit.create_comment(data), place.before);
}

void TreeBuilder::insert_comment_into(NodeId parent, std::string_view data) {
  edit.append(parent, edit.create_comment(data));
}

void TreeBuilder::parse_text_element(const TagToken& t, Tokenizer::State state) {
  insert_html_element(t);
  tokenizer.set_state(state);
  original_mode = mode;
  mode = InsertionMode::Text;
}

}  // namespace html::detail

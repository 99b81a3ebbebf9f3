// The table insertion modes: "in table", "in table text", "in caption", "in column group",
// "in table body", "in row" and "in cell".
#include "html/tag_sets.hpp"
#include "html/tree_builder.hpp"

namespace html::detail {
namespace {

// "Anything else" in table: the token goes through the in-body rules with foster parenting.
Step foster(TreeBuilder& b, Event& e) {
  b.foster_parenting = true;
  Step step = mode_in_body(b, e);
  b.foster_parenting = false;
  return step;
}

bool has_table_body_in_table_scope(const TreeBuilder& b) {
  return b.in_scope(Tag::Tbody, Scope::Table) || b.in_scope(Tag::Thead, Scope::Table) ||
         b.in_scope(Tag::Tfoot, Scope::Table);
}

// "Close the cell".
void close_cell(TreeBuilder& b) {
  b.generate_implied_end_tags();
  while (!b.open.empty()) {
    NodeId n = b.open.back();
    b.pop();
    if (b.is(n, Tag::Td) || b.is(n, Tag::Th)) break;
  }
  b.clear_formatting_to_marker();
  b.mode = InsertionMode::InRow;
}

// The steps the "in row" rules share for an end tag tr: false when no tr is in table scope
// (the token is ignored).
bool close_row(TreeBuilder& b) {
  if (b.is(b.current(), Tag::Tr)) {
    // Mostly the row is the current node: it is in table scope, nothing stands above it.
    b.pop();
  } else {
    if (!b.in_scope(Tag::Tr, Scope::Table)) return false;
    b.clear_stack_back_to_table_row_context();
    b.pop();
  }
  b.mode = InsertionMode::InTableBody;
  return true;
}

}  // namespace

// The "in table" insertion mode
Step mode_in_table(TreeBuilder& b, Event& e) {
  switch (e.type) {
    // A character token, if the current node is table, tbody, template, tfoot, thead, or tr element
    case TokenType::Character: {
      NodeId n = b.current();
      if (b.ns(n) == Namespace::HTML && one_of(b.tag(n), Tag::Table, Tag::Tbody, Tag::Template,
                                               Tag::Tfoot, Tag::Thead, Tag::Tr)) {
        b.pending_table_text.clear();
        b.original_mode = b.mode;
        b.mode = InsertionMode::InTableText;
        return Step::Reprocess;
      }
      break;
    }
    // A comment token
    case TokenType::Comment:
      b.insert_comment(e.text);
      return Step::Done;
    // A DOCTYPE token
    case TokenType::Doctype:
      return Step::Done;
    case TokenType::StartTag:
      switch (e.tag.tag) {
        // A start tag whose tag name is "caption"
        case Tag::Caption:
          b.clear_stack_back_to_table_context();
          b.push_marker();
          b.insert_html_element(e.tag);
          b.mode = InsertionMode::InCaption;
          return Step::Done;
        // A start tag whose tag name is "colgroup"
        case Tag::Colgroup:
          b.clear_stack_back_to_table_context();
          b.insert_html_element(e.tag);
          b.mode = InsertionMode::InColumnGroup;
          return Step::Done;
        // A start tag whose tag name is "col"
        case Tag::Col:
          b.clear_stack_back_to_table_context();
          b.insert_html_element(Tag::Colgroup);
          b.mode = InsertionMode::InColumnGroup;
          return Step::Reprocess;
        // A start tag whose tag name is one of: "tbody", "tfoot", "thead"
        case Tag::Tbody:
        case Tag::Tfoot:
        case Tag::Thead:
          b.clear_stack_back_to_table_context();
          b.insert_html_element(e.tag);
          b.mode = InsertionMode::InTableBody;
          return Step::Done;
        // A start tag whose tag name is one of: "td", "th", "tr"
        case Tag::Td:
        case Tag::Th:
        case Tag::Tr:
          b.clear_stack_back_to_table_context();
          b.insert_html_element(Tag::Tbody);
          b.mode = InsertionMode::InTableBody;
          return Step::Reprocess;
        // A start tag whose tag name is "table"
        case Tag::Table:
          if (!b.in_scope(Tag::Table, Scope::Table)) return Step::Done;
          b.pop_until(Tag::Table);
          b.reset_insertion_mode();
          return Step::Reprocess;
        // A start tag whose tag name is one of: "style", "script", "template"
        case Tag::Style:
        case Tag::Script:
        case Tag::Template:
          return mode_in_head(b, e);
        // A start tag whose tag name is "input"
        case Tag::Input:
          if (!is_hidden_input(e.tag)) break;
          b.insert_and_pop_html_element(e.tag);
          return Step::Done;
        // A start tag whose tag name is "form"
        case Tag::Form:
          if (b.template_in_stack() || b.form != kNoNode) return Step::Done;
          b.form = b.insert_and_pop_html_element(e.tag);
          return Step::Done;
        default:
          break;
      }
      break;
    case TokenType::EndTag:
      switch (e.tag.tag) {
        // An end tag whose tag name is "table"
        case Tag::Table:
          if (!b.in_scope(Tag::Table, Scope::Table)) return Step::Done;
          b.pop_until(Tag::Table);
          b.reset_insertion_mode();
          return Step::Done;
        // An end tag whose tag name is one of: "body", "caption", "col", "colgroup", "html",
        //   "tbody", "td", "tfoot", "th", "thead", "tr"
        case Tag::Body:
        case Tag::Caption:
        case Tag::Col:
        case Tag::Colgroup:
        case Tag::Html:
        case Tag::Tbody:
        case Tag::Td:
        case Tag::Tfoot:
        case Tag::Th:
        case Tag::Thead:
        case Tag::Tr:
          return Step::Done;
        // An end tag whose tag name is "template"
        case Tag::Template:
          return mode_in_head(b, e);
        default:
          break;
      }
      break;
    // An end-of-file token
    case TokenType::EndOfFile:
      return mode_in_body(b, e);
  }
  // Anything else
  return foster(b, e);
}

// The "in table text" insertion mode
Step mode_in_table_text(TreeBuilder& b, Event& e) {
  // A character token that is U+0000 NULL
  // Any other character token
  if (e.type == TokenType::Character) {
    std::string_view text = e.text;
    while (!text.empty()) {
      size_t nul = text.find('\0');
      b.pending_table_text.append(text.substr(0, nul));
      if (nul == std::string_view::npos) break;
      text.remove_prefix(nul + 1);  // U+0000 is dropped here
    }
    return Step::Done;
  }
  // Anything else
  b.flush_pending_table_text();
  b.mode = b.original_mode;
  return Step::Reprocess;
}

void TreeBuilder::flush_pending_table_text() {
  if (pending_table_text.empty()) return;
  std::string text = std::move(pending_table_text);
  pending_table_text.clear();
  if (all_whitespace(text)) {
    insert_characters(text);
  } else {
    // Text with anything but white space is foster parented, as "anything else" in table.
    foster_parenting = true;
    body_characters(text, false);  // U+0000 was dropped as the text was gathered
    foster_parenting = false;
  }
  pending_table_text = std::move(text);
  pending_table_text.clear();
}

// The "in caption" insertion mode
Step mode_in_caption(TreeBuilder& b, Event& e) {
  // An end tag whose tag name is "caption"
  // A start tag whose tag name is one of: "caption", "col", "colgroup", "tbody", "td", "tfoot",
  //   "th", "thead", "tr"
  // An end tag whose tag name is "table"
  bool closes = e.is_end(Tag::Caption) || e.is_end(Tag::Table) ||
                e.is_start_of(Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Tbody, Tag::Td,
                              Tag::Tfoot, Tag::Th, Tag::Thead, Tag::Tr);
  if (closes) {
    if (!b.in_scope(Tag::Caption, Scope::Table)) return Step::Done;
    b.generate_implied_end_tags();
    b.pop_until(Tag::Caption);
    b.clear_formatting_to_marker();
    b.mode = InsertionMode::InTable;
    return e.is_end(Tag::Caption) ? Step::Done : Step::Reprocess;
  }
  // An end tag whose tag name is one of: "body", "col", "colgroup", "html", "tbody", "td", "tfoot",
  //   "th", "thead", "tr"
  if (e.is_end_of(Tag::Body, Tag::Col, Tag::Colgroup, Tag::Html, Tag::Tbody, Tag::Td, Tag::Tfoot,
                  Tag::Th, Tag::Thead, Tag::Tr))
    return Step::Done;
  // Anything else
  return mode_in_body(b, e);
}

// The "in column group" insertion mode
Step mode_in_column_group(TreeBuilder& b, Event& e) {
  switch (e.type) {
    // A character token that is one of U+0009 CHARACTER TABULATION, U+000A LINE FEED (LF),
    //   U+000C FORM FEED (FF), U+000D CARRIAGE RETURN (CR), or U+0020 SPACE
    case TokenType::Character: {
      size_t n = whitespace_prefix(e.text);
      b.insert_characters(e.text.substr(0, n));
      e.text.remove_prefix(n);
      if (e.text.empty()) return Step::Done;
      break;
    }
    // A comment token
    case TokenType::Comment:
      b.insert_comment(e.text);
      return Step::Done;
    // A DOCTYPE token
    case TokenType::Doctype:
      return Step::Done;
    // A start tag whose tag name is "html"
    // A start tag whose tag name is "col"
    // A start tag whose tag name is "template"
    case TokenType::StartTag:
      if (e.tag.tag == Tag::Html) return mode_in_body(b, e);
      if (e.tag.tag == Tag::Col) {
        b.insert_and_pop_html_element(e.tag);
        return Step::Done;
      }
      if (e.tag.tag == Tag::Template) return mode_in_head(b, e);
      break;
    // An end tag whose tag name is "colgroup"
    // An end tag whose tag name is "col"
    // An end tag whose tag name is "template"
    case TokenType::EndTag:
      if (e.tag.tag == Tag::Colgroup) {
        if (!b.is(b.current(), Tag::Colgroup)) return Step::Done;
        b.pop();
        b.mode = InsertionMode::InTable;
        return Step::Done;
      }
      if (e.tag.tag == Tag::Col) return Step::Done;
      if (e.tag.tag == Tag::Template) return mode_in_head(b, e);
      break;
    // An end-of-file token
    case TokenType::EndOfFile:
      return mode_in_body(b, e);
  }
  // Anything else
  if (!b.is(b.current(), Tag::Colgroup)) {
    // Ignored, character by character: white space further on in the run is still inserted.
    if (e.type == TokenType::Character)
      for (char c : e.text)
        if (is_whitespace(c)) b.insert_characters(std::string_view(&c, 1));
    return Step::Done;
  }
  b.pop();
  b.mode = InsertionMode::InTable;
  return Step::Reprocess;
}

// The "in table body" insertion mode
Step mode_in_table_body(TreeBuilder& b, Event& e) {
  // A start tag whose tag name is "tr"
  if (e.is_start(Tag::Tr)) {
    b.clear_stack_back_to_table_body_context();
    b.insert_html_element(e.tag);
    b.mode = InsertionMode::InRow;
    return Step::Done;
  }
  // A start tag whose tag name is one of: "th", "td"
  if (e.is_start_of(Tag::Th, Tag::Td)) {
    b.clear_stack_back_to_table_body_context();
    b.insert_html_element(Tag::Tr);
    b.mode = InsertionMode::InRow;
    return Step::Reprocess;
  }
  // An end tag whose tag name is one of: "tbody", "tfoot", "thead"
  if (e.is_end_of(Tag::Tbody, Tag::Tfoot, Tag::Thead)) {
    if (!b.in_scope(e.tag.tag, Scope::Table)) return Step::Done;
    b.clear_stack_back_to_table_body_context();
    b.pop();
    b.mode = InsertionMode::InTable;
    return Step::Done;
  }
  // A start tag whose tag name is one of: "caption", "col", "colgroup", "tbody", "tfoot", "thead"
  // An end tag whose tag name is "table"
  if (e.is_start_of(Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Tbody, Tag::Tfoot, Tag::Thead) ||
      e.is_end(Tag::Table)) {
    if (!has_table_body_in_table_scope(b)) return Step::Done;
    b.clear_stack_back_to_table_body_context();
    b.pop();
    b.mode = InsertionMode::InTable;
    return Step::Reprocess;
  }
  // An end tag whose tag name is one of: "body", "caption", "col", "colgroup", "html", "td", "th",
  //   "tr"
  if (e.is_end_of(Tag::Body, Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Html, Tag::Td, Tag::Th,
                  Tag::Tr))
    return Step::Done;
  // Anything else
  return mode_in_table(b, e);
}

// The "in row" insertion mode
Step mode_in_row(TreeBuilder& b, Event& e) {
  if (e.type == TokenType::StartTag) {
    switch (e.tag.tag) {
      // A start tag whose tag name is one of: "th", "td"
      case Tag::Th:
      case Tag::Td:
        b.clear_stack_back_to_table_row_context();
        b.insert_html_element(e.tag);
        b.mode = InsertionMode::InCell;
        b.push_marker();
        return Step::Done;
      // A start tag whose tag name is one of: "caption", "col", "colgroup", "tbody", "tfoot",
      //   "thead", "tr"
      case Tag::Caption:
      case Tag::Col:
      case Tag::Colgroup:
      case Tag::Tbody:
      case Tag::Tfoot:
      case Tag::Thead:
      case Tag::Tr:
        return close_row(b) ? Step::Reprocess : Step::Done;
      default:
        break;
    }
  } else if (e.type == TokenType::EndTag) {
    switch (e.tag.tag) {
      // An end tag whose tag name is "tr"
      case Tag::Tr:
        close_row(b);
        return Step::Done;
      // An end tag whose tag name is "table"
      case Tag::Table:
        return close_row(b) ? Step::Reprocess : Step::Done;
      // An end tag whose tag name is one of: "tbody", "tfoot", "thead"
      case Tag::Tbody:
      case Tag::Tfoot:
      case Tag::Thead:
        if (!b.in_scope(e.tag.tag, Scope::Table)) return Step::Done;
        return close_row(b) ? Step::Reprocess : Step::Done;
      // An end tag whose tag name is one of: "body", "caption", "col", "colgroup", "html", "td",
      //   "th"
      case Tag::Body:
      case Tag::Caption:
      case Tag::Col:
      case Tag::Colgroup:
      case Tag::Html:
      case Tag::Td:
      case Tag::Th:
        return Step::Done;
      default:
        break;
    }
  }
  // Anything else
  return mode_in_table(b, e);
}

namespace {

// The "in cell" rules' own cases (in_cell_own_case).
Step in_cell_own_cases(TreeBuilder& b, Event& e) {
  if (e.type == TokenType::EndTag) {
    switch (e.tag.tag) {
      // An end tag whose tag name is one of: "td", "th"
      case Tag::Td:
      case Tag::Th:
        if (b.is(b.current(), e.tag.tag)) {
          // Mostly the cell is the current node: it is in scope and implies no end tags.
          b.pop();
        } else {
          if (!b.in_scope(e.tag.tag, Scope::Table)) return Step::Done;
          b.generate_implied_end_tags();
          b.pop_until(e.tag.tag);
        }
        b.clear_formatting_to_marker();
        b.mode = InsertionMode::InRow;
        return Step::Done;
      // An end tag whose tag name is one of: "table", "tbody", "tfoot", "thead", "tr"
      case Tag::Table:
      case Tag::Tbody:
      case Tag::Tfoot:
      case Tag::Thead:
      case Tag::Tr:
        if (!b.in_scope(e.tag.tag, Scope::Table)) return Step::Done;
        close_cell(b);
        return Step::Reprocess;
      // An end tag whose tag name is one of: "body", "caption", "col", "colgroup", "html"
      default:
        return Step::Done;
    }
  }
  // A start tag whose tag name is one of: "caption", "col", "colgroup", "tbody", "td",
  //   "tfoot", "th", "thead", "tr"
  if (!b.in_scope(Tag::Td, Scope::Table) && !b.in_scope(Tag::Th, Scope::Table)) return Step::Done;
  close_cell(b);
  return Step::Reprocess;
}

}  // namespace

// The "in cell" insertion mode
Step mode_in_cell(TreeBuilder& b, Event& e) {
  if (in_cell_own_case(e.type, e.tag.tag)) return in_cell_own_cases(b, e);
  // Anything else
  return mode_in_body(b, e);
}

}  // namespace html::detail

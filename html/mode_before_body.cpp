// The insertion modes before the body: "initial", "before html", "before head", "in head",
// "in head noscript" and "after head".
#include "html/tag_sets.hpp"
#include "html/tree_builder.hpp"

namespace html::detail {
namespace {

// Drops or inserts a leading white-space run; true when nothing else is left.
bool skip_whitespace(Event& e) {
  e.text.remove_prefix(whitespace_prefix(e.text));
  return e.text.empty();
}

bool insert_whitespace(TreeBuilder& b, Event& e) {
  size_t n = whitespace_prefix(e.text);
  b.insert_characters(e.text.substr(0, n));
  e.text.remove_prefix(n);
  return e.text.empty();
}

}  // namespace

// The "initial" insertion mode
Step mode_initial(TreeBuilder& b, Event& e) {
  switch (e.type) {
    // A character token that is one of U+0009 CHARACTER TABULATION, U+000A LINE FEED (LF),
    //   U+000C FORM FEED (FF), U+000D CARRIAGE RETURN (CR), or U+0020 SPACE
    case TokenType::Character:
      if (skip_whitespace(e)) return Step::Done;
      break;
    // A comment token
    case TokenType::Comment:
      b.insert_comment_into(b.edit.document().root(), e.text);
      return Step::Done;
    // A DOCTYPE token
    case TokenType::Doctype: {
      const Token& t = *e.token;
      b.edit.append(0, b.edit.create_doctype(t.name, t.public_id, t.system_id));
      b.edit.set_quirks_mode(quirks_mode_of(t));
      b.mode = InsertionMode::BeforeHtml;
      return Step::Done;
    }
    default:
      break;
  }
  // Anything else
  b.edit.set_quirks_mode(QuirksMode::Quirks);
  b.mode = InsertionMode::BeforeHtml;
  return Step::Reprocess;
}

// The "before html" insertion mode
Step mode_before_html(TreeBuilder& b, Event& e) {
  switch (e.type) {
    // A DOCTYPE token
    case TokenType::Doctype:
      return Step::Done;
    // A comment token
    case TokenType::Comment:
      b.insert_comment_into(0, e.text);
      return Step::Done;
    // A character token that is one of U+0009 CHARACTER TABULATION, U+000A LINE FEED (LF),
    //   U+000C FORM FEED (FF), U+000D CARRIAGE RETURN (CR), or U+0020 SPACE
    case TokenType::Character:
      if (skip_whitespace(e)) return Step::Done;
      break;
    // A start tag whose tag name is "html"
    case TokenType::StartTag:
      if (e.tag.tag == Tag::Html) {
        NodeId html = b.edit.create_element(Namespace::HTML, Tag::Html, "html", e.tag.attributes,
                                            AttributeAdjustment::None);
        b.edit.append(0, html);
        b.push(html);
        b.mode = InsertionMode::BeforeHead;
        return Step::Done;
      }
      break;
    // An end tag whose tag name is one of: "head", "body", "html", "br" (as anything else)
    // Any other end tag
    case TokenType::EndTag:
      if (!one_of(e.tag.tag, Tag::Head, Tag::Body, Tag::Html, Tag::Br)) return Step::Done;
      break;
    default:
      break;
  }
  // Anything else
  NodeId html =
      b.edit.create_element(Namespace::HTML, Tag::Html, "html", {}, AttributeAdjustment::None);
  b.edit.append(0, html);
  b.push(html);
  b.mode = InsertionMode::BeforeHead;
  return Step::Reprocess;
}

// The "before head" insertion mode
Step mode_before_head(TreeBuilder& b, Event& e) {
  switch (e.type) {
    // A character token that is one of U+0009 CHARACTER TABULATION, U+000A LINE FEED (LF),
    //   U+000C FORM FEED (FF), U+000D CARRIAGE RETURN (CR), or U+0020 SPACE
    case TokenType::Character:
      if (skip_whitespace(e)) return Step::Done;
      break;
    // A comment token
    case TokenType::Comment:
      b.insert_comment(e.text);
      return Step::Done;
    // A DOCTYPE token
    case TokenType::Doctype:
      return Step::Done;
    // A start tag whose tag name is "html"
    // A start tag whose tag name is "head"
    case TokenType::StartTag:
      if (e.tag.tag == Tag::Html) return mode_in_body(b, e);
      if (e.tag.tag == Tag::Head) {
        b.head = b.insert_html_element(e.tag);
        b.mode = InsertionMode::InHead;
        return Step::Done;
      }
      break;
    // An end tag whose tag name is one of: "head", "body", "html", "br" (as anything else)
    // Any other end tag
    case TokenType::EndTag:
      if (!one_of(e.tag.tag, Tag::Head, Tag::Body, Tag::Html, Tag::Br)) return Step::Done;
      break;
    default:
      break;
  }
  // Anything else
  b.head = b.insert_html_element(Tag::Head);
  b.mode = InsertionMode::InHead;
  return Step::Reprocess;
}

// The "in head" insertion mode
Step mode_in_head(TreeBuilder& b, Event& e) {
  switch (e.type) {
    // A character token that is one of U+0009 CHARACTER TABULATION, U+000A LINE FEED (LF),
    //   U+000C FORM FEED (FF), U+000D CARRIAGE RETURN (CR), or U+0020 SPACE
    case TokenType::Character:
      if (insert_whitespace(b, e)) return Step::Done;
      break;
    // A comment token
    case TokenType::Comment:
      b.insert_comment(e.text);
      return Step::Done;
    // A DOCTYPE token
    case TokenType::Doctype:
      return Step::Done;
    case TokenType::StartTag:
      switch (e.tag.tag) {
        // A start tag whose tag name is "html"
        case Tag::Html:
          return mode_in_body(b, e);
        // A start tag whose tag name is one of: "base", "basefont", "bgsound", "link"
        // A start tag whose tag name is "meta"
        case Tag::Base:
        case Tag::Basefont:
        case Tag::Bgsound:
        case Tag::Link:
        case Tag::Meta:
          b.insert_and_pop_html_element(e.tag);
          return Step::Done;
        // A start tag whose tag name is "title"
        case Tag::Title:
          b.parse_text_element(e.tag, Tokenizer::State::RCDATA);
          return Step::Done;
        // A start tag whose tag name is "noscript", if the scripting flag is disabled
        // A start tag whose tag name is "noscript", if the scripting flag is enabled
        case Tag::Noscript:
          if (!b.scripting) {
            b.insert_html_element(e.tag);
            b.mode = InsertionMode::InHeadNoscript;
            return Step::Done;
          }
          b.parse_text_element(e.tag, Tokenizer::State::RAWTEXT);
          return Step::Done;
        // A start tag whose tag name is one of: "noframes", "style"
        case Tag::Noframes:
        case Tag::Style:
          b.parse_text_element(e.tag, Tokenizer::State::RAWTEXT);
          return Step::Done;
        // A start tag whose tag name is "script"
        case Tag::Script:
          b.parse_text_element(e.tag, Tokenizer::State::ScriptData);
          return Step::Done;
        // A start tag whose tag name is "template"
        case Tag::Template:
          b.insert_html_element(e.tag);
          b.push_marker();
          b.frameset_ok = false;
          b.mode = InsertionMode::InTemplate;
          b.template_modes.push_back(InsertionMode::InTemplate);
          return Step::Done;
        // A start tag whose tag name is "head"
        case Tag::Head:
          return Step::Done;
        default:
          break;
      }
      break;
    case TokenType::EndTag:
      switch (e.tag.tag) {
        // An end tag whose tag name is "head"
        case Tag::Head:
          b.pop();
          b.mode = InsertionMode::AfterHead;
          return Step::Done;
        // An end tag whose tag name is one of: "body", "html", "br" (as anything else)
        case Tag::Body:
        case Tag::Html:
        case Tag::Br:
          break;
        // An end tag whose tag name is "template"
        case Tag::Template:
          if (!b.template_in_stack()) return Step::Done;
          b.generate_implied_end_tags_thoroughly();
          b.pop_until(Tag::Template);
          b.clear_formatting_to_marker();
          b.template_modes.pop_back();
          b.reset_insertion_mode();
          return Step::Done;
        // Any other end tag
        default:
          return Step::Done;
      }
      break;
    default:
      break;
  }
  // Anything else
  b.pop();
  b.mode = InsertionMode::AfterHead;
  return Step::Reprocess;
}

// The "in head noscript" insertion mode
Step mode_in_head_noscript(TreeBuilder& b, Event& e) {
  switch (e.type) {
    // A DOCTYPE token
    case TokenType::Doctype:
      return Step::Done;
    // A character token that is one of U+0009 CHARACTER TABULATION, U+000A LINE FEED (LF),
    //   U+000C FORM FEED (FF), U+000D CARRIAGE RETURN (CR), or U+0020 SPACE
    case TokenType::Character:
      if (whitespace_prefix(e.text) > 0) {
        size_t n = whitespace_prefix(e.text);
        b.insert_characters(e.text.substr(0, n));
        e.text.remove_prefix(n);
        if (e.text.empty()) return Step::Done;
      }
      break;
    // A comment token
    case TokenType::Comment:
      return mode_in_head(b, e);
    // A start tag whose tag name is "html"
    // A start tag whose tag name is one of: "basefont", "bgsound", "link", "meta", "noframes",
    //   "style"
    // A start tag whose tag name is one of: "head", "noscript"
    case TokenType::StartTag:
      if (e.tag.tag == Tag::Html) return mode_in_body(b, e);
      if (one_of(e.tag.tag, Tag::Basefont, Tag::Bgsound, Tag::Link, Tag::Meta, Tag::Noframes,
                 Tag::Style))
        return mode_in_head(b, e);
      if (one_of(e.tag.tag, Tag::Head, Tag::Noscript)) return Step::Done;
      break;
    // An end tag whose tag name is "noscript"
    // An end tag whose tag name is "br" (as anything else)
    // Any other end tag
    case TokenType::EndTag:
      if (e.tag.tag == Tag::Noscript) {
        b.pop();
        b.mode = InsertionMode::InHead;
        return Step::Done;
      }
      if (e.tag.tag != Tag::Br) return Step::Done;
      break;
    default:
      break;
  }
  // Anything else
  b.pop();
  b.mode = InsertionMode::InHead;
  return Step::Reprocess;
}

// The "after head" insertion mode
Step mode_after_head(TreeBuilder& b, Event& e) {
  switch (e.type) {
    // A character token that is one of U+0009 CHARACTER TABULATION, U+000A LINE FEED (LF),
    //   U+000C FORM FEED (FF), U+000D CARRIAGE RETURN (CR), or U+0020 SPACE
    case TokenType::Character:
      if (insert_whitespace(b, e)) return Step::Done;
      break;
    // A comment token
    case TokenType::Comment:
      b.insert_comment(e.text);
      return Step::Done;
    // A DOCTYPE token
    case TokenType::Doctype:
      return Step::Done;
    case TokenType::StartTag:
      switch (e.tag.tag) {
        // A start tag whose tag name is "html"
        case Tag::Html:
          return mode_in_body(b, e);
        // A start tag whose tag name is "body"
        case Tag::Body:
          b.insert_html_element(e.tag);
          b.frameset_ok = false;
          b.mode = InsertionMode::InBody;
          return Step::Done;
        // A start tag whose tag name is "frameset"
        case Tag::Frameset:
          b.insert_html_element(e.tag);
          b.mode = InsertionMode::InFrameset;
          return Step::Done;
        // A start tag whose tag name is one of: "base", "basefont", "bgsound", "link", "meta",
        //   "noframes", "script", "style", "template", "title"
        case Tag::Base:
        case Tag::Basefont:
        case Tag::Bgsound:
        case Tag::Link:
        case Tag::Meta:
        case Tag::Noframes:
        case Tag::Script:
        case Tag::Style:
        case Tag::Template:
        case Tag::Title: {
          // The head element goes back on the stack for the one token.
          NodeId head = b.head;
          b.push(head);
          Step step = mode_in_head(b, e);
          b.remove_from_stack(head);
          return step;
        }
        // A start tag whose tag name is "head"
        case Tag::Head:
          return Step::Done;
        default:
          break;
      }
      break;
    // An end tag whose tag name is "template"
    // An end tag whose tag name is one of: "body", "html", "br" (as anything else)
    // Any other end tag
    case TokenType::EndTag:
      if (e.tag.tag == Tag::Template) return mode_in_head(b, e);
      if (!one_of(e.tag.tag, Tag::Body, Tag::Html, Tag::Br)) return Step::Done;
      break;
    default:
      break;
  }
  // Anything else
  b.insert_html_element(Tag::Body);
  b.mode = InsertionMode::InBody;
  return Step::Reprocess;
}

}  // namespace html::detail

// The context after literal template text: the HTML standard's tokenizer, reduced to what
// decides the escaping of an insert (tags, attributes and their values, the text of
// script, style, title and textarea, comments), handing script, style and URL text to
// their own readers. HTML comments are left out of the output.
#include <string>

#include "tmpl/context.hpp"
#include "tmpl/languages.hpp"
#include "tmpl/scan.hpp"

namespace tmpl {

namespace {

constexpr size_t npos = std::string_view::npos;

// What ends an unquoted attribute value: white space or '>'; a tag name: also '/'; an
// attribute name: also '='.
size_t find_unquoted_value_end(std::string_view t, size_t from) {
  return find_space_or<'>'>(t, from);
}
size_t tag_name_end(std::string_view t, size_t from) {
  const size_t end = find_space_or<'/', '>'>(t, from);
  return end == npos ? t.size() : end;
}
size_t attribute_name_end(std::string_view t, size_t from) {
  const size_t end = find_space_or<'/', '>', '='>(t, from);
  return end == npos ? t.size() : end;
}

struct Reader {
  std::string_view text;
  std::vector<Span>& kept;
  Context c;
  size_t pos = 0;
  size_t kept_from = 0;  // start of the current run of output, npos inside a comment
  size_t fault_at = npos;
  bool content_starts = false;  // the element text or attribute value begins here
  bool comment_starts = false;  // right after "<!--", where "<!-->" and "<!--->" end
};

std::string_view end_tag_name(Element element) {
  switch (element) {
    case Element::Script:
      return "script";
    case Element::Style:
      return "style";
    case Element::Title:
      return "title";
    case Element::Textarea:
      return "textarea";
    default:
      return "";
  }
}

Context in_tag(Element element) {
  Context c;
  c.state = State::BeforeAttributeName;
  c.element = element;
  return c;
}

}  // namespace

Context value_start(Context tag, Delimiter delimiter) {
  Context c = tag;
  c.delimiter = delimiter;
  switch (tag.attribute) {
    case Attribute::Url:
      c.state = State::Url;
      c.url_part = UrlPart::Start;
      break;
    case Attribute::Script:
      c.state = State::Js;
      c.js_goal = JsGoal::RegExp;
      break;
    case Attribute::Style:
      c.state = State::Css;
      break;
    default:
      c.state = State::AttributeValue;
      break;
  }
  return c;
}

namespace {

// After the '>' of a tag: the element's text, read by its own rules.
void end_tag(Reader& r, size_t after) {
  Context c;
  switch (r.c.element) {
    case Element::Script:
      c.state = State::Js;
      c.element = Element::Script;
      break;
    case Element::Style:
      c.state = State::Css;
      c.element = Element::Style;
      break;
    case Element::Title:
    case Element::Textarea:
      c.state = State::Rcdata;
      c.element = r.c.element;
      break;
    default:
      break;
  }
  r.c = c;
  r.pos = after;
  r.content_starts = true;
}

void fail(Reader& r, Fault fault, size_t at) {
  r.c = error_context(fault);
  r.fault_at = at;
}

// The attributes of a start tag from `from`, the end of its name, to its '>', where no
// attribute can change the context after the tag: the position after the '>', or npos
// when the tag is to be read step by step (the text ends inside it, or an attribute's
// name may make its value script, whose text is read for what cannot be escaped). Values
// of other attributes end at their delimiter whatever they hold, so they are skipped.
size_t skip_attributes(std::string_view t, size_t from) {
  const size_t n = t.size();
  size_t i = from;
  for (;;) {
    while (i < n && is_html_space(t[i])) ++i;
    if (i == n) return npos;
    char ch = t[i];
    if (ch == '>') return i + 1;
    if (ch == '/') {  // a self-closing marker
      ++i;
      continue;
    }
    // Only a name whose local part starts with "on" holds script: after a namespace
    // prefix, or at the start.
    if (ch == 'o' || ch == 'O' || ch == ':') return npos;
    i = find_space_or<'/', '>', '=', ':'>(t, i + 1);
    if (i == npos || t[i] == ':') return npos;
    while (i < n && is_html_space(t[i])) ++i;
    if (i == n) return npos;
    if (t[i] != '=') continue;  // no value
    ++i;
    while (i < n && is_html_space(t[i])) ++i;
    if (i == n) return npos;
    ch = t[i];
    if (ch == '"') {
      i = find_any<'"'>(t, i + 1);
    } else if (ch == '\'') {
      i = find_any<'\''>(t, i + 1);
    } else if (ch == '>') {
      return i + 1;  // a missing value
    } else {
      i = find_unquoted_value_end(t, i);  // at white space or '>', read above
      if (i == npos) return npos;
      continue;
    }
    if (i == npos) return npos;
    ++i;
  }
}

// Element text and the tags in it that leave the context as it was, the bulk of a page:
// one loop whose position stays in a register. Returns the position of the first '<' it
// does not read (a comment, a markup declaration, the start tag of an element whose text
// is read differently, a tag that ends with the text), or the end of the text.
size_t skip_plain_markup(std::string_view t, size_t i) {
  const size_t n = t.size();
  for (;;) {
    const size_t lt = find_any<'<'>(t, i);
    if (lt == npos) return n;
    if (lt + 2 >= n) return lt;
    const unsigned char next = t[lt + 1];
    if (base::is_ascii_alpha(next)) {
      const size_t end = tag_name_end(t, lt + 1);
      if (end == n || element_named(t.substr(lt + 1, end - lt - 1)) != Element::None) return lt;
      i = t[end] == '>' ? end + 1 : skip_attributes(t, end);
      if (i == npos) return lt;
    } else if (next == '/' && base::is_ascii_alpha(t[lt + 2])) {
      const size_t end = tag_name_end(t, lt + 2);
      if (end == n || t[end] != '>') return lt;
      i = end + 1;
    } else {
      return lt;
    }
  }
}

// Data state: text until a tag, a comment or a markup declaration.
void read_data(Reader& r) {
  const std::string_view t = r.text;
  if (const size_t skipped = skip_plain_markup(t, r.pos); skipped != r.pos) {
    r.pos = skipped;
    if (skipped == t.size()) return;
  }
  const size_t lt = find_any<'<'>(t, r.pos);  // mostly near: no call
  if (lt == npos) {
    r.pos = t.size();
    return;
  }
  const size_t i = lt + 1;
  if (i == t.size()) {
    r.c.state = State::TagOpen;
    r.pos = i;
    return;
  }
  const unsigned char next = t[i];
  if (next == '!') {
    const std::string_view rest = t.substr(i);
    if (rest.starts_with("!--")) {
      if (lt > r.kept_from) r.kept.push_back({r.kept_from, lt});
      r.kept_from = npos;
      r.c.state = State::Comment;
      r.pos = i + 3;
      r.comment_starts = true;
    } else if (std::string_view("!--").starts_with(rest)) {
      r.c.state = State::MarkupDeclarationOpen;  // "<!" or "<!-" at the end
      r.pos = t.size();
    } else {
      r.c.state = State::BogusComment;  // DOCTYPE and CDATA read alike here
      r.pos = i + 1;
    }
    return;
  }
  if (next == '/') {
    if (i + 1 == t.size()) {
      r.c.state = State::EndTagOpen;
      r.pos = t.size();
    } else if (base::is_ascii_alpha(t[i + 1])) {
      r.c.element = Element::None;  // an end tag opens nothing
      // Most end tags are a name and '>': read whole here, as the tag steps would.
      if (const size_t end = tag_name_end(t, i + 1); end < t.size() && t[end] == '>') {
        r.c = in_tag(Element::None);
        end_tag(r, end + 1);
        return;
      }
      r.c.state = State::TagName;
      r.pos = i + 1;
    } else if (t[i + 1] == '>') {
      r.pos = i + 2;  // "</>" is dropped
    } else {
      r.c.state = State::BogusComment;
      r.pos = i + 1;
    }
    return;
  }
  if (base::is_ascii_alpha(next)) {
    // The name decides the element: read it whole here.
    const size_t end = tag_name_end(t, i);
    if (end == t.size()) {
      r.c.state = State::TagName;
      r.pos = end;
      return;
    }
    r.c = in_tag(element_named(t.substr(i, end - i)));
    const size_t after = t[end] == '>' ? end + 1 : skip_attributes(t, end);
    if (after != npos) {
      end_tag(r, after);  // the whole tag: the context after it is known
    } else {
      r.pos = end;  // read step by step
    }
    return;
  }
  r.c.state = next == '?' ? State::BogusComment : State::Data;
  r.pos = i;
}

// An end tag's name (its content does not matter).
void read_tag_name(Reader& r) {
  const std::string_view t = r.text;
  r.pos = tag_name_end(t, r.pos);
  if (r.pos < t.size()) r.c = in_tag(r.c.element);
}

// Inside a tag: attribute names, '=', and the start of values.
void read_tag(Reader& r) {
  const std::string_view t = r.text;
  size_t i = r.pos;
  while (i < t.size() && is_html_space(t[i])) ++i;
  r.pos = i;
  if (i == t.size()) return;
  const char ch = t[i];
  switch (r.c.state) {
    case State::BeforeAttributeValue:
      if (ch == '"' || ch == '\'') {
        r.c = value_start(r.c, ch == '"' ? Delimiter::DoubleQuote : Delimiter::SingleQuote);
        r.pos = i + 1;
        r.content_starts = true;
      } else if (ch == '>') {
        end_tag(r, i + 1);  // a missing value
      } else {
        r.c = value_start(r.c, Delimiter::Unquoted);
        r.content_starts = true;
      }
      return;
    case State::AfterAttributeName:
      if (ch == '=') {
        r.c.state = State::BeforeAttributeValue;
        r.pos = i + 1;
        return;
      }
      break;
    default:
      break;
  }
  if (ch == '/') {
    r.c = in_tag(r.c.element);  // self-closing marker: ignored by HTML elements
    r.pos = i + 1;
    return;
  }
  if (ch == '>') {
    end_tag(r, i + 1);
    return;
  }
  // An attribute name; its first character may be anything, even '='.
  const size_t end = attribute_name_end(t, i + 1);
  r.pos = end;
  if (end == t.size()) {
    r.c.state = State::AttributeName;
    return;
  }
  r.c.state = State::AfterAttributeName;
  r.c.attribute = attribute_named(t.substr(i, end - i));
  // Most attributes are name="text": read whole here, as the steps for '=', the quote and
  // the value would read them, where the value holds no script, style or URL.
  if (r.c.attribute != Attribute::None && r.c.attribute != Attribute::Html) return;
  if (t[end] != '=' || end + 2 > t.size()) return;
  const char quote = t[end + 1];
  if (quote != '"' && quote != '\'') return;
  const size_t close = quote == '"' ? find_any<'"'>(t, end + 2) : find_any<'\''>(t, end + 2);
  if (close == npos) return;
  r.c = in_tag(r.c.element);
  r.pos = close + 1;
  r.content_starts = false;
}

// Reads decoded script, style or URL text of an attribute value or an element.
void read_language(Reader& r, std::string_view text, size_t at, bool decoded) {
  TextScan scan;
  switch (r.c.state) {
    case State::Url:
      r.c.url_part = url_part_after(r.c.url_part, text);
      return;
    case State::Css:
    case State::CssStringDoubleQuoted:
    case State::CssStringSingleQuoted:
    case State::CssUrl:
    case State::CssUrlDoubleQuoted:
    case State::CssUrlSingleQuoted:
    case State::CssComment:
      scan = scan_css(r.c, text);
      break;
    default:
      scan = scan_js(r.c, text, r.content_starts);
      break;
  }
  r.c = scan.context;
  if (r.c.state == State::Error) r.fault_at = at + (decoded ? 0 : scan.fault_at);
}

void read_attribute_value(Reader& r) {
  const std::string_view t = r.text;
  size_t end;
  switch (r.c.delimiter) {
    case Delimiter::DoubleQuote:
      end = find_any<'"'>(t, r.pos);
      break;
    case Delimiter::SingleQuote:
      end = find_any<'\''>(t, r.pos);
      break;
    default:
      end = find_unquoted_value_end(t, r.pos);
      break;
  }
  const size_t value_end = end == npos ? t.size() : end;
  const std::string_view raw = t.substr(r.pos, value_end - r.pos);
  if (r.c.attribute != Attribute::None && r.c.attribute != Attribute::Html && !raw.empty()) {
    if (raw.find('&') == npos) {
      read_language(r, raw, r.pos, false);
    } else {
      thread_local std::string decoded;
      decoded.clear();
      decode_attribute_text(raw, decoded);
      read_language(r, decoded, r.pos, true);
    }
    if (r.c.state == State::Error) return;
  }
  r.content_starts = false;
  if (end == npos) {
    if (ends_in_character_reference(raw)) r.c.pending = Pending::CharacterReference;
    r.pos = t.size();
    return;
  }
  if (r.c.delimiter == Delimiter::Unquoted && t[end] == '>') {
    end_tag(r, end + 1);
    return;
  }
  // A quote is consumed; the white space after an unquoted value is read in the tag.
  r.pos = r.c.delimiter == Delimiter::Unquoted ? end : end + 1;
  r.c = in_tag(r.c.element);
}

// Where the text of script, style, title or textarea ends: "</name" and a character that
// ends a tag name ("Script data end tag name state" and its kin). Sets `partial` when the
// text ends in what may still become that end tag.
size_t find_end_tag(std::string_view t, size_t from, Element element, bool& partial) {
  const std::string_view name = end_tag_name(element);
  for (size_t lt = t.find('<', from); lt != npos; lt = t.find('<', lt + 1)) {
    const std::string_view rest = t.substr(lt + 1);
    const size_t want = 1 + name.size();  // "/name"
    const size_t have = std::min(rest.size(), want);
    if (have == 0 || rest[0] != '/') {
      if (rest.empty()) partial = true;
      continue;
    }
    if (!base::equals_ignoring_ascii_case(rest.substr(1, have - 1), name.substr(0, have - 1)))
      continue;
    if (rest.size() <= want) {
      partial = true;
      return npos;
    }
    const unsigned char after = rest[want];
    if (is_html_space(after) || after == '/' || after == '>') return lt;
  }
  return npos;
}

// The text of a script, style, title or textarea element.
void read_element_text(Reader& r) {
  const std::string_view t = r.text;
  bool partial = false;
  const size_t end = find_end_tag(t, r.pos, r.c.element, partial);
  const size_t text_end = end == npos ? t.size() : end;
  const std::string_view text = t.substr(r.pos, text_end - r.pos);
  if (r.c.element == Element::Script) {
    // "<!--" in a script starts the tokenizer's escaped states, where a nested "<script"
    // can hide the end tag; such scripts are not read.
    if (const size_t open = text.find("<!--"); open != npos) {
      fail(r, Fault::CommentOpenInScript, r.pos + open);
      return;
    }
    // Nor may an action complete one.
    if (end == npos && (text.ends_with("<!") || text.ends_with("<!-"))) partial = true;
  }
  if (r.c.state != State::Rcdata && !text.empty()) {
    read_language(r, text, r.pos, false);
    if (r.c.state == State::Error) return;
  }
  r.content_starts = false;
  if (end == npos) {
    if (partial) r.c.pending = Pending::EndTag;
    r.pos = t.size();
    return;
  }
  r.c = Context{};  // the end tag is read as element text reads it
  r.pos = end;
}

void read_comment(Reader& r) {
  const std::string_view t = r.text;
  size_t end = npos;
  if (r.comment_starts) {
    r.comment_starts = false;
    // "<!-->" and "<!--->" are whole (abrupt) comments.
    if (t.substr(r.pos).starts_with(">")) end = r.pos + 1;
    if (t.substr(r.pos).starts_with("->")) end = r.pos + 2;
  }
  for (size_t dashes = t.find("--", r.pos); end == npos && dashes != npos;
       dashes = t.find("--", dashes + 1)) {
    const std::string_view after = t.substr(dashes + 2);
    if (after.starts_with(">")) end = dashes + 3;
    if (after.starts_with("!>")) end = dashes + 4;
  }
  if (end == npos) {
    r.pos = t.size();
    return;
  }
  r.c = Context{};
  r.pos = end;
  r.kept_from = end;
}

bool in_attribute_value(const Context& c) {
  return c.delimiter != Delimiter::None;
}

bool inside_tag(const Context& c) {
  switch (c.state) {
    case State::TagName:
    case State::AttributeName:
    case State::BeforeAttributeName:
    case State::AfterAttributeName:
    case State::BeforeAttributeValue:
      return true;
    default:
      return in_attribute_value(c);
  }
}

// One step of a tag: its name, an attribute's name, its '=', or its value.
void read_tag_step(Reader& r) {
  switch (r.c.state) {
    case State::TagName:
      read_tag_name(r);
      break;
    case State::AttributeName:
      r.c.state = State::BeforeAttributeName;
      [[fallthrough]];
    case State::BeforeAttributeName:
    case State::AfterAttributeName:
    case State::BeforeAttributeValue:
      read_tag(r);
      break;
    default:
      read_attribute_value(r);
      break;
  }
}

// Element text and the tags in it, step by step, until the text ends or something else
// begins (a comment, the text of a script, a style sheet, a title). The same steps as the
// main loop takes, in a loop of their own: markup is most of a page, and the main loop's
// switch over every state costs a jump that is hard to predict at each step.
void read_markup(Reader& r) {
  const size_t n = r.text.size();
  do {
    if (r.c.state == State::Data)
      read_data(r);
    else
      read_tag_step(r);
  } while (r.pos < n && (r.c.state == State::Data || inside_tag(r.c)));
}

}  // namespace

TextScan context_after_text(Context before, std::string_view text, std::vector<Span>& kept) {
  Reader r{text, kept, before};
  r.c.pending = Pending::None;
  if (r.c.state == State::Comment) r.kept_from = npos;
  while (r.pos < text.size() && r.c.state != State::Error) {
    switch (r.c.state) {
      case State::Data:
      // The places where no action may stand are never where a piece of text begins;
      // should one be, it is read as text.
      case State::TagOpen:
      case State::EndTagOpen:
      case State::MarkupDeclarationOpen:
        r.c.state = State::Data;
        read_markup(r);
        break;
      case State::TagName:
      case State::AttributeName:
      case State::BeforeAttributeName:
      case State::AfterAttributeName:
      case State::BeforeAttributeValue:
        read_markup(r);
        break;
      case State::Comment:
        read_comment(r);
        break;
      case State::BogusComment: {
        const size_t gt = text.find('>', r.pos);
        r.pos = gt == npos ? text.size() : gt + 1;
        if (gt != npos) r.c = Context{};
        break;
      }
      default:
        if (in_attribute_value(r.c))
          read_markup(r);
        else
          read_element_text(r);
        break;
    }
  }
  if (r.kept_from != npos && r.kept_from < text.size()) kept.push_back({r.kept_from, text.size()});
  return {r.c, r.fault_at};
}

}  // namespace tmpl

// The context after literal template text: the HTML standard's tokenizer, reduced to what
// decides the escaping of an insert (tags, attributes and their values, the text of
// script, style, title and textarea, comments), handing script, style and URL text to
// their own readers. HTML comments are left out of the output.
#include <string>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "tmpl/context.hpp"
#include "tmpl/languages.hpp"
#include "tmpl/scan.hpp"

namespace tmpl {

namespace {

constexpr size_t npos = std::string_view::npos;

// What ends an unquoted attribute value: white space or '>'.
size_t find_unquoted_value_end(std::string_view t, size_t from) {
  return find_space_or<'>'>(t, from);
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

// An attribute value from r.pos to its delimiter. Only script can hold what no insert may
// follow, so the text of another value is read only when the value does not end here and
// the context at the end of the text depends on it.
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
  const bool read =
      r.c.attribute == Attribute::Script ||
      (end == npos && r.c.attribute != Attribute::None && r.c.attribute != Attribute::Html);
  if (read && !raw.empty()) {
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

size_t skip_html_space(std::string_view t, size_t i) {
  while (i < t.size() && is_html_space(t[i])) ++i;
  return i;
}

// The element a start tag opens, as far as its text is read differently: only names of
// five, six or eight letters can be one, which most names are not.
Element element_of(std::string_view name) {
  constexpr unsigned lengths = 1u << 5 | 1u << 6 | 1u << 8;
  if (name.size() > 8 || ((lengths >> name.size()) & 1) == 0) return Element::None;
  return element_named(name);
}

// Element text and the tags in it, until the text ends or something else begins (a
// comment, a markup declaration, the text of a script, a style sheet, a title): the Data
// state and the HTML standard's tag states, from "Tag open state" to "After attribute value
// (quoted) state", in one loop that keeps its context in a local. The kind of an attribute
// is asked only when its value is read as a language: a value that the text closes and that
// cannot hold script ends the same whatever it holds.
void read_markup(Reader& r) {
  const std::string_view t = r.text;
  const size_t n = t.size();
  size_t i = r.pos;
  // The context, its fields that change here kept apart: the others are those of the
  // context the text began in, until a tag makes them the defaults.
  const Context before = r.c;
  bool defaults = false;
  State state = before.state;
  Element element = before.element;
  Attribute attribute = before.attribute;
  // The attribute whose kind is not asked yet: its name, when name_at is not npos.
  size_t name_at = npos;
  size_t name_end = 0;
  const auto settle_attribute = [&] {
    if (name_at == npos) return;
    attribute = attribute_named(t.substr(name_at, name_end - name_at));
    name_at = npos;
  };
  const auto context = [&] {
    settle_attribute();
    Context c = defaults ? Context{} : before;
    c.state = state;
    c.element = element;
    c.attribute = attribute;
    return c;
  };
  // As in_tag(): a tag's context, between its attributes.
  const auto enter_tag = [&](Element of) {
    defaults = true;
    state = State::BeforeAttributeName;
    element = of;
    attribute = Attribute::None;
    name_at = npos;
  };
  // A tag that opens no element read apart (most tags are one) ends as end_tag() would end
  // it, and the element text goes on in the default context.
  const auto plain_tag_closed = [&](size_t after) {
    defaults = true;
    state = State::Data;
    element = Element::None;
    attribute = Attribute::None;
    name_at = npos;
    r.content_starts = true;
    i = after;
  };
  // Hands the reading back at `at`, where the text ends or another reader goes on.
  const auto leave = [&](size_t at) {
    r.c = context();
    r.pos = at;
  };

  for (;;) {
    if (state == State::Data) {
      const size_t lt = find_any<'<'>(t, i);
      if (lt == npos) return leave(n);
      const size_t at = lt + 1;
      if (at == n) {
        state = State::TagOpen;
        return leave(n);
      }
      const unsigned char next = t[at];
      if (base::is_ascii_alpha(next)) {
        // The name decides the element.
        const size_t end = find_space_or<'/', '>'>(t, at);
        if (end == npos) {
          state = State::TagName;
          return leave(n);
        }
        const Element opened = element_of(t.substr(at, end - at));
        if (t[end] == '>' && opened == Element::None) {
          plain_tag_closed(end + 1);
          continue;
        }
        enter_tag(opened);
        i = end;
      } else if (next == '/' && at + 1 < n && base::is_ascii_alpha(t[at + 1])) {
        // An end tag opens nothing; its attributes are read as a start tag's are.
        element = Element::None;
        const size_t end = find_space_or<'/', '>'>(t, at + 1);
        if (end == npos) {
          state = State::TagName;
          return leave(n);
        }
        if (t[end] == '>') {
          plain_tag_closed(end + 1);
          continue;
        }
        enter_tag(Element::None);
        i = end;
      } else if (next == '/') {
        if (at + 1 == n) {
          state = State::EndTagOpen;
          return leave(n);
        }
        if (t[at + 1] != '>') {
          state = State::BogusComment;
          return leave(at + 1);
        }
        i = at + 2;  // "</>" is dropped
        continue;
      } else if (next == '!') {
        const std::string_view rest = t.substr(at);
        if (rest.starts_with("!--")) {
          if (lt > r.kept_from) r.kept.push_back({r.kept_from, lt});
          r.kept_from = npos;
          r.comment_starts = true;
          state = State::Comment;
          return leave(at + 3);
        }
        if (std::string_view("!--").starts_with(rest)) {
          state = State::MarkupDeclarationOpen;  // "<!" or "<!-" at the end
          return leave(n);
        }
        state = State::BogusComment;  // DOCTYPE and CDATA read alike here
        return leave(at + 1);
      } else if (next == '?') {
        state = State::BogusComment;
        return leave(at);
      } else {
        i = at;  // text
        continue;
      }
    }

    // Inside a tag, from its name's end or from where the text before left it.
    if (state == State::TagName) {
      i = find_space_or<'/', '>'>(t, i);
      if (i == npos) return leave(n);
      enter_tag(element);
    } else if (state == State::AttributeName) {
      state = State::BeforeAttributeName;  // the rest of the name is read as a new one
    }
    bool closed = false;  // the tag's '>' was read with its last value
    for (;;) {
      if (!defaults && in_attribute_value(before)) {
        // A value that the text before left open.
        r.pos = i;
        read_attribute_value(r);
        if (r.c.state == State::Error || r.pos == n) return;
        i = r.pos;
        defaults = true;
        state = r.c.state;
        element = r.c.element;
        attribute = r.c.attribute;
        if (!inside_tag(r.c)) {
          closed = true;
          break;
        }
        continue;
      }
      if (state != State::BeforeAttributeValue) {
        i = skip_html_space(t, i);
        if (i == n) return leave(n);
        const char ch = t[i];
        if (ch == '>') break;
        if (ch == '/') {  // self-closing marker: ignored by HTML elements
          enter_tag(element);
          ++i;
          continue;
        }
        if (ch != '=' || state != State::AfterAttributeName) {
          // An attribute name; its first character may be anything, even '='.
          size_t end = find_space_or<'/', '>', '=', ':'>(t, i + 1);
          const bool has_colon = end != npos && t[end] == ':';
          if (has_colon) end = find_space_or<'/', '>', '='>(t, end + 1);
          if (end == npos) {
            state = State::AttributeName;  // the kind is still the last attribute's
            return leave(n);
          }
          state = State::AfterAttributeName;
          // Only a name whose local part starts with "on" holds script: at the start, or
          // after a namespace prefix. Any other may wait to be asked.
          if (has_colon || t[i] == 'o' || t[i] == 'O' || t[i] == ':') {
            attribute = attribute_named(t.substr(i, end - i));
            name_at = npos;
          } else {
            attribute = Attribute::None;
            name_at = i;
            name_end = end;
          }
          i = end;
          if (t[i] != '=') continue;
        }
        state = State::BeforeAttributeValue;
        ++i;
      }
      i = skip_html_space(t, i);
      if (i == n) return leave(n);
      const char ch = t[i];
      if (ch == '>') break;  // a missing value
      const Delimiter delimiter = ch == '"'    ? Delimiter::DoubleQuote
                                  : ch == '\'' ? Delimiter::SingleQuote
                                               : Delimiter::Unquoted;
      if (delimiter != Delimiter::Unquoted) ++i;
      if (name_at != npos) {
        const size_t end = delimiter == Delimiter::DoubleQuote   ? find_any<'"'>(t, i)
                           : delimiter == Delimiter::SingleQuote ? find_any<'\''>(t, i)
                                                                 : find_unquoted_value_end(t, i);
        if (end != npos) {
          name_at = npos;
          r.content_starts = false;
          if (delimiter == Delimiter::Unquoted) {
            i = end;
            if (t[i] == '>') break;
          } else {
            i = end + 1;
          }
          enter_tag(element);
          continue;
        }
      }
      // A value read as a language, to its end or to the end of the text.
      r.c = value_start(context(), delimiter);
      r.content_starts = true;
      r.pos = i;
      read_attribute_value(r);
      if (r.c.state == State::Error || r.pos == n) return;
      i = r.pos;
      defaults = true;
      state = r.c.state;
      element = r.c.element;
      attribute = r.c.attribute;
      if (!inside_tag(r.c)) {
        closed = true;
        break;
      }
    }
    if (!closed) {
      if (element == Element::None) {
        plain_tag_closed(i + 1);
        continue;
      }
      r.c = context();
      end_tag(r, i + 1);
    }
    if (r.c.state != State::Data || r.pos == n) return;
    // Element text again, in the default context.
    defaults = true;
    state = State::Data;
    element = Element::None;
    attribute = Attribute::None;
    name_at = npos;
    i = r.pos;
  }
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
  // Script can hold what no insert may follow, so it is always read. Style text cannot, and
  // where its end tag is in this text the context after it is the same whatever it holds.
  const bool read = r.c.element == Element::Script || (end == npos && r.c.state != State::Rcdata);
  if (read && !text.empty()) {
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

namespace {

#if defined(__x86_64__)
// holds_no_comment_or_script()'s candidates, 32 bytes at a time: a '<' before '!' or 's',
// and "on" (in either case) after a byte that may end what stands before a name. True at the
// first candidate that `matters`; `i` (at least 1) is left where fewer than 33 bytes remain.
template <typename Matters>
[[gnu::target("avx2")]] bool any_matters_wide(std::string_view text, size_t& i, Matters& matters) {
  const size_t n = text.size();
  const __m256i case_bit = _mm256_set1_epi8(0x20);
  const __m256i colon = _mm256_set1_epi8(':');
  for (; i + 33 <= n; i += 32) {
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text.data() + i));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text.data() + i + 1));
    const __m256i previous =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text.data() + i - 1));
    const __m256i next_lower = _mm256_or_si256(next, case_bit);
    // "on" inside a word (button, option) is no candidate: what may come before a name is
    // at most ':', never a letter.
    const __m256i on = _mm256_and_si256(
        _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(here, case_bit), _mm256_set1_epi8('o')),
                         _mm256_cmpeq_epi8(next_lower, _mm256_set1_epi8('n'))),
        _mm256_cmpeq_epi8(_mm256_min_epu8(previous, colon), previous));
    const __m256i opens =
        _mm256_and_si256(_mm256_cmpeq_epi8(here, _mm256_set1_epi8('<')),
                         _mm256_or_si256(_mm256_cmpeq_epi8(next, _mm256_set1_epi8('!')),
                                         _mm256_cmpeq_epi8(next_lower, _mm256_set1_epi8('s'))));
    for (unsigned mask = unsigned(_mm256_movemask_epi8(_mm256_or_si256(on, opens))); mask != 0;
         mask &= mask - 1)
      if (matters(i + size_t(__builtin_ctz(mask)))) return true;
  }
  return false;
}
#endif

}  // namespace

// From element text, only "<!--" starts a comment; script only the start tag of a script
// element, or an attribute whose name, or local part after a namespace prefix, starts with
// "on" (in any case). Such a name follows white space, '/', a quote that closed the value
// before it, or the prefix's ':'. So text without "<!--", "<script" and those bytes before
// "on" holds neither, and the rest of it need not be looked at.
bool holds_no_comment_or_script(Context before, std::string_view text) {
  if (before.state != State::Data) return false;
  const size_t n = text.size();
  // What may come before the name of an attribute: white space, '/', a quote, ':'.
  constexpr uint64_t before_name = 1ull << '\t' | 1ull << '\n' | 1ull << '\f' | 1ull << '\r' |
                                   1ull << ' ' | 1ull << '/' | 1ull << '"' | 1ull << '\'' |
                                   1ull << ':';
  // At a '<' followed by '!' or 's' (in either case), or at "on" (in either case).
  const auto matters = [&](size_t at) {
    if (text[at] == '<') {
      if (text[at + 1] == '!') return at + 3 < n && text[at + 2] == '-' && text[at + 3] == '-';
      return at + 7 <= n && base::equals_ignoring_ascii_case(text.substr(at + 1, 6), "script");
    }
    if (at == 0) return false;  // what starts the text is element text
    const unsigned char previous = text[at - 1];
    return previous < 64 && ((before_name >> previous) & 1) != 0;
  };
  // The first byte has none before it, which the readings below look at.
  if (n >= 2 && text[0] == '<' && matters(0)) return false;
  size_t i = 1;
#if defined(__x86_64__)
  // Most of the text is read here, twice as wide where the processor can.
  static const bool wide = __builtin_cpu_supports("avx2");
  if (wide && any_matters_wide(text, i, matters)) return false;
#endif
#if defined(__SSE2__)
  const __m128i case_bit = _mm_set1_epi8(0x20);
  for (; i + 17 <= n; i += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i + 1));
    const __m128i next_lower = _mm_or_si128(next, case_bit);
    const __m128i on =
        _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(here, case_bit), _mm_set1_epi8('o')),
                      _mm_cmpeq_epi8(next_lower, _mm_set1_epi8('n')));
    const __m128i opens =
        _mm_and_si128(_mm_cmpeq_epi8(here, _mm_set1_epi8('<')),
                      _mm_or_si128(_mm_cmpeq_epi8(next, _mm_set1_epi8('!')),
                                   _mm_cmpeq_epi8(next_lower, _mm_set1_epi8('s'))));
    for (unsigned mask = unsigned(_mm_movemask_epi8(_mm_or_si128(on, opens))); mask != 0;
         mask &= mask - 1)
      if (matters(i + size_t(__builtin_ctz(mask)))) return false;
  }
#endif
  for (; i + 1 < n; ++i) {
    const char ch = text[i];
    const char next = text[i + 1];
    const bool on = (ch | 0x20) == 'o' && (next | 0x20) == 'n';
    const bool opens = ch == '<' && (next == '!' || (next | 0x20) == 's');
    if ((on || opens) && matters(i)) return false;
  }
  return true;
}

}  // namespace tmpl

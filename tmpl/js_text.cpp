// Script text, read as ECMAScript's lexical grammar reads it, as far as escaping needs:
// strings, template literals, regular expression literals, comments (including the
// HTML-like comments of Annex B), and whether a '/' starts a regular expression.
#include <array>

#include "tmpl/languages.hpp"
#include "tmpl/scan.hpp"

namespace tmpl {

namespace {

// The byte length of a WhiteSpace or LineTerminator code point at text[i], or 0.
size_t js_space(std::string_view text, size_t i, bool& line_break) {
  const unsigned char ch = text[i];
  line_break = false;
  if (ch == '\n' || ch == '\r') return line_break = true, 1;
  if (ch == ' ' || ch == '\t' || ch == '\v' || ch == '\f') return 1;
  if (ch < 0xC2) return 0;
  const std::string_view rest = text.substr(i);
  if (rest.starts_with("\xC2\xA0")) return 2;  // no-break space
  if (rest.size() < 3) return 0;
  const unsigned char b1 = rest[1], b2 = rest[2];
  if (ch == 0xE2 && b1 == 0x80) {
    if (b2 == 0xA8 || b2 == 0xA9) return line_break = true, 3;  // U+2028, U+2029
    if (b2 <= 0x8A || b2 == 0xAF) return 3;                     // U+2000..200A, U+202F
    return 0;
  }
  if (rest.starts_with("\xE2\x81\x9F") || rest.starts_with("\xE3\x80\x80") ||
      rest.starts_with("\xE1\x9A\x80") || rest.starts_with("\xEF\xBB\xBF"))
    return 3;
  return 0;
}

bool is_identifier_byte(unsigned char ch) {
  return base::is_ascii_alphanumeric(ch) || ch == '_' || ch == '$' || ch == '\\' || ch >= 0x80;
}

// Keywords after which an expression, and so a regular expression literal, may follow.
bool precedes_expression(std::string_view word) {
  static constexpr std::array<std::string_view, 13> words = {
      "await", "case",   "delete", "do",     "else", "in",   "instanceof",
      "new",   "return", "throw",  "typeof", "void", "yield"};
  for (std::string_view w : words)
    if (w == word) return true;
  return false;
}

bool is_line_break_at(std::string_view text, size_t i) {
  const unsigned char ch = text[i];
  if (ch == '\n' || ch == '\r') return true;
  return ch == 0xE2 && i + 2 < text.size() && (unsigned char)text[i + 1] == 0x80 &&
         ((unsigned char)text[i + 2] == 0xA8 || (unsigned char)text[i + 2] == 0xA9);
}

// Where a string, a template literal or a regular expression literal may end, or holds an
// escape (or, in a template, a substitution).
size_t find_string_stop(std::string_view text, size_t from, bool double_quoted) {
  return double_quoted ? find_any<'"', '\\', '\n', '\r'>(text, from)
                       : find_any<'\'', '\\', '\n', '\r'>(text, from);
}
size_t find_template_stop(std::string_view text, size_t from) {
  return find_any<'`', '\\', '$'>(text, from);
}
size_t find_regexp_stop(std::string_view text, size_t from, bool in_class) {
  return in_class ? find_any<']', '\\', '\n', '\r'>(text, from)
                  : find_any<'/', '[', '\\', '\n', '\r'>(text, from);
}

}  // namespace

TextScan scan_js(Context c, std::string_view text, bool starts_script) {
  const size_t n = text.size();
  bool line_start = starts_script;
  c.pending = Pending::None;
  size_t i = 0;
  while (i < n) {
    const unsigned char ch = text[i];
    switch (c.state) {
      case State::Js: {
        bool line_break = false;
        if (const size_t width = js_space(text, i, line_break)) {
          line_start = line_start || line_break;
          i += width;
          continue;
        }
        const bool at_line_start = line_start;
        line_start = false;
        if (ch == '"' || ch == '\'' || ch == '`') {
          c.state = ch == '"'    ? State::JsStringDoubleQuoted
                    : ch == '\'' ? State::JsStringSingleQuoted
                                 : State::JsTemplateLiteral;
          ++i;
        } else if (ch == '/') {
          if (i + 1 < n && text[i + 1] == '/') {
            c.state = State::JsLineComment;
            i += 2;
            continue;
          }
          if (i + 1 < n && text[i + 1] == '*') {
            c.state = State::JsBlockComment;
            i += 2;
            continue;
          }
          if (i + 1 == n) c.pending = Pending::Lookahead;  // "//" or "/*" may follow
          if (c.js_goal == JsGoal::Ambiguous) return {error_context(Fault::AmbiguousSlash), i};
          if (c.js_goal == JsGoal::RegExp)
            c.state = State::JsRegExp;
          else
            c.js_goal = JsGoal::RegExp;  // a division; an operand follows
          ++i;
        } else if (ch == '<' && text.substr(i).starts_with("<!--")) {
          c.state = State::JsLineComment;  // Annex B SingleLineHTMLOpenComment
          i += 4;
        } else if (ch == '-' && at_line_start && text.substr(i).starts_with("-->")) {
          c.state = State::JsLineComment;  // Annex B SingleLineHTMLCloseComment
          i += 3;
        } else if (ch == '+' || ch == '-') {
          // "++" and "--" after an operand are postfix; an odd run ends in an operator.
          size_t end = i;
          while (end < n && text[end] == char(ch)) ++end;
          c.js_goal = (end - i) % 2 == 1 ? JsGoal::RegExp : JsGoal::Div;
          i = end;
        } else if (is_identifier_byte(ch)) {
          size_t end = i;
          bool unused = false;
          while (end < n && is_identifier_byte(text[end]) && js_space(text, end, unused) == 0)
            ++end;
          c.js_goal = precedes_expression(text.substr(i, end - i)) ? JsGoal::RegExp : JsGoal::Div;
          i = end;
        } else if (ch == ')' || ch == ']') {
          c.js_goal = JsGoal::Div;
          ++i;
        } else if (ch == '.') {
          c.js_goal = i > 0 && base::is_ascii_digit(text[i - 1]) ? JsGoal::Div : JsGoal::RegExp;
          ++i;
        } else {
          c.js_goal = JsGoal::RegExp;  // punctuators, and '}' ending a block
          ++i;
        }
        break;
      }
      case State::JsStringDoubleQuoted:
      case State::JsStringSingleQuoted: {
        const bool double_quoted = c.state == State::JsStringDoubleQuoted;
        i = find_string_stop(text, i, double_quoted);
        if (i == std::string_view::npos) return {c};
        if (text[i] == '\\') {
          i = skip_escape(text, i, c);
        } else {
          // The closing quote; or a line break, which no string may hold: the script
          // does not run, and reading goes on as if the string had ended.
          c.state = State::Js;
          c.js_goal = JsGoal::Div;
          ++i;
        }
        break;
      }
      case State::JsTemplateLiteral:
        i = find_template_stop(text, i);
        if (i == std::string_view::npos) return {c};
        if (text[i] == '\\') {
          i = skip_escape(text, i, c);
        } else if (text[i] == '`') {
          c.state = State::Js;
          c.js_goal = JsGoal::Div;
          ++i;
        } else if (i + 1 == n) {
          c.pending = Pending::Lookahead;  // "${" may follow
          ++i;
        } else if (text[i + 1] == '{') {
          // A substitution nests script inside the literal; its braces are not tracked.
          return {error_context(Fault::TemplateLiteralSubstitution), i};
        } else {
          ++i;
        }
        break;
      case State::JsRegExp:
      case State::JsRegExpClass: {
        const bool in_class = c.state == State::JsRegExpClass;
        i = find_regexp_stop(text, i, in_class);
        if (i == std::string_view::npos) return {c};
        const char at = text[i];
        if (at == '\\') {
          i = skip_escape(text, i, c);
        } else if (at == '[') {
          c.state = State::JsRegExpClass;
          ++i;
        } else if (at == ']') {
          c.state = State::JsRegExp;
          ++i;
        } else {
          // The closing '/' (flags follow, then an operator); or a line break, which
          // no literal may hold.
          c.state = State::Js;
          c.js_goal = JsGoal::Div;
          ++i;
        }
        break;
      }
      case State::JsLineComment:
        while (i < n && !is_line_break_at(text, i)) ++i;
        if (i == n) return {c};
        c.state = State::Js;  // the line break is read as white space
        break;
      case State::JsBlockComment: {
        const size_t end = text.find("*/", i);
        if (end == std::string_view::npos) {
          if (text.back() == '*') c.pending = Pending::Lookahead;
          return {c};
        }
        for (size_t k = i; k < end && !line_start; ++k) line_start = is_line_break_at(text, k);
        c.state = State::Js;
        i = end + 2;
        break;
      }
      default:
        return {c};
    }
  }
  return {c};
}

}  // namespace tmpl

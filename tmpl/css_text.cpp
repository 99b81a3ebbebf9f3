// Style text, read as CSS Syntax tokenizes it, as far as escaping needs: strings,
// comments, escapes, and url( ) with the URL inside it.
#include "tmpl/languages.hpp"
#include "tmpl/scan.hpp"

namespace tmpl {

namespace {

bool is_css_name_byte(unsigned char ch) {
  return base::is_ascii_alphanumeric(ch) || ch == '-' || ch == '_' || ch == '\\' || ch >= 0x80;
}

// Whether the '(' at text[i] ends the function name "url" (ASCII case-insensitive).
bool opens_url(std::string_view text, size_t i) {
  return i >= 3 && base::equals_ignoring_ascii_case(text.substr(i - 3, 3), "url") &&
         (i == 3 || !is_css_name_byte(text[i - 4]));
}

// Where the reading of style text changes: a string, a comment, url( or an escape; the end
// of a string (or a newline, which makes it a bad string); the end of an unquoted url(.
size_t find_css_stop(std::string_view text, size_t from) {
  return find_any<'"', '\'', '/', '(', '\\'>(text, from);
}
size_t find_string_stop(std::string_view text, size_t from, bool double_quoted) {
  return double_quoted ? find_any<'"', '\\', '\n', '\r', '\f'>(text, from)
                       : find_any<'\'', '\\', '\n', '\r', '\f'>(text, from);
}
size_t find_url_stop(std::string_view text, size_t from) {
  return find_any<')', '\\'>(text, from);
}

}  // namespace

TextScan scan_css(Context c, std::string_view text) {
  const size_t n = text.size();
  c.pending = Pending::None;
  size_t i = 0;
  while (i < n) {
    switch (c.state) {
      case State::Css:
        i = find_css_stop(text, i);
        if (i == std::string_view::npos) return {c};
        switch (text[i]) {
          case '"':
            c.state = State::CssStringDoubleQuoted;
            ++i;
            break;
          case '\'':
            c.state = State::CssStringSingleQuoted;
            ++i;
            break;
          case '\\':
            i = skip_escape(text, i, c);
            break;
          case '/':
            if (i + 1 == n) {
              c.pending = Pending::Lookahead;  // "/*" may follow
            } else if (text[i + 1] == '*') {
              c.state = State::CssComment;
              ++i;
            }
            ++i;
            break;
          default:  // '('
            if (opens_url(text, i)) {
              c.state = State::CssUrl;  // quotes, if any, are read there
              c.url_part = UrlPart::Start;
            }
            ++i;
            break;
        }
        break;
      case State::CssStringDoubleQuoted:
      case State::CssStringSingleQuoted:
      case State::CssUrlDoubleQuoted:
      case State::CssUrlSingleQuoted: {
        const bool double_quoted =
            c.state == State::CssStringDoubleQuoted || c.state == State::CssUrlDoubleQuoted;
        const bool url =
            c.state == State::CssUrlDoubleQuoted || c.state == State::CssUrlSingleQuoted;
        const size_t stop = find_string_stop(text, i, double_quoted);
        const size_t end = stop == std::string_view::npos ? n : stop;
        if (url) c.url_part = url_part_after(c.url_part, text.substr(i, end - i));
        if (stop == std::string_view::npos) return {c};
        if (text[stop] == '\\') {
          i = skip_escape(text, stop, c);
        } else {
          // The closing quote, or a newline that makes the string a bad string.
          c.state = State::Css;
          c.url_part = UrlPart::None;
          i = stop + 1;
        }
        break;
      }
      case State::CssUrl: {
        if (c.url_part == UrlPart::Start) {
          while (i < n && is_html_space(text[i])) ++i;
          if (i == n) return {c};
          if (text[i] == '"' || text[i] == '\'') {
            c.state = text[i] == '"' ? State::CssUrlDoubleQuoted : State::CssUrlSingleQuoted;
            ++i;
            break;
          }
        }
        const size_t stop = find_url_stop(text, i);
        const size_t end = stop == std::string_view::npos ? n : stop;
        c.url_part = url_part_after(c.url_part, text.substr(i, end - i));
        if (stop == std::string_view::npos) return {c};
        if (text[stop] == '\\') {
          i = skip_escape(text, stop, c);
        } else {
          c.state = State::Css;
          c.url_part = UrlPart::None;
          i = stop + 1;
        }
        break;
      }
      case State::CssComment: {
        const size_t end = text.find("*/", i);
        if (end == std::string_view::npos) {
          if (text.back() == '*') c.pending = Pending::Lookahead;
          return {c};
        }
        c.state = State::Css;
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

// Where literal URL text leaves the reader: the URL Standard's basic parser strips leading
// C0 controls and spaces and removes tabs and newlines, and a scheme is a letter followed
// by letters, digits, '+', '-' or '.', ended by ':'.
#include "tmpl/languages.hpp"

namespace tmpl {

namespace {

bool is_scheme_char(unsigned char ch) {
  return base::is_ascii_alphanumeric(ch) || ch == '+' || ch == '-' || ch == '.';
}

bool is_tab_or_newline(unsigned char ch) {
  return ch == '\t' || ch == '\n' || ch == '\r';
}

}  // namespace

UrlPart url_part_after(UrlPart part, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char ch = text[i];
    switch (part) {
      case UrlPart::None:
      case UrlPart::Start:
        if (ch <= 0x20) break;
        if (ch == '?' || ch == '#') return UrlPart::QueryOrFragment;
        part = base::is_ascii_alpha(ch) ? UrlPart::MaybeScheme : UrlPart::Path;
        break;
      case UrlPart::MaybeScheme:
        if (is_scheme_char(ch) || is_tab_or_newline(ch)) break;
        if (ch == '?' || ch == '#') return UrlPart::QueryOrFragment;
        part = UrlPart::Path;  // a scheme ended by ':', or a relative reference
        break;
      case UrlPart::Path:
      case UrlPart::Ambiguous: {
        static constexpr base::ByteSet query_or_fragment("?#");
        return query_or_fragment.find_in(text, i) == std::string_view::npos
                   ? part
                   : UrlPart::QueryOrFragment;
      }
      case UrlPart::QueryOrFragment:
        return part;
    }
  }
  return part;
}

}  // namespace tmpl

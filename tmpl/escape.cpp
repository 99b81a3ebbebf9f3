/*
 * Routes an insert to the escaper of its language. One Sink, built with the markup of the place,
 * takes what that escaper puts, so HTML escaping is applied over the language's own.
 */
#include "tmpl/escape.hpp"

namespace tmpl {

bool escape(Escaper escaper, std::string_view data, Writer& out) {
  Sink sink(out, escaper.markup);
  switch (escaper.language) {
    case Language::Text:
      sink.put(data);  // the markup escaping is all that text needs
      break;
    case Language::UrlStart:
    case Language::UrlMaybeScheme:
    case Language::UrlPath:
    case Language::UrlQuery:
      escape_url(escaper.language, data, sink);
      break;
    case Language::JsValue:
    case Language::JsString:
    case Language::JsRegExp:
      escape_js(escaper.language, data, sink);
      break;
    case Language::CssValue:
    case Language::CssString:
      escape_css(escaper.language, data, sink);
      break;
    // Inserts in comments write no data.
    case Language::Nothing:
      break;
  }
  return sink.finish();
}

}  // namespace tmpl

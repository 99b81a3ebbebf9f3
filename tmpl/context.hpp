// The escaping context: where in the page a point of the template stands, as far as the
// escaping of an insert there depends on it. A small value of enums; the three functions
// below do all the reasoning, and all of it runs while the template is parsed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace tmpl {

// The states follow the HTML standard's tokenizer where they are HTML, and the ECMAScript
// and CSS syntax where the text is script or style.
enum class State : uint8_t {
  Data,    // element text
  Rcdata,  // title and textarea text
  // Places where the next character decides what the text is; no action may stand here.
  TagOpen,
  EndTagOpen,
  MarkupDeclarationOpen,
  TagName,
  AttributeName,
  // Inside a tag, between attributes.
  BeforeAttributeName,
  AfterAttributeName,
  BeforeAttributeValue,
  AttributeValue,  // a value that is plain text (or HTML: srcdoc)
  Url,             // a URL attribute's value
  Js,              // script: between tokens
  JsStringDoubleQuoted,
  JsStringSingleQuoted,
  JsTemplateLiteral,
  JsRegExp,
  JsRegExpClass,
  JsLineComment,
  JsBlockComment,
  Css,  // style: between tokens
  CssStringDoubleQuoted,
  CssStringSingleQuoted,
  CssUrl,  // url( without quotes
  CssUrlDoubleQuoted,
  CssUrlSingleQuoted,
  CssComment,
  Comment,       // <!-- -->, dropped from the output
  BogusComment,  // <!DOCTYPE ...>, <?...>, </ ...>: kept
  Error,
};

// The element whose start tag is being read, or whose text is being read.
enum class Element : uint8_t { None, Script, Style, Title, Textarea };

// What the value of the attribute being read holds.
enum class Attribute : uint8_t { None, Script, Style, Url, Html };

// What ends the attribute value being read.
enum class Delimiter : uint8_t { None, DoubleQuote, SingleQuote, Unquoted };

// Where in a URL: nothing yet; maybe still the scheme; the path; query or fragment.
enum class UrlPart : uint8_t { None, Start, MaybeScheme, Path, QueryOrFragment, Ambiguous };

// ECMAScript's lexical goal: whether a '/' here starts a regular expression literal
// (InputElementRegExp) or is a division (InputElementDiv).
enum class JsGoal : uint8_t { RegExp, Div, Ambiguous };

// The text ended where the meaning of what follows depends on the next characters:
// after '/', '\' or '$' in script or style (an insert is safe there, other actions are
// not), after what may begin the element's end tag (or "<!--" in a script), or inside a
// character reference.
enum class Pending : uint8_t { None, Lookahead, EndTag, CharacterReference };

// Why no safe escaping exists; set with State::Error.
enum class Fault : uint8_t {
  None,
  ActionInTagName,
  ActionInAttributeName,
  ActionInMarkupDeclaration,
  ActionAfterPartialEndTag,
  ActionInCharacterReference,
  ActionAfterLookahead,
  InsertAsAttributeName,
  InsertInHtmlAttribute,
  AmbiguousUrlPart,
  AmbiguousSlash,
  TemplateLiteralSubstitution,
  CommentOpenInScript,
};

struct Context {
  State state = State::Data;
  Element element = Element::None;
  Attribute attribute = Attribute::None;
  Delimiter delimiter = Delimiter::None;
  UrlPart url_part = UrlPart::None;
  JsGoal js_goal = JsGoal::RegExp;
  Pending pending = Pending::None;
  Fault fault = Fault::None;

  bool operator==(const Context&) const = default;
};

inline Context error_context(Fault fault) {
  Context c;
  c.state = State::Error;
  c.fault = fault;
  return c;
}

// A half-open byte range of a piece of literal text.
struct Span {
  size_t begin;
  size_t end;
};

// The outcome of reading literal text: the context after it, and where it became an
// error (an offset into the text) if it did.
struct TextScan {
  Context context;
  size_t fault_at = std::string_view::npos;
};

// 1. The context after the literal text `text` read from `before`. Appends to `kept` the
// ranges of the text that go to the output: all of it except HTML comments.
TextScan context_after_text(Context before, std::string_view text, std::vector<Span>& kept);

// Whether `text`, read from `before`, surely holds neither an HTML comment nor script: then
// all of it goes to the output and it cannot end in an error, so that text after which no
// context is asked (the template's last) needs no reading. False when it may hold either.
bool holds_no_comment_or_script(Context before, std::string_view text);

// How an insert is escaped: the language of its place, and the markup around it.
enum class Language : uint8_t {
  Text,            // HTML text and attribute values
  UrlStart,        // a whole URL: unsafe schemes become a placeholder
  UrlMaybeScheme,  // inside what may still be the scheme: ':' is encoded
  UrlPath,         // inside the path: what a URL cannot hold is percent-encoded
  UrlQuery,        // query or fragment: all but unreserved characters are encoded
  JsValue,         // a quoted string literal
  JsString,        // string or template literal content
  JsRegExp,        // regular expression literal content
  CssValue,        // a value made of safe characters, else a placeholder
  CssString,       // string content
  Nothing,         // inside a comment: the insert is dropped
};

// The HTML escaping around the inserted language: none (the text of script and style
// elements), HTML's special characters (element text, quoted attribute values), or those
// and what would end an unquoted attribute value.
enum class Markup : uint8_t { Raw, Escaped, EscapedUnquoted };

struct Escaper {
  Language language = Language::Text;
  Markup markup = Markup::Escaped;

  bool operator==(const Escaper&) const = default;
};

struct Escaping {
  Escaper escaper;
  Context after;  // the context after the inserted text
};

// 2. The escaper for an insert in context `c`, and the context after the insert; or why
// no safe escaping exists there.
base::Result<Escaping> escaper_for(Context c);

// 3. The context where two branches of an {{if}} meet, or why they cannot.
base::Result<Context> join(Context a, Context b);

// Whether an action other than an insert ({{if}}, {{else}}, {{end}}, a comment) may stand
// in context `c`: not where the text around it could not be read piece by piece.
base::Status can_split_at(Context c);

// A short English description, for error texts.
std::string describe(Context c);
std::string_view fault_text(Fault fault);

}  // namespace tmpl

// From a context to its escaper, and the meeting of two branches: the decisions that make
// an insert safe or reject the template before anything is written.
#include "tmpl/context.hpp"
#include "tmpl/languages.hpp"

namespace tmpl {

namespace {

// Converts to a failed Result as well as a failed Status, so escaper_for, can_split_at and join
// can all return it directly.
base::Error fault_error(Fault fault) {
  return base::Error{std::string(fault_text(fault))};
}

// Without a delimiter the text is taken to be a script or style element's, where HTML decodes no
// character references, so escaping would change the code. Element text and titles have no
// delimiter either, which is why escaper_for does not use this result for them.
Markup markup_of(Delimiter delimiter) {
  switch (delimiter) {
    case Delimiter::None:
      return Markup::Raw;
    // An unquoted value also ends at white space or '>', so it has a markup mode of its own.
    case Delimiter::Unquoted:
      return Markup::EscapedUnquoted;
    default:
      return Markup::Escaped;
  }
}

// Inserted URL text, by where in the URL it stands, and the part after it.
base::Result<Escaping> url_escaping(Context c) {
  Escaping e{{Language::UrlPath, markup_of(c.delimiter)}, c};
  switch (c.url_part) {
    case UrlPart::None:
    case UrlPart::Start:
      // The data may hold a whole URL, and may end inside what still reads as a scheme.
      e.escaper.language = Language::UrlStart;
      // Two inserts in a row show why: the first may be "javascript", which has no colon and
      // passes as a relative URL. The second is then escaped as UrlMaybeScheme, which turns ':'
      // into "%3A", so together they cannot form a scheme.
      e.after.url_part = UrlPart::MaybeScheme;
      break;
    case UrlPart::MaybeScheme:
      e.escaper.language = Language::UrlMaybeScheme;
      break;
    case UrlPart::Path:
      break;
    // Only unreserved characters stay as they are: "a&b=c" becomes "a%26b%3Dc" and cannot add a
    // parameter.
    case UrlPart::QueryOrFragment:
      e.escaper.language = Language::UrlQuery;
      break;
    // Path escaping keeps '&' and '=' where a query needs them encoded, so no single choice fits
    // both.
    case UrlPart::Ambiguous:
      return fault_error(Fault::AmbiguousUrlPart);
  }
  return e;
}

}  // namespace

// Gives the escaper for an insert at c, together with the context in which the text after it is
// read. The pending checks come before the switch because they apply whatever the state is.
base::Result<Escaping> escaper_for(Context c) {
  // After "</scri" in a script, the data "pt" would complete the end tag, and letters pass through
  // the escapers unchanged.
  if (c.pending == Pending::EndTag) return fault_error(Fault::ActionAfterPartialEndTag);
  // After "&l" the data "t" would complete a reference to '<'.
  if (c.pending == Pending::CharacterReference)
    return fault_error(Fault::ActionInCharacterReference);
  c.pending = Pending::None;  // whatever follows '/', '\' or '$', an insert cannot start
  const Markup markup = markup_of(c.delimiter);
  // The context after the insert is c itself, since the escaped data is meant to stay within the
  // state it was inserted in.
  const auto in = [&](Language language) -> base::Result<Escaping> {
    return Escaping{{language, markup}, c};
  };
  switch (c.state) {
    // Markup is set to Escaped by hand: the delimiter is None here, which markup_of maps to Raw,
    // and a '<' in the data would then open a tag.
    case State::Data:
    case State::Rcdata:
    case State::BogusComment:
      return Escaping{{Language::Text, Markup::Escaped}, c};
    case State::AttributeValue:
      // Decoding the attribute value undoes one layer of escaping before the result is parsed as
      // HTML, so "&lt;" would become a live '<' again.
      if (c.attribute == Attribute::Html) return fault_error(Fault::InsertInHtmlAttribute);
      return in(Language::Text);
    case State::TagOpen:
    case State::EndTagOpen:
    case State::TagName:
      return fault_error(Fault::ActionInTagName);
    case State::MarkupDeclarationOpen:
      return fault_error(Fault::ActionInMarkupDeclaration);
    case State::AttributeName:
      return fault_error(Fault::ActionInAttributeName);
    // The name decides in which language the value is read, so data may not supply it.
    // can_split_at does accept these two states, since a branch may hold whole attributes.
    case State::BeforeAttributeName:
    case State::AfterAttributeName:
      return fault_error(Fault::InsertAsAttributeName);
    case State::BeforeAttributeValue:
      // Recurses only once, because value_start returns a value state. A URL attribute followed
      // directly by an insert gives UrlStart with EscapedUnquoted, and the context after it stays
      // inside the unquoted value.
      return escaper_for(value_start(c, Delimiter::Unquoted));  // it begins the value
    case State::Url:
    case State::CssUrl:
    case State::CssUrlDoubleQuoted:
    case State::CssUrlSingleQuoted:
      return url_escaping(c);
    // The goal before the insert does not matter, even an Ambiguous one: the data is written as a
    // quoted literal, so a '/' after it divides.
    case State::Js: {
      Escaping e{{Language::JsValue, markup}, c};
      e.after.js_goal = JsGoal::Div;  // a string literal is an operand
      return e;
    }
    // The three literals share one escaper, whose table covers both quotes, the backquote and the
    // '{' of a substitution.
    case State::JsStringDoubleQuoted:
    case State::JsStringSingleQuoted:
    case State::JsTemplateLiteral:
      return in(Language::JsString);
    // The table for regular expressions also escapes ']' and '-', so data in a class can neither
    // close it nor form a range.
    case State::JsRegExp:
    case State::JsRegExpClass:
      return in(Language::JsRegExp);
    case State::Css:
      return in(Language::CssValue);
    case State::CssStringDoubleQuoted:
    case State::CssStringSingleQuoted:
      return in(Language::CssString);
    case State::JsLineComment:
    case State::JsBlockComment:
    case State::CssComment:
    case State::Comment:
      return in(Language::Nothing);
    case State::Error:
      break;
  }
  return fault_error(c.fault);
}

// Tells whether the template text may be cut at c. The pieces on either side of a cut are scanned
// separately, with only the context carried over, so a token that needs both pieces to be
// recognized is refused.
base::Status can_split_at(Context c) {
  switch (c.state) {
    case State::TagOpen:
    case State::EndTagOpen:
    case State::TagName:
      return fault_error(Fault::ActionInTagName);
    case State::MarkupDeclarationOpen:
      return fault_error(Fault::ActionInMarkupDeclaration);
    // The scanner would start a new name in the next piece: "on" followed by "click" would be
    // looked up as "click" alone.
    case State::AttributeName:
      return fault_error(Fault::ActionInAttributeName);
    case State::Error:
      return fault_error(c.fault);
    default:
      break;
  }
  switch (c.pending) {
    // scan_css, for one, clears pending when it starts, so a '/' ending one piece and a '*'
    // starting the next would not be read as a comment.
    case Pending::Lookahead:
      return fault_error(Fault::ActionAfterLookahead);
    case Pending::EndTag:
      return fault_error(Fault::ActionAfterPartialEndTag);
    case Pending::CharacterReference:
      return fault_error(Fault::ActionInCharacterReference);
    case Pending::None:
      break;
  }
  return base::Ok{};
}

// Gives the one context in which the text after two branches can be read, or an error when there
// is none.
base::Result<Context> join(Context a, Context b) {
  if (a == b) return a;
  if (a.state == State::Error) return fault_error(a.fault);
  if (b.state == State::Error) return fault_error(b.fault);
  // Branches that differ only in the part of a URL, or in what a '/' would mean, meet in
  // a context that says so; an insert or a '/' there is then an error.
  Context x = a, y = b;
  // With the URL part blanked in both copies, equality means that everything else agrees. Branches
  // ending in "/a" and "/a?b=" differ only as Path and QueryOrFragment, so they meet as Ambiguous.
  // A context that is already Ambiguous can be joined again in the same way.
  x.url_part = y.url_part = UrlPart::None;
  if (x == y) {
    a.url_part = UrlPart::Ambiguous;
    return a;
  }
  // The copies are taken afresh to bring back the URL parts; otherwise contexts differing in both
  // URL part and goal would be joined. Which goal is then assigned is unimportant, as long as both
  // get the same one.
  x = a, y = b;
  x.js_goal = y.js_goal = JsGoal::RegExp;
  if (x == y) {
    // After "x = " a '/' starts a regular expression, after "x = y" it divides.
    a.js_goal = JsGoal::Ambiguous;
    return a;
  }
  return base::Error{"the branches of {{if}} end in different contexts: " + describe(a) + " and " +
                     describe(b)};
}

// Builds the phrase for error messages from state, URL part and delimiter, in that order: Url,
// Path and DoubleQuote give "a URL (path) in a double-quoted attribute value". Element, goal and
// pending are not shown.
std::string describe(Context c) {
  std::string text;
  switch (c.state) {
    case State::Data:
      text = "element text";
      break;
    case State::Rcdata:
      text = "title or textarea text";
      break;
    case State::TagOpen:
    case State::EndTagOpen:
    case State::TagName:
      text = "a tag name";
      break;
    case State::MarkupDeclarationOpen:
      text = "'<!'";
      break;
    case State::AttributeName:
      text = "an attribute name";
      break;
    case State::BeforeAttributeName:
    case State::AfterAttributeName:
      text = "a tag";
      break;
    case State::BeforeAttributeValue:
      text = "a tag, after '='";
      break;
    case State::AttributeValue:
      text = "text";
      break;
    case State::Url:
      text = "a URL";
      break;
    case State::Js:
      text = "script";
      break;
    case State::JsStringDoubleQuoted:
    case State::JsStringSingleQuoted:
      text = "a script string";
      break;
    case State::JsTemplateLiteral:
      text = "a script template literal";
      break;
    case State::JsRegExp:
    case State::JsRegExpClass:
      text = "a script regular expression";
      break;
    case State::JsLineComment:
    case State::JsBlockComment:
      text = "a script comment";
      break;
    case State::Css:
      text = "style";
      break;
    case State::CssStringDoubleQuoted:
    case State::CssStringSingleQuoted:
      text = "a style string";
      break;
    case State::CssUrl:
    case State::CssUrlDoubleQuoted:
    case State::CssUrlSingleQuoted:
      text = "a style url()";
      break;
    case State::CssComment:
      text = "a style comment";
      break;
    case State::Comment:
      text = "an HTML comment";
      break;
    case State::BogusComment:
      text = "a markup declaration";
      break;
    case State::Error:
      text = "an error";
      break;
  }
  switch (c.url_part) {
    case UrlPart::MaybeScheme:
      text += " (scheme or path)";
      break;
    case UrlPart::Path:
      text += " (path)";
      break;
    case UrlPart::QueryOrFragment:
      text += " (query or fragment)";
      break;
    case UrlPart::Ambiguous:
      text += " (path or query)";
      break;
    default:
      break;
  }
  switch (c.delimiter) {
    case Delimiter::DoubleQuote:
      text += " in a double-quoted attribute value";
      break;
    case Delimiter::SingleQuote:
      text += " in a single-quoted attribute value";
      break;
    case Delimiter::Unquoted:
      text += " in an unquoted attribute value";
      break;
    case Delimiter::None:
      break;
  }
  return text;
}

// The views point to string literals, so they stay valid after the return. The switch has no
// default, which lets a compiler warn when a new Fault has no text.
std::string_view fault_text(Fault fault) {
  switch (fault) {
    case Fault::None:
      break;
    case Fault::ActionInTagName:
      return "an action inside a tag name";
    case Fault::ActionInAttributeName:
      return "an action inside an attribute name";
    case Fault::ActionInMarkupDeclaration:
      return "an action right after '<!'";
    // Names two cases because Pending::EndTag is also set when script text ends in "<!" or "<!-".
    case Fault::ActionAfterPartialEndTag:
      return "an action right after what may begin the element's end tag or \"<!--\"";
    case Fault::ActionInCharacterReference:
      return "an action inside a character reference";
    case Fault::ActionAfterLookahead:
      return "an action right after a '/', '\\', '$' or '*' whose meaning depends on what "
             "follows";
    case Fault::InsertAsAttributeName:
      return "{{.}} where an attribute name stands";
    case Fault::InsertInHtmlAttribute:
      return "{{.}} in an attribute whose value is HTML";
    case Fault::AmbiguousUrlPart:
      return "{{.}} in a URL whose part (path or query) depends on an {{if}}";
    case Fault::AmbiguousSlash:
      return "'/' after an {{if}} that decides whether it starts a regular expression";
    case Fault::TemplateLiteralSubstitution:
      return "'${' in a script template literal is not supported";
    case Fault::CommentOpenInScript:
      return "'<!--' inside a script element is not supported";
  }
  // Reached for Fault::None, when a context is refused without a recorded fault.
  return "no safe escaping here";
}

}  // namespace tmpl

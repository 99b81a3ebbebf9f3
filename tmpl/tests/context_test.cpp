// The three functions of the context machine: the context after literal text, the
// escaper for a context, and the join of two branches.
#include "tmpl/context.hpp"

#include <gtest/gtest.h>

namespace {

using tmpl::Attribute;
using tmpl::Context;
using tmpl::Delimiter;
using tmpl::Element;
using tmpl::JsGoal;
using tmpl::Pending;
using tmpl::State;
using tmpl::UrlPart;

// Starts from a default Context, as the parser does at the top of a template, and drops the kept
// spans and the fault position.
Context after(std::string_view text) {
  std::vector<tmpl::Span> kept;
  return tmpl::context_after_text(Context{}, text, kept).context;
}

// One row: a text and the context expected after it. The defaults let a row stop at its last
// unusual field, but the fields are positional, so a row that sets `pending` must spell out all
// those before it.
struct TextCase {
  const char* text;
  State state;
  Element element = Element::None;
  Attribute attribute = Attribute::None;
  Delimiter delimiter = Delimiter::None;
  UrlPart url_part = UrlPart::None;
  // Compared outside scripts too, so "<p" also expects RegExp. Within a script it tells how a '/'
  // would read next: "return" leaves RegExp, while "f(a)" leaves Div.
  JsGoal js_goal = JsGoal::RegExp;
  // What the end of the text leaves undecided. After "x = 1 /" the next byte tells a division from
  // a comment; after "</scr" the end tag may still be completed or turn into other text.
  Pending pending = Pending::None;
};

// clang-format off
const TextCase text_cases[] = {
    {"<p class=x>", State::Data},
    {"<!DOCTYPE html><p>", State::Data},
    {"<", State::TagOpen},
    {"</", State::EndTagOpen},
    {"<!-", State::MarkupDeclarationOpen},
    {"<p", State::TagName},
    {"a < b </> c", State::Data},
    {"<a b", State::AttributeName},
    {"<a b ", State::AfterAttributeName},
    {"<a b=", State::BeforeAttributeValue},
    {"<a b=\"c\" ", State::BeforeAttributeName},
    {"<a title='", State::AttributeValue, Element::None, Attribute::None, Delimiter::SingleQuote},
    {"<a title=x&amp", State::AttributeValue, Element::None, Attribute::None, Delimiter::Unquoted, UrlPart::None, JsGoal::RegExp, Pending::CharacterReference},
    // URL attributes, and where in the URL the text stops.
    {"<a href=\"", State::Url, Element::None, Attribute::Url, Delimiter::DoubleQuote, UrlPart::Start},
    {"<a href=\" &#10;", State::Url, Element::None, Attribute::Url, Delimiter::DoubleQuote, UrlPart::Start},
    {"<a href=\"ja\tva", State::Url, Element::None, Attribute::Url, Delimiter::DoubleQuote, UrlPart::MaybeScheme},
    {"<a href=\"http:", State::Url, Element::None, Attribute::Url, Delimiter::DoubleQuote, UrlPart::Path},
    {"<a href=\"/menu/", State::Url, Element::None, Attribute::Url, Delimiter::DoubleQuote, UrlPart::Path},
    {"<a href=\"/menu&#63;", State::Url, Element::None, Attribute::Url, Delimiter::DoubleQuote, UrlPart::QueryOrFragment},
    {"<img XLINK:HREF='#", State::Url, Element::None, Attribute::Url, Delimiter::SingleQuote, UrlPart::QueryOrFragment},
    {"<img data-src=", State::BeforeAttributeValue, Element::None, Attribute::Url},
    {"<iframe srcdoc=\"", State::AttributeValue, Element::None, Attribute::Html, Delimiter::DoubleQuote},
    // Whole tags: quoted values may hold '>'; a name that makes the value script, also
    // in upper case or after a namespace prefix, has it read; a control byte that is
    // not white space belongs to the name.
    {"<p a=\">\" b='>' c=d/ e>x", State::Data},
    {"<p a=\"b\"/><br/ >", State::Data},
    {"<p a=\"b\" ", State::BeforeAttributeName},
    {"<p a=\"b\" c", State::AttributeName},
    {"<p a=\"b\" c='", State::AttributeValue, Element::None, Attribute::None, Delimiter::SingleQuote},
    {"<p a= >x", State::Data},
    {"<a ONCLICK=\"x = `${\">", State::Error},
    {"<a x:onclick=\"x = `${\">", State::Error},
    {"<a :onclick=\"x = `${\">", State::Error},
    {"<a b=c/ onclick=`${>", State::Error},
    {"<a xmlns:onload=\"`${\">", State::Data},
    {"<a b\vonclick=\"`${\">", State::Data},
    {"<a b\v onclick=\"`${\">", State::Error},
    {"<p\vonclick=\"`${\">", State::Data},
    // Script, and whether a '/' would start a regular expression.
    {"<script>", State::Js, Element::Script},
    {"<SCRIPT type=module>x = a", State::Js, Element::Script, Attribute::None, Delimiter::None, UrlPart::None, JsGoal::Div},
    {"<script>return", State::Js, Element::Script},
    {"<script>x++", State::Js, Element::Script, Attribute::None, Delimiter::None, UrlPart::None, JsGoal::Div},
    {"<script>x = a +", State::Js, Element::Script},
    {"<script>f(a)", State::Js, Element::Script, Attribute::None, Delimiter::None, UrlPart::None, JsGoal::Div},
    {"<script>x = a / b", State::Js, Element::Script, Attribute::None, Delimiter::None, UrlPart::None, JsGoal::Div},
    {"<script>x = /[/]\\//g", State::Js, Element::Script, Attribute::None, Delimiter::None, UrlPart::None, JsGoal::Div},
    {"<script>x = /a", State::JsRegExp, Element::Script},
    {"<script>x = 'a\\'", State::JsStringSingleQuoted, Element::Script},
    {"<script>x = \"a\\", State::JsStringDoubleQuoted, Element::Script, Attribute::None, Delimiter::None, UrlPart::None, JsGoal::RegExp, Pending::Lookahead},
    {"<script>x = `a${", State::Error},
    {"<script>x = `a $ {", State::JsTemplateLiteral, Element::Script},
    {"<script>x = a // c", State::JsLineComment, Element::Script, Attribute::None, Delimiter::None, UrlPart::None, JsGoal::Div},
    {"<script>x = a // c\n", State::Js, Element::Script, Attribute::None, Delimiter::None, UrlPart::None, JsGoal::Div},
    {"<script>/* a */", State::Js, Element::Script},
    {"<script>\n  --> 'x", State::JsLineComment, Element::Script},
    {"<script>x = 1 /", State::Js, Element::Script, Attribute::None, Delimiter::None, UrlPart::None, JsGoal::RegExp, Pending::Lookahead},
    {"<script>'</script>", State::Data},
    {"<script>x</SCRIPT\t>", State::Data},
    {"<script>x = '</scripts>'", State::Js, Element::Script, Attribute::None, Delimiter::None, UrlPart::None, JsGoal::Div},
    {"<script>x = '</scr", State::JsStringSingleQuoted, Element::Script, Attribute::None, Delimiter::None, UrlPart::None, JsGoal::RegExp, Pending::EndTag},
    {"<script><!--", State::Error},
    {"<script>x = '<!-", State::JsStringSingleQuoted, Element::Script, Attribute::None, Delimiter::None, UrlPart::None, JsGoal::RegExp, Pending::EndTag},
    {"<a onclick=\"x = &#39;", State::JsStringSingleQuoted, Element::None, Attribute::Script, Delimiter::DoubleQuote},
    {"<a onclick=\"x = &apos;\" ", State::BeforeAttributeName},
    // Style.
    {"<style>", State::Css, Element::Style},
    {"<style>p { background: URL( ", State::CssUrl, Element::Style, Attribute::None, Delimiter::None, UrlPart::Start},
    {"<style>p { background: url( \"/a?", State::CssUrlDoubleQuoted, Element::Style, Attribute::None, Delimiter::None, UrlPart::QueryOrFragment},
    {"<style>p { background: url(a) }", State::Css, Element::Style},
    {"<style>p { content: 'a\\'", State::CssStringSingleQuoted, Element::Style},
    {"<style>/* a", State::CssComment, Element::Style},
    {"<style>a</style >", State::Data},
    {"<p style=\"a: &quot;", State::CssStringDoubleQuoted, Element::None, Attribute::Style, Delimiter::DoubleQuote},
    // RCDATA, and comments.
    {"<title><b>", State::Rcdata, Element::Title},
    {"<textarea></title>", State::Rcdata, Element::Textarea},
    {"<title></title>", State::Data},
    {"<!-- a", State::Comment},
    {"<!-- a --!>", State::Data},
    {"<!-->", State::Data},
    {"<!DOCTYPE", State::BogusComment},
};
// clang-format on

TEST(ContextAfterText, FollowsTheHtmlScriptStyleAndUrlSyntax) {
  for (const TextCase& c : text_cases) {
    // Names the row in a failure. The checks below are EXPECTs, so one bad row does not hide those
    // after it.
    SCOPED_TRACE(c.text);
    const Context got = after(c.text);
    EXPECT_EQ(got.state, c.state) << tmpl::describe(got);
    // Rows that end in Error give only the state; their other fields are mere defaults and say
    // nothing about the context.
    if (c.state == State::Error) continue;
    EXPECT_EQ(got.element, c.element);
    // "data-src" is Url because it contains "src", though it is not a listed name. "xmlns:onload"
    // is Url too, since the xmlns test comes before the "on" test; its value is therefore not read
    // as script and that row ends in Data.
    EXPECT_EQ(got.attribute, c.attribute);
    EXPECT_EQ(got.delimiter, c.delimiter);
    // Character references count as the character they stand for: "/menu&#63;" holds a '?', so the
    // URL has reached its query. A tab inside "ja\tva" leaves the scheme undecided.
    EXPECT_EQ(got.url_part, c.url_part);
    // A comment leaves the goal as it was: "x = a // c" still expects Div from the `a` before it.
    EXPECT_EQ(got.js_goal, c.js_goal);
    EXPECT_EQ(got.pending, c.pending);
  }
}

TEST(ContextAfterText, ReadsEveryTextOfTheTablePieceByPieceAsWhole) {
  // A piece that begins inside a tag, a value or element text is read on from there as it
  // would be inside the whole. (Not script or style, where a cut inside a word makes two,
  // nor comments, whose end "-->" is one token.)
  for (const TextCase& c : text_cases) {
    const std::string text = c.text;
    if (text.find("<!") != std::string::npos || c.element == Element::Script ||
        c.element == Element::Style || c.attribute == Attribute::Script ||
        c.attribute == Attribute::Style || c.state == State::Error)
      continue;
    for (size_t cut = 1; cut < text.size(); ++cut) {
      std::vector<tmpl::Span> kept;
      const Context first = tmpl::context_after_text({}, text.substr(0, cut), kept).context;
      if (!tmpl::can_split_at(first).ok()) continue;
      const Context second = tmpl::context_after_text(first, text.substr(cut), kept).context;
      EXPECT_EQ(second, after(text)) << text << " cut at " << cut;
    }
  }
}

TEST(HoldsNoCommentOrScript, OnlyWhenReadingFindsNeither) {
  // Refused: every way into a comment or script; taken: names and text that only look so.
  struct Case {
    const char* text;
    bool plain;
  };
  const Case cases[] = {
      {"<p class=\"on\">button, option, on</p>", false},  // " on" might begin a name
      {"<p class=\"x-on\">button, Option, neon</p>", true},
      {"<p class=\"online\">", false},   // a quote may close the value before a name
      {"<a b\vonclick=\"`${\">", true},  // one name, not "onclick"
      {"a<!-- b -->", false},
      {"<Script>", false},
      {"<a x='1'onclick=y>", false},
      {"<a/ONLOAD=y>", false},
      {"<a x:onclick=y>", false},
      {"<a\tonclick=y>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tmpl::holds_no_comment_or_script({}, c.text), c.plain);
    // Behind and before plain text of every length up to two wide blocks, so that what
    // decides stands at every place of a block and in the tail the blocks leave.
    for (size_t before = 1; before <= 64; ++before) {
      const std::string text = std::string(before, 'x') + c.text + std::string(64 - before, 'x');
      EXPECT_EQ(tmpl::holds_no_comment_or_script({}, text), c.plain) << "after " << before;
    }
  }
  EXPECT_FALSE(tmpl::holds_no_comment_or_script(after("<script>"), "x"));
  // Whatever it takes, reading agrees: all of it is output, and nothing fails.
  for (const TextCase& c : text_cases) {
    if (!tmpl::holds_no_comment_or_script({}, c.text)) continue;
    SCOPED_TRACE(c.text);
    std::vector<tmpl::Span> kept;
    const tmpl::TextScan scan = tmpl::context_after_text({}, c.text, kept);
    EXPECT_NE(scan.context.state, State::Error);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].end - kept[0].begin, std::string_view(c.text).size());
  }
}

// The parser relies on this property: it hands over the literals between actions one at a time and
// carries only the context across.
TEST(ContextAfterText, ReadsPieceByPieceAsWhole) {
  // The context after text read in two pieces is the one after the whole.
  const std::string text =
      "<p title=\"a\">x</p><a href='/m?d=1'>y</a><script>var a = 'x' / 2; /r/g;</script>"
      "<style>p { background: url(\"a\") }</style><title>t</title><a href=\"/x?y=";
  // Both ends are included, so an empty first piece and an empty second piece are tried as well.
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    std::vector<tmpl::Span> kept;
    const Context first = tmpl::context_after_text({}, text.substr(0, cut), kept).context;
    // At such a cut the parser would record an escaping fault and stop the analysis, so nothing is
    // promised about reading on from there.
    if (tmpl::can_split_at(first).ok() == false) continue;
    const Context second = tmpl::context_after_text(first, text.substr(cut), kept).context;
    EXPECT_EQ(second, after(text)) << "cut at " << cut;
  }
}

TEST(ContextAfterText, DropsHtmlCommentsFromTheOutput) {
  // `kept` lists half-open [begin, end) ranges of `text` in order.
  struct Case {
    const char* text;
    std::vector<std::pair<size_t, size_t>> kept;
  };
  // In the first row the comment fills bytes 1 to 10, leaving 'a' at 0 and 'c' at 11. "<!-->" and
  // "<!--->" are whole comments of five and six bytes, and the unclosed "<!-- y" is dropped to the
  // end.
  const Case cases[] = {
      {"a<!-- b -->c", {{0, 1}, {11, 12}}},
      {"<!-->x", {{5, 6}}},
      {"<!--->x<!-- y", {{6, 7}}},
      {"<title><!-- x --></title>", {{0, 25}}},  // RCDATA has no comments
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<tmpl::Span> kept;
    tmpl::context_after_text({}, c.text, kept);
    // Compared as a whole list, so text that is kept unbroken must come back as one span: the
    // title row expects {0, 25}, not several touching pieces.
    std::vector<std::pair<size_t, size_t>> got;
    for (const tmpl::Span& s : kept) got.emplace_back(s.begin, s.end);
    EXPECT_EQ(got, c.kept);
  }
}

// In the parser a refusal here becomes an escaping fault, which makes render() fail before it
// writes anything.
TEST(EscaperFor, RejectsPlacesWithoutSafeEscaping) {
  // These stop inside tags and names, in a half-read character reference or end tag, and in
  // srcdoc, whose value is itself HTML.
  for (const char* text : {"<", "<a", "</a", "<!", "<a b", "<a ", "<a b ", "<a title=\"&#",
                           "<title>a</titl", "<iframe srcdoc='"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(tmpl::escaper_for(after(text)).ok());
  }
}

// An insert changes the context as literal text does, so the parser must go on from `after` and
// not from the context it asked about.
TEST(EscaperFor, AnInsertMovesTheContext) {
  // Right after '=' the insert begins an unquoted value.
  auto e = tmpl::escaper_for(after("<a href="));
  // An ASSERT, because the lines below read the result's value, which exists only on success.
  ASSERT_TRUE(e.ok());
  // The markup must be the unquoted kind, because a space in the data would otherwise end the
  // value.
  EXPECT_EQ(e->escaper, (tmpl::Escaper{tmpl::Language::UrlStart, tmpl::Markup::EscapedUnquoted}));
  EXPECT_EQ(e->after.state, State::Url);
  EXPECT_EQ(e->after.delimiter, Delimiter::Unquoted);
  EXPECT_EQ(e->after.url_part, UrlPart::MaybeScheme);
  // After a URL's start, the data may still be in its scheme: ':' is then encoded.
  auto next = tmpl::escaper_for(e->after);
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(next->escaper.language, tmpl::Language::UrlMaybeScheme);
  // A string literal is an operand: a '/' after it divides.
  auto js = tmpl::escaper_for(after("<script>x = "));
  ASSERT_TRUE(js.ok());
  // Raw, because HTML does not decode character references inside a script element: an "&#34;"
  // there would reach the script as those five characters.
  EXPECT_EQ(js->escaper, (tmpl::Escaper{tmpl::Language::JsValue, tmpl::Markup::Raw}));
  EXPECT_EQ(js->after.js_goal, JsGoal::Div);
}

// The parser joins the contexts at the ends of the two branches at {{end}}, where the text that
// follows has to be read the same way whichever branch ran.
TEST(Join, MeetsOnlyWhereTheBranchesAgree) {
  const Context path = after("<a href=\"/a"), query = after("<a href=\"/a?");
  auto url = tmpl::join(path, query);
  ASSERT_TRUE(url.ok());
  // The two differ only in the part of the URL reached, path against query. The join succeeds and
  // marks that part Ambiguous; only a later insert is refused.
  EXPECT_EQ(url->url_part, UrlPart::Ambiguous);
  EXPECT_FALSE(tmpl::escaper_for(*url).ok());

  auto js = tmpl::join(after("<script>a"), after("<script>a ="));
  ASSERT_TRUE(js.ok());
  // "a" leaves Div and "a =" leaves RegExp, so what a '/' would mean now depends on the branch
  // taken.
  EXPECT_EQ(js->js_goal, JsGoal::Ambiguous);
  EXPECT_TRUE(tmpl::escaper_for(*js).ok());  // a string literal fits either way

  EXPECT_EQ(tmpl::join(path, path).value(), path);
  auto apart = tmpl::join(after("<p>"), after("<a href=\""));
  ASSERT_FALSE(apart.ok());
  // The wording is checked whole, and the contexts are named in argument order. The parser passes
  // the {{if}} branch first and puts the template's name and line in front.
  EXPECT_EQ(apart.error().text,
            "the branches of {{if}} end in different contexts: element text and a URL in a "
            "double-quoted attribute value");
}

}  // namespace

// The menu query over parsed pages: which `div` is "the first div inside a tr", and what its
// text content is, on the page shapes that decide the lookup's result.
#include <gtest/gtest.h>

#include <string>

#include "html/html.hpp"

namespace {

struct MenuCase {
  const char* name;
  std::string html;
  std::string expected;
};

const MenuCase kMenuCases[] = {
    {"div in a cell", "<table><tr><td><div>Soup</div></td></tr></table>", "Soup"},
    {"foster-parented div lies in no row", "<table><tr><div>moved</div><td>cell</td></tr></table>",
     ""},
    {"foster-parented div inside an outer row",
     "<table><tr><td><table><tr><div>inner</div></tr></table></td></tr></table>", "inner"},
    {"first tr without div, later tr with one",
     "<table><tr><td>none</td></tr><tr><td><div>second</div></td></tr></table>", "second"},
    {"nested tables: the first in document order wins",
     "<table><tr><td><table><tr><td><div>inner</div></td></tr></table><div>outer</div>"
     "</td></tr></table>",
     "inner"},
    {"tr outside any table creates no row", "<body><tr><td><div>no row</div></td></tr>", ""},
    {"page without table", "<p>hello<div>world</div>", ""},
    {"br joins lines with nothing between", "<table><tr><td><div>one<br>two</div></table>",
     "onetwo"},
    {"white space is kept", "<table><tr><td><div>\n  Pasta  \n</div></table>", "\n  Pasta  \n"},
    {"CR LF and lone CR become LF", "<table><tr><td><div>a\r\nb\rc</div></table>", "a\nb\nc"},
    {"div with only a comment", "<table><tr><td><div><!-- nothing --></div></table>", ""},
    {"nested elements and attributes",
     "<table><tr><td><div title='x'><span>Rice</span> <p>and <b>beans</b></p></div></table>",
     "Rice and beans"},
    {"script text is included", "<table><tr><td><div>a<script>if (x < 1) y();</script>b</div>",
     "aif (x < 1) y();b"},
    {"noscript content is literal text with scripting on",
     "<table><tr><td><div><noscript><b>bold</b></noscript></div>", "<b>bold</b>"},
    {"style and textarea content",
     "<table><tr><td><div><style>p{}</style><textarea>\nx&amp;</textarea>", "p{}x&"},
    {"div in a row inside a template",
     "<template><table><tr><td><div>templated</div></td></tr></table></template>", "templated"},
    {"tr directly in template content", "<template><tr><td><div>row</div></td></tr></template>",
     "row"},
    {"upper-case tag names", "<TABLE><TR><TD><DIV>Upper</DIV></TD></TR></TABLE>", "Upper"},
    {"invalid UTF-8 passes through", "<table><tr><td><div>\xff\xfe ok \xc3</div></table>",
     "\xff\xfe ok \xc3"},
    {"NUL in body text is dropped", std::string("<table><tr><td><div>a\0b</div></table>", 37),
     "ab"},
    {"character references are decoded",
     "<table><tr><td><div>Fish &amp; chips &lt;3 &eacute;&#x41;&nbsp;</div></table>",
     "Fish & chips <3 \xc3\xa9"
     "A\xc2\xa0"},
    {"svg div is no div", "<table><tr><td><svg><div>html again</div></svg></td></tr></table>",
     "html again"},
    {"div inside svg foreignObject",
     "<table><tr><td><svg><foreignObject><div>fo</div></foreignObject></svg></table>", "fo"},
    {"div in caption is in no row", "<table><caption><div>cap</div></caption></table>", ""},
    // A cell is a td or a th, and it is the row, not the cell, that the selector names.
    {"div in a header cell", "<table><tr><th><div>Monday</div></th></tr></table>", "Monday"},
    {"a header cell's div comes before a later row's",
     "<table><tr><th><div>Day</div></th></tr><tr><td><div>Soup</div></td></tr></table>", "Day"},
    {"div in a td of the second row",
     "<table><tr><th>Day</th></tr><tr><td>Mon</td><td><div>Stew</div></td></tr></table>", "Stew"},
    {"caption div before the row's div",
     "<table><caption><div>cap</div></caption><tr><td><div>row</div></td></tr></table>", "row"},
    {"div in a column group is moved out of the table",
     "<table><colgroup><div>cols</div></colgroup></table>", ""},
    {"div in a table without rows, inside an outer header cell",
     "<table><tr><th><table><caption><div>inner</div></caption></table></th></tr></table>",
     "inner"},
    {"a row of a table inside a caption",
     "<table><caption><table><tr><td><div>deep</div></td></tr></table></caption></table>", "deep"},
};

// `tr div` is a CSS selector: its type selectors carry no namespace prefix, so they match an
// element of any namespace by local name, as querySelector("tr div") does in a browser. A
// foreign `tr` is made by a `tr` tag inside svg or math (no table is needed there); a `div`
// tag breaks out of foreign content, so an HTML `div` lies below a foreign `tr` only through an
// integration point.
const MenuCase kForeignRowCases[] = {
    {"svg tr, div in foreignObject",
     "<svg><tr><foreignObject><div>x</div></foreignObject></tr></svg>", "x"},
    {"svg tag names are lowered like HTML ones",
     "<SVG><TR><FOREIGNOBJECT><DIV>upper</DIV></FOREIGNOBJECT></TR></SVG>", "upper"},
    {"svg tr, div in desc", "<svg><tr><desc><div>described</div></desc></tr></svg>", "described"},
    {"mathml tr, div in mtext", "<math><tr><mtext><div>m</div></mtext></tr></math>", "m"},
    {"mathml tr, div in annotation-xml for HTML",
     "<math><tr><annotation-xml encoding='text/html'><div>a</div></annotation-xml></tr></math>",
     "a"},
    {"div breaking out of math leaves the foreign tr", "<math><tr><div>out</div></tr></math>", ""},
    {"svg td or tbody is no row",
     "<svg><td><tbody><foreignObject><div>cell</div></foreignObject></tbody></td></svg>", ""},
    {"a foreign row earlier in the page wins over an HTML one",
     "<svg><tr><foreignObject><div>svg row</div></foreignObject></tr></svg>"
     "<table><tr><td><div>html row</div></td></tr></table>",
     "svg row"},
    {"the row ends with the foreign tr",
     "<svg><tr></tr><foreignObject><div>after</div></foreignObject></svg>", ""},
};

TEST(MenuText, Cases) {
  for (const MenuCase& c : kMenuCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(html::menu_text_of(c.html), c.expected);
  }
}

TEST(MenuText, RowsAndDivsOfAnyNamespace) {
  for (const MenuCase& c : kForeignRowCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(html::menu_text_of(c.html), c.expected);
  }
}

TEST(MenuText, ChunkedFeedingMatchesWholeFeeding) {
  std::string page =
      "<!DOCTYPE html><html><head><title>Menu &amp; more</title></head><body>"
      "<table border=1>\r\n<tr><td>Mon</td><td><div class=m>Soup&nbsp;&amp; bread<br>\r\n"
      "Apple <!-- c --><script>var a = '</div>';</script></div></td></tr></table></body>";
  std::string whole = html::menu_text_of(page);
  ASSERT_FALSE(whole.empty());
  for (size_t size : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{64}}) {
    SCOPED_TRACE(size);
    html::Parser parser;
    for (size_t i = 0; i < page.size(); i += size) parser.feed(page.substr(i, size));
    parser.finish();
    EXPECT_EQ(html::menu_text(parser.document()), whole);
    EXPECT_EQ(html::dump_tree(parser.document()), [&] {
      html::Parser p;
      p.feed(page);
      p.finish();
      return html::dump_tree(p.document());
    }());
  }
}

// Split at every position: the tree must not depend on where the pieces end.
TEST(Parser, EverySplitBuildsTheSameTree) {
  const std::string pages[] = {
      "<!DOCTYPE html><table><tr><td><div a=1>x&amp;y<br>z</div></td></tr></table>",
      // White space inside a run that a column group ignores is still inserted.
      "<template><col><div>>x y\tz</template>",
      "<p>a<table>b<tr>c d<td>e</td></tr></table><textarea>\nt</textarea><pre>\np</pre>",
      "<svg><![CDATA[c]]><foreignObject><div>\0f</div></foreignObject></svg>&notin;&notit;",
  };
  for (const std::string& page : pages) {
    html::Parser whole;
    whole.feed(page);
    whole.finish();
    std::string expected = html::dump_tree(whole.document());
    for (size_t split = 0; split <= page.size(); ++split) {
      SCOPED_TRACE(page.substr(0, split) + "|" + page.substr(split));
      html::Parser pieces;
      pieces.feed(page.substr(0, split));
      pieces.feed(page.substr(split));
      pieces.finish();
      ASSERT_EQ(html::dump_tree(pieces.document()), expected);
    }
  }
}

TEST(MenuText, DeepNestingNeitherRecursesNorStalls) {
  // Every level is a div in the same row: the outermost is the first, its text is all text.
  std::string page = "<table><tr><td>";
  for (int i = 0; i < 50000; ++i) page += "<div>";
  page += "deep";
  EXPECT_EQ(html::menu_text_of(page), "deep");
  html::Parser parser;
  parser.feed(page);
  parser.finish();
  EXPECT_EQ(html::text_content(parser.document(), parser.document().root()), "deep");
}

TEST(Document, ReusedAcrossParses) {
  // A second parse on the same thread reuses the first document's blocks and must not see
  // any of its content.
  std::string first = html::menu_text_of("<table><tr><td><div>first page</div></table>");
  std::string second = html::menu_text_of("<table><tr><td><div>2nd</div></table>");
  EXPECT_EQ(first, "first page");
  EXPECT_EQ(second, "2nd");
  html::Parser parser;
  parser.feed("<p>x");
  parser.finish();
  html::Document taken = parser.take_document();
  EXPECT_EQ(html::dump_tree(taken), "| <html>\n|   <head>\n|   <body>\n|     <p>\n|       \"x\"\n");
}

}  // namespace

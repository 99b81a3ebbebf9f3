// The document's compact storage at its edges: data longer than a node's short length field,
// attributes stored away from their element's first records (cloned formatting elements,
// attributes added to `html` and `body`), names kept as a number or as bytes, and the ring of
// children under insertions before a node.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/attribute_names.hpp"
#include "html/document_editor.hpp"
#include "html/html.hpp"

namespace {

html::Document parse(const std::vector<std::string>& pieces) {
  html::Parser parser;
  for (const std::string& piece : pieces) parser.feed(piece);
  parser.finish();
  return parser.take_document();
}

// The first element of this local name in document order, or kNoNode.
html::NodeId find(const html::Document& d, std::string_view name, html::NodeId from = 0) {
  for (html::NodeId n = d.first_child(from); n != html::kNoNode; n = d.next_sibling(n)) {
    if (d.type(n) == html::NodeType::Element && d.name(n) == name) return n;
    if (html::NodeId found = find(d, name, n); found != html::kNoNode) return found;
  }
  return html::kNoNode;
}

TEST(Document, DataAroundTheShortLengthLimit) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string text;  // the menu text
  };
  const std::string limit(65535, 'a'), over(70000, 'b');
  const Case cases[] = {
      {"one byte below", {"<table><tr><td><div>" + limit.substr(1) + "</div>"}, limit.substr(1)},
      {"exactly the limit", {"<table><tr><td><div>" + limit + "</div>"}, limit},
      {"grown across it by pieces",
       {"<table><tr><td><div>" + limit.substr(5), "0123456789", "</div>"},
       limit.substr(5) + "0123456789"},
      {"grown across it and back into a new node",
       {"<table><tr><td><div>" + over + "<i>x</i>y</div>"},
       over + "xy"},
      {"a character reference joins a long run",
       {"<table><tr><td><div>" + over + "&amp;</div>"},
       over + "&"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    html::Document d = parse(c.pieces);
    EXPECT_EQ(html::menu_text(d), c.text);
  }
}

TEST(Document, LongFosterParentedTextAndItsComment) {
  const std::string over(70000, 'x');
  html::Document d = parse({"<table>" + over, "<!--" + over + "-->", over + "<tr><td>c</table>"});
  const html::NodeId body = find(d, "body");
  const html::NodeId text = d.first_child(body);
  ASSERT_EQ(d.type(text), html::NodeType::Text);
  EXPECT_EQ(d.data(text), over + over);  // both runs went before the table, as one text
  const html::NodeId table = d.next_sibling(text);
  EXPECT_EQ(d.name(table), "table");
  EXPECT_EQ(d.data(d.first_child(table)), over);  // the comment stays in the table
}

TEST(Document, AttributesKeptAwayFromTheirFirstRecords) {
  // Repeated body tags add what is missing; a misnested formatting element is cloned with its
  // attributes; names outside the common table and unknown tags keep their bytes.
  html::Document d = parse({"<body class=a data-x=1><b id=f data-long-name=v><p>t</b>u",
                            "<body class=no other=2><custom-el zz=3 class=c></custom-el>"});
  const html::NodeId body = find(d, "body");
  EXPECT_EQ(d.attribute_count(body), 3u);
  EXPECT_EQ(d.attribute(body, "class"), "a");
  EXPECT_EQ(d.attribute(body, "data-x"), "1");
  EXPECT_EQ(d.attribute(body, "other"), "2");
  const html::NodeId p = find(d, "p");
  const html::NodeId clone = d.first_child(p);
  ASSERT_EQ(d.name(clone), "b");
  EXPECT_EQ(d.attribute(clone, "id"), "f");
  EXPECT_EQ(d.attribute(clone, "data-long-name"), "v");
  const html::NodeId custom = find(d, "custom-el");
  ASSERT_NE(custom, html::kNoNode);
  ASSERT_EQ(d.attribute_count(custom), 2u);
  EXPECT_EQ(d.attribute(custom, 0).name, "zz");
  EXPECT_EQ(d.attribute(custom, 1).name, "class");
  EXPECT_EQ(d.attribute(custom, 1).value, "c");
}

TEST(Document, ClonesOfClonesKeepTheAttributes) {
  // Each paragraph reopens the formatting elements as copies of the copies the one before it
  // made; many attributes make the copies' storage grow while it is read.
  std::string font = "<font";
  for (int i = 0; i < 40; ++i) font += " a" + std::to_string(i) + '=' + std::to_string(i);
  std::string page = "<p><b id=a><i class=c>" + font + "></p>";
  for (int i = 0; i < 6; ++i) page += "<p>" + std::to_string(i) + "</p>";
  html::Document d = parse({page});
  const html::NodeId last_p = d.last_child(find(d, "body"));
  const html::NodeId b = d.first_child(last_p);
  ASSERT_EQ(d.name(b), "b");
  EXPECT_EQ(d.attribute(b, "id"), "a");
  const html::NodeId i = d.first_child(b);
  EXPECT_EQ(d.attribute(i, "class"), "c");
  const html::NodeId f = d.first_child(i);
  ASSERT_EQ(d.attribute_count(f), 40u);
  for (size_t k = 0; k < 40; ++k) {
    const std::string value = std::to_string(k);
    EXPECT_EQ(d.attribute(f, k).name.front(), 'a');
    EXPECT_EQ(d.attribute(f, k).name.substr(1), value);
    EXPECT_EQ(d.attribute(f, k).value, value);
  }
  EXPECT_EQ(d.data(d.first_child(f)), "5");
}

TEST(Document, ForeignAttributesKeepTheirNamespace) {
  html::Document d = parse({"<svg xlink:href=h xml:lang=l xmlns:xlink=x viewbox=v><a>"});
  const html::NodeId svg = find(d, "svg");
  ASSERT_EQ(d.attribute_count(svg), 4u);
  const html::AttributeView expected[] = {{html::Namespace::XLink, "href", "h"},
                                          {html::Namespace::XML, "lang", "l"},
                                          {html::Namespace::XMLNS, "xlink", "x"},
                                          {html::Namespace::None, "viewBox", "v"}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(d.attribute(svg, i).ns, expected[i].ns) << i;
    EXPECT_EQ(d.attribute(svg, i).name, expected[i].name) << i;
    EXPECT_EQ(d.attribute(svg, i).value, expected[i].value) << i;
  }
}

TEST(Document, ManyInsertionsBeforeATableKeepTheirOrder) {
  std::string page = "<table>";
  for (int i = 0; i < 3000; ++i) page += "<i>" + std::to_string(i) + "</i>";
  html::Document d = parse({page + "<tr><td>cell</table>"});
  const html::NodeId body = find(d, "body");
  int i = 0;
  html::NodeId n = d.first_child(body);
  for (; n != html::kNoNode && d.name(n) == "i"; n = d.next_sibling(n), ++i)
    ASSERT_EQ(d.data(d.first_child(n)), std::to_string(i));
  EXPECT_EQ(i, 3000);
  ASSERT_NE(n, html::kNoNode);
  EXPECT_EQ(d.name(n), "table");
  EXPECT_EQ(d.last_child(body), n);
  EXPECT_EQ(d.next_sibling(n), html::kNoNode);
}

TEST(Document, TextGrowingBeforeATableIsNotCopiedAtEachGrowth) {
  // Each row stores an attribute value behind the text fostered before the table, so the text
  // cannot grow where it lies; moving it whole at every growth would take memory quadratic in
  // the number of rows.
  std::string page = "<table>";
  for (int i = 0; i < 20000; ++i) page += "x<tr a=b>";
  html::Document d = parse({page});
  const html::NodeId text = d.first_child(find(d, "body"));
  ASSERT_EQ(d.type(text), html::NodeType::Text);
  EXPECT_EQ(d.data(text), std::string(20000, 'x'));
  EXPECT_LT(d.memory_bytes(), 4 * page.size());
}

// The children of `parent` by name, in order, read forwards through the public accessors.
std::string child_names(const html::Document& d, html::NodeId parent) {
  std::string names;
  for (html::NodeId n = d.first_child(parent); n != html::kNoNode; n = d.next_sibling(n))
    names += std::string(d.name(n)) + ' ';
  return names;
}

TEST(Document, EditsKeepTheIndexOfPreviousSiblings) {
  // The same edits with the index built before them, in the middle of them, and never: the
  // same trees, and an index that still names each node's predecessor.
  for (int index_at : {0, 3, -1}) {
    SCOPED_TRACE(index_at);
    html::Document d;
    html::detail::DocumentEditor edit(d);
    auto element = [&](std::string_view name) {
      return edit.create_element(html::Namespace::HTML, html::detail::Tag::Unknown, name, {},
                                 html::detail::AttributeAdjustment::None);
    };
    const html::NodeId a = element("a"), b = element("b");
    std::vector<html::NodeId> kids;
    for (std::string_view name : {"k0", "k1", "k2", "k3", "k4", "k5"})
      kids.push_back(element(name));
    edit.append(0, a);
    edit.append(0, b);
    for (int step = 0; step < 6; ++step) {
      if (step == index_at) edit.index_previous();
      edit.append(step < 3 ? a : b, kids[step]);
    }
    if (index_at == 3 || index_at == 0) {
      EXPECT_TRUE(edit.previous_index_holds());
    }
    edit.insert(a, element("before-first"), kids[0]);
    edit.insert(b, element("before-last"), kids[5]);
    edit.detach(kids[1]);
    edit.detach(kids[5]);
    edit.move_children(b, a);  // into a parent that has children: the rings are spliced
    edit.insert(a, kids[1], kids[3]);
    edit.insert(a, kids[5], edit.document().first_child(a));
    edit.detach(kids[2]);
    edit.append(b, kids[2]);
    EXPECT_EQ(child_names(d, a), "k5 before-first k0 k1 k3 k4 before-last ");
    EXPECT_EQ(child_names(d, b), "k2 ");
    if (index_at >= 0) {
      EXPECT_TRUE(edit.previous_index_holds());
    }
  }
}

// U+0000 in text: dropped in HTML content, replaced in foreign content, also where a CDATA
// section (the one state besides data that emits it as it is) reaches the HTML rules at an
// integration point. The tree builder looks for it only in runs the tokenizer marks.
TEST(Document, NullsInTextAsTheirPlaceSays) {
  struct Case {
    std::string input;
    std::string tree;
  };
  using namespace std::string_literals;
  const Case cases[] = {
      {"a\0b<p>\0\0c"s,
       "| <html>\n|   <head>\n|   <body>\n|     \"ab\"\n|     <p>\n|       \"c\"\n"},
      {"<svg><foreignObject><![CDATA[a\0b]]>c\0d</foreignObject><![CDATA[e\0f]]></svg>"s,
       "| <html>\n|   <head>\n|   <body>\n|     <svg svg>\n|       <svg foreignObject>\n"
       "|         \"abcd\"\n|       \"e\xEF\xBF\xBD"
       "f\"\n"},
      {"<table>\0x\0<tr><td>\0y"s,
       "| <html>\n|   <head>\n|   <body>\n|     \"x\"\n|     <table>\n|       <tbody>\n"
       "|         <tr>\n|           <td>\n|             \"y\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(html::dump_tree(parse({c.input})), c.tree);
    std::vector<std::string> bytes;
    for (char ch : c.input) bytes.emplace_back(1, ch);
    EXPECT_EQ(html::dump_tree(parse(bytes)), c.tree);
  }
}

// The table of attribute names compares names a word at a time: every name finds its own
// number, and names that differ from one in a single byte (first, middle, last, at each
// length) or in their namespace find nothing or the name they spell.
TEST(Document, InternedAttributeNamesMatchExactly) {
  const size_t count = html::detail::interned_attribute_count();
  ASSERT_GT(count, 0u);
  for (uint32_t i = 0; i < count; ++i) {
    const html::detail::AttributeName entry = html::detail::interned_attribute_name(i);
    const std::string name(entry.local_name);
    EXPECT_EQ(html::detail::interned_attribute(entry.ns, name), i) << name;
    for (size_t at = 0; at < name.size(); ++at) {
      std::string changed = name;
      changed[at] = changed[at] == 'q' ? 'z' : 'q';
      const auto found = html::detail::interned_attribute(entry.ns, changed);
      if (found) {
        EXPECT_EQ(html::detail::interned_attribute_name(*found).local_name, changed);
      }
    }
    const auto longer = html::detail::interned_attribute(entry.ns, name + "x");
    if (longer) {
      EXPECT_EQ(html::detail::interned_attribute_name(*longer).local_name, name + "x");
    }
    const auto shorter =
        html::detail::interned_attribute(entry.ns, std::string_view(name).substr(1));
    if (shorter) {
      EXPECT_EQ(html::detail::interned_attribute_name(*shorter).local_name, name.substr(1));
      EXPECT_EQ(html::detail::interned_attribute_name(*shorter).ns, entry.ns);
    }
  }
  EXPECT_FALSE(html::detail::interned_attribute(html::Namespace::None, ""));
  EXPECT_FALSE(html::detail::interned_attribute(html::Namespace::XLink, "class"));
  EXPECT_FALSE(html::detail::interned_attribute(html::Namespace::None, "aria-describedbyx"));
  EXPECT_EQ(html::detail::interned_attribute(html::Namespace::XLink, "href"),
            html::detail::interned_attribute(html::Namespace::XLink, std::string("href")));
  EXPECT_NE(html::detail::interned_attribute(html::Namespace::XLink, "href"),
            html::detail::interned_attribute(html::Namespace::None, "href"));
}

// Names and values are copied into the document by word-sized pieces up to 16 bytes: every
// length around those sizes comes back byte for byte, each beside the next.
TEST(Document, NamesAndValuesOfEveryShortLengthKeepTheirBytes) {
  std::string page;
  std::vector<std::string> values;
  for (size_t length = 0; length <= 40; ++length) {
    std::string value, name = "n";
    for (size_t i = 0; i < length; ++i) value += static_cast<char>('a' + (i * 7 + length) % 26);
    for (size_t i = 0; i < length; ++i) name += static_cast<char>('a' + (i * 5 + length) % 26);
    values.push_back(value);
    page.append("<p ").append(name).append("=\"").append(value).append("\" id=x");
    page.append(std::to_string(length)).append(">");
  }
  html::Document d = parse({page});
  html::NodeId p = find(d, "p");
  for (size_t length = 0; length <= 40; ++length) {
    ASSERT_NE(p, html::kNoNode);
    ASSERT_EQ(d.attribute_count(p), 2u);
    EXPECT_EQ(d.attribute(p, 0).value, values[length]) << length;
    EXPECT_EQ(d.attribute(p, 0).name.size(), length + 1);
    EXPECT_EQ(d.attribute(p, 1).value.substr(1), std::to_string(length));
    p = d.next_sibling(p);  // each p closes the one before
  }
}

}  // namespace

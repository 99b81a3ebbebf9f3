// Pages built to make a tree builder slow: one piece of markup repeated many times after a
// doctype and a body tag, each aimed at an operation whose cost could grow with the page
// (insertions before a table that has many siblings, text fostered again and again, the
// adoption agency over a deep stack, misnested formatting, deep nesting).
#pragma once

#include <array>
#include <string>
#include <string_view>

struct AdversarialPage {
  std::string_view name;
  std::string_view prefix;  // once, after the doctype and the body tag
  std::string_view piece;   // repeated
};

inline constexpr std::array<AdversarialPage, 12> kAdversarialPages{{
    // Text fostered before a new table each time, after all the earlier ones.
    {"table_text_tr", "", "<table>x<tr>"},
    // Text and a formatting element fostered before a table that has rows.
    {"table_rows_text_b", "", "<table><tr><td>x</td></tr>y<b>z</b>"},
    // A table inside misnested formatting: the adoption agency fosters before it.
    {"p_b_table", "", "<p><b>x<table>y</b>"},
    // The adoption agency moving a block out of a link, the stack growing deeper each time.
    {"a_div", "", "<a><div>x</a>"},
    // Overlapping formatting elements closed in the wrong order.
    {"b_i", "", "<b><i>x</b>y"},
    // A paragraph inside bold, closed by the end of the bold.
    {"b_p", "", "<b><p>x</b>"},
    // Links that each close the one before through the adoption agency.
    {"a_a", "", "<a>x"},
    // Fostered text and a paragraph before a table that is not the last one appended.
    {"foster_after_rows", "", "<p>x</p><table><tr><td>c</td></tr>y"},
    // One table whose fostered text grows after an attribute was stored behind it each time.
    {"table_text_row_attr", "<table>", "x<tr class=r>"},
    // Many cells and stray text in one open table.
    {"table_cells_text", "<table><tr>", "<td>c</td>x"},
    // Deep nesting of blocks.
    {"deep_div", "", "<div>x"},
    // Tables nested inside cells, ever deeper.
    {"nested_tables", "", "<table><tr><td>x"},
}};

inline std::string adversarial_page(const AdversarialPage& page, int repetitions) {
  std::string html = "<!doctype html><body>";
  html += page.prefix;
  html.reserve(html.size() + page.piece.size() * static_cast<size_t>(repetitions));
  for (int i = 0; i < repetitions; ++i) html += page.piece;
  return html;
}

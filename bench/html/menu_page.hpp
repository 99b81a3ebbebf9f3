// A generated table-heavy meal-plan page of about `bytes` bytes: weeks of rows and cells with
// menu divs, line breaks, character references, nested tables, and a little of the
// misnesting real pages carry (unclosed p, overlapping b/i, stray text in tables).
#pragma once

#include <string>

// Appends to one string: a fixed head, then whole weeks until the size reaches the target, then
// the footer. The size is checked only between weeks, so the page ends somewhat above `bytes`, and
// a target of 0 still gives the head and footer. Nothing is random, so the same target gives the
// same page on each run and timings stay comparable.
inline std::string generate_menu_page(size_t bytes) {
  static const char* const kDays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday"};
  static const char* const kDishes[] = {"Lentil soup &amp; bread",
                                        "Pasta with tomato sauce&nbsp;(v)",
                                        "Chicken curry, rice",
                                        "Fish fingers &ndash; potatoes",
                                        "Vegetable lasagne",
                                        "Pancakes with apple sauce",
                                        "Caf&eacute; au lait &#x2615;",
                                        "Salad bar &lt;daily&gt;"};
  std::string page =
      "<!DOCTYPE html>\n<html lang=en><head><meta charset=utf-8><title>Meal plan &amp; "
      "prices</title>\n<style>td { padding: 2px } .menu > br { }</style>\n"
      "<script>var plan = {weeks: 52}; if (a < b && c > d) {}</script></head>\n<body "
      "class=plan>\n<div id=header><h1>School canteen</h1><p>Opening hours<p>Mon&ndash;Fri"
      "</div>\n<table class=plan border=1 cellpadding=0>\n";
  // Runs on across weeks. Each week uses ten of the eight dishes, so Monday starts at dish 0 in
  // week 1, at 10 % 8 = 2 in week 2, and back at 0 in week 5.
  unsigned dish = 0;
  for (unsigned week = 1; page.size() < bytes; ++week) {
    page += "<tr><th colspan=5>Week " + std::to_string(week) + "</th></tr>\n<tr>";
    for (const char* day : kDays) {
      page += "<td class=\"day\" data-week=\"" + std::to_string(week) + "\"><b>";
      page += day;
      page += "</b>\n<div class=menu>";
      page += kDishes[dish++ % 8];
      page += "<br>\r\n";
      page += kDishes[dish++ % 8];
      page += "<br><span class=price>3,50 &euro;</span> <b><i>new</b></i></div>\n";
      page +=
          "<table class=inner><tr><td><img src=\"/icons/v.png\" alt=vegetarian></td>"
          "<td><a href=\"/details?day=";
      page += day;
      page += "&amp;week=" + std::to_string(week) + "\">Details</a></td></tr></table></td>";
    }
    page += "</tr>\n";
    // In weeks 10, 20 and so on, text sits directly in a row, which the HTML standard's rules move
    // out in front of the table.
    if (week % 10 == 0) page += "<tr>stray text<td><!-- note --><p>Holiday</td></tr>\n";
  }
  page += "</table>\n<footer><p>&copy; School</footer></body></html>\n";
  return page;
}

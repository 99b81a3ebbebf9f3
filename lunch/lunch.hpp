// The menu lookup: fetches the meal page for a day and a second value, and returns the text of
// the first `div` inside a table row, or "" when the page has none.
//
// A lookup that cannot be completed returns an error whose message is the line to log: the
// address was refused before anything was sent (`parse "..."`), the fetch failed
// (`Get "..."`), or the page could not be read to its end (the read error's text).
#pragma once

#include <optional>
#include <string>

namespace lunch {

enum class Failure { AddressRefused, FetchFailed, ReadFailed };

struct Error {
  Failure failure;
  std::string message;  // the log line's text
};

struct Outcome {
  std::string text;
  std::optional<Error> error;
};

// Fetches the meal site's base address + day + "/" + how, with day and how used as they are,
// and parses the body as it arrives. The base is built in (CMake's LUNCH_MEAL_SITE, by default
// "http://menu.school.example/vorn/food/2023/"). Blocks for as long as the fetch takes (at
// most 60 s); safe to call from several threads at once.
Outcome Lunch(const std::string& day, const std::string& how);

}  // namespace lunch

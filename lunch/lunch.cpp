#include "lunch/lunch.hpp"

#include "fetch/fetch.hpp"
#include "html/html.hpp"

namespace lunch {
namespace {

// The school-meal website, chosen when the program is built (CMake's LUNCH_MEAL_SITE, checked
// there); in the default address the year is part of the site's layout, not the date.
#ifndef LUNCH_MEAL_SITE
#error "LUNCH_MEAL_SITE (the meal site's base address) must be defined by the build"
#endif
constexpr std::string_view kBaseAddress = LUNCH_MEAL_SITE;

Failure failure_of(fetch::Failure failure) {
  switch (failure) {
    case fetch::Failure::AddressRefused:
      return Failure::AddressRefused;
    case fetch::Failure::FetchFailed:
      return Failure::FetchFailed;
    case fetch::Failure::ReadFailed:
      break;
  }
  return Failure::ReadFailed;
}

}  // namespace

Outcome Lunch(const std::string& day, const std::string& how) {
  std::string url(kBaseAddress);
  url += day;
  url += '/';
  url += how;

  // The status and the headers do not matter: whatever page comes back is parsed, with the
  // scripting flag set, as its bytes arrive.
  html::Parser parser;
  const fetch::Outcome fetched = fetch::get(
      url, [&parser](std::string_view bytes) { parser.feed(bytes); }, fetch::Limits{});
  if (fetched.error) {
    return Outcome{"", Error{failure_of(fetched.error->failure), fetched.error->message}};
  }
  parser.finish();
  return Outcome{html::menu_text(parser.document()), std::nullopt};
}

}  // namespace lunch

#include "lunch/lunch.hpp"

#include "fetch/fetch.hpp"
#include "html/html.hpp"

namespace lunch {
namespace {

// The school-meal website; the year in the path is part of the site's layout, not the date.
constexpr std::string_view kBaseAddress = "http://menu.school.example/vorn/food/2023/";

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
  const fetch::Outcome fetched =
      fetch::get(url, [&parser](std::string_view bytes) { parser.feed(bytes); });
  if (fetched.error) {
    return Outcome{"", Error{failure_of(fetched.error->failure), fetched.error->message}};
  }
  parser.finish();
  return Outcome{html::menu_text(parser.document()), std::nullopt};
}

}  // namespace lunch

/*
 * Formats times as HTTP dates and keeps the current one in thread-local storage, so threads need
 * no lock and most calls only compare seconds.
 */
#include "web/date_header.hpp"

#include <cstdio>

namespace web::internal {

std::string format_http_date(std::time_t when) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm utc{};
  gmtime_r(&when, &utc);
  char text[40];
  // gmtime_r counts years from 1900 and months from 0, so tm_year 94 with tm_mon 10 prints "Nov
  // 1994".
  const int n = std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT",
                              kDays[utc.tm_wday], utc.tm_mday, kMonths[utc.tm_mon],
                              utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return std::string(text, n > 0 ? static_cast<size_t>(n) : 0);
}

std::string_view http_date_now() {
  thread_local std::time_t formatted_second = -1;
  thread_local std::string text;
  const std::time_t now = std::time(nullptr);
  // Testing for inequality also reformats after the clock is set back.
  if (now != formatted_second) {
    text = format_http_date(now);
    formatted_second = now;
  }
  return text;
}

}  // namespace web::internal

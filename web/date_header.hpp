// The Date header of replies (RFC 9110, 6.6.1), formatted once a second per thread.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace web::internal {

// IMF-fixdate, as "Sun, 06 Nov 1994 08:49:37 GMT".
std::string format_http_date(std::time_t when);
// The current time in that form; valid until the next call on this thread.
std::string_view http_date_now();

}  // namespace web::internal

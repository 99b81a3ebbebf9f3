// The replies to requests whose head cannot be accepted. They are fixed to the byte and the
// connection closes after each.
#pragma once

#include <string_view>

#include "web/request_head.hpp"

namespace web::internal {

// The reply for a head beyond kMaxHeadBytes.
std::string_view head_too_large_reply();

// The reply for a verdict other than Accepted.
std::string_view fixed_reply(HeadVerdict verdict);

}  // namespace web::internal

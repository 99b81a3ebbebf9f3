// The log entry of an aborted request.
#pragma once

#include <string_view>

namespace web::internal {

// "http: panic serving ADDRESS: ERROR" and a line break, then the call stack where the abort
// was caught, a frame a line, cut at 65536 bytes; one entry through base::log.
void log_aborted_request(std::string_view remote_address, std::string_view error);

}  // namespace web::internal

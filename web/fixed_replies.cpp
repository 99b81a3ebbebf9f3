/*
 * Holds whole HTTP/1.1 error replies as compile-time constants, so refusing a request head formats
 * and allocates nothing. Macros join the string literals, and a switch picks the text for a
 * verdict. The replies carry no Content-Length, so the client finds the end of the body by the
 * connection closing, which the sender must do after writing one.
 */
#include "web/fixed_replies.hpp"

namespace web::internal {
namespace {

// The closing blank line ends the headers; whatever literal follows the macro becomes the body.
#define LUNCH_FIXED_HEADERS \
  "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n"
// "HTTP/1.1 STATUS" + headers + STATUS: the status line's text repeated as the body.
#define LUNCH_FIXED_REPLY(status) "HTTP/1.1 " status LUNCH_FIXED_HEADERS status

constexpr std::string_view kTooLarge = LUNCH_FIXED_REPLY("431 Request Header Fields Too Large");
constexpr std::string_view kBadRequest = LUNCH_FIXED_REPLY("400 Bad Request");
// Spelled out because its body differs from its status line, which the macro would repeat.
constexpr std::string_view kUnsupportedTransferEncoding =
    "HTTP/1.1 501 Not Implemented" LUNCH_FIXED_HEADERS "Unsupported transfer encoding";
constexpr std::string_view kUnsupportedVersion =
    LUNCH_FIXED_REPLY("505 HTTP Version Not Supported: unsupported protocol version");
constexpr std::string_view kMissingHost =
    LUNCH_FIXED_REPLY("400 Bad Request: missing required Host header");
constexpr std::string_view kMalformedHost =
    LUNCH_FIXED_REPLY("400 Bad Request: malformed Host header");
constexpr std::string_view kInvalidHeaderName =
    LUNCH_FIXED_REPLY("400 Bad Request: invalid header name");
constexpr std::string_view kInvalidHeaderValue =
    LUNCH_FIXED_REPLY("400 Bad Request: invalid header value");

#undef LUNCH_FIXED_REPLY
#undef LUNCH_FIXED_HEADERS

}  // namespace

std::string_view head_too_large_reply() {
  return kTooLarge;
}

std::string_view fixed_reply(HeadVerdict verdict) {
  switch (verdict) {
    // Accepted has no text of its own and shares the plain 400.
    case HeadVerdict::Accepted:
    case HeadVerdict::BadRequest:
      return kBadRequest;
    case HeadVerdict::UnsupportedTransferEncoding:
      return kUnsupportedTransferEncoding;
    case HeadVerdict::UnsupportedVersion:
      return kUnsupportedVersion;
    case HeadVerdict::MissingHost:
      return kMissingHost;
    case HeadVerdict::MalformedHost:
      return kMalformedHost;
    case HeadVerdict::InvalidHeaderName:
      return kInvalidHeaderName;
    case HeadVerdict::InvalidHeaderValue:
      return kInvalidHeaderValue;
  }
  return kBadRequest;
}

}  // namespace web::internal

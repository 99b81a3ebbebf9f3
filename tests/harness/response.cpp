/*
 * Turns received bytes into a Response, copying the text so that the result does not depend on the
 * buffer. parse_response splits the head into lines first, because the status and headers decide
 * how the end of the body is found; decode_chunks handles the chunked case. No state is kept
 * between calls: after nullopt for an incomplete response, the caller must pass the same bytes
 * again with more added.
 */
#include <strings.h>

#include <charconv>

#include "tests/harness/harness.hpp"

namespace e2e {
namespace {

bool same_name(std::string_view a, std::string_view b) {
  // The sizes are compared first, since a view need not end in a null and strncasecmp must not
  // read past the shorter one.
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Decodes a chunked body starting at `at`; the end offset, or npos when incomplete.
size_t decode_chunks(std::string_view bytes, size_t at, std::string& body) {
  for (;;) {
    const size_t line_end = bytes.find("\r\n", at);
    if (line_end == std::string_view::npos) return std::string_view::npos;
    size_t size = 0;
    const std::string_view digits = bytes.substr(at, line_end - at);
    // from_chars stops at the first character that is not a hex digit, so an extension after the
    // size is ignored: "1a;x=1" gives 26.
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), size, 16);
    if (result.ec != std::errc()) return std::string_view::npos;
    at = line_end + 2;
    if (size == 0) {
      // Trailer lines, then the empty line.
      for (;;) {
        // With no trailers, "0\r\n\r\n" leaves `at` on the second CRLF, which counts as the empty
        // line at once.
        const size_t end = bytes.find("\r\n", at);
        if (end == std::string_view::npos) return std::string_view::npos;
        const bool empty = end == at;
        at = end + 2;
        if (empty) return at;
      }
    }
    if (bytes.size() < at + size + 2) return std::string_view::npos;
    body.append(bytes.substr(at, size));
    at += size + 2;
  }
}

}  // namespace

std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (same_name(key, name)) return value;
  }
  return std::nullopt;
}

size_t Response::header_count(std::string_view name) const {
  size_t count = 0;
  for (const auto& header : headers) count += same_name(header.first, name) ? 1 : 0;
  return count;
}

std::optional<std::pair<Response, size_t>> parse_response(std::string_view bytes, bool head_request,
                                                          bool at_close) {
  const size_t head_end = bytes.find("\r\n\r\n");
  if (head_end == std::string_view::npos) return std::nullopt;
  Response response;
  // The last header's CRLF is kept, so every line in the loop below ends in one and find never
  // returns npos there.
  std::string_view head = bytes.substr(0, head_end + 2);
  size_t line_end = head.find("\r\n");
  response.status_line = std::string(head.substr(0, line_end));
  const std::string_view status_line = response.status_line;
  // Twelve characters hold "HTTP/1.1 200", which makes the fixed offsets 9 to 12 below valid.
  if (status_line.size() < 12 || status_line.substr(0, 5) != "HTTP/") return std::nullopt;
  std::from_chars(status_line.data() + 9, status_line.data() + 12, response.status);
  head.remove_prefix(line_end + 2);
  while (!head.empty()) {
    line_end = head.find("\r\n");
    const std::string_view line = head.substr(0, line_end);
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      response.headers.emplace_back(std::string(line.substr(0, colon)),
                                    std::string(trim(line.substr(colon + 1))));
    }
    head.remove_prefix(line_end + 2);
  }

  size_t end = head_end + 4;
  // This outranks the length headers, since a reply to HEAD may carry a Content-Length for a body
  // that is not sent.
  const bool bodiless = head_request || (response.status >= 100 && response.status < 200) ||
                        response.status == 204 || response.status == 304;
  const auto coding = response.header("Transfer-Encoding");
  const auto length = response.header("Content-Length");
  if (bodiless) {
    // no body
  } else if (coding && same_name(*coding, "chunked")) {
    response.chunked = true;
    end = decode_chunks(bytes, end, response.body);
    if (end == std::string_view::npos) return std::nullopt;
  } else if (length) {
    size_t n = 0;
    std::from_chars(length->data(), length->data() + length->size(), n);
    if (bytes.size() < end + n) return std::nullopt;
    response.body = std::string(bytes.substr(end, n));
    end += n;
  } else {
    // Only the close marks the end here; until then, more bytes may still belong to the body.
    if (!at_close) return std::nullopt;
    response.until_close = true;
    response.body = std::string(bytes.substr(end));
    end = bytes.size();
  }
  response.raw = std::string(bytes.substr(0, end));
  return std::make_pair(std::move(response), end);
}

}  // namespace e2e

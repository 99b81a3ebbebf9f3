// Any bytes as the start of a connection's input: the end of the head is found at the same
// place whether the bytes arrive whole or in pieces; parsing it in place stays inside the
// head; an accepted head is one the server can act on; and routing it never redirects to a
// target that would be redirected again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "web/http_tokens.hpp"
#include "web/request_head.hpp"
#include "web/router.hpp"

namespace {

using namespace web::internal;

// find_head_end on growing prefixes, the way the connection calls it as bytes arrive.
size_t head_end_in_pieces(std::string_view bytes, size_t step) {
  size_t scanned = 0;
  for (size_t have = 0;; have = std::min(have + step, bytes.size())) {
    const size_t end = find_head_end(bytes.substr(0, have), scanned);
    if (end > 0 || have == bytes.size()) return end;
    scanned = have;
  }
}

bool inside(std::string_view part, const char* begin, size_t size) {
  return part.empty() || (part.data() >= begin && part.data() + part.size() <= begin + size);
}

void check_accepted(const RequestHead& head, const char* begin, size_t size) {
  // Version 1 only, apart from the clear-text HTTP/2 preface, which is answered as "*".
  const bool preface = head.method == "PRI" && head.target == "*";
  if (!is_token(head.method) || head.target.empty() || (head.major != 1 && !preface)) {
    std::abort();
  }
  if (!inside(head.method, begin, size) || !inside(head.target, begin, size) ||
      !inside(head.raw_query, begin, size)) {
    std::abort();
  }
  for (const HeaderField& field : head.fields) {
    if (!inside(field.name, begin, size) || !inside(field.value, begin, size)) std::abort();
    // A value that reaches a handler holds no line break: nothing can be smuggled past it.
    if (field.value.find_first_of("\r\n") != std::string_view::npos) std::abort();
  }
  if ((head.framing == BodyFraming::ContentLength) != (head.content_length > 0)) std::abort();
  if (head.framing == BodyFraming::Chunked && !head.at_least_1_1()) std::abort();
}

// The redirect's Location, sent as the next request's target, lands on the cleaned path.
void check_route(const RequestHead& head, const Router& router) {
  const Route route = route_request(head, router);
  if (route.kind != Route::Kind::Redirect) return;
  if (route.location.empty() || route.location.front() != '/') std::abort();
  // The Location header holds visible ASCII only: no line break, no byte of another charset.
  for (char c : route.location) {
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
      std::abort();
    }
  }
  RequestHead next;
  next.method = head.method;
  next.target = route.location;
  if (!parse_request_target(next.method, next.target, next.path, next.raw_query)) std::abort();
  if (route_request(next, router).kind != Route::Kind::Handler) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t step = 1 + data[0] % 16;
  std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string_view bytes = std::string_view(input).substr(leading_empty_lines(input));

  const size_t end = find_head_end(bytes, 0);
  if (head_end_in_pieces(bytes, step) != end) std::abort();
  if (end == 0) return 0;

  // Parse a copy of exactly the head, so that a read or write past it is caught by ASan.
  auto owned = std::make_unique<char[]>(end);
  std::memcpy(owned.get(), bytes.data(), end);
  RequestHead head;
  if (parse_request_head(owned.get(), end, head) != HeadVerdict::Accepted) return 0;
  check_accepted(head, owned.get(), end);

  // The server's one pattern.
  static const Router router = [] {
    Router r;
    r.add("/", {});
    return r;
  }();
  check_route(head, router);
  return 0;
}

// Any bytes after the meal-page base address, as the lookup builds it from `day` and `how`,
// and any bytes as a Location that redirects from it. Reading never faults; what the visitor
// sent stays in the path, query or fragment of the meal site's address; the request target
// that goes out holds no control byte and reads back as itself; a Location resolves to an
// address without dot segments (unless it keeps the base path) whose target is sent the same way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fetch/address.hpp"
#include "fetch/escape.hpp"
#include "fetch/redirect.hpp"

namespace {

constexpr std::string_view kOrigin = "http://menu.school.example";
constexpr std::string_view kBasePath = "/vorn/food/2023/";

bool has_control_byte(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  }
  return false;
}

bool has_dot_segment(const std::string& path) {
  const std::string framed = "/" + path + "/";
  return framed.find("/./") != std::string::npos || framed.find("/../") != std::string::npos;
}

// The target as it goes out, and the same target read again from the request line.
void check_sent(const fetch::Address& address) {
  const std::string target = fetch::origin_form(address);
  if (has_control_byte(target) || has_control_byte(fetch::host_and_port(address))) std::abort();
  if (!fetch::valid_as_written(fetch::sent_path(address), fetch::Component::Path)) std::abort();
  if (target.front() != '/') return;  // only an address with an authority is sent
  auto again = fetch::parse_address(std::string(kOrigin) + target);
  if (!again || fetch::origin_form(*again) != target) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte says how many of the bytes after it are the visitor's part.
  const size_t visitor_size = std::min<size_t>(data[0], size - 1);
  const std::string_view visitor(reinterpret_cast<const char*>(data + 1), visitor_size);
  const std::string_view location(reinterpret_cast<const char*>(data + 1 + visitor_size),
                                  size - 1 - visitor_size);

  const std::string url = std::string(kOrigin) + std::string(kBasePath) + std::string(visitor);
  auto address = fetch::parse_address(url);
  if (!address) {
    if (!address.error().text.starts_with("parse \"")) std::abort();
    return 0;
  }
  if (address->scheme != "http" || address->host != "menu.school.example" ||
      !address->port.empty() || address->has_userinfo || !address->path.starts_with(kBasePath)) {
    std::abort();
  }
  check_sent(*address);
  (void)fetch::address_text(*address, fetch::Credentials::Masked, fetch::Fragment::Kept);

  auto target = fetch::redirect_target(*address, location);
  if (!target) {
    if (!target.error().text.starts_with("failed to parse Location header \"")) std::abort();
    return 0;
  }
  // A reference without a path keeps the base path as it stands (RFC 3986, "Transform
  // References"); any other path comes out of "Remove Dot Segments".
  const bool keeps_base_path = fetch::sent_path(*fetch::parse_address(location)).empty();
  if (!keeps_base_path && has_dot_segment(fetch::sent_path(*target))) std::abort();
  if (target->has_authority) check_sent(*target);
  (void)fetch::redirect_referer(*address, *target);
  (void)fetch::address_text(*target, fetch::Credentials::Masked, fetch::Fragment::Kept);
  return 0;
}

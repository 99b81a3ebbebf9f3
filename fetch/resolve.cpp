// RFC 3986, "Reference Resolution": "Transform References" (strict) with "Merge Paths" and
// "Remove Dot Segments".
#include <string>
#include <string_view>

#include "fetch/address.hpp"

namespace fetch {
namespace {

std::string remove_dot_segments(std::string_view input) {
  std::string output;
  const auto drop_last_segment = [&output] {
    const size_t slash = output.rfind('/');
    output.erase(slash == std::string::npos ? 0 : slash);
  };
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.remove_prefix(3);
    } else if (input.starts_with("./")) {
      input.remove_prefix(2);
    } else if (input.starts_with("/./")) {
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with("/../")) {
      input.remove_prefix(3);
      drop_last_segment();
    } else if (input == "/..") {
      input = "/";
      drop_last_segment();
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      const size_t end = input.find('/', 1);
      const std::string_view segment = input.substr(0, end);
      output += segment;
      input.remove_prefix(segment.size());
    }
  }
  return output;
}

std::string merge(const Address& base, const std::string& reference_path) {
  const std::string base_path = sent_path(base);
  if (base.has_authority && base_path.empty()) return "/" + reference_path;
  const size_t slash = base_path.rfind('/');
  if (slash == std::string::npos) return reference_path;
  return base_path.substr(0, slash + 1) + reference_path;
}

void copy_authority(const Address& from, Address& to) {
  to.has_authority = from.has_authority;
  to.has_userinfo = from.has_userinfo;
  to.user = from.user;
  to.has_password = from.has_password;
  to.password = from.password;
  to.host = from.host;
  to.port = from.port;
}

}  // namespace

Address resolve(const Address& base, const Address& reference) {
  Address target = reference;  // query and fragment come from the reference unless said below
  const std::string reference_path = sent_path(reference);
  if (!reference.scheme.empty()) {
    target.path = remove_dot_segments(reference_path);
    return target;
  }
  target.scheme = base.scheme;
  if (reference.has_authority) {
    target.path = remove_dot_segments(reference_path);
    return target;
  }
  copy_authority(base, target);
  if (reference_path.empty()) {
    target.path = sent_path(base);
    if (!reference.has_query) {
      target.has_query = base.has_query;
      target.query = base.query;
    }
  } else if (reference_path[0] == '/') {
    target.path = remove_dot_segments(reference_path);
  } else {
    target.path = remove_dot_segments(merge(base, reference_path));
  }
  return target;
}

}  // namespace fetch

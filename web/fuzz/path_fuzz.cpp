// Any bytes as a decoded request path and a raw query: the cleaned path is canonical (it
// starts with "/", holds no empty, "." or ".." element, and cleaning it again changes
// nothing), and the Location of the redirect to it is visible ASCII that decodes back to
// exactly the cleaned path, so a client that follows it lands without another redirect.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/percent.hpp"
#include "web/path_clean.hpp"
#include "web/router.hpp"

namespace {

using namespace web::internal;

void check_canonical(const std::string& path) {
  if (path.empty() || path.front() != '/') std::abort();
  if (path.find("//") != std::string::npos) std::abort();
  const std::string framed = path + "/";
  if (framed.find("/./") != std::string::npos || framed.find("/../") != std::string::npos) {
    std::abort();
  }
  if (clean_path(path) != path) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte says how many of the bytes after it are the query.
  const size_t query_size = std::min<size_t>(data[0], size - 1);
  std::string_view query(reinterpret_cast<const char*>(data + 1), query_size);
  const std::string_view path(reinterpret_cast<const char*>(data + 1 + query_size),
                              size - 1 - query_size);

  const std::string cleaned = clean_path(path);
  check_canonical(cleaned);
  // A trailing slash survives, unless the path is the root.
  if (!path.empty() && path.back() == '/' && cleaned.back() != '/') std::abort();

  // A request target never holds a control byte, so neither does the query it carries.
  for (char c : query) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return 0;
  }
  const std::string location = redirect_location(cleaned, query);
  for (char c : location) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
      std::abort();
    }
  }
  const size_t question = location.find('?');
  std::string back;
  if (!base::percent_decode(std::string_view(location).substr(0, question), back, {})) {
    std::abort();
  }
  if (back != cleaned) std::abort();
  if ((question != std::string::npos) != !query.empty()) std::abort();
  return 0;
}

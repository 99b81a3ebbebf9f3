#include "fetch/redirect.hpp"

#include "fetch/quote.hpp"

namespace fetch {

bool is_redirect_status(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

base::Result<Address> redirect_target(const Address& from, std::string_view location) {
  auto reference = parse_address(location);
  if (!reference) {
    return base::Error{"failed to parse Location header " + quote(location) + ": " +
                       reference.error().text};
  }
  return resolve(from, *reference);
}

std::string redirect_referer(const Address& from, const Address& to) {
  if (from.scheme == "https" && to.scheme == "http") return {};
  return address_text(from, Credentials::Dropped, Fragment::Dropped);
}

}  // namespace fetch

// Following redirects: which responses are followed, where they lead, what Referer says.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "fetch/address.hpp"

namespace fetch {

// 301, 302, 303, 307 and 308 are followed when they carry a Location; each next request is a
// GET without a body.
bool is_redirect_status(int status);

// The Location value resolved against the address it came from; a value that cannot be read
// gives the cause `failed to parse Location header "VALUE": parse "VALUE": ...`.
base::Result<Address> redirect_target(const Address& from, std::string_view location);

// Referer for the request that follows a redirect from `from` to `to`: the previous address
// without user information and fragment (RFC 9110, "Referer"), or empty when the redirect
// leads from https to http (RFC 9110, "Referer": no Referer in a non-secure request after a
// secure page).
std::string redirect_referer(const Address& from, const Address& to);

}  // namespace fetch

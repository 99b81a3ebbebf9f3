// Absolute and relative addresses (RFC 3986, "Syntax Components"), read the way the client
// sends them: the path is kept as written and re-encoded only where it must be, the query is
// kept raw, the fragment is never sent.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace fetch {

struct Address {
  std::string scheme;  // lower-cased; empty in a relative reference
  bool has_authority = false;
  bool has_userinfo = false;
  std::string user;  // decoded
  bool has_password = false;
  std::string password;  // decoded
  std::string host;      // the host as written, without the port; [v6] keeps its brackets
  std::string port;      // digits as written, possibly empty
  std::string path;      // as written; its percent escapes are valid
  bool has_query = false;
  std::string query;  // raw, never escaped or checked
  bool has_fragment = false;
  std::string fragment;  // as written; its percent escapes are valid
};

// Reads an address or a relative reference. A refusal carries the whole "parse" message:
// `parse "ADDRESS": CAUSE`, where ADDRESS is the text up to its first "#" for a control byte or
// a fault before the fragment, and the whole text for a bad escape in the fragment.
base::Result<Address> parse_address(std::string_view text);

// The target of `reference` seen from `base` (RFC 3986, "Reference Resolution"), with the
// dot segments of its path removed. Paths are merged in their sent form.
Address resolve(const Address& base, const Address& reference);

// The path as it goes on the wire: as written when every byte may stand in a path, otherwise
// decoded and re-encoded.
std::string sent_path(const Address& address);

// The request target in origin form: sent path (or "/"), then "?" and the raw query if any.
std::string origin_form(const Address& address);

// host[:port] as written: the Host header and the authority of the absolute form.
std::string host_and_port(const Address& address);

// The port to connect to: the one written, else the scheme's default.
std::string effective_port(const Address& address);

enum class Credentials { Masked, Dropped };
enum class Fragment { Kept, Dropped };

// The address as text, with the sent path: for error texts (password masked, fragment kept)
// and for Referer (user information and fragment dropped).
std::string address_text(const Address& address, Credentials credentials, Fragment fragment);

}  // namespace fetch

// An address as it is sent and as it is written in error texts and Referer.
#include "fetch/address.hpp"
#include "fetch/escape.hpp"

namespace fetch {

std::string sent_path(const Address& address) {
  if (valid_as_written(address.path, Component::Path)) return address.path;
  // Re-encoding touches the whole path, not just the offending byte: "/a%2Fb" is sent as written,
  // but "/a%2Fb c" becomes "/a/b%20c", because the decoded slash is plain in a path.
  return reencode(address.path, Component::Path);
}

std::string origin_form(const Address& address) {
  std::string target = sent_path(address);
  if (target.empty()) target.push_back('/');
  if (address.has_query) {
    target += '?';
    target += address.query;
  }
  return target;
}

std::string host_and_port(const Address& address) {
  std::string out = address.host;
  // An empty port, as in "host:", loses its colon here and counts as unwritten in effective_port.
  if (!address.port.empty()) {
    out += ':';
    out += address.port;
  }
  return out;
}

std::string effective_port(const Address& address) {
  if (!address.port.empty()) return address.port;
  if (address.scheme == "https") return "443";
  if (address.scheme == "socks5") return "1080";
  return "80";
}

std::string address_text(const Address& address, Credentials credentials, Fragment fragment) {
  std::string out;
  if (!address.scheme.empty()) out = address.scheme + ":";
  if (address.has_authority) {
    out += "//";
    if (address.has_userinfo && credentials == Credentials::Masked) {
      out += reencode(address.user, Component::Path);
      // The mask has a fixed length, so it shows that a password was given, even an empty one, but
      // not how long it is.
      if (address.has_password) out += ":***";
      out += '@';
    }
    out += host_and_port(address);
  }
  out += sent_path(address);
  if (address.has_query) {
    out += '?';
    out += address.query;
  }
  // A bare "#" is left out, whereas a bare "?" is kept above.
  if (fragment == Fragment::Kept && address.has_fragment && !address.fragment.empty()) {
    out += '#';
    out += valid_as_written(address.fragment, Component::Fragment)
               ? address.fragment
               : reencode(address.fragment, Component::Fragment);
  }
  return out;
}

}  // namespace fetch

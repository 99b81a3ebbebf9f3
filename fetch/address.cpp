// Reading an address (RFC 3986, "Syntax Components"): scheme, authority, path, query and
// fragment, split in that order. The refusals and their causes are the client's own error
// texts.
#include "fetch/address.hpp"

#include <algorithm>

#include "base/ascii.hpp"
#include "base/percent.hpp"
#include "fetch/escape.hpp"
#include "fetch/quote.hpp"

namespace fetch {
namespace {

// A scheme's bytes after its first letter (RFC 3986, "Scheme").
constexpr base::ByteSet kSchemeChars = base::ByteSet("+-.") | base::kAsciiAlphanumerics;

// The ASCII bytes a host may hold as they are (RFC 3986, "Host"); escapes are checked apart.
constexpr base::ByteSet kHostChars =
    base::ByteSet("-._~!$&'()*+,;=:[]") | base::kAsciiAlphanumerics;

// The bytes of "userinfo" (RFC 3986, "User Information"), escapes included.
constexpr base::ByteSet kUserinfoChars =
    base::ByteSet("-._:~!$&'()*+,;=%@") | base::kAsciiAlphanumerics;

// The first hexadecimal digit of an escape that stands for a byte outside ASCII.
constexpr base::ByteSet kHighNibbles("89abcdefABCDEF");

constexpr base::ByteSet kDigits = base::ByteSet::range('0', '9');

bool has_control_byte(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

// "scheme:" at the front (RFC 3986, "Scheme"): a letter, then letters, digits, "+", "-", ".".
// Returns the length of the scheme, 0 when there is none; an error for a leading ":".
base::Result<size_t> scheme_length(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == ':') {
      if (i == 0) return base::Error{"missing protocol scheme"};
      return i;
    }
    const bool allowed = base::is_ascii_alpha(c) || (i > 0 && kSchemeChars.contains(c));
    if (!allowed) return size_t{0};
  }
  return size_t{0};
}

// "host" and ":port" (RFC 3986, "Host" and "Port"). A host is a registered name or an IP
// literal in brackets; escapes stand only for bytes outside ASCII (and "%25" before a zone).
base::Status read_host(std::string_view authority, Address& out) {
  std::string_view host = authority;
  std::string_view colon_port;
  if (!host.empty() && host[0] == '[') {
    const size_t close = host.find(']');
    if (close == std::string_view::npos) return base::Error{"missing ']' in host"};
    colon_port = host.substr(close + 1);
    host = host.substr(0, close + 1);
    if (!colon_port.empty() && colon_port[0] != ':') {
      return base::Error{"invalid port " + quote(colon_port) + " after host"};
    }
  } else if (const size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    colon_port = host.substr(colon);
    host = host.substr(0, colon);
  }
  if (!colon_port.empty()) {
    if (!kDigits.holds_all(colon_port.substr(1))) {
      return base::Error{"invalid port " + quote(colon_port) + " after host"};
    }
    out.port = std::string(colon_port.substr(1));
  }

  const bool literal = !host.empty() && host[0] == '[';
  for (size_t i = 0; i < host.size(); ++i) {
    const char c = host[i];
    if (c == '%') {
      const bool valid = i + 2 < host.size() && base::is_ascii_hex_digit(host[i + 1]) &&
                         base::is_ascii_hex_digit(host[i + 2]);
      const bool outside_ascii = valid && kHighNibbles.contains(host[i + 1]);
      const bool zone = valid && literal && host.substr(i, 3) == "%25";
      if (!outside_ascii && !zone) return base::Error{bad_escape_cause(host, i)};
      i += 2;
    } else if (static_cast<unsigned char>(c) < 0x80 && !kHostChars.contains(c)) {
      return base::Error{"invalid character " + quote(host.substr(i, 1)) + " in host name"};
    }
  }
  out.host = percent_decode(host);
  return base::Ok{};
}

// "userinfo@" (RFC 3986, "User Information"): "user" or "user:password", escapes decoded.
base::Status read_userinfo(std::string_view userinfo, Address& out) {
  if (!kUserinfoChars.holds_all(userinfo)) return base::Error{"invalid userinfo"};
  if (auto bad = base::find_bad_percent_escape(userinfo))
    return base::Error{bad_escape_cause(userinfo, *bad)};
  out.has_userinfo = true;
  const size_t colon = userinfo.find(':');
  out.user = percent_decode(userinfo.substr(0, colon));
  if (colon != std::string_view::npos) {
    out.has_password = true;
    out.password = percent_decode(userinfo.substr(colon + 1));
  }
  return base::Ok{};
}

// Everything before the fragment.
base::Result<Address> read_before_fragment(std::string_view rest) {
  if (has_control_byte(rest)) return base::Error{"invalid control character in URL"};
  Address out;
  auto scheme = scheme_length(rest);
  if (!scheme) return scheme.error();
  if (*scheme > 0) {
    out.scheme = base::to_ascii_lower(rest.substr(0, *scheme));
    rest.remove_prefix(*scheme + 1);
  }

  if (const size_t question = rest.find('?'); question != std::string_view::npos) {
    out.has_query = true;
    out.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }

  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    out.has_authority = true;
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
      if (auto userinfo = read_userinfo(authority.substr(0, at), out); !userinfo) {
        return userinfo.error();
      }
      authority.remove_prefix(at + 1);
    }
    if (auto host = read_host(authority, out); !host) return host.error();
  } else if (out.scheme.empty()) {
    // A relative path whose first segment holds ":" would read as a scheme.
    const std::string_view first_segment = rest.substr(0, rest.find('/'));
    if (first_segment.find(':') != std::string_view::npos) {
      return base::Error{"first path segment in URL cannot contain colon"};
    }
  }

  if (auto bad = base::find_bad_percent_escape(rest))
    return base::Error{bad_escape_cause(rest, *bad)};
  out.path = std::string(rest);
  return out;
}

}  // namespace

base::Result<Address> parse_address(std::string_view text) {
  const size_t hash = text.find('#');
  const std::string_view before = text.substr(0, hash);
  auto address = read_before_fragment(before);
  if (!address) return base::Error{address_error("parse", before, address.error().text)};
  if (hash != std::string_view::npos) {
    const std::string_view fragment = text.substr(hash + 1);
    if (auto bad = base::find_bad_percent_escape(fragment)) {
      return base::Error{address_error("parse", text, bad_escape_cause(fragment, *bad))};
    }
    address->has_fragment = true;
    address->fragment = std::string(fragment);
  }
  return address;
}

}  // namespace fetch

// Proxy choice from HTTP_PROXY, HTTPS_PROXY and NO_PROXY (and their lower-case spellings).
#include "fetch/proxy.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "base/ascii.hpp"

namespace fetch {
namespace {

// What is dropped around each entry of a NO_PROXY list.
constexpr base::ByteSet kListSpace(" \t\n\r");

// Strips one enclosing pair, so "[::1]" becomes "::1", a form parse_ip can read; a host with only
// one bracket is returned unchanged.
std::string_view without_brackets(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return host.substr(1, host.size() - 2);
  }
  return host;
}

// An IPv4 or IPv6 address, IPv4 as IPv4-mapped IPv6.
std::optional<std::array<uint8_t, 16>> parse_ip(std::string_view text) {
  const std::string s(text);
  std::array<uint8_t, 16> ip{};
  if (inet_pton(AF_INET6, s.c_str(), ip.data()) == 1) return ip;
  uint8_t v4[4];
  if (inet_pton(AF_INET, s.c_str(), v4) != 1) return std::nullopt;
  ip[10] = ip[11] = 0xFF;
  std::copy(v4, v4 + 4, ip.begin() + 12);
  return ip;
}

bool is_v4_mapped(const std::array<uint8_t, 16>& ip) {
  return std::all_of(ip.begin(), ip.begin() + 10, [](uint8_t b) { return b == 0; }) &&
         ip[10] == 0xFF && ip[11] == 0xFF;
}

bool is_loopback(const std::array<uint8_t, 16>& ip) {
  if (is_v4_mapped(ip)) return ip[12] == 127;  // 127.0.0.0/8
  static constexpr std::array<uint8_t, 16> kV6Loopback{0, 0, 0, 0, 0, 0, 0, 0,
                                                       0, 0, 0, 0, 0, 0, 0, 1};
  return ip == kV6Loopback;
}

bool in_range(const std::array<uint8_t, 16>& ip, const Exemption& range) {
  for (int bit = 0; bit < range.prefix_bits; ++bit) {
    const int mask = 0x80 >> (bit % 8);
    if ((ip[bit / 8] & mask) != (range.ip[bit / 8] & mask)) return false;
  }
  return true;
}

// "a.b.c.d/n" or "v6/n".
std::optional<Exemption> parse_range(std::string_view entry) {
  const size_t slash = entry.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view address = entry.substr(0, slash);
  const std::string_view bits = entry.substr(slash + 1);
  auto ip = parse_ip(address);
  // One to three digits and nothing else keep std::stoi below from throwing; "999" passes here and
  // is refused by the prefix check.
  if (!ip || bits.empty() || bits.size() > 3 ||
      !std::all_of(bits.begin(), bits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const bool v4 = address.find(':') == std::string_view::npos;
  const int prefix = std::stoi(std::string(bits));
  if (prefix > (v4 ? 32 : 128)) return std::nullopt;
  Exemption range;
  range.kind = Exemption::Kind::Range;
  range.ip = *ip;
  range.prefix_bits = v4 ? prefix + 96 : prefix;
  return range;
}

// "host:port" or "[v6]:port"; a bare IPv6 address has no port.
std::pair<std::string_view, std::string_view> split_port(std::string_view entry) {
  if (entry.starts_with('[')) {
    const size_t close = entry.find(']');
    if (close != std::string_view::npos && entry.substr(close + 1).starts_with(':')) {
      return {entry.substr(0, close + 1), entry.substr(close + 2)};
    }
    return {entry, {}};
  }
  const size_t colon = entry.find(':');
  // A second colon means a bare IPv6 address such as ::1, which must not be cut at its first
  // colon.
  if (colon == std::string_view::npos || entry.find(':', colon + 1) != std::string_view::npos) {
    return {entry, {}};
  }
  return {entry.substr(0, colon), entry.substr(colon + 1)};
}

std::optional<Exemption> parse_exemption(std::string_view entry) {
  if (auto range = parse_range(entry)) return range;
  auto [host, port] = split_port(entry);
  host = without_brackets(host);
  if (host.empty()) return std::nullopt;
  Exemption exemption;
  exemption.port = std::string(port);
  if (auto ip = parse_ip(host)) {
    exemption.kind = Exemption::Kind::Ip;
    exemption.ip = *ip;
    return exemption;
  }
  // "example.org" covers itself and its subdomains; ".example.org" and "*.example.org" only
  // the subdomains.
  if (host.starts_with("*.")) host.remove_prefix(1);
  // The suffix is stored with its leading dot so that a match starts at a label: "example.org" and
  // "*.example.org" both store ".example.org", and only the first sets matches_bare_domain. The
  // host is not empty here, as even "*." leaves ".".
  exemption.kind = Exemption::Kind::Domain;
  exemption.matches_bare_domain = host[0] != '.';
  if (exemption.matches_bare_domain) exemption.suffix.push_back('.');
  exemption.suffix.append(host);
  return exemption;
}

// A proxy value: an address with the scheme http, https or socks5, or else the value read
// again with "http://" in front; unset when neither reads.
std::optional<Proxy> parse_proxy(const std::string& value) {
  if (value.empty()) return std::nullopt;
  auto address = parse_address(value);
  const auto known = [](const Address& a) {
    return a.scheme == "http" || a.scheme == "https" || a.scheme == "socks5";
  };
  if (!address || !known(*address)) address = parse_address("http://" + value);
  if (!address || !known(*address)) return std::nullopt;
  Proxy proxy;
  if (address->scheme == "https") {
    proxy.kind = ProxyKind::Https;
  } else if (address->scheme == "socks5") {
    proxy.kind = ProxyKind::Socks5;
  }
  // The proxy resolves the target's name itself over SOCKS (socks5h in libcurl's terms), and
  // the port is spelled out because libcurl's defaults differ from the schemes' own.
  const std::string scheme = proxy.kind == ProxyKind::Socks5 ? "socks5h" : address->scheme;
  proxy.url = scheme + "://" + address->host + ":" + effective_port(*address);
  proxy.has_credentials = address->has_userinfo;
  proxy.user = address->user;
  proxy.password = address->password;
  return proxy;
}

}  // namespace

// The upper-case name wins, but an empty value counts as unset, so an empty HTTP_PROXY still lets
// http_proxy apply.
ProxyEnvironment read_proxy_environment(const std::function<const char*(const char*)>& variable) {
  const auto first_set = [&](const char* upper, const char* lower_case) {
    for (const char* name : {upper, lower_case}) {
      const char* value = variable(name);
      if (value != nullptr && *value != '\0') return std::string(value);
    }
    return std::string();
  };
  ProxyEnvironment environment;
  environment.http_proxy = first_set("HTTP_PROXY", "http_proxy");
  environment.https_proxy = first_set("HTTPS_PROXY", "https_proxy");
  environment.no_proxy = first_set("NO_PROXY", "no_proxy");
  const char* method = variable("REQUEST_METHOD");
  environment.cgi = method != nullptr && *method != '\0';
  return environment;
}

ProxySettings::ProxySettings(const ProxyEnvironment& environment)
    : http_(parse_proxy(environment.http_proxy)),
      https_(parse_proxy(environment.https_proxy)),
      cgi_(environment.cgi) {
  std::string_view list = environment.no_proxy;
  while (!list.empty()) {
    const size_t comma = list.find(',');
    // Entries are lower-cased here and the target's host in exempt(), so later comparisons can be
    // bytewise. With no comma left, substr(0, npos) takes the whole rest.
    const std::string entry = base::to_ascii_lower(base::trim(list.substr(0, comma), kListSpace));
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    if (entry.empty()) continue;
    if (entry == "*") {
      exempt_all_ = true;
      continue;
    }
    // An entry that cannot be read is left out without an error; the rest of the list still
    // counts.
    if (auto exemption = parse_exemption(entry)) exemptions_.push_back(std::move(*exemption));
  }
}

bool ProxySettings::exempt(const Address& target) const {
  const std::string host = base::to_ascii_lower(without_brackets(target.host));
  const auto ip = parse_ip(host);
  // Local destinations never go through a proxy.
  if (host == "localhost" || (ip && is_loopback(*ip))) return true;
  if (exempt_all_) return true;
  const std::string port = effective_port(target);
  for (const Exemption& e : exemptions_) {
    if (!e.port.empty() && e.port != port) continue;
    switch (e.kind) {
      case Exemption::Kind::Range:
        if (ip && in_range(*ip, e)) return true;
        break;
      case Exemption::Kind::Ip:
        if (ip && *ip == e.ip) return true;
        break;
      case Exemption::Kind::Domain:
        // "api.example.org" ends with ".example.org"; "example.org" itself needs the second test,
        // with the dot cut off; "myexample.org" passes neither.
        if (host.ends_with(e.suffix) || (e.matches_bare_domain && host == e.suffix.substr(1))) {
          return true;
        }
        break;
    }
  }
  return false;
}

// An error refuses the fetch, an empty optional means a direct connection, and a value names the
// proxy. get() asks again for each request, so a redirect to another scheme or host gets its own
// choice.
base::Result<std::optional<Proxy>> ProxySettings::choose(const Address& target) const {
  const std::optional<Proxy>* proxy = nullptr;
  if (target.scheme == "https") {
    proxy = &https_;
  } else if (target.scheme == "http") {
    proxy = &http_;
    // Under CGI, a request header "Proxy:" arrives as HTTP_PROXY: the value may be the
    // client's, not the operator's.
    if (http_ && cgi_) {
      // This comes before exempt() is asked, so under CGI an http target is refused even if it is
      // exempt; https targets are unaffected.
      return base::Error{
          "HTTP_PROXY is not used while REQUEST_METHOD is set (under CGI a client "
          "can set it)"};
    }
  }
  if (proxy == nullptr || !*proxy || exempt(target)) return std::optional<Proxy>{};
  return *proxy;
}

// The environment is read once, on the first call; the language makes that initialisation
// thread-safe, and later changes to the variables have no effect here.
const ProxySettings& process_proxy_settings() {
  static const ProxySettings settings(read_proxy_environment(&std::getenv));
  return settings;
}

}  // namespace fetch

// The proxy that a fetch goes through, taken from the environment. The variables are read
// once, at the first fetch of the process, and kept; libcurl is told the choice on every
// request and reads no variable itself.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "fetch/address.hpp"

namespace fetch {

// The values as the environment gives them; for each pair the upper-case name wins unless
// it is empty.
struct ProxyEnvironment {
  std::string http_proxy;   // HTTP_PROXY, else http_proxy
  std::string https_proxy;  // HTTPS_PROXY, else https_proxy
  std::string no_proxy;     // NO_PROXY, else no_proxy
  bool cgi = false;         // REQUEST_METHOD is set and not empty
};

ProxyEnvironment read_proxy_environment(const std::function<const char*(const char*)>& variable);

enum class ProxyKind { Http, Https, Socks5 };

struct Proxy {
  ProxyKind kind = ProxyKind::Http;
  std::string url;  // for libcurl: scheme://host:port with the port spelled out
  bool has_credentials = false;
  std::string user, password;  // decoded
};

// One entry of NO_PROXY: an IP range, one IP address, or a domain with its subdomains; with a
// port, only that port of it.
struct Exemption {
  enum class Kind { Range, Ip, Domain };
  Kind kind = Kind::Domain;
  std::array<uint8_t, 16> ip{};      // IPv4 as an IPv4-mapped IPv6 address
  int prefix_bits = 128;             // Range only
  std::string suffix;                // Domain: ".example.org"
  bool matches_bare_domain = false;  // "example.org" itself, not only its subdomains
  std::string port;                  // empty: any port
};

class ProxySettings {
 public:
  explicit ProxySettings(const ProxyEnvironment& environment);

  // The proxy for a request to `target`, none for a direct connection, or the refusal text
  // when the environment's proxy may not be used.
  base::Result<std::optional<Proxy>> choose(const Address& target) const;

 private:
  bool exempt(const Address& target) const;

  std::optional<Proxy> http_;
  std::optional<Proxy> https_;
  bool cgi_ = false;
  bool exempt_all_ = false;
  std::vector<Exemption> exemptions_;
};

// The settings of this process: the environment as it was at the first call.
const ProxySettings& process_proxy_settings();

}  // namespace fetch

// The fetch: one request after another until a response is not a redirect to follow, then the
// outcome classed as the client sees it. Its own bounds come first: a fetch that ran out of
// time or page is a failed fetch even in the middle of the body; then a response whose head
// never ended is a failed fetch, and a body that broke off or did not decode a failed read.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <new>

#include "base/ascii.hpp"
#include "fetch/address.hpp"
#include "fetch/curl_memory.hpp"
#include "fetch/fetch.hpp"
#include "fetch/handle_pool.hpp"
#include "fetch/limits.hpp"
#include "fetch/proxy.hpp"
#include "fetch/quote.hpp"
#include "fetch/redirect.hpp"
#include "fetch/transfer.hpp"

namespace fetch {
namespace {

using Clock = std::chrono::steady_clock;

// Where the connection of a request goes: the pool's key.
std::string destination(const Address& address, const std::optional<Proxy>& proxy) {
  return (proxy ? proxy->url : std::string("direct")) + " " + address.scheme + "://" +
         base::to_ascii_lower(address.host) + ":" + effective_port(address);
}

std::string time_limit_cause(std::chrono::milliseconds limit) {
  const auto count = limit.count();
  const std::string amount =
      count % 1000 == 0 ? std::to_string(count / 1000) + " s" : std::to_string(count) + " ms";
  return "time limit reached: the fetch took more than " + amount;
}

std::string page_limit_cause() {
  return "page limit reached: the decoded body is larger than " +
         std::to_string(kMaxPageBytes >> 20) + " MiB";
}

// libcurl's text for a failure before the response head ended.
std::string head_failure_cause(const HopResult& hop) {
  if (hop.code == CURLE_OK) return "connection closed before the end of the response head";
  // libcurl refuses a header line over its compiled-in 100 KiB with "out of memory".
  if (hop.code == CURLE_OUT_OF_MEMORY) return "response header too large";
  return hop.cause;
}

Outcome failed(Failure failure, std::string message) {
  return Outcome{0, Error{failure, std::move(message)}};
}

}  // namespace

void global_init() {
  static std::once_flag once;
  std::call_once(once, init_curl_with_kept_blocks);
}

Outcome get(std::string_view text, const BodySink& sink, const Limits& limits) {
  global_init();
  auto parsed = parse_address(text);
  if (!parsed) return failed(Failure::AddressRefused, parsed.error().text);

  const auto limit = limits.whole_fetch;
  const auto deadline = Clock::now() + limit;
  const ProxySettings& proxies = process_proxy_settings();
  HandlePool& pool = process_handle_pool();
  Address address = std::move(*parsed);
  std::string referer;
  EasyHandle handle;

  for (int request = 1;; ++request) {
    const std::string shown = address_text(address, Credentials::Masked, Fragment::Kept);
    const auto fetch_failed = [&shown](std::string_view cause) {
      return failed(Failure::FetchFailed, address_error("Get", shown, cause));
    };
    if (address.scheme != "http" && address.scheme != "https") {
      return fetch_failed("unsupported protocol scheme " + quote(address.scheme));
    }
    if (address.host.empty()) return fetch_failed("no Host in request URL");
    auto proxy = proxies.choose(address);
    if (!proxy) return fetch_failed(proxy.error().text);
    const auto time_left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (time_left.count() <= 0) return fetch_failed(time_limit_cause(limit));

    const std::string where = destination(address, *proxy);
    if (!handle) handle = pool.take(where);
    if (!handle) throw std::bad_alloc();
    const HopResult hop = perform_hop(handle.get(), Hop{address, *proxy, referer, time_left}, sink);

    if (hop.sink_exception) std::rethrow_exception(hop.sink_exception);
    if (hop.stop == BodyStop::PageLimit) return fetch_failed(page_limit_cause());
    if (hop.code == CURLE_OPERATION_TIMEDOUT) {
      // libcurl's timer fires once the whole fetch's budget for this request is used up.
      const bool ours = Clock::now() + std::chrono::milliseconds(10) >= deadline;
      return fetch_failed(ours ? time_limit_cause(limit) : hop.cause);
    }
    if (!hop.head_complete) return fetch_failed(head_failure_cause(hop));

    if (!hop.followed) {
      if (hop.stop == BodyStop::DecodeFailed) return failed(Failure::ReadFailed, hop.decode_error);
      if (hop.code != CURLE_OK) return failed(Failure::ReadFailed, hop.cause);
      pool.give_back(where, std::move(handle));
      return Outcome{hop.status, std::nullopt};
    }

    // A redirect: its body was dropped, and how that body ended does not matter.
    auto next = redirect_target(address, hop.location);
    if (!next) return fetch_failed(next.error().text);
    if (request == kMaxRequests) {
      return failed(Failure::FetchFailed,
                    address_error("Get", hop.location,
                                  "stopped after " + std::to_string(kMaxRequests) + " redirects"));
    }
    referer = redirect_referer(address, *next);
    address = std::move(*next);
  }
}

}  // namespace fetch

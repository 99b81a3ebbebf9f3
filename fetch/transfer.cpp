#include "fetch/transfer.hpp"

#include <algorithm>
#include <new>
#include <optional>

#include "fetch/curl_handles.hpp"
#include "fetch/gunzip.hpp"
#include "fetch/limits.hpp"
#include "fetch/redirect.hpp"
#include "fetch/response_head.hpp"

namespace fetch {
namespace {

constexpr const char* kUserAgent = "lunch-menu/1.0";

// What the callbacks of one transfer share.
struct Reading {
  const BodySink& sink;
  ResponseHead head;
  HopResult& result;
  std::optional<GzipDecoder> gzip;
  size_t page_bytes = 0;
};

// Every header line, in the order they go out. libcurl puts a given Host first, and the
// names without a value remove the headers it would add on its own.
HeaderList request_headers(const Hop& hop) {
  curl_slist* list = nullptr;
  const auto add = [&list](const std::string& line) {
    curl_slist* longer = curl_slist_append(list, line.c_str());
    if (longer == nullptr) {
      curl_slist_free_all(list);
      throw std::bad_alloc();
    }
    list = longer;
  };
  add("Host: " + host_and_port(hop.address));
  add(std::string("User-Agent: ") + kUserAgent);
  if (!hop.referer.empty()) add("Referer: " + hop.referer);
  add("Accept-Encoding: gzip");
  add("Accept:");
  add("Proxy-Connection:");
  return HeaderList(list);
}

// A plain-http request through an HTTP proxy names the whole address; otherwise the target
// is the path and query. libcurl writes it as given, byte for byte.
std::string request_target(const Hop& hop) {
  const bool absolute =
      hop.proxy && hop.proxy->kind != ProxyKind::Socks5 && hop.address.scheme == "http";
  if (absolute) return "http://" + host_and_port(hop.address) + origin_form(hop.address);
  return origin_form(hop.address);
}

// Hands decoded bytes to the sink within the page bound. Never lets an exception out.
base::Status deliver(Reading& reading, std::string_view bytes) {
  if (bytes.size() > kMaxPageBytes - reading.page_bytes) {
    reading.result.stop = BodyStop::PageLimit;
    return base::Error{"page limit"};
  }
  reading.page_bytes += bytes.size();
  try {
    reading.sink(bytes);
  } catch (...) {
    reading.result.sink_exception = std::current_exception();
    reading.result.stop = BodyStop::SinkThrew;
    return base::Error{"sink"};
  }
  return base::Ok{};
}

size_t on_header(char* buffer, size_t size, size_t count, void* user) {
  auto& reading = *static_cast<Reading*>(user);
  const size_t length = size * count;
  try {
    reading.head.add_line(std::string_view(buffer, length));
    if (reading.head.complete()) {
      reading.result.followed =
          is_redirect_status(reading.head.status()) && !reading.head.location().empty();
      if (!reading.result.followed && reading.head.gzip() && !reading.gzip) reading.gzip.emplace();
    }
  } catch (...) {
    reading.result.sink_exception = std::current_exception();
    reading.result.stop = BodyStop::SinkThrew;
    return 0;
  }
  return length;
}

size_t on_body(char* buffer, size_t size, size_t count, void* user) {
  auto& reading = *static_cast<Reading*>(user);
  const size_t length = size * count;
  // The body of a redirect that is followed is read and dropped.
  if (!reading.head.complete() || reading.result.followed) return length;
  const std::string_view bytes(buffer, length);
  base::Status status = base::Ok{};
  if (reading.gzip) {
    try {
      status =
          reading.gzip->feed(bytes, [&](std::string_view out) { return deliver(reading, out); });
    } catch (...) {
      reading.result.sink_exception = std::current_exception();
      reading.result.stop = BodyStop::SinkThrew;
      return CURL_WRITEFUNC_ERROR;
    }
  } else {
    status = deliver(reading, bytes);
  }
  if (status) return length;
  if (reading.result.stop == BodyStop::None) {
    reading.result.stop = BodyStop::DecodeFailed;
    reading.result.decode_error = status.error().text;
  }
  return CURL_WRITEFUNC_ERROR;
}

void set_options(CURL* handle, const Hop& hop, const std::string& target, curl_slist* headers,
                 char* error_buffer, Reading& reading) {
  const std::string url = hop.address.scheme + "://" + host_and_port(hop.address) + "/";
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_REQUEST_TARGET, target.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);

  // The proxy is always named, "" for none, and NO_PROXY is ours: libcurl reads neither
  // variable then.
  curl_easy_setopt(handle, CURLOPT_PROXY, hop.proxy ? hop.proxy->url.c_str() : "");
  curl_easy_setopt(handle, CURLOPT_NOPROXY, "");
  if (hop.proxy && hop.proxy->has_credentials) {
    curl_easy_setopt(handle, CURLOPT_PROXYUSERNAME, hop.proxy->user.c_str());
    curl_easy_setopt(handle, CURLOPT_PROXYPASSWORD, hop.proxy->password.c_str());
  }
  curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

  // Time: connecting (TCP and TLS) 30 s; the rest of the whole fetch's budget for this request.
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(kConnectTimeLimit.count()));
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS,
                   std::max(1L, static_cast<long>(hop.time_left.count())));
  curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(handle, CURLOPT_TCP_KEEPIDLE, kKeepAliveSeconds);
  curl_easy_setopt(handle, CURLOPT_TCP_KEEPINTVL, kKeepAliveSeconds);

  // HTTP/1.1 for plain http; over TLS HTTP/2 is offered, and the certificate must match.
  curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);

  // One connection per handle: the pool counts handles as idle connections.
  curl_easy_setopt(handle, CURLOPT_MAXCONNECTS, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXAGE_CONN, 90L);

  // The body arrives as sent; gzip is decoded here, where a stream cut short shows.
  curl_easy_setopt(handle, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &reading);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reading);
}

}  // namespace

HopResult perform_hop(CURL* handle, const Hop& hop, const BodySink& sink) {
  HopResult result;
  Reading reading{sink, {}, result, std::nullopt, 0};
  const std::string target = request_target(hop);
  const HeaderList headers = request_headers(hop);
  char error_buffer[CURL_ERROR_SIZE] = {};

  curl_easy_reset(handle);  // keeps the handle's connection
  set_options(handle, hop, target, headers.get(), error_buffer, reading);
  result.code = curl_easy_perform(handle);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);

  if (result.code != CURLE_OK) {
    result.cause = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(result.code);
    if (!result.cause.empty() && result.cause.back() == '\n') result.cause.pop_back();
  }
  result.head_complete = reading.head.complete();
  result.status = reading.head.status();
  result.location = reading.head.location();
  if (result.code == CURLE_OK && reading.gzip && result.stop == BodyStop::None) {
    if (auto ended = reading.gzip->finish(); !ended) {
      result.stop = BodyStop::DecodeFailed;
      result.decode_error = ended.error().text;
    }
  }
  return result;
}

}  // namespace fetch

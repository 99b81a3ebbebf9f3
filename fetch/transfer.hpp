// One request and its response on a libcurl easy handle: the options that make libcurl send
// exactly our request, and the callbacks that read the response head and body.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <exception>
#include <optional>
#include <string>

#include "fetch/address.hpp"
#include "fetch/fetch.hpp"
#include "fetch/proxy.hpp"

namespace fetch {

struct Hop {
  const Address& address;
  const std::optional<Proxy>& proxy;
  std::string referer;  // empty: no Referer
  std::chrono::milliseconds time_left;
};

// Why the body callback stopped the transfer, if it did.
enum class BodyStop { None, PageLimit, DecodeFailed, SinkThrew };

struct HopResult {
  CURLcode code = CURLE_OK;
  std::string cause;  // libcurl's error text when code is not CURLE_OK
  // The head of the last response ended with its empty line (libcurl may return CURLE_OK
  // after a connection that closed inside the head).
  bool head_complete = false;
  int status = 0;
  std::string location;   // the first Location, surrounding white space removed
  bool followed = false;  // a redirect status with a Location: its body was discarded
  BodyStop stop = BodyStop::None;
  std::string decode_error;  // DecodeFailed, or a gzip body that ended too soon
  std::exception_ptr sink_exception;
};

// Sends the request of `hop` and reads the response. The body of a response that is not
// followed goes to `sink`, decoded when its Content-Encoding is gzip in any letter case.
HopResult perform_hop(CURL* handle, const Hop& hop, const BodySink& sink);

}  // namespace fetch

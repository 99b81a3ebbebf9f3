// An HTTP client for plain-http and https GET on libcurl: reads the address itself, picks the
// proxy from the environment, follows redirects, decodes gzip, keeps idle connections.
//
//   fetch::Outcome got = fetch::get("http://host/page", [&](std::string_view bytes) {...});
//
// The sink receives the body of the final response, decoded, piece by piece as it arrives, on
// the calling thread. get() blocks until the body has ended or the fetch has failed; it may be
// called from several threads at once. Failures are values; nothing here ends the process.
//
// Requests carry exactly Host, User-Agent ("lunch-menu/1.0"), Referer (after a redirect) and
// Accept-Encoding ("gzip"), in that order; no cookies are sent or kept. Bounds: connecting 30 s,
// the whole fetch (redirects and body) as Limits says, the decoded body 16 MiB, 10 requests.
//
// The process should ignore SIGPIPE (TLS connections write with plain write(2)).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace fetch {

enum class Failure {
  AddressRefused,  // the address could not be read; nothing was sent
  FetchFailed,     // no response to read, or a bound of the client was reached
  ReadFailed,      // the body of the final response broke off or did not decode
};

struct Error {
  Failure failure;
  // AddressRefused: `parse "ADDRESS": CAUSE`; FetchFailed: `Get "ADDRESS": CAUSE`; ReadFailed:
  // the read error's text alone.
  std::string message;
};

struct Outcome {
  int status = 0;  // the final response's status code, when there is no error
  std::optional<Error> error;
};

using BodySink = std::function<void(std::string_view bytes)>;

struct Limits {
  // The whole fetch, every redirect and the final body included.
  std::chrono::milliseconds whole_fetch{60'000};
};

// GET `address`, following up to 9 redirects, and hand the final body to `sink`.
Outcome get(std::string_view address, const BodySink& sink, const Limits& limits);

// Sets up libcurl for the process, once however often it is called, from any thread. get()
// calls it first; a caller that times its first fetch calls it beforehand.
void global_init();

}  // namespace fetch

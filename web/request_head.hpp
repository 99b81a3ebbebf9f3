// The request line and header block: finding where a head ends, parsing it, and the verdict
// that decides between routing the request and answering it with a fixed reply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace web::internal {

// The request line and header block may hold 1 MiB, plus 4096 bytes of read-ahead.
inline constexpr size_t kMaxHeadBytes = (size_t{1} << 20) + 4096;

// Why a head is not routed, in the order the checks run; Accepted routes it.
enum class HeadVerdict {
  Accepted,
  BadRequest,                   // unparsable line or header block, or several Host fields
  UnsupportedTransferEncoding,  // HTTP/1.1 with a Transfer-Encoding other than one "chunked"
  UnsupportedVersion,           // a major version other than 1
  MissingHost,                  // HTTP/1.1 without Host (CONNECT excepted)
  MalformedHost,
  InvalidHeaderName,
  InvalidHeaderValue,
};

enum class BodyFraming { None, ContentLength, Chunked };

struct HeaderField {
  std::string_view name;
  std::string_view value;  // without surrounding white space; folded lines joined by a space
};

struct RequestHead {
  std::string_view method;
  std::string_view target;
  std::string path;  // percent-decoded; empty for an authority-form target
  std::string_view raw_query;
  int major = 1;
  int minor = 1;
  std::vector<HeaderField> fields;

  // Derived from the fields once the head is accepted.
  BodyFraming framing = BodyFraming::None;
  uint64_t content_length = 0;
  bool wants_close = false;       // Connection: close
  bool wants_keep_alive = false;  // Connection: keep-alive (what an HTTP/1.0 client asks)
  bool expects_continue = false;  // Expect: 100-continue
  bool has_other_expectation = false;
  // The head could be framed two ways by the parties on the way here (a Transfer-Encoding
  // next to a Content-Length, in an HTTP/1.0 request, or among bare-LF line ends): it is
  // answered, and then nothing more is read from its connection (RFC 9112, 6.1).
  bool framing_doubtful = false;

  void clear();
  bool at_least_1_1() const { return major > 1 || (major == 1 && minor >= 1); }
  bool is_head_method() const { return method == "HEAD"; }
  // The first value of the named field, or "".
  std::string_view field(std::string_view name) const;
  // Points the views into a copy of the bytes they were parsed from.
  void rebase(const char* old_bytes, const char* new_bytes);
};

// Where the head ends: the length through the empty line that closes it (CRLF or a bare LF
// per line), or 0 while it is incomplete. Scanning resumes near `scanned`, the length
// examined by an earlier call on the same growing bytes.
size_t find_head_end(std::string_view bytes, size_t scanned);

// How many leading empty lines to skip: a server should ignore at least one CRLF received
// before the request line (RFC 9112, 2.2).
size_t leading_empty_lines(std::string_view bytes);

// Parses a complete head in place (folded header lines are joined inside the buffer, so the
// views in `head` point into `bytes`). A Transfer-Encoding or Content-Length folded over
// several lines is refused.
HeadVerdict parse_request_head(char* bytes, size_t size, RequestHead& head);

// Splits a request target into its decoded path and raw query; false when the target is not
// one a request may carry (RFC 9112, 3.2).
bool parse_request_target(std::string_view method, std::string_view target, std::string& path,
                          std::string_view& raw_query);

}  // namespace web::internal

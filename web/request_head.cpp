#include "web/request_head.hpp"

#include <arpa/inet.h>

#include <cstring>

#include "base/ascii.hpp"
#include "base/percent.hpp"
#include "web/http_tokens.hpp"

namespace web::internal {
namespace {

// HTTP-version = "HTTP/" DIGIT "." DIGIT (RFC 9112, 2.3).
bool parse_version(std::string_view text, int& major, int& minor) {
  if (text == "HTTP/1.1") {
    major = 1, minor = 1;
    return true;
  }
  if (text == "HTTP/1.0") {
    major = 1, minor = 0;
    return true;
  }
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (text.size() != 8 || text.substr(0, 5) != "HTTP/" || text[6] != '.' || !digit(text[5]) ||
      !digit(text[7])) {
    return false;
  }
  major = text[5] - '0';
  minor = text[7] - '0';
  return true;
}

// Host = uri-host [ ":" port ] (RFC 9110, 7.2), uri-host as RFC 3986, 3.2.2 has it: an IP
// literal in brackets, or a name (an IPv4 address among them) of unreserved bytes, sub-delims
// and percent escapes. The port is digits, possibly none; so may the name be.
constexpr base::ByteSet kUnreservedAndSubDelims =
    base::ByteSet("-._~!$&'()*+,;=") | base::kAsciiAlphanumerics;
constexpr base::ByteSet kNameChars = kUnreservedAndSubDelims | base::ByteSet("%");
constexpr base::ByteSet kFutureIpChars = kUnreservedAndSubDelims | base::ByteSet(":");
constexpr base::ByteSet kDigits = base::ByteSet::range('0', '9');
constexpr base::ByteSet kHexDigits =
    kDigits | base::ByteSet::range('A', 'F') | base::ByteSet::range('a', 'f');

// IPvFuture = "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" ); anything else in brackets
// must be an IPv6 address.
bool is_ip_literal(std::string_view inside) {
  if (!inside.empty() && (inside[0] == 'v' || inside[0] == 'V')) {
    const size_t dot = inside.find('.');
    if (dot == std::string_view::npos || dot == 1 || dot + 1 == inside.size()) return false;
    return kHexDigits.holds_all(inside.substr(1, dot - 1)) &&
           kFutureIpChars.holds_all(inside.substr(dot + 1));
  }
  constexpr size_t kLongestIpv6 = 45;  // six groups and an IPv4 address
  if (inside.size() > kLongestIpv6) return false;
  char text[kLongestIpv6 + 1] = {};
  std::memcpy(text, inside.data(), inside.size());
  in6_addr address;
  return ::inet_pton(AF_INET6, text, &address) == 1;
}

bool is_valid_host(std::string_view host) {
  std::string_view port;
  if (!host.empty() && host[0] == '[') {
    const size_t close = host.find(']');
    if (close == std::string_view::npos || !is_ip_literal(host.substr(1, close - 1))) return false;
    const std::string_view after = host.substr(close + 1);
    if (!after.empty() && after[0] != ':') return false;
    if (!after.empty()) port = after.substr(1);
  } else {
    const size_t colon = host.find(':');
    const std::string_view name = host.substr(0, colon);
    if (!kNameChars.holds_all(name) || base::find_bad_percent_escape(name)) return false;
    if (colon != std::string_view::npos) port = host.substr(colon + 1);
  }
  return kDigits.holds_all(port);
}

// Content-Length = 1*DIGIT (RFC 9110, 8.6), at most 2^63 - 1.
bool parse_content_length(std::string_view text, uint64_t& length) {
  if (text.empty() || text.size() > 19) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value > (uint64_t{1} << 63) - 1) return false;
  length = value;
  return true;
}

// The end of a scheme ("http:"), or npos when the target does not start with one.
size_t scheme_end(std::string_view target) {
  for (size_t i = 0; i < target.size(); ++i) {
    const char c = target[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) continue;
    if (i > 0 && c == ':') return i;
    return std::string_view::npos;
  }
  return std::string_view::npos;
}

// One line of the head, without its CRLF or bare LF.
class LineReader {
 public:
  LineReader(char* bytes, size_t size) : bytes_(bytes), size_(size) {}
  bool next(std::string_view& line) {
    if (pos_ >= size_) return false;
    char* start = bytes_ + pos_;
    const void* lf = std::memchr(start, '\n', size_ - pos_);
    if (lf == nullptr) return false;
    size_t length = static_cast<size_t>(static_cast<const char*>(lf) - start);
    pos_ += length + 1;
    if (length > 0 && start[length - 1] == '\r') {
      --length;
    } else {
      saw_bare_lf_ = true;
    }
    line = std::string_view(start, length);
    return true;
  }
  // Whether a line so far ended in a bare LF, which a recipient may take as a line end
  // (RFC 9112, 2.2) and another may not.
  bool saw_bare_lf() const { return saw_bare_lf_; }

 private:
  char* bytes_;
  size_t size_;
  size_t pos_ = 0;
  bool saw_bare_lf_ = false;
};

// The fields that say where a body ends.
bool is_framing_field(std::string_view name) {
  return base::equals_ignoring_ascii_case(name, "transfer-encoding") ||
         base::equals_ignoring_ascii_case(name, "content-length");
}

// obs-fold (RFC 9112, 5.2): a continuation line is joined to the value before it with one
// space, moved down inside the buffer so that the value stays one view.
void fold_into(HeaderField& field, std::string_view more) {
  if (more.empty()) return;
  if (field.value.empty()) {
    field.value = more;
    return;
  }
  char* end = const_cast<char*>(field.value.data()) + field.value.size();
  *end = ' ';
  std::memmove(end + 1, more.data(), more.size());
  field.value = std::string_view(field.value.data(), field.value.size() + 1 + more.size());
}

}  // namespace

void RequestHead::clear() {
  method = target = raw_query = {};
  path.clear();
  major = minor = 1;
  fields.clear();
  framing = BodyFraming::None;
  content_length = 0;
  wants_close = wants_keep_alive = expects_continue = has_other_expectation = false;
  framing_doubtful = false;
}

std::string_view RequestHead::field(std::string_view name) const {
  for (const HeaderField& f : fields) {
    if (base::equals_ignoring_ascii_case(f.name, name)) return f.value;
  }
  return {};
}

void RequestHead::rebase(const char* old_bytes, const char* new_bytes) {
  auto move = [old_bytes, new_bytes](std::string_view& view) {
    if (view.data() != nullptr) view = {new_bytes + (view.data() - old_bytes), view.size()};
  };
  move(method);
  move(target);
  move(raw_query);
  for (HeaderField& f : fields) {
    move(f.name);
    move(f.value);
  }
}

size_t find_head_end(std::string_view bytes, size_t scanned) {
  size_t i = scanned > 2 ? scanned - 2 : 0;
  while (i < bytes.size()) {
    const void* lf = std::memchr(bytes.data() + i, '\n', bytes.size() - i);
    if (lf == nullptr) return 0;
    const size_t at = static_cast<size_t>(static_cast<const char*>(lf) - bytes.data());
    if (at + 1 < bytes.size() && bytes[at + 1] == '\n') return at + 2;
    if (at + 2 < bytes.size() && bytes[at + 1] == '\r' && bytes[at + 2] == '\n') return at + 3;
    i = at + 1;
  }
  return 0;
}

size_t leading_empty_lines(std::string_view bytes) {
  size_t i = 0;
  for (;;) {
    if (i < bytes.size() && bytes[i] == '\n') {
      ++i;
    } else if (i + 1 < bytes.size() && bytes[i] == '\r' && bytes[i + 1] == '\n') {
      i += 2;
    } else {
      return i;
    }
  }
}

bool parse_request_target(std::string_view method, std::string_view target, std::string& path,
                          std::string_view& raw_query) {
  path.clear();
  raw_query = {};
  if (target.empty()) return false;
  for (char c : target) {
    if (kControlBytes.contains(c) || c == '\t') return false;
  }
  // asterisk-form
  if (target == "*") {
    path.push_back('*');
    return true;
  }
  std::string_view rest = target;
  const size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    raw_query = rest.substr(question + 1);
    rest = rest.substr(0, question);
  }
  if (method == "CONNECT" && target.front() != '/') {
    // authority-form: host and port; only what follows a '/' would be a path.
    const size_t slash = rest.find('/');
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  } else if (target.front() != '/') {
    // absolute-form: scheme ":" then "//" authority, then the path.
    const size_t colon = scheme_end(rest);
    if (colon == std::string_view::npos) return false;
    rest = rest.substr(colon + 1);
    if (rest.substr(0, 2) == "//") {
      rest.remove_prefix(2);
      const size_t slash = rest.find('/');
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    } else if (rest.empty() || rest.front() != '/') {
      rest = {};  // an opaque target names no path
    }
  }
  return base::percent_decode(rest, path, {});
}

HeadVerdict parse_request_head(char* bytes, size_t size, RequestHead& head) {
  head.clear();
  LineReader lines(bytes, size);
  std::string_view line;

  // request-line = method SP request-target SP HTTP-version (RFC 9112, 3)
  if (!lines.next(line)) return HeadVerdict::BadRequest;
  const size_t first_space = line.find(' ');
  if (first_space == std::string_view::npos) return HeadVerdict::BadRequest;
  const size_t second_space = line.find(' ', first_space + 1);
  if (second_space == std::string_view::npos) return HeadVerdict::BadRequest;
  head.method = line.substr(0, first_space);
  head.target = line.substr(first_space + 1, second_space - first_space - 1);
  if (!parse_version(line.substr(second_space + 1), head.major, head.minor) ||
      !is_token(head.method) ||
      !parse_request_target(head.method, head.target, head.path, head.raw_query)) {
    return HeadVerdict::BadRequest;
  }

  // field-line = field-name ":" OWS field-value OWS (RFC 9112, 5). A name with a space in it
  // parses but is refused later, with the other checks of names and values.
  HeadVerdict field_problem = HeadVerdict::Accepted;
  for (;;) {
    if (!lines.next(line)) return HeadVerdict::BadRequest;
    if (line.empty()) break;
    if (line.front() == ' ' || line.front() == '\t') {
      // obs-fold (RFC 9112, 5.2) is joined for other fields; a framing field read with its
      // fold by us and without it by someone else on the way would end the body elsewhere.
      if (head.fields.empty() || is_framing_field(head.fields.back().name)) {
        return HeadVerdict::BadRequest;
      }
      const std::string_view more = trim_spaces(line);
      if (field_problem == HeadVerdict::Accepted && has_control_byte(more)) {
        field_problem = HeadVerdict::InvalidHeaderValue;
      }
      fold_into(head.fields.back(), more);
      continue;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return HeadVerdict::BadRequest;
    const std::string_view name = line.substr(0, colon);
    bool name_has_space = false;
    for (char c : name) {
      if (c == ' ') {
        name_has_space = true;
      } else if (!kTokenChars.contains(c)) {
        return HeadVerdict::BadRequest;
      }
    }
    const std::string_view value = trim_spaces(line.substr(colon + 1));
    if (field_problem == HeadVerdict::Accepted) {
      if (name_has_space) {
        field_problem = HeadVerdict::InvalidHeaderName;
      } else if (has_control_byte(value)) {
        field_problem = HeadVerdict::InvalidHeaderValue;
      }
    }
    head.fields.push_back({name, value});
  }

  size_t hosts = 0, transfer_codings = 0, lengths = 0;
  std::string_view host, transfer_coding, length, expectation;
  bool have_expectation = false, several_expectations = false;
  for (const HeaderField& f : head.fields) {
    if (base::equals_ignoring_ascii_case(f.name, "host")) {
      ++hosts;
      host = f.value;
    } else if (base::equals_ignoring_ascii_case(f.name, "transfer-encoding")) {
      ++transfer_codings;
      transfer_coding = f.value;
    } else if (base::equals_ignoring_ascii_case(f.name, "content-length")) {
      // Repeated fields must agree (RFC 9110, 8.6).
      if (lengths++ > 0 && f.value != length) return HeadVerdict::BadRequest;
      length = f.value;
    } else if (base::equals_ignoring_ascii_case(f.name, "connection")) {
      head.wants_close |= has_token(f.value, "close");
      head.wants_keep_alive |= has_token(f.value, "keep-alive");
    } else if (base::equals_ignoring_ascii_case(f.name, "expect") && !f.value.empty()) {
      // Repeated fields are one list (RFC 9110, 5.3): two expectations are not the one
      // "100-continue" the server can meet.
      if (have_expectation) several_expectations = true;
      have_expectation = true;
      expectation = f.value;
    }
  }
  if (hosts > 1) return HeadVerdict::BadRequest;

  // Only one "chunked" is accepted: anything else is where request smuggling lives. An
  // HTTP/1.0 message has no transfer codings (RFC 9112, 6.1), so the field is ignored there
  // and the body is framed by its length, but that framing is not trusted any further than
  // this request. So is a coding next to a length (read by the coding alone), or either field
  // among bare-LF line ends, which a recipient that ends lines at CRLF only reads as part of
  // another field.
  if (transfer_codings > 0) {
    head.framing_doubtful = !head.at_least_1_1() || lengths > 0 || lines.saw_bare_lf();
  } else if (lengths > 0) {
    head.framing_doubtful = lines.saw_bare_lf();
  }
  if (transfer_codings > 0 && head.at_least_1_1()) {
    if (transfer_codings != 1 || !base::equals_ignoring_ascii_case(transfer_coding, "chunked")) {
      return HeadVerdict::UnsupportedTransferEncoding;
    }
    head.framing = BodyFraming::Chunked;
  } else if (lengths > 0) {
    if (!parse_content_length(length, head.content_length)) return HeadVerdict::BadRequest;
    if (head.content_length > 0) head.framing = BodyFraming::ContentLength;
  }

  // The clear-text HTTP/2 preface reads as a request for "*" and is answered as one.
  const bool preface =
      head.method == "PRI" && head.target == "*" && head.major == 2 && head.minor == 0;
  if (head.major != 1 && !preface) return HeadVerdict::UnsupportedVersion;
  if (head.at_least_1_1() && hosts == 0 && head.method != "CONNECT" && !preface) {
    return HeadVerdict::MissingHost;
  }
  if (hosts == 1 && !is_valid_host(host)) return HeadVerdict::MalformedHost;
  if (field_problem != HeadVerdict::Accepted) return field_problem;

  if (have_expectation) {
    if (!several_expectations && base::equals_ignoring_ascii_case(expectation, "100-continue")) {
      // An HTTP/1.0 client cannot be sent an interim reply; the expectation is ignored.
      head.expects_continue = head.at_least_1_1();
    } else {
      head.has_other_expectation = true;
    }
  }
  return HeadVerdict::Accepted;
}

}  // namespace web::internal

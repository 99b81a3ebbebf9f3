#include "fetch/escape.hpp"

#include "base/ascii.hpp"
#include "base/percent.hpp"
#include "fetch/quote.hpp"

namespace fetch {
namespace {

// Bytes that a re-encoded component keeps as they are.
constexpr base::ByteSet kPlainInPath = base::ByteSet("-._~$&+,/:;=@") | base::kAsciiAlphanumerics;
constexpr base::ByteSet kPlainInFragment = kPlainInPath | base::ByteSet("?!()*");

// Bytes that may stand as written: the plain ones, and the delimiters and '%' of escapes.
constexpr base::ByteSet kWrittenInPath = kPlainInPath | base::ByteSet("!$&'()*+,;=:@[]%");
constexpr base::ByteSet kWrittenInFragment = kWrittenInPath | kPlainInFragment;

}  // namespace

bool valid_as_written(std::string_view text, Component component) {
  return (component == Component::Fragment ? kWrittenInFragment : kWrittenInPath).holds_all(text);
}

std::string reencode(std::string_view text, Component component) {
  const base::ByteSet& plain = component == Component::Fragment ? kPlainInFragment : kPlainInPath;
  std::string out;
  out.reserve(text.size());
  for (char c : percent_decode(text)) {
    if (plain.contains(c)) {
      out += c;
    } else {
      base::append_percent_escape(out, c);
    }
  }
  return out;
}

std::string bad_escape_cause(std::string_view text, size_t at) {
  return "invalid URL escape " + quote(text.substr(at, 3));
}

std::string percent_decode(std::string_view text) {
  std::string out;
  base::percent_decode(text, out, {.keep_bad_escapes = true});
  return out;
}

}  // namespace fetch

// HTML's special characters become character references: '&', '<', '>', the quotes and
// NUL everywhere (NUL as U+FFFD, which the tokenizer would turn it into); in an unquoted
// attribute value also the bytes that would end it or that the tokenizer refuses there
// (white space, '=', '`').
#include "tmpl/sink.hpp"

#include <array>
#include <cstring>

namespace tmpl {

namespace {

struct References {
  std::array<std::string_view, 256> of{};
};

constexpr References make_references(bool unquoted) {
  References r;
  r.of['&'] = "&amp;";
  r.of['<'] = "&lt;";
  r.of['>'] = "&gt;";
  r.of['"'] = "&#34;";
  r.of['\''] = "&#39;";
  r.of[0] = "&#xfffd;";
  if (unquoted) {
    r.of['\t'] = "&#9;";
    r.of['\n'] = "&#10;";
    r.of['\f'] = "&#12;";
    r.of['\r'] = "&#13;";
    r.of[' '] = "&#32;";
    r.of['='] = "&#61;";
    r.of['`'] = "&#96;";
  }
  return r;
}

constexpr References escaped = make_references(false);
constexpr References escaped_unquoted = make_references(true);

}  // namespace

void Sink::put(std::string_view bytes) {
  if (failed_) return;
  if (markup_ == Markup::Raw) {
    append(bytes);
    return;
  }
  const References& refs = markup_ == Markup::Escaped ? escaped : escaped_unquoted;
  size_t run = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const std::string_view ref = refs.of[(unsigned char)bytes[i]];
    if (ref.empty()) continue;
    append(bytes.substr(run, i - run));
    append(ref);
    run = i + 1;
  }
  append(bytes.substr(run));
}

void Sink::append(std::string_view bytes) {
  while (!bytes.empty() && !failed_) {
    if (used_ == sizeof buffer_) flush();
    const size_t room = std::min(bytes.size(), sizeof buffer_ - used_);
    std::memcpy(buffer_ + used_, bytes.data(), room);
    used_ += room;
    bytes.remove_prefix(room);
  }
}

void Sink::flush() {
  if (used_ > 0 && !failed_) failed_ = !out_.write(std::string_view(buffer_, used_));
  used_ = 0;
}

bool Sink::finish() {
  flush();
  return !failed_;
}

}  // namespace tmpl

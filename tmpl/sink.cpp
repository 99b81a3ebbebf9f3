// HTML's special characters become character references: '&', '<', '>', the quotes and
// NUL everywhere (NUL as U+FFFD, which the tokenizer would turn it into); in an unquoted
// attribute value also the bytes that would end it or that the tokenizer refuses there
// (white space, '=', '`').
#include "tmpl/sink.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#include "tmpl/scan.hpp"

namespace tmpl {

namespace {

// A reference padded to eight bytes, so that it is copied as one word.
struct Reference {
  char bytes[8] = {};
  uint8_t size = 0;
};

struct References {
  std::array<Reference, 256> of{};
};

constexpr Reference reference(std::string_view text) {
  Reference r;
  for (size_t i = 0; i < text.size(); ++i) r.bytes[i] = text[i];
  r.size = uint8_t(text.size());
  return r;
}

constexpr References make_references(bool unquoted) {
  References r;
  r.of['&'] = reference("&amp;");
  r.of['<'] = reference("&lt;");
  r.of['>'] = reference("&gt;");
  r.of['"'] = reference("&#34;");
  r.of['\''] = reference("&#39;");
  r.of[0] = reference("&#xfffd;");
  if (unquoted) {
    r.of['\t'] = reference("&#9;");
    r.of['\n'] = reference("&#10;");
    r.of['\f'] = reference("&#12;");
    r.of['\r'] = reference("&#13;");
    r.of[' '] = reference("&#32;");
    r.of['='] = reference("&#61;");
    r.of['`'] = reference("&#96;");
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
  const auto replace = [&](size_t at) {
    append(bytes.substr(run, at - run));
    const Reference& ref = refs.of[(unsigned char)bytes[at]];
    if (sizeof buffer_ - used_ >= sizeof ref.bytes) {
      std::memcpy(buffer_ + used_, ref.bytes, sizeof ref.bytes);
      used_ += ref.size;
    } else {
      append(std::string_view(ref.bytes, ref.size));
    }
    run = at + 1;
  };
  if (markup_ == Markup::Escaped)
    for_each_of<false, '&', '<', '>', '"', '\'', '\0'>(bytes, replace);
  else
    for_each_of<true, '&', '<', '>', '"', '\'', '\0', '=', '`'>(bytes, replace);
  append(bytes.substr(run));
}

void Sink::append(std::string_view bytes) {
  // The usual run between two escaped bytes fits what is left of the buffer.
  if (bytes.size() <= sizeof buffer_ - used_) {
    std::memcpy(buffer_ + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return;
  }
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

// gzip decoding (RFC 1952) of a body as it arrives, with zlib.
#pragma once

#include <zlib.h>

#include <functional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace fetch {

class GzipDecoder {
 public:
  // Receives the decoded bytes; a failure stops the decoding and is passed on.
  using Output = std::function<base::Status(std::string_view)>;

  GzipDecoder();
  ~GzipDecoder();
  GzipDecoder(const GzipDecoder&) = delete;
  GzipDecoder& operator=(const GzipDecoder&) = delete;

  // Decodes the next piece of the body. Several members in a row are one body.
  base::Status feed(std::string_view compressed, const Output& output);

  // The body has ended: a stream cut short is an error. An empty body is an empty page.
  base::Status finish() const;

 private:
  z_stream stream_{};
  bool initialised_ = false;
  bool seen_input_ = false;
  bool member_ended_ = false;  // the last byte fed closed a member
};

}  // namespace fetch

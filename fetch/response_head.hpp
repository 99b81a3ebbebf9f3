// The head of a response as libcurl hands it over, one line at a time: status line, header
// fields, the empty line. Interim (1xx) responses come first and are passed over.
#pragma once

#include <string>
#include <string_view>

namespace fetch {

class ResponseHead {
 public:
  // One line, line break included.
  void add_line(std::string_view line);

  // The empty line after a final (non-1xx) status has arrived; later lines are trailers.
  bool complete() const { return complete_; }
  int status() const { return status_; }
  // The first field of each name, surrounding white space removed; empty when absent.
  const std::string& location() const { return location_; }
  bool gzip() const;  // Content-Encoding is "gzip", in any letter case

 private:
  bool complete_ = false;
  int status_ = 0;
  bool has_location_ = false;
  std::string location_;
  bool has_content_encoding_ = false;
  std::string content_encoding_;
};

}  // namespace fetch

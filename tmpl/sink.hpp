// The output of one insert: a buffer in front of the Writer that applies the HTML markup
// escaping of the insert's place to every byte the language escaper produces.
#pragma once

#include <string_view>

#include "tmpl/context.hpp"
#include "tmpl/tmpl.hpp"

namespace tmpl {

class Sink {
 public:
  Sink(Writer& out, Markup markup) : out_(out), markup_(markup) {}
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  // Bytes of the inserted language; the markup escaping is applied here.
  void put(std::string_view bytes);
  void put(char ch) { put(std::string_view(&ch, 1)); }

  // Writes what is buffered; false when a write failed (now or before).
  bool finish();
  bool failed() const { return failed_; }

 private:
  void append(std::string_view bytes);
  void flush();

  Writer& out_;
  Markup markup_;
  bool failed_ = false;
  size_t used_ = 0;
  char buffer_[1024];
};

}  // namespace tmpl

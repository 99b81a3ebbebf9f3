// A Writer that keeps what it is given, for the tests.
#pragma once

#include <string>

#include "tmpl/tmpl.hpp"

namespace tmpl::test {

struct Collect final : tmpl::Writer {
  std::string text;
  size_t writes = 0;
  bool write(std::string_view bytes) override {
    text += bytes;
    ++writes;
    return true;
  }
};

}  // namespace tmpl::test

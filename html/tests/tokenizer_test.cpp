#include "html/tokenizer.hpp"

#include <gtest/gtest.h>

TEST(Tokenizer, Placeholder) {
  SUCCEED();
}

// Reading the response head line by line as libcurl delivers it.
#include "fetch/response_head.hpp"

#include <gtest/gtest.h>

namespace {

// Feeds the lines with their line ends, as on_header() does. The empty line that ends a head is
// not added, so a test can leave a head unfinished.
fetch::ResponseHead read(std::initializer_list<const char*> lines) {
  fetch::ResponseHead head;
  for (const char* line : lines) head.add_line(line);
  return head;
}

TEST(ResponseHead, InterimResponsesArePassedOver) {
  auto head = read({"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 302 Found\r\n",
                    "Location: \t /next?a b \r\n", "location: /second\r\n", "\r\n"});
  // The first empty line ends only the 100 response; the head is complete at the one after the
  // 302. Of the two Location fields the first counts, trimmed at both ends but with its inner
  // space kept.
  EXPECT_TRUE(head.complete());
  EXPECT_EQ(head.status(), 302);
  EXPECT_EQ(head.location(), "/next?a b");
  EXPECT_FALSE(read({"HTTP/1.1 103 Early Hints\r\n", "\r\n"}).complete());
  EXPECT_FALSE(read({"HTTP/1.1 200 OK\r\n", "Content-Length: 5\r\n"}).complete());
}

TEST(ResponseHead, GzipInAnyLetterCaseOnly) {
  struct Case {
    const char* field;
    bool gzip;
  } cases[] = {
      {"Content-Encoding: gzip\r\n", true},   {"content-encoding: GZIP\r\n", true},
      {"CONTENT-ENCODING:  GZip \r\n", true}, {"Content-Encoding: x-gzip\r\n", false},
      {"Content-Encoding: br\r\n", false},    {"Content-Encoding: gzip, br\r\n", false},
      {"Transfer-Encoding: gzip\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    // The status line has no reason phrase, as is usual for HTTP/2.
    EXPECT_EQ(read({"HTTP/2 200 \r\n", c.field, "\r\n"}).gzip(), c.gzip);
  }
  // Trailers after the head change nothing.
  auto head = read({"HTTP/1.1 200 OK\r\n", "\r\n", "Content-Encoding: gzip\r\n", "\r\n"});
  // If a trailer could switch gzip on, on_header() would create a decoder after the body had
  // already passed undecoded.
  EXPECT_FALSE(head.gzip());
}

}  // namespace

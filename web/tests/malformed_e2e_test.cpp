// Requests whose head cannot be accepted get their fixed reply, byte for byte, and the
// connection closes; a head past the limit gets 431 after which the server half-closes.
#include "web/tests/e2e.hpp"

namespace web_e2e {
namespace {

class Malformed : public SharedServer {};

const std::string kHeaders =
    "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n";

TEST_F(Malformed, FixedRepliesThenClose) {
  struct Case {
    const char* name;
    std::string request;
    std::string reply;
  } cases[] = {
      {"unparsable line", "GARBAGE\r\n\r\n",
       "HTTP/1.1 400 Bad Request" + kHeaders + "400 Bad Request"},
      {"two Host fields", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n",
       "HTTP/1.1 400 Bad Request" + kHeaders + "400 Bad Request"},
      {"transfer coding", "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip\r\n\r\n",
       "HTTP/1.1 501 Not Implemented" + kHeaders + "Unsupported transfer encoding"},
      {"version", "GET / HTTP/2.0\r\nHost: a\r\n\r\n",
       "HTTP/1.1 505 HTTP Version Not Supported: unsupported protocol version" + kHeaders +
           "505 HTTP Version Not Supported: unsupported protocol version"},
      {"no Host", "GET / HTTP/1.1\r\n\r\n",
       "HTTP/1.1 400 Bad Request: missing required Host header" + kHeaders +
           "400 Bad Request: missing required Host header"},
      {"bad Host", "GET / HTTP/1.1\r\nHost: a b\r\n\r\n",
       "HTTP/1.1 400 Bad Request: malformed Host header" + kHeaders +
           "400 Bad Request: malformed Host header"},
      // Bytes a host may hold, in an order no host and port can take.
      {"Host port not digits", "GET / HTTP/1.1\r\nHost: a:b\r\n\r\n",
       "HTTP/1.1 400 Bad Request: malformed Host header" + kHeaders +
           "400 Bad Request: malformed Host header"},
      {"Host two ports", "GET / HTTP/1.1\r\nHost: a:80:80\r\n\r\n",
       "HTTP/1.1 400 Bad Request: malformed Host header" + kHeaders +
           "400 Bad Request: malformed Host header"},
      {"Host IP literal unclosed", "GET / HTTP/1.1\r\nHost: [::1\r\n\r\n",
       "HTTP/1.1 400 Bad Request: malformed Host header" + kHeaders +
           "400 Bad Request: malformed Host header"},
      {"Host bracket inside a name", "GET / HTTP/1.1\r\nHost: a]b\r\n\r\n",
       "HTTP/1.1 400 Bad Request: malformed Host header" + kHeaders +
           "400 Bad Request: malformed Host header"},
      {"bad name", "GET / HTTP/1.1\r\nHost: a\r\nBad Name: x\r\n\r\n",
       "HTTP/1.1 400 Bad Request: invalid header name" + kHeaders +
           "400 Bad Request: invalid header name"},
      {"bad value", "GET / HTTP/1.1\r\nHost: a\r\nX: a\x01\r\n\r\n",
       "HTTP/1.1 400 Bad Request: invalid header value" + kHeaders +
           "400 Bad Request: invalid header value"},
      // Unread input after the head must not turn the close into a reset that eats the reply.
      {"with more input", "GET / HTTP/1.1\r\n\r\n" + std::string(100000, 'x'),
       "HTTP/1.1 400 Bad Request: missing required Host header" + kHeaders +
           "400 Bad Request: missing required Host header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = connect();
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->send(c.request));
    EXPECT_EQ(client->read_until_close(), c.reply);
    EXPECT_FALSE(client->reset());
  }
}

TEST_F(Malformed, HeadLimit) {
  constexpr size_t kLimit = 1048576 + 4096;
  const std::string start = "GET /limit HTTP/1.1\r\nHost: a\r\nX-Fill: ";
  const std::string end = "\r\n\r\n";
  const std::string fill(kLimit - start.size() - end.size(), 'f');

  // A head of exactly the limit is accepted.
  auto ok = exchange(start + fill + end);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);

  // One byte more gets the fixed 431; the server closes its sending side first, and lingers
  // reading, so the reply survives the bytes it never read.
  auto client = connect();
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->send(start + fill + "f" + end + std::string(50000, 'z')));
  EXPECT_EQ(client->read_until_close(), "HTTP/1.1 431 Request Header Fields Too Large" + kHeaders +
                                            "431 Request Header Fields Too Large");
  EXPECT_FALSE(client->reset());
}

}  // namespace
}  // namespace web_e2e

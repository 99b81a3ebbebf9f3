// No request can be read two ways: for each form that could frame a body differently from
// how a party on the way frames it, the reply, whether the connection then closes, and that
// a request sent after the reply on the same connection is answered as itself or not at all.
// Bytes that ride behind a doubtful body (a request the client never sent as one) are never
// answered.
#include "web/tests/e2e.hpp"

namespace web_e2e {
namespace {

using namespace std::string_literals;

class Framing : public SharedServer {};

const std::string kForm = "Content-Type: application/x-www-form-urlencoded\r\n";
const std::string kChunkedDay = "5\r\nday=1\r\n0\r\n\r\n";
const std::string kSmuggled = "GET /smuggled HTTP/1.1\r\nHost: a\r\n\r\n";
const std::string kNext = "GET /next HTTP/1.1\r\nHost: a\r\n\r\n";
const std::string kFixedHeaders =
    "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n";

std::string echo(std::string_view method, std::string_view path, std::string_view day,
                 bool form_ok = true) {
  return "method=" + std::string(method) + " path=" + std::string(path) +
         " query= day=" + std::string(day) + " how= form=" + (form_ok ? "OK" : "ERROR");
}

std::string length(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n";
}

// The next final reply on the connection: interim replies are skipped, as a client does.
std::optional<e2e::Response> final_reply(e2e::Client& client) {
  for (;;) {
    auto reply = client.read_response(false, std::chrono::milliseconds(3000));
    if (!reply || reply->status >= 200) return reply;
  }
}

struct Case {
  const char* name;
  std::string request;  // the first request, with whatever rides behind it
  int status;
  std::string body;
  bool closes;  // after the reply; otherwise the next request is answered as itself
};

void check(const Case& c) {
  SCOPED_TRACE(c.name);
  auto client = connect();
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->send(c.request));
  auto reply = final_reply(*client);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, c.status);
  EXPECT_EQ(reply->body, c.body);
  const bool http_1_1 =
      c.request.substr(0, c.request.find('\n')).find("HTTP/1.1") != std::string::npos;
  if (c.closes && http_1_1) {
    EXPECT_EQ(reply->header("Connection"), "close");
  } else if (!c.closes) {
    EXPECT_EQ(reply->header("Connection"), std::nullopt);
  }

  (void)client->send(kNext);  // refused once the server has closed
  auto next = final_reply(*client);
  if (c.closes) {
    EXPECT_FALSE(next) << "answered after the close:\n" << next->raw;
    EXPECT_TRUE(client->closed_by_peer());
  } else {
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, echo("GET", "/next", ""));
  }
}

TEST_F(Framing, NoRequestIsReadTwoWays) {
  const std::string te = "Transfer-Encoding: chunked\r\n";
  const std::string chunked_then_smuggled = kChunkedDay + kSmuggled;
  const std::string post = "POST / HTTP/1.1\r\nHost: a\r\n" + kForm;
  const std::string post_1_0 = "POST / HTTP/1.0\r\nConnection: keep-alive\r\n" + kForm;
  const Case cases[] = {
      // Transfer-Encoding (RFC 9112, 6.1): next to a Content-Length the coding frames the
      // body, and what the length covers beyond it is dropped with the connection.
      {"coding and length",
       post + te + length(chunked_then_smuggled) + "\r\n" + chunked_then_smuggled, 200,
       echo("POST", "/", "1"), true},
      {"length and coding", post + "Content-Length: 3\r\n" + te + "\r\n" + chunked_then_smuggled,
       200, echo("POST", "/", "1"), true},
      // HTTP/1.0 has no transfer codings: the length frames the body, and the connection is
      // not trusted past it.
      {"HTTP/1.0 coding and length", post_1_0 + te + "Content-Length: 5\r\n\r\nday=1" + kSmuggled,
       200, echo("POST", "/", "1"), true},
      {"HTTP/1.0 coding alone", post_1_0 + te + "\r\n" + chunked_then_smuggled, 200,
       echo("POST", "/", ""), true},
      {"coding other than chunked", post + "Transfer-Encoding: gzip\r\n\r\n" + kSmuggled, 501,
       "Unsupported transfer encoding", true},
      {"chunked not the only coding",
       post + "Transfer-Encoding: gzip, chunked\r\n\r\n" + chunked_then_smuggled, 501,
       "Unsupported transfer encoding", true},

      // obs-fold (RFC 9112, 5.2): refused on a framing field, joined on any other.
      {"folded coding", post + "Transfer-Encoding:\r\n chunked\r\n\r\n" + chunked_then_smuggled,
       400, "400 Bad Request", true},
      {"folded coding and length",
       post + length(chunked_then_smuggled) + "Transfer-Encoding:\r\n\tchunked\r\n\r\n" +
           chunked_then_smuggled,
       400, "400 Bad Request", true},
      {"folded length", post + "Content-Length:\r\n 5\r\n\r\nday=1" + kSmuggled, 400,
       "400 Bad Request", true},
      {"other field folded", "GET / HTTP/1.1\r\nHost: a\r\nX: 1\r\n 2\r\n\r\n", 200,
       echo("GET", "/", ""), false},

      // Bare LF line ends (RFC 9112, 2.2) are read in a head, but a framing field among them is
      // trusted for its own request only; the chunked framing's own lines end in CRLF alone.
      {"coding on a bare-LF line, and length",
       post + "Transfer-Encoding: chunked\n" + length(chunked_then_smuggled) + "\r\n" +
           chunked_then_smuggled,
       200, echo("POST", "/", "1"), true},
      {"bare-LF head, chunked",
       "POST / HTTP/1.1\nHost: a\nContent-Type: application/x-www-form-urlencoded\n"
       "Transfer-Encoding: chunked\n\n" +
           chunked_then_smuggled,
       200, echo("POST", "/", "1"), true},
      {"bare-LF head, length",
       "POST / HTTP/1.1\nHost: a\nContent-Type: application/x-www-form-urlencoded\n"
       "Content-Length: 5\n\nday=1",
       200, echo("POST", "/", "1"), true},
      {"length after a bare-LF line",
       post + "X: a\n" + length(std::string(kSmuggled)) + "\r\n" + kSmuggled, 200,
       echo("POST", "/", ""), true},
      {"bare-LF head without a body", "GET / HTTP/1.1\nHost: a\n\n", 200, echo("GET", "/", ""),
       false},
      {"bare LF after the chunk size", post + te + "\r\n5\nday=1\r\n0\r\n\r\n" + kSmuggled, 200,
       echo("POST", "/", "", false), true},
      {"bare LF after the chunk data", post + te + "\r\n5\r\nday=1\n0\r\n\r\n" + kSmuggled, 200,
       echo("POST", "/", "", false), true},
      {"bare LF ending the trailers", post + te + "\r\n5\r\nday=1\r\n0\r\n\n" + kSmuggled, 200,
       echo("POST", "/", "", false), true},

      // Content-Length (RFC 9112, 6.3): one decimal number, the same in every field.
      {"differing lengths", post + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nday=1", 400,
       "400 Bad Request", true},
      {"signed length", post + "Content-Length: +5\r\n\r\nday=1" + kSmuggled, 400,
       "400 Bad Request", true},
      {"length list", post + "Content-Length: 5, 5\r\n\r\nday=1" + kSmuggled, 400,
       "400 Bad Request", true},
      {"repeated length", post + "Content-Length: 5\r\nContent-Length: 5\r\n\r\nday=1", 200,
       echo("POST", "/", "1"), false},

      // Chunked coding (RFC 9112, 7.1): broken framing gives the handler no body and ends the
      // connection after the reply.
      {"space before chunk size", post + te + "\r\n 5\r\nday=1\r\n0\r\n\r\n" + kSmuggled, 200,
       echo("POST", "/", "", false), true},
      {"bare CR in an extension", post + te + "\r\n5;a\rb\r\nday=1\r\n0\r\n\r\n" + kSmuggled, 200,
       echo("POST", "/", "", false), true},
      {"request taken for trailers",
       post + te + "\r\n5\r\nday=1\r\n0\r\n" + "POST /swallowed HTTP/1.1\r\nHost: a\r\n\r\n", 200,
       echo("POST", "/", "", false), true},
      {"extensions and trailers", post + te + "\r\n5;a=\"b c\";d\r\nday=1\r\n0\r\nX-Sum: 1\r\n\r\n",
       200, echo("POST", "/", "1"), false},

      // Bare CR, LF and NUL in a head.
      {"bare CR ends a field", post + "X: a\r" + te + "Content-Length: 5\r\n\r\nday=1" + kSmuggled,
       400, "400 Bad Request: invalid header value", true},
      {"bare CR in the request line", "GET /\r HTTP/1.1\r\nHost: a\r\n\r\n", 400, "400 Bad Request",
       true},
      {"NUL in a value", "GET / HTTP/1.1\r\nHost: a\r\nX: \0\r\n\r\n"s, 400,
       "400 Bad Request: invalid header value", true},
      {"NUL in the target", "GET /\0 HTTP/1.1\r\nHost: a\r\n\r\n"s, 400, "400 Bad Request", true},
      {"empty lines before the request", "\r\n\n" + get("/"), 200, echo("GET", "/", ""), false},

      // Expect (RFC 9110, 10.1.1).
      {"continue, body along", post + "Expect: 100-continue\r\nContent-Length: 5\r\n\r\nday=1", 200,
       echo("POST", "/", "1"), false},
      {"other expectation", post + "Expect: 200-ok\r\nContent-Length: 5\r\n\r\nday=1", 417, "",
       true},
      {"continue and another expectation in two fields",
       post + "Expect: 100-continue\r\nExpect: foo\r\nContent-Length: 5\r\n\r\nday=1", 417, "",
       true},
  };
  for (const Case& c : cases) check(c);
}

// A client that waits for "100 Continue" before it sends the body gets one final reply, and
// its connection carries the next request.
TEST_F(Framing, ContinueThenReuse) {
  auto client = connect();
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->send("POST / HTTP/1.1\r\nHost: a\r\n" + kForm +
                           "Expect: 100-continue\r\nContent-Length: 5\r\n\r\n"));
  auto interim = client->read_response();
  ASSERT_TRUE(interim);
  EXPECT_EQ(interim->raw, "HTTP/1.1 100 Continue\r\n\r\n");
  ASSERT_TRUE(client->send("day=1"));
  auto reply = client->read_response();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, echo("POST", "/", "1"));
  ASSERT_TRUE(client->send(kNext));
  auto next = client->read_response();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->body, echo("GET", "/next", ""));
}

}  // namespace
}  // namespace web_e2e

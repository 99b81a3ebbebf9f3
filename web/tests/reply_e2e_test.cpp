// Replies over the wire: the 2048-byte buffer between Content-Length and chunked (or
// close-delimited) bodies, HEAD, sniffing, persistence rules, pipelining.
#include <sys/socket.h>

#include <chrono>
#include <thread>

#include "web/tests/e2e.hpp"

namespace web_e2e {
namespace {

// Adds nothing to SharedServer; the name groups the tests below, and gtest builds a fresh fixture
// object for each of them.
class Replies : public SharedServer {};

// The rows sit on both sides of the buffer size. A body of 2048 bytes still fits, so its length is
// known before the head leaves and is declared; at 2049 the head must go first, which means chunks
// for HTTP/1.1. HTTP/1.0 has no chunks, so there the close marks the end, even when the client
// asked for keep-alive.
TEST_F(Replies, BufferDecidesTheFraming) {
  struct Case {
    const char* request;
    bool head;
    // Empty means the header must be absent, not that it goes unchecked. A HEAD for 3000 bytes
    // expects none, since the length is not known once the buffer has overflowed.
    std::optional<std::string> length;
    bool chunked;
    bool until_close;
    // Bytes that arrive, not the number in the target: a HEAD for 100 bytes declares 100 here and
    // delivers 0.
    size_t body_size;
    std::optional<std::string> type;
  } cases[] = {
      {"GET /size/0 HTTP/1.1\r\nHost: t\r\n\r\n", false, "0", false, false, 0, std::nullopt},
      {"GET /size/1 HTTP/1.1\r\nHost: t\r\n\r\n", false, "1", false, false, 1,
       "text/plain; charset=utf-8"},
      {"GET /size/2048 HTTP/1.1\r\nHost: t\r\n\r\n", false, "2048", false, false, 2048,
       "text/plain; charset=utf-8"},
      {"GET /size/2049 HTTP/1.1\r\nHost: t\r\n\r\n", false, std::nullopt, true, false, 2049,
       "text/plain; charset=utf-8"},
      {"GET /size/300000 HTTP/1.1\r\nHost: t\r\n\r\n", false, std::nullopt, true, false, 300000,
       "text/plain; charset=utf-8"},
      {"GET /size/3000 HTTP/1.0\r\n\r\n", false, std::nullopt, false, true, 3000,
       "text/plain; charset=utf-8"},
      {"GET /size/3000 HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", false, std::nullopt, false,
       true, 3000, "text/plain; charset=utf-8"},
      {"HEAD /size/100 HTTP/1.1\r\nHost: t\r\n\r\n", true, "100", false, false, 0,
       "text/plain; charset=utf-8"},
      {"HEAD /size/0 HTTP/1.1\r\nHost: t\r\n\r\n", true, "0", false, false, 0, std::nullopt},
      {"HEAD /size/3000 HTTP/1.1\r\nHost: t\r\n\r\n", true, std::nullopt, false, false, 0,
       "text/plain; charset=utf-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    auto client = connect();
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->send(c.request));
    // The reader has to be told about HEAD: the reply may declare 100 bytes and send none, and a
    // reader going by Content-Length would wait for them.
    auto response = client->read_response(c.head);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->header("Content-Length"), c.length);
    EXPECT_EQ(response->chunked, c.chunked);
    EXPECT_EQ(response->until_close, c.until_close);
    EXPECT_EQ(response->body, std::string(c.body_size, 'a'));
    EXPECT_EQ(response->header("Content-Type"), c.type);
    EXPECT_TRUE(response->header("Date"));
    if (c.head) {
      // Nothing follows a HEAD reply: the connection carries the next request.
      ASSERT_TRUE(client->send("GET /size/5 HTTP/1.1\r\nHost: t\r\n\r\n"));
      auto next = client->read_response();
      ASSERT_TRUE(next);
      EXPECT_EQ(next->body, "aaaaa");
    }
  }
}

// The `b` parameter is decoded into the body, so `+` gives a space and `%0A` a newline; the second
// row shows that white space before `<html>` does not hide the markup. A type the handler
// declares, as for `/type`, is kept instead of a sniffed one, and a 204 carries neither type nor
// body.
TEST_F(Replies, SniffedAndDeclaredTypes) {
  struct Case {
    const char* target;
    int status;
    std::optional<std::string> type;
    // A string rather than a C string because one body starts with a NUL byte and is built with an
    // explicit length of 2. The 3000-byte page is the 15 bytes of the doctype plus 2985 fill
    // bytes.
    std::string body;
  } cases[] = {
      {"/raw?b=%3C!DOCTYPE+html%3E%3Cp%3Ehi", 200, "text/html; charset=utf-8",
       "<!DOCTYPE html><p>hi"},
      {"/raw?b=+%0A%3Chtml%3E", 200, "text/html; charset=utf-8", " \n<html>"},
      {"/raw?b=%3C%3Fxml+v", 200, "text/xml; charset=utf-8", "<?xml v"},
      {"/raw?b=Lunch+today", 200, "text/plain; charset=utf-8", "Lunch today"},
      {"/raw?b=%00%01", 200, "application/octet-stream", std::string("\0\1", 2)},
      {"/raw?b=GIF89a", 200, "image/gif", "GIF89a"},
      {"/html/3000", 200, "text/html; charset=utf-8", "<!DOCTYPE html>" + std::string(2985, 'x')},
      {"/type", 200, "text/x-test", "typed"},
      {"/status/404", 404, "text/plain; charset=utf-8", "status"},
      {"/status/204", 204, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    auto response = exchange(get(c.target));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(response->header("Content-Type"), c.type);
    EXPECT_EQ(response->body, c.body);
    // Looking up the header would not reveal a second copy, so the copies are counted too: one
    // where a type is expected, none for the 204.
    EXPECT_EQ(response->header_count("Content-Type"), c.type ? 1u : 0u);
  }
}

TEST_F(Replies, PersistenceRules) {
  struct Case {
    const char* request;
    // Empty means no Connection header at all, which is right both for an HTTP/1.1 reply that
    // persists and for an HTTP/1.0 reply that closes, as each is its version's default.
    std::optional<std::string> connection;
    bool stays_open;
  } cases[] = {
      {"GET /size/5 HTTP/1.1\r\nHost: t\r\n\r\n", std::nullopt, true},
      {"GET /size/5 HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n", "close", false},
      {"GET /size/5000 HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n", "close", false},
      {"GET /size/5 HTTP/1.0\r\n\r\n", std::nullopt, false},
      {"GET /size/5 HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", "keep-alive", true},
      {"GET /size/5000 HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", std::nullopt, false},
      {"HEAD /size/5000 HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", "keep-alive", true},
      {"GET /close HTTP/1.1\r\nHost: t\r\n\r\n", "close", false},
      {"GET /status/500 HTTP/1.1\r\nHost: t\r\n\r\n", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    auto client = connect();
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->send(c.request));
    auto response = client->read_response(std::string_view(c.request).starts_with("HEAD"));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->header("Connection"), c.connection);
    if (c.stays_open) {
      // Openness is shown by use: a second request must get its own reply. This also catches stray
      // bytes left behind by the first reply, which would spoil the parse of the next one.
      ASSERT_TRUE(client->send("GET /size/3 HTTP/1.1\r\nHost: t\r\n\r\n"));
      auto next = client->read_response();
      ASSERT_TRUE(next);
      EXPECT_EQ(next->body, "aaa");
    } else {
      EXPECT_TRUE(client->closed_by_peer());
    }
  }
}

TEST_F(Replies, OneConnectionThroughBusyAndQuietSpells) {
  // Back-to-back requests (the connection waits for each with its buffer in hand), then a
  // pause long enough for it to give the buffer back and park, then more requests.
  auto client = connect();
  ASSERT_TRUE(client);
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    // The pause falls before the seventh request, so six requests run on each side of it.
    if (i == 6) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // Even rounds ask for 10 to 20 bytes and odd ones for 3001 to 3011. No size occurs twice, so a
    // reply belonging to another round would fail the body check.
    const int size = i % 2 == 0 ? 10 + i : 3000 + i;  // buffered and chunked replies
    ASSERT_TRUE(client->send(get("/size/" + std::to_string(size))));
    auto response = client->read_response();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, std::string(static_cast<size_t>(size), 'a'));
  }
}

TEST_F(Replies, PipelinedRequestsAreAnsweredInOrder) {
  auto client = connect();
  ASSERT_TRUE(client);
  // All five requests leave in one send, before anything is read. The server has to take exactly
  // the 7 body bytes of the POST: one too few or too many and the HEAD request behind it would no
  // longer start at a request line.
  ASSERT_TRUE(client->send(
      "GET /size/1 HTTP/1.1\r\nHost: t\r\n\r\n"
      "GET /size/2500 HTTP/1.1\r\nHost: t\r\n\r\n"
      "POST /x HTTP/1.1\r\nHost: t\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: 7\r\n\r\nday=tue"
      "HEAD /size/9 HTTP/1.1\r\nHost: t\r\n\r\n"
      "GET /size/3 HTTP/1.1\r\nHost: t\r\n\r\n"));
  auto first = client->read_response();
  auto second = client->read_response();
  auto third = client->read_response();
  // The flag keeps the reader from taking the 9 declared bytes out of the fifth reply, which
  // follows directly.
  auto fourth = client->read_response(true);
  auto fifth = client->read_response();
  ASSERT_TRUE(first && second && third && fourth && fifth);
  EXPECT_EQ(first->body, "a");
  EXPECT_EQ(second->body, std::string(2500, 'a'));
  EXPECT_EQ(third->body, "method=POST path=/x query= day=tue how= form=OK");
  EXPECT_EQ(fourth->header("Content-Length"), "9");
  EXPECT_EQ(fifth->body, "aaa");
}

TEST_F(Replies, LongPageStreamsWhileTheHandlerRuns) {
  auto client = connect();
  ASSERT_TRUE(client);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(client->send(get("/slow?n=12&ms=150")));
  // The head and the first chunk leave once the buffer overflows (the third piece), long
  // before the handler's 1.8 s are over.
  std::string bytes = client->read_some(std::chrono::milliseconds(3000));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(bytes.starts_with("HTTP/1.1 200 OK\r\n")) << bytes;
  // The third piece is due after at most 3 * 150 = 450 ms of the handler's waits. The bound leaves
  // room for a slow machine and still lies below the full 12 * 150 = 1800 ms, so a reply held back
  // to the end fails.
  EXPECT_LT(waited, std::chrono::milliseconds(1200));
  std::optional<std::pair<e2e::Response, size_t>> parsed;
  while (!(parsed = e2e::parse_response(bytes, false, false))) {
    const std::string more = client->read_some(std::chrono::milliseconds(3000));
    // An empty read means the close or 3 s without data. Leaving the loop here turns a stuck reply
    // into a failed assertion instead of an endless wait.
    if (more.empty()) break;
    bytes += more;
  }
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(parsed->first.chunked);
  // 12 pieces of 1000 bytes each.
  EXPECT_EQ(parsed->first.body.size(), 12000u);
}

// Same as the test server's pattern_byte.
char pattern_byte(size_t position) {
  // Gives the characters '0' to 'z', so the body holds no CR or LF that could look like chunk
  // framing. The term `position * 7` repeats every 75 bytes, and the division shifts the run by
  // one every 4093 bytes: position 4093 gives '2' where the plain run would give '1'. Lost,
  // doubled or swapped blocks therefore show up in a comparison.
  return static_cast<char>('0' + (position * 7 + position / 4093) % 75);
}

std::string pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = pattern_byte(i);
  return bytes;
}

TEST_F(Replies, ReplyLargerThanTheSocketTakesArrivesWhole) {
  // A client with a small receive buffer that starts reading late and then reads slowly: the
  // kernel takes the reply a part at a time, and every byte must arrive once, in order.
  constexpr size_t kSize = 6 * 1024 * 1024;
  const std::string expected = pattern(kSize);
  // The same body in both framings: chunked for HTTP/1.1, ended by the close for HTTP/1.0.
  const std::string requests[] = {
      "GET /pattern/" + std::to_string(kSize) + " HTTP/1.1\r\nHost: t\r\n\r\n",
      "GET /pattern/" + std::to_string(kSize) + " HTTP/1.0\r\n\r\n",
  };
  for (const std::string& request : requests) {
    SCOPED_TRACE(request);
    auto client = connect();
    ASSERT_TRUE(client);
    const int small = 65536;
    ASSERT_EQ(setsockopt(client->fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    ASSERT_TRUE(client->send(request));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string bytes;
    std::optional<std::pair<e2e::Response, size_t>> parsed;
    for (int reads = 0; !parsed; ++reads) {
      // A pause before the first read and then after every 64 reads keeps the client slower than
      // the server.
      if (reads % 64 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const std::string more = client->read_some(std::chrono::milliseconds(5000));
      if (more.empty()) {
        // Nothing more came, so the bytes are parsed with the connection taken as ended. The
        // HTTP/1.0 reply can finish only this way, having no end marker of its own.
        parsed = e2e::parse_response(bytes, false, true);
        break;
      }
      bytes += more;
      // Parsed only once the last chunk may be in: the reply is long.
      if (bytes.ends_with("\r\n0\r\n\r\n")) parsed = e2e::parse_response(bytes, false, false);
    }
    ASSERT_TRUE(parsed);
    const e2e::Response& response = parsed->first;
    EXPECT_EQ(response.status, 200);
    ASSERT_EQ(response.body.size(), kSize);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 6 MB; the size
    // check before it tells a cut reply from a garbled one.
    EXPECT_TRUE(response.body == expected) << "the body differs from what the handler wrote";
    if (response.chunked) {
      // The framing after the long reply is intact: the connection carries the next request.
      ASSERT_TRUE(client->send("GET /size/3 HTTP/1.1\r\nHost: t\r\n\r\n"));
      auto next = client->read_response();
      ASSERT_TRUE(next);
      EXPECT_EQ(next->body, "aaa");
    } else {
      EXPECT_TRUE(response.until_close);
    }
  }
}

TEST_F(Replies, AClientThatStopsSendingStillGetsItsLongReplyThenTheClose) {
  // The half-close comes while the reply's last part waits for room in the socket: the client
  // still reads, so the reply goes on whole, and then the connection ends.
  constexpr size_t kSize = 8 * 1000 * 1000;
  auto client = with_reply_stuck("/pattern/" + std::to_string(kSize));
  ASSERT_TRUE(client);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  // Only the sending direction is shut: the server sees the end of input while the client can go
  // on reading.
  ASSERT_TRUE(client->shutdown_write());
  auto response = read_long_reply(*client);
  ASSERT_TRUE(response);
  EXPECT_TRUE(response->body == pattern(kSize)) << "the body differs from what the handler wrote";
  // The client can send no further request, so the connection has to end once the reply is
  // through.
  EXPECT_TRUE(client->closed_by_peer(std::chrono::milliseconds(2000)));
}

}  // namespace
}  // namespace web_e2e

// The reply encoder against a recording output, without a network: when bytes are handed to
// the output while the handler runs, and what the finished reply holds.
#include "web/reply_encoder.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "web/request_head.hpp"

namespace web::internal {
namespace {

// Drives ReplyEncoder with an output kept in memory, so a test decides how much each send accepts
// and whether the client is still there. ParsedHead supplies the request for start(); then come
// the writes, an optional flush(), and finish(). Because finish() may leave bytes queued in the
// encoder, the full reply is the output's sent text followed by outgoing_text(). dechunk() then
// recovers the body when the reply is chunked.
class RecordingOutput final : public ReplyOutput {
 public:
  std::optional<size_t> send_now(std::array<boost::asio::const_buffer, 2> bytes) override {
    // Counted before the check below, so a failed attempt is counted too.
    ++sends;
    // nullopt means the client is gone, which differs from 0, a client that takes nothing just
    // now.
    if (gone) return std::nullopt;
    size_t taken = 0;
    for (const auto& buffer : bytes) {
      // Both buffers share one allowance: with takes at 10000, buffers of 9000 and 4000 give 9000
      // and 1000. taken never exceeds takes, so the subtraction cannot wrap.
      const size_t n = std::min(buffer.size(), takes - taken);
      sent.append(static_cast<const char*>(buffer.data()), n);
      taken += n;
    }
    return taken;
  }
  // Only records the wish; nothing is sent until the test calls flush() itself.
  void flush_soon() override { ++flush_requests; }
  bool request_body_done() override { return true; }

  size_t takes = std::numeric_limits<size_t>::max();  // bytes the client accepts per send
  bool gone = false;
  int sends = 0;
  int flush_requests = 0;
  std::string sent;
};

// A request head parsed from its bytes, which it points into.
struct ParsedHead {
  explicit ParsedHead(std::string text) : bytes(std::move(text)) {
    EXPECT_EQ(parse_request_head(bytes.data(), bytes.size(), head), HeadVerdict::Accepted);
  }
  // Must stay in place and unchanged while head is used, so a ParsedHead should not be copied or
  // moved.
  std::string bytes;
  RequestHead head;
};

std::string outgoing_text(const ReplyEncoder& reply) {
  std::string text;
  for (const auto& buffer : reply.outgoing()) {
    text.append(static_cast<const char*>(buffer.data()), buffer.size());
  }
  return text;
}

// The body of a chunked message after its head.
std::string dechunk(std::string_view message) {
  std::string body;
  size_t at = message.find("\r\n\r\n") + 4;
  for (;;) {
    const size_t line_end = message.find("\r\n", at);
    // Chunk sizes are hexadecimal: "3e8" stands for 1000 bytes.
    const size_t size = std::stoul(std::string(message.substr(at, line_end - at)), nullptr, 16);
    if (size == 0) break;
    body.append(message.substr(line_end + 2, size));
    // Skips the size line's CRLF, the data and the data's CRLF: for "3\r\naaa\r\n" at 0, line_end
    // is 1 and the next size line starts at 1 + 2 + 3 + 2 = 8.
    at = line_end + 2 + size + 2;
  }
  return body;
}

TEST(ReplyEncoder, BytesPastTheBufferLeaveTogetherWhenTheHandlerWaitsOrReturns) {
  struct Case {
    const char* name;
    size_t total;
    // Must divide total evenly, or the loop would write more than the checks expect.
    size_t piece;
    bool flushed_while_running;  // the handler waited once after writing everything
  } cases[] = {
      {"fits the buffer: one reply with a length", 1200, 100, false},
      {"overflows: chunked, sent when the handler returns", 5000, 100, false},
      {"overflows in one write", 3000, 3000, false},
      {"overflows, then the handler waits", 9000, 1000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParsedHead request("GET / HTTP/1.1\r\nHost: t\r\n\r\n");
    RecordingOutput output;
    ReplyEncoder reply;
    reply.start(request.head, output);
    for (size_t written = 0; written < c.total; written += c.piece) {
      EXPECT_TRUE(reply.write(std::string(c.piece, 'a')));
    }
    EXPECT_EQ(output.sends, 0);  // nothing goes out while the handler runs on
    // Strictly greater: a body that exactly fills the buffer still gets a length.
    const bool streams = c.total > ReplyEncoder::kBufferSize;
    EXPECT_EQ(output.flush_requests > 0, streams);
    if (c.flushed_while_running) reply.flush();
    reply.finish();
    const std::string wire = output.sent + outgoing_text(reply);
    // finish() itself sends nothing; it leaves the rest in outgoing().
    EXPECT_EQ(output.sends, c.flushed_while_running ? 1 : 0);
    ASSERT_TRUE(wire.starts_with("HTTP/1.1 200 OK\r\n")) << wire.substr(0, 200);
    if (streams) {
      EXPECT_NE(wire.find("\r\nTransfer-Encoding: chunked\r\n"), std::string::npos);
      EXPECT_TRUE(wire.ends_with("\r\n0\r\n\r\n"));
      EXPECT_EQ(dechunk(wire), std::string(c.total, 'a'));
    } else {
      EXPECT_NE(wire.find("\r\nContent-Length: " + std::to_string(c.total) + "\r\n"),
                std::string::npos);
      EXPECT_TRUE(wire.ends_with("\r\n\r\n" + std::string(c.total, 'a')));
    }
  }
}

TEST(ReplyEncoder, ALargeBurstGoesOutAtOnceAndWhatTheClientLeavesStaysQueued) {
  ParsedHead request("GET / HTTP/1.1\r\nHost: t\r\n\r\n");
  RecordingOutput output;
  // Less than the 100 KB written, so a single send cannot empty the queue.
  output.takes = 10000;
  ReplyEncoder reply;
  reply.start(request.head, output);
  const std::string piece(1000, 'b');
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(reply.write(piece));
  EXPECT_GT(output.sends, 0);  // 100 KB written without a pause do not wait for one
  reply.finish();
  const std::string wire = output.sent + outgoing_text(reply);
  // A byte lost or sent twice between the sent part and the queue would break a chunk size or the
  // total.
  EXPECT_EQ(dechunk(wire), std::string(100000, 'b'));
}

TEST(ReplyEncoder, AClientThatIsGoneTakesNothingMore) {
  ParsedHead request("GET / HTTP/1.1\r\nHost: t\r\n\r\n");
  RecordingOutput output;
  ReplyEncoder reply;
  reply.start(request.head, output);
  // More than the buffer holds, so flush() below has something to send.
  ASSERT_TRUE(reply.write(std::string(3000, 'c')));
  output.gone = true;
  reply.flush();
  // The encoder learns of the loss from the nullopt that send_now() returns.
  EXPECT_TRUE(reply.gone());
  EXPECT_FALSE(reply.write("more"));
  reply.finish();
  // Not even the closing chunk may be queued for a client that has left.
  EXPECT_EQ(outgoing_text(reply), "");
}

}  // namespace
}  // namespace web::internal

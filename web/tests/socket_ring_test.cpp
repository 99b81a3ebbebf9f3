// The socket ring on a socket pair: a receive waits in the kernel until bytes come and reports
// end of file and cancellation as the reactor would; a send goes out in the pass; a closing
// ring drops what is still pending without running it.
#include "web/socket_ring.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace web::internal {
namespace {

namespace asio = boost::asio;
using std::chrono::milliseconds;

struct Result {
  boost::system::error_code ec;
  size_t bytes = 0;
};

class SocketRingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!SocketRing::available()) GTEST_SKIP() << "io_uring is not available here";
    ring_ = SocketRing::open(io_);
    ASSERT_NE(ring_, nullptr);
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds_), 0);
  }
  void TearDown() override {
    ring_.reset();
    for (int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }

  // Runs the context until `result` is set, or for at most `limit`.
  bool run_until(const std::optional<Result>& result, milliseconds limit = milliseconds(2000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!result && std::chrono::steady_clock::now() < end) {
      io_.restart();
      io_.run_for(milliseconds(10));
    }
    return result.has_value();
  }

  void receive(RingOperation& op, std::optional<Result>& result) {
    ring_->receive(op, fds_[0], buffer_.data(), buffer_.size(),
                   [&result](boost::system::error_code ec, size_t n) {
                     result = Result{ec, n};
                   });
  }

  asio::io_context io_{1};
  std::unique_ptr<SocketRing> ring_;
  int fds_[2] = {-1, -1};
  std::array<char, 64> buffer_{};
};

TEST_F(SocketRingTest, ReceiveWaitsForBytesThenEndOfFile) {
  RingOperation op;
  std::optional<Result> got;
  receive(op, got);
  EXPECT_FALSE(run_until(got, milliseconds(100)));  // nothing sent: still waiting
  EXPECT_TRUE(op.pending());
  ASSERT_EQ(::write(fds_[1], "hello", 5), 5);
  ASSERT_TRUE(run_until(got));
  EXPECT_FALSE(got->ec);
  EXPECT_EQ(std::string(buffer_.data(), got->bytes), "hello");
  EXPECT_FALSE(op.pending());

  // The same operation again; the peer shuts down its side.
  got.reset();
  receive(op, got);
  ::shutdown(fds_[1], SHUT_WR);
  ASSERT_TRUE(run_until(got));
  EXPECT_EQ(got->ec, asio::error::eof);
}

TEST_F(SocketRingTest, CancelEndsOnlyThePendingOperation) {
  RingOperation op;
  std::optional<Result> got;
  receive(op, got);
  ring_->cancel(op);
  ASSERT_TRUE(run_until(got));
  EXPECT_EQ(got->ec, asio::error::operation_aborted);

  // A cancel asked for after the operation ended reaches nothing; neither does one left from
  // before for the next operation on the same RingOperation.
  ring_->cancel(op);
  got.reset();
  receive(op, got);
  ASSERT_EQ(::write(fds_[1], "x", 1), 1);
  ASSERT_TRUE(run_until(got));
  EXPECT_FALSE(got->ec);
  EXPECT_EQ(got->bytes, 1u);
}

TEST_F(SocketRingTest, SendGoesOutInThePass) {
  RingOperation op;
  std::optional<Result> got;
  std::string head = "HTTP/1.1 200 OK\r\n\r\n", body = "body";
  iovec parts[2] = {{head.data(), head.size()}, {body.data(), body.size()}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = 2;
  ring_->send(op, fds_[0], &message, [&got](boost::system::error_code ec, size_t n) {
    got = Result{ec, n};
  });
  ASSERT_TRUE(run_until(got));
  EXPECT_FALSE(got->ec);
  EXPECT_EQ(got->bytes, head.size() + body.size());
  char out[64];
  EXPECT_EQ(::read(fds_[1], out, sizeof out), ssize_t(head.size() + body.size()));
}

TEST_F(SocketRingTest, WaitReadableSeesBytesWithoutTakingThem) {
  RingOperation op;
  std::optional<Result> got;
  ring_->wait_readable(op, fds_[0], [&got](boost::system::error_code ec, size_t) {
    got = Result{ec, 0};
  });
  EXPECT_FALSE(run_until(got, milliseconds(100)));
  ASSERT_EQ(::write(fds_[1], "ab", 2), 2);
  ASSERT_TRUE(run_until(got));
  EXPECT_FALSE(got->ec);
  EXPECT_EQ(::read(fds_[0], buffer_.data(), buffer_.size()), 2);
}

TEST_F(SocketRingTest, ClosingDropsPendingHandlersUnrun) {
  RingOperation op;
  auto owned = std::make_shared<int>(0);
  std::weak_ptr<int> watch = owned;
  bool ran = false;
  ring_->receive(
      op, fds_[0], buffer_.data(), buffer_.size(),
      [&ran, owned = std::move(owned)](boost::system::error_code, size_t) { ran = true; });
  io_.restart();
  io_.run_for(milliseconds(20));  // submitted: the kernel holds the buffer now
  EXPECT_TRUE(op.pending());
  ring_.reset();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(watch.expired());  // the handler, and what it owned, are gone
  EXPECT_FALSE(op.pending());
}

}  // namespace
}  // namespace web::internal

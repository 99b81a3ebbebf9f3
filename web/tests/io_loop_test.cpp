// Both kinds of I/O loop, on a socket pair, each running on a thread of its own and asked to
// work through posts from the test's thread (so every case also shows that a post wakes a
// loop asleep in its wait): receives wait for bytes and report end of file and cancellation, a
// send larger than the socket takes arrives whole, a readiness wait sees bytes that came
// before it, timers fire and cancel, files are read with the errors of the plain reader, and a
// stopped loop drops what is still pending without running it.
#include "web/io_loop.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/error.hpp>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/file.hpp"

namespace web::internal {
namespace {

namespace asio = boost::asio;
using std::chrono::milliseconds;

struct Result {
  boost::system::error_code ec;
  size_t bytes = 0;
};

// A result set on the loop's thread and awaited on the test's.
class Outcome {
 public:
  void set(Result result) {
    std::lock_guard hold(mutex_);
    result_ = result;
    changed_.notify_all();
  }
  std::optional<Result> wait(milliseconds limit = milliseconds(5000)) {
    std::unique_lock hold(mutex_);
    changed_.wait_for(hold, limit, [this] { return result_.has_value(); });
    return result_;
  }
  auto handler() {
    return [this](boost::system::error_code ec, size_t n) { set({ec, n}); };
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Result> result_;
};

class IoLoopTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    loop_ = IoLoop::make(GetParam());
    if (GetParam() && !loop_->ring()) GTEST_SKIP() << "io_uring is not available here";
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds_), 0);
    thread_ = std::thread([this] { loop_->run([] {}); });
    on_loop([this] { stream_ = loop_->adopt(std::exchange(fds_[0], -1), false); });
  }
  void TearDown() override {
    if (!loop_) return;
    if (thread_.joinable()) {
      loop_->stop();
      thread_.join();
    }
    stream_.reset();  // a reactor stream's socket goes before its context
    loop_.reset();
    for (int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }

  // Runs `work` on the loop's thread and waits until it has run.
  template <typename Work>
  void on_loop(Work work) {
    std::promise<void> done;
    loop_->post([&] {
      work();
      done.set_value();
    });
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  }

  void receive(Outcome& outcome) {
    on_loop([&] { stream_->async_read_some(asio::buffer(buffer_), outcome.handler()); });
  }

  std::unique_ptr<IoLoop> loop_;
  std::thread thread_;
  std::unique_ptr<Stream> stream_;
  int fds_[2] = {-1, -1};  // [1] is the peer
  size_t sent_first_ = 0;
  std::array<char, 64> buffer_{};
};

TEST_P(IoLoopTest, ReceiveWaitsForBytesThenEndOfFile) {
  Outcome got;
  receive(got);
  EXPECT_FALSE(got.wait(milliseconds(100)));  // nothing sent: still waiting
  ASSERT_EQ(::write(fds_[1], "hello", 5), 5);
  const auto first = got.wait();
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->ec);
  EXPECT_EQ(std::string(buffer_.data(), first->bytes), "hello");

  Outcome end;
  receive(end);
  ::shutdown(fds_[1], SHUT_WR);
  const auto second = end.wait();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->ec, asio::error::eof);
}

TEST_P(IoLoopTest, CancelEndsOnlyThePendingOperation) {
  Outcome cancelled;
  receive(cancelled);
  on_loop([&] { stream_->cancel(); });
  const auto first = cancelled.wait();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->ec, asio::error::operation_aborted);

  // A cancel after the operation ended reaches nothing, neither now nor the next operation.
  on_loop([&] { stream_->cancel(); });
  Outcome next;
  receive(next);
  ASSERT_EQ(::write(fds_[1], "x", 1), 1);
  const auto second = next.wait();
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->ec);
  EXPECT_EQ(second->bytes, 1u);
}

TEST_P(IoLoopTest, ASendLargerThanTheSocketTakesArrivesWhole) {
  std::string head(1000, 'h');
  std::string body(3 << 20, 'b');
  for (size_t i = 0; i < body.size(); ++i) body[i] = char('a' + (i * 7 + i / 4093) % 26);
  Outcome sent;
  on_loop([&] {
    std::array<asio::const_buffer, 2> bytes{asio::buffer(head), asio::buffer(body)};
    const std::optional<size_t> first = stream_->send_first(bytes);
    ASSERT_TRUE(first);
    sent_first_ = *first;
    size_t skip = *first;
    for (auto& part : bytes) {
      const size_t n = std::min(part.size(), skip);
      part += n;
      skip -= n;
    }
    stream_->async_send(bytes, sent.handler());
  });
  std::string received;
  char chunk[65536];
  while (received.size() < head.size() + body.size()) {
    const ssize_t n = ::read(fds_[1], chunk, sizeof chunk);
    if (n > 0) received.append(chunk, size_t(n));
    if (n < 0 && errno == EAGAIN) std::this_thread::sleep_for(milliseconds(1));
    if (n == 0) break;
  }
  const auto result = sent.wait();
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->ec);
  EXPECT_EQ(sent_first_ + result->bytes, head.size() + body.size());
  EXPECT_TRUE(received == head + body);
}

TEST_P(IoLoopTest, AReadinessWaitSeesBytesThatCameBeforeItAndTakesNone) {
  ASSERT_EQ(::write(fds_[1], "ab", 2), 2);
  std::this_thread::sleep_for(milliseconds(20));
  Outcome ready;
  on_loop([&] { stream_->async_wait_readable(ready.handler()); });
  const auto result = ready.wait();
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->ec);
  EXPECT_EQ(stream_->available(), 2u);
}

TEST_P(IoLoopTest, TimersFireAtTheirTimeOrWhenCancelled) {
  std::unique_ptr<Timer> timer, never;
  Outcome fired, cancelled;
  const auto start = std::chrono::steady_clock::now();
  on_loop([&] {
    timer = loop_->make_timer();
    never = loop_->make_timer();
    timer->async_wait_until(Clock::now() + milliseconds(50), fired.handler());
    never->async_wait_until(Clock::now() + std::chrono::hours(1), cancelled.handler());
  });
  const auto result = fired.wait();
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->ec);
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(40));
  on_loop([&] { never->cancel(); });
  const auto stopped = cancelled.wait();
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->ec, asio::error::operation_aborted);
  on_loop([&] { timer.reset(), never.reset(); });
}

TEST_P(IoLoopTest, FilesAreReadWholeWithThePlainReadersErrors) {
  const std::filesystem::path dir = ::testing::TempDir();
  const std::string small = dir / "io_loop_small.txt", large = dir / "io_loop_large.txt";
  std::ofstream(small) << "{{.}} page";
  std::string big(40'000, 'x');
  big.back() = 'y';
  std::ofstream(large) << big;
  const std::string missing = dir / "io_loop_missing.txt";
  struct Case {
    std::string path;
    base::Result<std::string> want;
  };
  const Case cases[] = {
      {small, std::string("{{.}} page")},
      {large, big},
      {missing, base::read_file(missing)},
      {dir.string(), base::read_file(dir.string())},  // a folder: the read fails
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::promise<base::Result<std::string>> got;
    loop_->post([&] {
      loop_->read_file(c.path,
                       [&got](base::Result<std::string> text) { got.set_value(std::move(text)); });
    });
    auto future = got.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const base::Result<std::string> text = future.get();
    ASSERT_EQ(bool(text), bool(c.want));
    if (text) {
      EXPECT_TRUE(*text == *c.want);
    } else {
      EXPECT_EQ(text.error().text, c.want.error().text);
    }
  }
}

// A file read again and again, by a name in the working folder as the server names its page,
// is read as it is now: replaced by a rename, edited in place, its permissions changed,
// removed and back again, and through a symbolic link whose target is replaced elsewhere.
TEST_P(IoLoopTest, AFileReadAgainIsReadAsItIsNow) {
  const std::filesystem::path before = std::filesystem::current_path();
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "io_loop_cwd";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "elsewhere");
  std::filesystem::current_path(dir);
  auto read = [&](const std::string& name) {
    std::promise<base::Result<std::string>> got;
    loop_->post([&] {
      loop_->read_file(name,
                       [&got](base::Result<std::string> text) { got.set_value(std::move(text)); });
    });
    const base::Result<std::string> text = got.get_future().get();
    return text ? *text : "error: " + text.error().text;
  };
  auto write = [](const std::filesystem::path& path, const char* text) {
    std::ofstream(path) << text;
  };
  write("page", "first");
  EXPECT_EQ(read("page"), "first");
  EXPECT_EQ(read("page"), "first");
  write("next", "second");
  std::filesystem::rename("next", "page");
  EXPECT_EQ(read("page"), "second");
  std::ofstream("page", std::ios::app) << " edited";
  EXPECT_EQ(read("page"), "second edited");
  std::filesystem::permissions("page", std::filesystem::perms::none);
  EXPECT_EQ(read("page"),
            ::geteuid() == 0 ? "second edited" : "error: " + base::read_file("page").error().text);
  std::filesystem::remove("page");
  EXPECT_EQ(read("page"), "error: " + base::read_file("page").error().text);
  write("page", "third");
  EXPECT_EQ(read("page"), "third");

  write("elsewhere/target", "linked");
  std::filesystem::create_symlink("elsewhere/target", "link");
  EXPECT_EQ(read("link"), "linked");
  write("elsewhere/new", "relinked");
  std::filesystem::rename("elsewhere/new", "elsewhere/target");
  EXPECT_EQ(read("link"), "relinked");
  std::filesystem::current_path(before);
}

// A read asked for right after a rename returned gets the new file, every time: the loop may
// not learn of the rename later than of the read.
TEST_P(IoLoopTest, AFileReplacedAgainAndAgainIsReadNewEachTime) {
  const std::filesystem::path before = std::filesystem::current_path();
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "io_loop_again";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  int stale = 0;
  for (int round = 0; round < 2000; ++round) {
    const std::string text = "version " + std::to_string(round);
    std::ofstream("next") << text;
    std::filesystem::rename("next", "page");
    std::promise<base::Result<std::string>> got;
    loop_->post([&] {
      loop_->read_file("page",
                       [&got](base::Result<std::string> read) { got.set_value(std::move(read)); });
    });
    const base::Result<std::string> read = got.get_future().get();
    if (!read || *read != text) ++stale;
  }
  EXPECT_EQ(stale, 0);
  std::filesystem::current_path(before);
}

TEST_P(IoLoopTest, AStoppedLoopDropsPendingHandlersUnrun) {
  auto owned = std::make_shared<int>(0);
  std::weak_ptr<int> watch = owned;
  std::atomic<bool> ran = false;
  on_loop([&] {
    stream_->async_read_some(
        asio::buffer(buffer_),
        [&ran, owned = std::move(owned)](boost::system::error_code, size_t) { ran = true; });
  });
  std::this_thread::sleep_for(milliseconds(20));  // the kernel holds the buffer now
  loop_->stop();
  thread_.join();
  stream_.reset();
  loop_.reset();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(watch.expired());  // the handler, and what it owned, are gone
}

INSTANTIATE_TEST_SUITE_P(Kinds, IoLoopTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Ring" : "Reactor"; });

}  // namespace
}  // namespace web::internal

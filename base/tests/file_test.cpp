// Reading a file whole: sizes around the first read, a pipe, and the error texts.
#include "base/file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

// Gives each test an empty directory of its own, named by process id so that test processes
// running side by side do not share files, and removes it with its contents afterwards.
class ReadFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("base_read_file_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string write_file(const std::string& name, const std::string& text) {
    const std::string path = (dir_ / name).string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed out.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  std::filesystem::path dir_;
};

// A text whose every byte says where it stands, so a piece read twice or skipped shows.
std::string numbered(size_t size) {
  std::string text(size, '\0');
  // Letters advance by 7 and shift one more every 251 bytes, so the text does not simply repeat
  // every 26 bytes.
  for (size_t i = 0; i < size; ++i) text[i] = char('a' + (i * 7 + i / 251) % 26);
  return text;
}

TEST_F(ReadFile, ReadsEverySizeWhole) {
  // Around the first read (16 KiB) and far beyond it.
  const size_t sizes[] = {0, 1, 3415, 16383, 16384, 16385, 32768, 3 << 20};
  // 16383 bytes come back short and end in the first buffer. 16384 fill it exactly, so the string
  // doubles to 32768 and a read of 0 bytes ends the loop; 32768 fill that string too and force
  // another doubling.
  for (const size_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string text = numbered(size);
    auto got = base::read_file(write_file("page", text));
    ASSERT_TRUE(got.ok()) << got.error().text;
    EXPECT_TRUE(*got == text);
  }
}

TEST_F(ReadFile, ReadsAPipeToItsEnd) {
  const std::string path = (dir_ / "fifo").string();
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  const std::string text = numbered(40000);  // more than the first read, in pieces
  // Opening a FIFO blocks until its other end is opened, so the writer needs its own thread.
  std::thread writer([&] {
    std::ofstream out(path, std::ios::binary);
    // Each piece is flushed separately, so reads may come back short before the end; only a read
    // of 0 bytes, once the writer has closed, ends the text.
    for (size_t at = 0; at < text.size(); at += 5000) out << text.substr(at, 5000) << std::flush;
  });
  auto got = base::read_file(path);
  // Joined before the assertion, because a failed ASSERT returns and destroying a joinable thread
  // terminates the process.
  writer.join();
  ASSERT_TRUE(got.ok()) << got.error().text;
  EXPECT_TRUE(*got == text);
}

TEST_F(ReadFile, ReportsTheFailedOperationWithTheSystemMessage) {
  const std::string cwd = std::filesystem::current_path().string();
  // The relative name keeps the temporary path out of the expected messages. The working directory
  // belongs to the whole process, so it is restored before any assertion can return.
  std::filesystem::current_path(dir_);
  auto missing = base::read_file("home.zehtml");
  // Opening a directory read-only succeeds and the first read fails, which reaches the "read"
  // error.
  std::filesystem::create_directory(dir_ / "home.zehtml");
  auto directory = base::read_file("home.zehtml");
  std::filesystem::current_path(cwd);

  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text, "open home.zehtml: No such file or directory");
  ASSERT_FALSE(directory.ok());
  EXPECT_EQ(directory.error().text, "read home.zehtml: Is a directory");
}

TEST_F(ReadFile, ReportsAnUnreadableFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads files whatever their mode";
  const std::string path = write_file("locked.zehtml", "x");
  ::chmod(path.c_str(), 0);
  auto got = base::read_file(path);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text, "open " + path + ": Permission denied");
}

}  // namespace

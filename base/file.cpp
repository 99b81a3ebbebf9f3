// A small file (a page template) costs an open, one read and a close: a positioned read that
// comes back short has reached the end of a regular file, so no call asks for the size.
#include "base/file.hpp"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>

namespace base {

namespace {

// What the first read asks for, from a buffer on the stack: the text is then copied once
// into a string of its own size, where a larger string would be kept by whoever holds it.
constexpr size_t kFirstRead = 16 * 1024;

// The system's message for an error number, as "open FILE: MESSAGE" shows it.
std::string system_message(int error) {
  char buffer[256];
  return strerror_r(error, buffer, sizeof buffer);  // the GNU form returns the text
}

class FileCloser {
 public:
  explicit FileCloser(int fd) : fd_(fd) {}
  ~FileCloser() { ::close(fd_); }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;

 private:
  int fd_;
};

// Reads at `offset` into [data, data + wanted): positioned while the file allows it, and
// from then on plainly (a pipe, say, refuses positioned reads and is read until its end).
ssize_t read_some(int fd, char* data, size_t wanted, size_t offset, bool& positioned) {
  for (;;) {
    const ssize_t got =
        positioned ? ::pread(fd, data, wanted, off_t(offset)) : ::read(fd, data, wanted);
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    if (errno != ESPIPE || !positioned) return got;
    positioned = false;
  }
}

// A positioned read short of what was asked is the end of the file; a plain one ends at 0.
bool at_end(ssize_t got, size_t wanted, bool positioned) {
  return got == 0 || (positioned && size_t(got) < wanted);
}

}  // namespace

Result<std::string> read_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return file_error("open", path, errno);
  FileCloser closer(fd);

  bool positioned = true;
  char first[kFirstRead];
  size_t used = 0;
  for (;;) {
    const ssize_t got = read_some(fd, first + used, kFirstRead - used, used, positioned);
    if (got < 0) return file_error("read", path, errno);
    const bool end = at_end(got, kFirstRead - used, positioned);
    used += size_t(got);
    if (end) return std::string(first, used);
    if (used == kFirstRead) break;
  }

  // Larger than the first read: the rest goes into a string that doubles as it fills.
  std::string text(first, used);
  for (;;) {
    if (used == text.size()) text.resize(text.size() * 2);
    const size_t wanted = text.size() - used;
    const ssize_t got = read_some(fd, text.data() + used, wanted, used, positioned);
    if (got < 0) return file_error("read", path, errno);
    used += size_t(got);
    if (at_end(got, wanted, positioned)) break;
  }
  text.resize(used);
  return text;
}

Error file_error(const char* operation, const std::string& path, int error) {
  return Error{std::string(operation) + " " + path + ": " + system_message(error)};
}

}  // namespace base

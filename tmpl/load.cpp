// Loading reads the named file whole, on every request: open, fstat for the size, read.
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tmpl/plan.hpp"

namespace tmpl {

namespace {

// The system's message for an error number, as "open FILE: MESSAGE" shows it.
std::string system_message(int error) {
  char buffer[256];
  return strerror_r(error, buffer, sizeof buffer);  // the GNU form returns the text
}

base::Error failed(const char* operation, const std::string& path, int error) {
  return base::Error{std::string(operation) + " " + path + ": " + system_message(error)};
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

}  // namespace

base::Result<Template> load_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failed("open", path, errno);
  FileCloser closer(fd);

  struct stat info {};
  if (::fstat(fd, &info) != 0) return failed("read", path, errno);
  // A regular file is read to the size it has now; anything else until its end.
  const bool sized = S_ISREG(info.st_mode) && info.st_size > 0;
  std::string text;
  text.resize(sized ? size_t(info.st_size) : 4096);
  size_t used = 0;
  for (;;) {
    if (used == text.size()) {
      if (sized) break;
      text.resize(text.size() * 2);
    }
    const ssize_t got = ::read(fd, text.data() + used, text.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      return failed("read", path, errno);
    }
    if (got == 0) break;
    used += size_t(got);
  }
  text.resize(used);

  const size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return parse_owned(std::move(name), std::move(text));
}

}  // namespace tmpl

// Loading reads the named file whole, on every request. A template fits the first read, so
// loading costs an open, one read and a close: a positioned read that comes back short has
// reached the end of the file, and no separate call asks for the size.
#include <fcntl.h>
#include <string.h>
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

  // Positioned reads end at the end of a regular file; anything else (a pipe, say) refuses
  // them and is read until its end.
  constexpr size_t kFirstRead = 16 * 1024;
  std::string text;
  text.resize(kFirstRead);
  size_t used = 0;
  bool positioned = true;
  for (;;) {
    if (used == text.size()) text.resize(text.size() * 2);
    const size_t wanted = text.size() - used;
    const ssize_t got = positioned ? ::pread(fd, text.data() + used, wanted, off_t(used))
                                   : ::read(fd, text.data() + used, wanted);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == ESPIPE && positioned) {
        positioned = false;
        continue;
      }
      return failed("read", path, errno);
    }
    used += size_t(got);
    if (got == 0 || (positioned && size_t(got) < wanted)) break;
  }
  text.resize(used);

  const size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return parse_owned(std::move(name), std::move(text));
}

}  // namespace tmpl

// Loading reads the named file whole, on every request. A template fits the first read, so
// loading costs an open, one read and a close. Where the kernel offers io_uring, the three go
// to the kernel as one linked chain in a single system call, on a ring of the calling thread;
// elsewhere (an older kernel, or a container whose system-call filter refuses io_uring) they
// are three plain calls. Either way a read that comes back short has reached the end of the
// file, so no call asks for the size.
#include <fcntl.h>
#include <liburing.h>
#include <string.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <memory>
#include <optional>

#include "tmpl/plan.hpp"

namespace tmpl {

namespace {

// A template fits this; a larger file is read again from the start with the plain calls.
constexpr size_t kFirstRead = 16 * 1024;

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

// The file's bytes through open, read and close.
base::Result<std::string> read_plainly(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failed("open", path, errno);
  FileCloser closer(fd);

  // Positioned reads end at the end of a regular file; anything else (a pipe, say) refuses
  // them and is read until its end.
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
  return text;
}

// A thread's ring with one slot for a file that only the ring knows (a direct descriptor):
// the open puts the file there, so the read linked after it can name it before it exists.
class LoadRing {
 public:
  // The calling thread's ring, set up on its first load; none where io_uring is unavailable.
  static LoadRing* of_this_thread() {
    thread_local std::unique_ptr<LoadRing> ring = set_up();
    return ring && !ring->broken_ ? ring.get() : nullptr;
  }

  LoadRing(const LoadRing&) = delete;
  LoadRing& operator=(const LoadRing&) = delete;
  ~LoadRing() {
    if (set_up_) io_uring_queue_exit(&ring_);
  }

  // The first kFirstRead bytes of the file, or the error of the open or the read; nullopt
  // when the ring itself failed and the caller should read the plain way. A short read is the
  // end of a regular file; a pipe is read as far as its first read goes.
  std::optional<base::Result<std::string>> read(const std::string& path) {
    io_uring_sqe* open = io_uring_get_sqe(&ring_);
    io_uring_sqe* read = io_uring_get_sqe(&ring_);
    io_uring_sqe* close = io_uring_get_sqe(&ring_);
    if (open == nullptr || read == nullptr || close == nullptr) return give_up();
    // A failed open cancels the rest of the chain; the close follows the read whatever the
    // read gives (a short read would otherwise sever the link). An open into the slot
    // replaces whatever a failed close left there.
    // (A direct descriptor is in no descriptor table, so an exec cannot inherit it, and the
    // kernel refuses O_CLOEXEC for one.)
    io_uring_prep_openat_direct(open, AT_FDCWD, path.c_str(), O_RDONLY, 0, kSlot);
    open->flags |= IOSQE_IO_LINK;
    open->user_data = kOpen;
    io_uring_prep_read(read, kSlot, buffer_.data(), unsigned(buffer_.size()), 0);
    read->flags |= IOSQE_FIXED_FILE | IOSQE_IO_HARDLINK;
    read->user_data = kRead;
    io_uring_prep_close_direct(close, kSlot);
    close->user_data = kClose;

    // A ring that failed mid-way may still hold the chain: the thread reads the plain way
    // from then on, and no later load mistakes a stale completion for its own.
    int submitted = 0;
    do {
      submitted = io_uring_submit_and_wait(&ring_, 3);
    } while (submitted == -EINTR);
    if (submitted < 0) return give_up();
    int opened = 0;
    int got = 0;
    for (int seen = 0; seen < 3;) {
      io_uring_cqe* cqe = nullptr;
      const int waited = io_uring_wait_cqe(&ring_, &cqe);
      if (waited == -EINTR) continue;
      if (waited < 0) return give_up();
      if (cqe->user_data == kOpen) opened = cqe->res;
      if (cqe->user_data == kRead) got = cqe->res;
      io_uring_cqe_seen(&ring_, cqe);
      ++seen;
    }
    if (opened < 0) return failed("open", path, -opened);
    if (got < 0) return failed("read", path, -got);
    // The template keeps its text: a string of the file's size, not of the read's.
    return std::string(buffer_.data(), size_t(got));
  }

 private:
  static constexpr unsigned kSlot = 0;
  enum : uint64_t { kOpen = 1, kRead, kClose };

  LoadRing() = default;

  std::nullopt_t give_up() {
    broken_ = true;
    return std::nullopt;
  }

  static std::unique_ptr<LoadRing> set_up() {
    // Once the kernel or a filter has refused a ring, no other thread asks again.
    static std::atomic<bool> refused{false};
    if (refused.load(std::memory_order_relaxed)) return nullptr;
    std::unique_ptr<LoadRing> ring(new LoadRing);
    // Only this thread submits, and it always waits for its completions.
    io_uring_params params{};
    params.flags = IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN;
    int error = io_uring_queue_init_params(4, &ring->ring_, &params);
    if (error == -EINVAL) error = io_uring_queue_init(4, &ring->ring_, 0);  // an older kernel
    ring->set_up_ = error == 0;
    if (!ring->set_up_ || io_uring_register_files_sparse(&ring->ring_, 1) < 0) {
      refused.store(true, std::memory_order_relaxed);
      return nullptr;
    }
    return ring;
  }

  io_uring ring_{};
  bool set_up_ = false;
  bool broken_ = false;
  std::array<char, kFirstRead> buffer_;
};

}  // namespace

base::Result<Template> load_file(const std::string& path) {
  std::optional<base::Result<std::string>> text;
  if (LoadRing* ring = LoadRing::of_this_thread()) text = ring->read(path);
  // A file that filled the ring's read is larger than a template usually is: it is read
  // whole, from the start, the plain way.
  if (!text || (text->ok() && (*text)->size() == kFirstRead)) text = read_plainly(path);
  if (!text->ok()) return text->error();

  const size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return parse_owned(std::move(name), std::move(**text));
}

}  // namespace tmpl

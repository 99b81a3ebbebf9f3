// The loop where io_uring is set up: the thread waits in its ring and nowhere else. Receives,
// sends, readiness waits, timers, file reads and the wake-up of a post from another thread
// are all operations on the ring. A pass runs every ready handler (Asio's io_context, polled:
// it never waits), then enters the kernel once, submitting what the handlers queued and
// waiting for at least one completion, then delivers what completed.
//
// The ring is made on the thread that builds the loop, disabled, and enabled by the thread
// that runs it, which is then its only submitter: the kernel runs the work that finishes
// operations only when that thread enters it to wait, never while it runs handlers.
#include <fcntl.h>
#include <liburing.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/error.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <cerrno>
#include <chrono>
#include <vector>

#include "base/file.hpp"
#include "web/io_loop.hpp"
#include "web/kept_files.hpp"

namespace web::internal {
namespace {

namespace asio = boost::asio;

// Submissions wait in the queue for the end of the pass; a full queue goes to the kernel at
// once. Completions of a busy thread collect in the larger completion queue, and the kernel
// keeps any beyond it rather than drop them.
constexpr unsigned kSubmissionEntries = 256;
constexpr unsigned kCompletionEntries = 4096;
// Completions are delivered in batches of this many.
constexpr unsigned kReapBatch = 64;
// How long a stopping loop waits for the kernel to give back the buffers of cancelled
// operations.
constexpr int kShutdownWaitMs = 1000;
// A pass whose submission the kernel refused waits 1 ms before the next, doubled with every
// further refusal up to 64 ms.
constexpr std::chrono::milliseconds kFirstRetryWait{1};
constexpr int kMaxRetryShift = 6;
// Files open in a thread's ring at once, kept or being read; a read beyond them uses plain
// calls.
constexpr unsigned kFileSlots = 32;
// A template fits this; a larger file is read again whole with plain calls.
constexpr size_t kFirstFileRead = 16 * 1024;

// An operation is known to the kernel by its address and, in the bits above the address space
// of a process, the count of operations started on it, so that a cancel can only ever reach the
// one it was meant for, never a later one on the same operation.
constexpr int kCountShift = 48;
constexpr uint64_t kAddressMask = (uint64_t{1} << kCountShift) - 1;

boost::system::error_code error_of(int result) {
  if (result == -ECANCELED) return asio::error::operation_aborted;
  return {-result, boost::system::system_category()};
}

// Deferred task work where the kernel has it; cooperative task work otherwise (the thread
// still enters the kernel only to submit and wait).
int set_up_ring(io_uring& ring) {
  // The task-run flag tells, without a system call, whether completions wait to be run.
  constexpr unsigned kBase = IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_R_DISABLED |
                             IORING_SETUP_TASKRUN_FLAG | IORING_SETUP_CQSIZE |
                             IORING_SETUP_SUBMIT_ALL;
  int error = -EINVAL;
  for (unsigned task_work : {IORING_SETUP_DEFER_TASKRUN, IORING_SETUP_COOP_TASKRUN}) {
    io_uring_params params{};
    params.flags = kBase | task_work;
    params.cq_entries = kCompletionEntries;
    error = io_uring_queue_init_params(kSubmissionEntries, &ring, &params);
    if (error == -EINVAL) continue;
    if (error < 0) return error;
    // A receive must wait by polling inside the kernel, not in a worker thread; completions
    // must never be dropped; a wait must take its time limit in the same call.
    const unsigned needed = IORING_FEAT_FAST_POLL | IORING_FEAT_NODROP | IORING_FEAT_EXT_ARG;
    if ((params.features & needed) != needed) {
      io_uring_queue_exit(&ring);
      return -ENOTSUP;
    }
    return 0;
  }
  return error;
}

// liburing 2.3 declares io_uring_enable_rings but does not export it.
int enable_ring(const io_uring& ring) {
  const long result =
      ::syscall(__NR_io_uring_register, ring.ring_fd, IORING_REGISTER_ENABLE_RINGS, nullptr, 0);
  return result < 0 ? -errno : 0;
}

enum class Kind : uint8_t { Receive, Send, Poll, Timeout, Wakeup, FolderChange, FileStep };

class RingLoop;
struct FileRead;

// One operation on the ring; it stays where it is until its completion has been delivered, and
// carries at most one operation at a time.
struct RingOp {
  explicit RingOp(Kind k) : kind(k) {}
  RingOp(const RingOp&) = delete;
  RingOp& operator=(const RingOp&) = delete;

  IoHandler handler;
  Kind kind;
  bool pending = false;
  uint16_t started = 0;  // operations started on it, wrapping
  RingOp* previous = nullptr;
  RingOp* next = nullptr;
  // A send: its socket, what is still to go, and how much went; a receive: its socket and
  // buffer.
  int fd = -1;
  msghdr* message = nullptr;
  void* data = nullptr;
  size_t size = 0;
  size_t sent = 0;
  // A step of a file read.
  FileRead* file = nullptr;

  uint64_t tag() const {
    return reinterpret_cast<uintptr_t>(this) | (uint64_t{started} << kCountShift);
  }
};

RingOp* operation_of(uint64_t user_data) {
  return reinterpret_cast<RingOp*>(user_data & kAddressMask);
}

// A file read through the ring: a kept one (kept_files.hpp) with a read alone, started at
// the end of the pass once every change of its folder that the kernel saw before is known
// (settle_deferred_reads), so a read asked for after a file was replaced finds it forgotten
// and opens the new one. Other files are opened and read as one linked chain, and closed.
struct FileRead {
  enum Step { Open, Read };
  FileRead() : steps{RingOp(Kind::FileStep), RingOp(Kind::FileStep)} {
    for (RingOp& step : steps) step.file = this;
  }
  std::string path;
  FileHandler handler;
  bool opened_here = false;   // opened by this read; otherwise it reads a kept file
  bool keepable = false;      // a name in the working folder, which is watched
  uint64_t changes_seen = 0;  // the folder's changes counted when the open was asked for
  unsigned slot = 0;
  int results[2] = {};
  int left = 0;  // completions still to come
  std::unique_ptr<char[]> buffer = std::make_unique<char[]>(kFirstFileRead);
  RingOp steps[2];
};

struct KeptFile {
  std::string path;
  unsigned slot;
};

// Drops the first `n` bytes of what `message` describes; whether any are left.
bool advance(msghdr& message, size_t n) {
  while (message.msg_iovlen > 0) {
    iovec& part = message.msg_iov[0];
    const size_t skip = std::min(n, part.iov_len);
    part.iov_base = static_cast<char*>(part.iov_base) + skip;
    part.iov_len -= skip;
    n -= skip;
    if (part.iov_len > 0) return true;
    ++message.msg_iov;
    --message.msg_iovlen;
  }
  return false;
}

class RingLoop final : public IoLoop {
 public:
  RingLoop() : IoLoop(true) {}
  ~RingLoop() override;
  bool set_up();

  void run(const std::function<void()>& started) override;
  void stop() override {
    stopping_.store(true, std::memory_order_release);
    wake();
  }
  std::unique_ptr<Stream> adopt(int fd, bool ipv6) override;
  std::unique_ptr<Timer> make_timer() override;
  void read_file(const std::string& path, FileHandler handler) override;

  // For the streams and timers: operations on the ring.
  void receive(RingOp& op, int fd, void* data, size_t size, IoHandler handler);
  void send(RingOp& op, int fd, msghdr* message, IoHandler handler);
  void wait_readable(RingOp& op, int fd, IoHandler handler);
  void wait_until(RingOp& op, __kernel_timespec* at, IoHandler handler);
  void cancel(RingOp& op);

 protected:
  void wake() override;

 private:
  io_uring_sqe* next_sqe();
  // The entry for a new operation; null when none is free, and the handler has been posted
  // the failure.
  io_uring_sqe* entry_for(IoHandler& handler);
  void start(RingOp& op, io_uring_sqe* sqe, IoHandler handler);
  void link(RingOp& op);
  void unlink(RingOp& op);
  // Tried again before each wait where no entry was free.
  void arm_wakeup();
  // One system call: submits what the pass queued and waits for a completion.
  void wait();
  void deliver();
  void complete(RingOp& op, int result);
  void file_step_done(FileRead& file);
  void start_read(FileRead& file);
  void settle_deferred_reads();
  KeptFile* kept_file(const std::string& path);
  // Whether a file opened at `path` may be kept open: a name in the working folder, which the
  // loop then watches (from before the open).
  bool keepable(const std::string& path);
  void close_slot(unsigned slot);
  void forget_kept_files();
  void arm_folder_watch();
  void give_back(FileRead& file, base::Result<std::string> text);
  void drop_pending();

  io_uring ring_{};
  bool ring_set_up_ = false;
  int wakeup_fd_ = -1;
  uint64_t wakeup_count_ = 0;
  RingOp wakeup_{Kind::Wakeup};
  // Set while the loop may be asleep in the kernel: a post from another thread then writes
  // the eventfd, whose read on the ring ends the wait.
  std::atomic<bool> sleeping_{false};
  std::atomic<bool> stopping_{false};
  int failed_waits_ = 0;
  RingOp* pending_ = nullptr;  // every operation the kernel holds
  std::vector<unsigned> free_slots_;
  std::vector<std::unique_ptr<FileRead>> file_reads_;  // idle ones, for reuse
  std::vector<KeptFile> kept_files_;
  std::vector<FileRead*> deferred_reads_;  // of kept files, to start at the end of the pass
  int folder_watch_fd_ = -1;  // inotify; -1 until a file is first kept, or where refused
  bool folder_watched_ = false;
  uint64_t folder_changes_ = 0;
  RingOp folder_change_{Kind::FolderChange};
  alignas(inotify_event) char folder_events_[4096];
};

class RingStream final : public Stream {
 public:
  RingStream(RingLoop& loop, int fd) : Stream(fd), loop_(loop) {}
  ~RingStream() override { close(); }

  void cancel() override { loop_.cancel(op_); }
  void close() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  std::optional<size_t> send_first(std::array<asio::const_buffer, 2>) override { return 0; }

 protected:
  void receive(asio::mutable_buffer into, IoHandler handler) override {
    loop_.receive(op_, fd_, into.data(), into.size(), std::move(handler));
  }
  void send(std::array<asio::const_buffer, 2> bytes, IoHandler handler) override {
    message_ = msghdr{};
    message_.msg_iov = parts_;
    for (const asio::const_buffer& buffer : bytes) {
      if (buffer.size() == 0) continue;
      parts_[message_.msg_iovlen++] = {const_cast<void*>(buffer.data()), buffer.size()};
    }
    loop_.send(op_, fd_, &message_, std::move(handler));
  }
  void wait_readable(IoHandler handler) override {
    loop_.wait_readable(op_, fd_, std::move(handler));
  }

 private:
  RingLoop& loop_;
  RingOp op_{Kind::Receive};  // one at a time: a receive, a send or a wait
  msghdr message_{};
  iovec parts_[2] = {};
};

class RingTimer final : public Timer {
 public:
  explicit RingTimer(RingLoop& loop) : loop_(loop) {}
  // Nothing may be pending on it by then, as on a stream: the kernel holds the operation.
  ~RingTimer() override = default;
  void cancel() override { loop_.cancel(op_); }

 protected:
  void wait_until(Clock::time_point at, IoHandler handler) override {
    const auto since = at.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    at_.tv_sec = seconds.count();
    at_.tv_nsec = std::chrono::nanoseconds(since - seconds).count();
    loop_.wait_until(op_, &at_, std::move(handler));
  }

 private:
  RingLoop& loop_;
  RingOp op_{Kind::Timeout};
  __kernel_timespec at_{};  // read by the kernel when the wait is submitted
};

bool RingLoop::set_up() {
  if (set_up_ring(ring_) < 0) return false;
  ring_set_up_ = true;
  wakeup_fd_ = ::eventfd(0, EFD_CLOEXEC);
  if (wakeup_fd_ < 0) return false;
  // Slots for files only the ring knows (direct descriptors): an open puts its file there, so
  // the read linked after it can name it before it exists. Without them files are read with
  // plain calls.
  if (io_uring_register_files_sparse(&ring_, kFileSlots) == 0) {
    for (unsigned slot = kFileSlots; slot > 0; --slot) free_slots_.push_back(slot - 1);
  }
  return true;
}

RingLoop::~RingLoop() {
  if (ring_set_up_) io_uring_queue_exit(&ring_);
  if (wakeup_fd_ >= 0) ::close(wakeup_fd_);
  if (folder_watch_fd_ >= 0) ::close(folder_watch_fd_);
}

void RingLoop::run(const std::function<void()>& started) {
  enter();
  // Cannot fail: this process made the ring, disabled, for this thread.
  if (enable_ring(ring_) == 0) {
    arm_wakeup();
    started();
    auto work = asio::make_work_guard(io_);
    while (!stopping_.load(std::memory_order_acquire)) {
      // Set before the handlers run: a post from another thread that lands after the poll
      // has looked at the queue sees it, and wakes the wait below.
      sleeping_.store(true, std::memory_order_seq_cst);
      io_.poll();
      if (stopping_.load(std::memory_order_acquire)) break;
      if (!wakeup_.pending) arm_wakeup();
      if (!deferred_reads_.empty()) settle_deferred_reads();
      wait();
      sleeping_.store(false, std::memory_order_relaxed);
      // Delivered as a handler, so that what it resumes runs inside the io_context.
      asio::post(io_, [this] { deliver(); });
    }
  }
  drop_pending();
  leave();
}

void RingLoop::wake() {
  if (IoLoop::current() == this) return;  // the loop polls again before it waits
  if (!sleeping_.exchange(false, std::memory_order_seq_cst)) return;
  const uint64_t one = 1;
  while (::write(wakeup_fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void RingLoop::wait() {
  int result = 0;
  if (failed_waits_ == 0) {
    result = io_uring_submit_and_wait(&ring_, 1);
  } else {
    // After a refusal: a wait with a time limit, so the next try comes later each time.
    const int shift = std::min(failed_waits_ - 1, kMaxRetryShift);
    const auto wait = std::chrono::nanoseconds(kFirstRetryWait * (1 << shift));
    __kernel_timespec limit{0, wait.count()};
    io_uring_cqe* cqe = nullptr;
    result = io_uring_submit_and_wait_timeout(&ring_, &cqe, 1, &limit, nullptr);
    if (result == -ETIME) result = 0;
  }
  if (result >= 0 || result == -EINTR) {
    failed_waits_ = 0;
    return;
  }
  // Refused (the kernel short of memory, or of room for completions until these are
  // reaped): the submissions stay queued for the next pass.
  ++failed_waits_;
}

io_uring_sqe* RingLoop::next_sqe() {
  io_uring_sqe* sqe = io_uring_get_sqe(&ring_);
  if (sqe != nullptr) return sqe;
  // A full queue goes now; its completions are delivered in the pass.
  io_uring_submit(&ring_);
  return io_uring_get_sqe(&ring_);
}

io_uring_sqe* RingLoop::entry_for(IoHandler& handler) {
  io_uring_sqe* sqe = next_sqe();
  if (sqe != nullptr) return sqe;
  asio::post(io_, [handler = std::move(handler)]() mutable {
    std::move(handler)(asio::error::no_buffer_space, 0);
  });
  return nullptr;
}

void RingLoop::link(RingOp& op) {
  ++op.started;
  op.pending = true;
  op.previous = nullptr;
  op.next = pending_;
  if (pending_ != nullptr) pending_->previous = &op;
  pending_ = &op;
}

void RingLoop::unlink(RingOp& op) {
  op.pending = false;
  if (op.previous != nullptr) op.previous->next = op.next;
  if (op.next != nullptr) op.next->previous = op.previous;
  if (pending_ == &op) pending_ = op.next;
}

void RingLoop::start(RingOp& op, io_uring_sqe* sqe, IoHandler handler) {
  link(op);
  sqe->user_data = op.tag();
  // Swapped in: this Asio's move assignment wraps the handler in another instead of moving it.
  op.handler.swap(handler);
}

void RingLoop::receive(RingOp& op, int fd, void* data, size_t size, IoHandler handler) {
  io_uring_sqe* sqe = entry_for(handler);
  if (sqe == nullptr) return;
  op.kind = Kind::Receive;
  op.fd = fd;
  op.data = data;
  op.size = size;
  io_uring_prep_recv(sqe, fd, data, size, 0);
  start(op, sqe, std::move(handler));
}

void RingLoop::send(RingOp& op, int fd, msghdr* message, IoHandler handler) {
  io_uring_sqe* sqe = entry_for(handler);
  if (sqe == nullptr) return;
  op.kind = Kind::Send;
  op.fd = fd;
  op.message = message;
  op.sent = 0;
  io_uring_prep_sendmsg(sqe, fd, message, MSG_NOSIGNAL);
  start(op, sqe, std::move(handler));
}

void RingLoop::wait_readable(RingOp& op, int fd, IoHandler handler) {
  io_uring_sqe* sqe = entry_for(handler);
  if (sqe == nullptr) return;
  op.kind = Kind::Poll;
  io_uring_prep_poll_add(sqe, fd, POLLIN);
  start(op, sqe, std::move(handler));
}

void RingLoop::wait_until(RingOp& op, __kernel_timespec* at, IoHandler handler) {
  io_uring_sqe* sqe = entry_for(handler);
  if (sqe == nullptr) return;
  io_uring_prep_timeout(sqe, at, 0, IORING_TIMEOUT_ABS);
  start(op, sqe, std::move(handler));
}

void RingLoop::cancel(RingOp& op) {
  if (!op.pending || !ring_set_up_) return;
  // The cancel goes to the kernel ahead of any later operation on `op`, and completions are
  // delivered only after a submission, so it can only reach the operation pending now.
  io_uring_sqe* sqe = next_sqe();
  if (sqe == nullptr) return;  // a time limit cancels again on its next check
  io_uring_prep_cancel64(sqe, op.tag(), 0);
  io_uring_sqe_set_data(sqe, nullptr);
}

// The eventfd's counter is read by the ring: a write from another thread completes the read,
// which ends the loop's wait.
void RingLoop::arm_wakeup() {
  io_uring_sqe* sqe = next_sqe();
  if (sqe == nullptr) return;
  io_uring_prep_read(sqe, wakeup_fd_, &wakeup_count_, sizeof wakeup_count_, 0);
  link(wakeup_);
  sqe->user_data = wakeup_.tag();
}

std::unique_ptr<Stream> RingLoop::adopt(int fd, bool) {
  return std::make_unique<RingStream>(*this, fd);
}

std::unique_ptr<Timer> RingLoop::make_timer() {
  return std::make_unique<RingTimer>(*this);
}

void RingLoop::read_file(const std::string& path, FileHandler handler) {
  std::unique_ptr<FileRead> owned;
  if (file_reads_.empty()) {
    owned = std::make_unique<FileRead>();
  } else {
    owned = std::move(file_reads_.back());
    file_reads_.pop_back();
  }
  FileRead& file = *owned.release();  // the loop's until its completions are in
  file.path = path;
  file.handler.swap(handler);  // swapped in, as in start()
  // Whether a kept file may be read is decided at the end of the pass, once every change of
  // its folder reported until then is known.
  if (kept_file(path) != nullptr) {
    deferred_reads_.push_back(&file);
  } else {
    start_read(file);
  }
}

// A change of the folder that the kernel has seen may still wait, as the thread's task work,
// to be reported: where any work waits, it is run now, and a change among its completions
// forgets the kept files before their reads go to the kernel.
void RingLoop::settle_deferred_reads() {
  if (IO_URING_READ_ONCE(*ring_.sq.kflags) & IORING_SQ_TASKRUN) io_uring_get_events(&ring_);
  unsigned head = 0;
  io_uring_cqe* cqe = nullptr;
  io_uring_for_each_cqe(&ring_, head, cqe) {
    if (cqe->user_data == folder_change_.tag()) {
      forget_kept_files();
      break;
    }
  }
  // start_read defers nothing, so the list is read in place and keeps its room for the next
  // pass.
  for (FileRead* file : deferred_reads_) start_read(*file);
  deferred_reads_.clear();
}

void RingLoop::start_read(FileRead& file) {
  const KeptFile* kept = kept_file(file.path);
  const unsigned entries = kept != nullptr ? 1 : 2;
  if (io_uring_sq_space_left(&ring_) < entries) io_uring_submit(&ring_);
  if ((kept == nullptr && free_slots_.empty()) || io_uring_sq_space_left(&ring_) < entries) {
    FileHandler handler = std::move(file.handler);
    asio::post(io_, [text = base::read_file(file.path), handler = std::move(handler)]() mutable {
      std::move(handler)(std::move(text));
    });
    file_reads_.emplace_back(&file);
    return;
  }
  file.opened_here = kept == nullptr;
  file.left = int(entries);
  if (kept != nullptr) {
    file.slot = kept->slot;
  } else {
    file.slot = free_slots_.back();
    free_slots_.pop_back();
    file.keepable = keepable(file.path);
    file.changes_seen = folder_changes_;
  }

  auto add = [&](FileRead::Step step) {
    io_uring_sqe* sqe = io_uring_get_sqe(&ring_);
    link(file.steps[step]);
    sqe->user_data = file.steps[step].tag();
    return sqe;
  };
  if (file.opened_here) {
    // A failed open cancels the read. A direct descriptor is in no descriptor table, so no
    // exec can inherit it.
    io_uring_sqe* open = add(FileRead::Open);
    io_uring_prep_openat_direct(open, AT_FDCWD, file.path.c_str(), O_RDONLY, 0, file.slot);
    open->flags |= IOSQE_IO_LINK;
  }
  io_uring_sqe* read = add(FileRead::Read);
  io_uring_prep_read(read, int(file.slot), file.buffer.get(), unsigned(kFirstFileRead), 0);
  read->flags |= IOSQE_FIXED_FILE;
}

KeptFile* RingLoop::kept_file(const std::string& path) {
  for (KeptFile& kept : kept_files_) {
    if (kept.path == path) return &kept;
  }
  return nullptr;
}

bool RingLoop::keepable(const std::string& path) {
  if (!keepable_name(path)) return false;
  if (!folder_watched_) {
    if (folder_watch_fd_ < 0) folder_watch_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (folder_watch_fd_ < 0 || !watch_working_folder(folder_watch_fd_)) return false;
    folder_watched_ = true;
    arm_folder_watch();
  }
  return true;
}

void RingLoop::arm_folder_watch() {
  io_uring_sqe* sqe = next_sqe();
  if (sqe == nullptr) {
    forget_kept_files();  // unwatched, nothing may be kept
    folder_watched_ = false;
    return;
  }
  io_uring_prep_read(sqe, folder_watch_fd_, folder_events_, sizeof folder_events_, 0);
  link(folder_change_);
  sqe->user_data = folder_change_.tag();
}

void RingLoop::close_slot(unsigned slot) {
  if (io_uring_sqe* sqe = next_sqe()) {
    io_uring_prep_close_direct(sqe, slot);
    io_uring_sqe_set_data(sqe, nullptr);
  }
  free_slots_.push_back(slot);
}

void RingLoop::forget_kept_files() {
  ++folder_changes_;
  for (const KeptFile& kept : kept_files_) close_slot(kept.slot);
  kept_files_.clear();
}

void RingLoop::file_step_done(FileRead& file) {
  const int read = file.results[FileRead::Read];
  if (file.opened_here) {
    const int opened = file.results[FileRead::Open];
    if (opened < 0) {
      free_slots_.push_back(file.slot);
      give_back(file, base::file_error("open", file.path, -opened));
      return;
    }
    // Kept only where nothing changed in the folder since the open was asked for.
    if (file.keepable && file.changes_seen == folder_changes_ && kept_files_.size() < kKeptFiles &&
        kept_file(file.path) == nullptr && plain_file(file.path)) {
      kept_files_.push_back({file.path, file.slot});
    } else {
      close_slot(file.slot);
    }
  } else if (kept_file(file.path) == nullptr && read < 0) {
    // Forgotten while the read was under way, and its slot closed: read it afresh.
    FileHandler handler = std::move(file.handler);
    const std::string path = std::move(file.path);
    file_reads_.emplace_back(&file);
    read_file(path, std::move(handler));
    return;
  }
  if (read < 0) {
    give_back(file, base::file_error("read", file.path, -read));
  } else if (size_t(read) == kFirstFileRead) {
    give_back(file, base::read_file(file.path));  // larger than a template: whole, plainly
  } else {
    give_back(file, std::string(file.buffer.get(), size_t(read)));
  }
}

void RingLoop::give_back(FileRead& file, base::Result<std::string> text) {
  FileHandler handler = std::move(file.handler);
  file_reads_.emplace_back(&file);
  std::move(handler)(std::move(text));
}

// A handler may start the next operation on the same RingOp, or enter the ring.
void RingLoop::deliver() {
  struct Completion {
    RingOp* op;
    int result;
  };
  for (;;) {
    Completion batch[kReapBatch];
    unsigned count = 0;
    unsigned head = 0;
    io_uring_cqe* cqe = nullptr;
    io_uring_for_each_cqe(&ring_, head, cqe) {
      if (count == kReapBatch) break;
      batch[count++] = {operation_of(cqe->user_data), cqe->res};
    }
    if (count == 0) break;
    io_uring_cq_advance(&ring_, count);
    for (unsigned i = 0; i < count; ++i) {
      if (batch[i].op != nullptr) complete(*batch[i].op, batch[i].result);  // null: a cancel's
    }
  }
}

void RingLoop::complete(RingOp& op, int result) {
  unlink(op);
  switch (op.kind) {
    case Kind::Wakeup:
      arm_wakeup();
      return;
    case Kind::FolderChange:
      // What changed matters not: every kept file is opened again at its next read.
      forget_kept_files();
      if (result > 0 || result == -EINTR) {
        arm_folder_watch();
      } else {
        folder_watched_ = false;  // the watch failed: nothing is kept from here on
      }
      return;
    case Kind::FileStep: {
      FileRead& file = *op.file;
      file.results[&op - file.steps] = result;
      if (--file.left == 0) file_step_done(file);
      return;
    }
    case Kind::Send:
      if (result > 0) {
        op.sent += size_t(result);
        if (!advance(*op.message, size_t(result))) break;
      }
      if (result > 0 || result == -EAGAIN || result == -EINTR) {
        // The rest waits in the kernel for room; the handler stays with the operation. The
        // kernel may also give up a wait for room (after a wake-up that was no room) with
        // EAGAIN: the send then waits for room first, so it cannot spin.
        if (io_uring_sqe* sqe = next_sqe()) {
          io_uring_prep_sendmsg(sqe, op.fd, op.message, MSG_NOSIGNAL);
          if (result <= 0) sqe->ioprio |= IORING_RECVSEND_POLL_FIRST;
          link(op);
          sqe->user_data = op.tag();
          return;
        }
        result = -ENOBUFS;
      }
      break;
    case Kind::Receive:
      // As a send may: the receive waits for bytes first, then tries again.
      if (result == -EAGAIN || result == -EINTR) {
        if (io_uring_sqe* sqe = next_sqe()) {
          io_uring_prep_recv(sqe, op.fd, op.data, op.size, 0);
          sqe->ioprio |= IORING_RECVSEND_POLL_FIRST;
          link(op);
          sqe->user_data = op.tag();
          return;
        }
        result = -ENOBUFS;
      }
      break;
    default:
      break;
  }
  IoHandler handler = std::move(op.handler);
  if (op.kind == Kind::Timeout) {
    std::move(handler)(result == -ETIME ? boost::system::error_code{} : error_of(result), 0);
  } else if (op.kind == Kind::Send) {
    std::move(handler)(result < 0 ? error_of(result) : boost::system::error_code{}, op.sent);
  } else if (result < 0) {
    std::move(handler)(error_of(result), 0);
  } else if (result == 0 && op.kind == Kind::Receive) {
    std::move(handler)(asio::error::eof, 0);
  } else if (op.kind == Kind::Poll) {
    std::move(handler)(boost::system::error_code{}, 0);
  } else {
    std::move(handler)(boost::system::error_code{}, size_t(result));
  }
}

// Cancels what is still pending, waits for the kernel to let go of the buffers, and drops the
// handlers unrun, only once no operation is linked any more: dropping one may end a
// connection, and the stream and timer that go with it.
void RingLoop::drop_pending() {
  if (!ring_set_up_) return;
  std::vector<IoHandler> dropped;
  std::vector<FileHandler> dropped_files;
  auto collect = [&] {
    unsigned head = 0;
    unsigned seen = 0;
    io_uring_cqe* cqe = nullptr;
    io_uring_for_each_cqe(&ring_, head, cqe) {
      if (RingOp* op = operation_of(cqe->user_data); op != nullptr && op->pending) {
        unlink(*op);
        if (op->kind == Kind::FileStep) {
          if (--op->file->left == 0) {
            dropped_files.push_back(std::move(op->file->handler));
            file_reads_.emplace_back(op->file);
          }
        } else {
          dropped.push_back(std::move(op->handler));
        }
      }
      ++seen;
    }
    io_uring_cq_advance(&ring_, seen);
  };
  collect();
  for (FileRead* file : deferred_reads_) {
    dropped_files.push_back(std::move(file->handler));
    file_reads_.emplace_back(file);
  }
  deferred_reads_.clear();
  if (pending_ != nullptr) {
    if (io_uring_sqe* sqe = next_sqe()) {
      io_uring_prep_cancel64(sqe, 0, IORING_ASYNC_CANCEL_ANY);
      io_uring_sqe_set_data(sqe, nullptr);
    }
    io_uring_submit(&ring_);
    for (int waited = 0; pending_ != nullptr && waited < kShutdownWaitMs; waited += 10) {
      __kernel_timespec wait{0, 10'000'000};
      io_uring_cqe* cqe = nullptr;
      io_uring_wait_cqe_timeout(&ring_, &cqe, &wait);
      collect();
    }
  }
  // What the kernel never gave back is dropped once the ring is gone (in the destructor);
  // until then its handlers, and the buffers they own, stay.
  for (RingOp* op = pending_; op != nullptr; op = op->next) {
    if (op->kind != Kind::FileStep) dropped.push_back(std::move(op->handler));
  }
  if (pending_ != nullptr) {
    io_uring_queue_exit(&ring_);
    ring_set_up_ = false;
    pending_ = nullptr;
  }
  dropped.clear();
  dropped_files.clear();
}

}  // namespace

std::unique_ptr<IoLoop> make_ring_loop() {
  auto loop = std::make_unique<RingLoop>();
  if (!loop->set_up()) return nullptr;
  return loop;
}

}  // namespace web::internal

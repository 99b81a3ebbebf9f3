#include "web/socket_ring.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <cerrno>
#include <chrono>
#include <vector>

namespace web::internal {
namespace {

namespace asio = boost::asio;

// Submissions wait in the queue for the end of the pass; a full queue goes to the kernel at
// once. Completions of a busy thread collect in the larger completion queue, and the kernel
// keeps any beyond it rather than drop them.
constexpr unsigned kSubmissionEntries = 256;
constexpr unsigned kCompletionEntries = 4096;
// Deferred task work would suit a thread that only ever waits in the ring, but its eventfd
// signal reaches a thread asleep in the reactor only after an RCU grace period (tens of
// milliseconds); cooperative task work wakes it at once and otherwise runs at its next system
// call.
constexpr unsigned kSetupFlags =
    IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_COOP_TASKRUN | IORING_SETUP_TASKRUN_FLAG;

// Completions are delivered in batches of this many.
constexpr unsigned kReapBatch = 64;

// How long a closing ring waits for the kernel to give back the buffers of cancelled
// operations.
constexpr int kShutdownWaitMs = 1000;

// A pass whose submission the kernel refused is tried again after 1 ms, doubled with every
// further refusal up to 64 ms.
constexpr std::chrono::milliseconds kFirstRetryWait{1};
constexpr int kMaxRetryShift = 6;

thread_local SocketRing* this_thread_ring = nullptr;

int set_up_ring(io_uring& ring) {
  io_uring_params params{};
  params.flags = kSetupFlags | IORING_SETUP_CQSIZE;
  params.cq_entries = kCompletionEntries;
  const int error = io_uring_queue_init_params(kSubmissionEntries, &ring, &params);
  if (error < 0) return error;
  // A receive must wait by polling inside the kernel, not in a worker thread; completions
  // must never be dropped.
  const unsigned needed = IORING_FEAT_FAST_POLL | IORING_FEAT_NODROP;
  if ((params.features & needed) != needed) {
    io_uring_queue_exit(&ring);
    return -ENOTSUP;
  }
  return 0;
}

// An operation is known to the kernel by its address and, in the bits above the address space
// of a process, the count of operations started on it, so that a cancel can only ever reach the
// one it was meant for, never a later one on the same RingOperation, nor one of another
// connection that came to live at the same address.
constexpr int kCountShift = 48;
constexpr uint64_t kAddressMask = (uint64_t{1} << kCountShift) - 1;

RingOperation* operation_of(uint64_t user_data) {
  return reinterpret_cast<RingOperation*>(user_data & kAddressMask);
}

boost::system::error_code error_of(int result) {
  if (result == -ECANCELED) return asio::error::operation_aborted;
  return {-result, boost::system::system_category()};
}

}  // namespace

bool SocketRing::available() {
  io_uring ring{};
  if (set_up_ring(ring) < 0) return false;
  const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  const bool registered = fd >= 0 && io_uring_register_eventfd(&ring, fd) == 0;
  if (fd >= 0) ::close(fd);
  io_uring_queue_exit(&ring);
  return registered;
}

std::unique_ptr<SocketRing> SocketRing::open(asio::io_context& io) {
  std::unique_ptr<SocketRing> ring(new SocketRing(io));
  if (set_up_ring(ring->ring_) < 0) return nullptr;
  ring->set_up_ = true;
  const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) return nullptr;
  boost::system::error_code ec;
  ring->wakeup_.assign(fd, ec);
  if (ec) {
    ::close(fd);
    return nullptr;
  }
  if (io_uring_register_eventfd(&ring->ring_, fd) != 0) return nullptr;
  this_thread_ring = ring.get();
  ring->watch();
  return ring;
}

SocketRing* SocketRing::of_this_thread() {
  return this_thread_ring;
}

SocketRing::SocketRing(asio::io_context& io) : io_(io), wakeup_(io), retry_(io) {}

SocketRing::~SocketRing() {
  if (this_thread_ring == this) this_thread_ring = nullptr;
  if (!set_up_) return;
  // The handlers are dropped only once the kernel is done with the buffers they refer to.
  std::vector<IoHandler> dropped;
  auto collect = [&] {
    unsigned head = 0;
    unsigned seen = 0;
    io_uring_cqe* cqe = nullptr;
    io_uring_for_each_cqe(&ring_, head, cqe) {
      if (RingOperation* op = operation_of(cqe->user_data)) {
        if (op->pending_) dropped.push_back(finish(*op));
      }
      ++seen;
    }
    io_uring_cq_advance(&ring_, seen);
  };
  collect();
  if (pending_ != nullptr) {
    io_uring_sqe* sqe = next_sqe();
    if (sqe != nullptr) {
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
  io_uring_queue_exit(&ring_);
  // What the kernel never gave back is dropped after the ring, and its operations, are gone.
  for (RingOperation* op = pending_; op != nullptr; op = op->next_) {
    op->pending_ = false;
    dropped.push_back(std::move(op->handler_));
  }
  pending_ = nullptr;
  dropped.clear();
}

io_uring_sqe* SocketRing::next_sqe() {
  io_uring_sqe* sqe = io_uring_get_sqe(&ring_);
  if (sqe != nullptr) return sqe;
  // A full queue goes now; its completions are reaped in the pass.
  io_uring_submit(&ring_);
  return io_uring_get_sqe(&ring_);
}

uint64_t SocketRing::tag_of(const RingOperation& op) {
  return reinterpret_cast<uintptr_t>(&op) | (uint64_t{op.started_} << kCountShift);
}

io_uring_sqe* SocketRing::entry_for(IoHandler& handler) {
  io_uring_sqe* sqe = next_sqe();
  if (sqe != nullptr) return sqe;
  asio::post(io_, [handler = std::move(handler)]() mutable {
    std::move(handler)(asio::error::no_buffer_space, 0);
  });
  return nullptr;
}

void SocketRing::start(RingOperation& op, io_uring_sqe* sqe, IoHandler handler) {
  ++op.started_;
  sqe->user_data = tag_of(op);
  // Swapped in: this Asio's move assignment wraps the handler in another instead of moving it.
  op.handler_.swap(handler);
  op.pending_ = true;
  op.previous_ = nullptr;
  op.next_ = pending_;
  if (pending_ != nullptr) pending_->previous_ = &op;
  pending_ = &op;
  schedule_pass();
}

IoHandler SocketRing::finish(RingOperation& op) {
  op.pending_ = false;
  if (op.previous_ != nullptr) op.previous_->next_ = op.next_;
  if (op.next_ != nullptr) op.next_->previous_ = op.previous_;
  if (pending_ == &op) pending_ = op.next_;
  return std::move(op.handler_);
}

void SocketRing::receive(RingOperation& op, int fd, void* data, size_t size, IoHandler handler) {
  io_uring_sqe* sqe = entry_for(handler);
  if (sqe == nullptr) return;
  io_uring_prep_recv(sqe, fd, data, size, 0);
  start(op, sqe, std::move(handler));
}

void SocketRing::send(RingOperation& op, int fd, const msghdr* message, IoHandler handler) {
  io_uring_sqe* sqe = entry_for(handler);
  if (sqe == nullptr) return;
  io_uring_prep_sendmsg(sqe, fd, message, MSG_NOSIGNAL);
  start(op, sqe, std::move(handler));
}

void SocketRing::wait_readable(RingOperation& op, int fd, IoHandler handler) {
  io_uring_sqe* sqe = entry_for(handler);
  if (sqe == nullptr) return;
  io_uring_prep_poll_add(sqe, fd, POLLIN);
  start(op, sqe, std::move(handler));
}

void SocketRing::cancel(RingOperation& op) {
  if (!op.pending_) return;
  // The cancel goes to the kernel ahead of any later operation on `op`, and completions are
  // reaped only after a submission, so it can only reach the operation pending now.
  io_uring_sqe* sqe = next_sqe();
  if (sqe == nullptr) return;  // the time limit cancels again on its next check
  io_uring_prep_cancel64(sqe, tag_of(op), 0);
  io_uring_sqe_set_data(sqe, nullptr);
  schedule_pass();
}

void SocketRing::schedule_pass() {
  if (pass_scheduled_) return;
  pass_scheduled_ = true;
  // Posted behind what is ready now, so one pass takes the submissions of all of it.
  asio::post(io_, [this] { pass(); });
}

void SocketRing::retry_later() {
  pass_scheduled_ = true;  // no other pass before the wait is over
  const int shift = std::min(failed_passes_++, kMaxRetryShift);
  retry_.expires_after(kFirstRetryWait * (1 << shift));
  retry_.async_wait([this](boost::system::error_code ec) {
    if (!ec) pass();
  });
}

bool SocketRing::kernel_has_work() const {
  const unsigned flags = IO_URING_READ_ONCE(*ring_.sq.kflags);
  return io_uring_cq_ready(&ring_) > 0 || io_uring_sq_ready(&ring_) > 0 ||
         (flags & (IORING_SQ_TASKRUN | IORING_SQ_CQ_OVERFLOW)) != 0;
}

// One io_uring_enter submits what collected and has the kernel finish what is ready; then
// every completion is delivered.
void SocketRing::pass() {
  pass_scheduled_ = false;
  const unsigned flags = IO_URING_READ_ONCE(*ring_.sq.kflags);
  if (io_uring_sq_ready(&ring_) > 0 || (flags & (IORING_SQ_TASKRUN | IORING_SQ_CQ_OVERFLOW))) {
    // The completions this call posts need no signal: they are reaped below. Work the kernel
    // adds meanwhile shows in the flags, looked at after.
    io_uring_cq_eventfd_toggle(&ring_, false);
    int result = 0;
    do {
      result = io_uring_submit_and_get_events(&ring_);
    } while (result == -EINTR);
    io_uring_cq_eventfd_toggle(&ring_, true);
    const bool more = (IO_URING_READ_ONCE(*ring_.sq.kflags) & IORING_SQ_TASKRUN) != 0;
    if (result < 0) {
      // Refused (the kernel short of memory, or of room for completions until these are
      // reaped): the submissions stay queued and the next pass tries again after a wait
      // that doubles up to a bound, rather than at once, over and over.
      retry_later();
    } else {
      failed_passes_ = 0;
      if (more || io_uring_sq_ready(&ring_) > 0) schedule_pass();
    }
  }
  struct Completion {
    RingOperation* op;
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
    // A handler may start the next operation on the same RingOperation, or enter the ring.
    for (unsigned i = 0; i < count; ++i) {
      RingOperation* op = batch[i].op;
      if (op == nullptr) continue;  // a cancel's own completion
      IoHandler handler = finish(*op);
      const int result = batch[i].result;
      if (result < 0) {
        std::move(handler)(error_of(result), 0);
      } else if (result == 0) {
        std::move(handler)(asio::error::eof, 0);
      } else {
        std::move(handler)(boost::system::error_code{}, size_t(result));
      }
    }
  }
}

// The reactor reads the eventfd when it signals, so a wait is armed again without a system
// call (an armed readiness wait would cost an epoll_ctl each time). The read asks for more than
// the counter's eight bytes: a short read tells the reactor to wait for the next edge rather
// than try a read that would fail.
void SocketRing::watch() {
  wakeup_.async_read_some(asio::buffer(wakeup_count_),
                          [this](boost::system::error_code ec, size_t) {
                            if (ec) return;
                            if (!pass_scheduled_ && kernel_has_work()) pass();
                            watch();
                          });
}

}  // namespace web::internal

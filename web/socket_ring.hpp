// An I/O thread's io_uring for the sockets of its connections. A receive on the ring that finds
// no data waits inside the kernel, so no call fails for want of bytes; submissions collect and
// go to the kernel in one io_uring_enter per pass of the thread's loop, which also reaps what
// completed meanwhile.
//
// The thread's io_context learns of completions through an eventfd the kernel signals and the
// reactor watches (registered once, edge-triggered). The kernel finishes a receive whose data
// arrived at the thread's next system call, without interrupting it while it runs.
#pragma once

#include <liburing.h>
#include <sys/socket.h>

#include <array>
#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace web::internal {

using IoHandler = boost::asio::any_completion_handler<void(boost::system::error_code, size_t)>;

// One operation on the ring; it stays where it is until its completion has been delivered, and
// carries at most one operation at a time.
class RingOperation {
 public:
  RingOperation() = default;
  RingOperation(const RingOperation&) = delete;
  RingOperation& operator=(const RingOperation&) = delete;

  bool pending() const { return pending_; }

 private:
  friend class SocketRing;
  IoHandler handler_;
  bool pending_ = false;
  uint16_t started_ = 0;  // operations started on it, wrapping
  RingOperation* previous_ = nullptr;
  RingOperation* next_ = nullptr;
};

class SocketRing {
 public:
  // Whether this system sets up such rings (kernel version, features, no filter refusing
  // io_uring). Asked once, at start-up; the answer holds for every I/O thread.
  static bool available();
  // The calling thread's ring, serving `io`, which that thread runs; null where the kernel
  // refuses it (the thread then uses the reactor alone).
  static std::unique_ptr<SocketRing> open(boost::asio::io_context& io);
  // The ring of the calling I/O thread, if it has one.
  static SocketRing* of_this_thread();

  // Cancels what is still pending, waits for the kernel to let go of the buffers, and drops
  // the handlers unrun. Call on the ring's thread once its io_context has stopped.
  ~SocketRing();
  SocketRing(const SocketRing&) = delete;
  SocketRing& operator=(const SocketRing&) = delete;

  // A receive of at most `size` bytes into `data`, which stays valid until the handler runs.
  // The handler gets end of file for an orderly shutdown by the peer.
  void receive(RingOperation& op, int fd, void* data, size_t size, IoHandler handler);
  // A send of what `message` describes, which stays valid until the handler runs; waits in the
  // kernel while the socket is full. The handler gets how many bytes went, maybe fewer.
  void send(RingOperation& op, int fd, const msghdr* message, IoHandler handler);
  // A wait until `fd` is readable (or closed, or failed); the handler gets no bytes.
  void wait_readable(RingOperation& op, int fd, IoHandler handler);
  // Ends the pending operation early: its handler gets operation_aborted (or its result, when
  // it completed first).
  void cancel(RingOperation& op);

 private:
  explicit SocketRing(boost::asio::io_context& io);
  io_uring_sqe* next_sqe();
  // The entry for a new operation; null when none is free, and the handler has been posted
  // the failure.
  io_uring_sqe* entry_for(IoHandler& handler);
  void start(RingOperation& op, io_uring_sqe* sqe, IoHandler handler);
  static uint64_t tag_of(const RingOperation& op);
  // Takes a completed operation off the pending list; its handler, to run or drop.
  IoHandler finish(RingOperation& op);
  void schedule_pass();
  void pass();
  // The next pass after a refused submission, later each time it is refused again.
  void retry_later();
  void watch();
  bool kernel_has_work() const;

  io_uring ring_{};
  bool set_up_ = false;
  boost::asio::io_context& io_;
  boost::asio::posix::stream_descriptor wakeup_;
  std::array<char, 16> wakeup_count_;
  boost::asio::steady_timer retry_;
  int failed_passes_ = 0;
  bool pass_scheduled_ = false;
  RingOperation* pending_ = nullptr;  // every operation the kernel holds
};

}  // namespace web::internal

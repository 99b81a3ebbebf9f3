// A connection's socket and the way its waits go: receives, sends that wait for room and the
// wait of a parked connection are on the I/O thread's ring where the thread has one, through
// the reactor elsewhere. The rest (a write the socket takes at once, shutdown, close) is the
// same on both.
#pragma once

#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>

#include "web/socket.hpp"
#include "web/socket_ring.hpp"

namespace web::internal {

// The ring's operations do not connect the cancellation slot of their completion handler: the
// one thing that ends a wait early is a connection's deadline, which calls cancel() below, and
// that reaches the ring. Nothing in the server emits a per-operation cancellation (no awaitable
// operators, parallel groups or cancellable co_spawn), so a slot would have no sender.
class Stream {
 public:
  // Call on the I/O thread of the socket's context: it takes that thread's ring.
  explicit Stream(Socket socket)
      : socket_(std::move(socket)), ring_(SocketRing::of_this_thread()) {}
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  Socket& socket() { return socket_; }
  // Whether sends wait on the ring; where not, the reactor waits for room in the socket.
  bool sends_on_ring() const { return ring_ != nullptr; }

  // Receives at most buffer.size() bytes, waiting until some arrive; end of file when the
  // peer has shut down its side. One receive at a time.
  template <typename Token>
  auto async_read_some(boost::asio::mutable_buffer buffer, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, size_t)>(
        [this](auto handler, boost::asio::mutable_buffer into) {
          if (ring_ != nullptr) {
            ring_->receive(operation_, socket_.native_handle(), into.data(), into.size(),
                           std::move(handler));
          } else {
            socket_.async_read_some(into, std::move(handler));
          }
        },
        token, buffer);
  }

  // On the ring only: sends what `message` describes (valid until the handler runs), waiting
  // while the socket is full; how many bytes went, maybe fewer than all.
  template <typename Token>
  auto async_send(const msghdr& message, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, size_t)>(
        [this, &message](auto handler) {
          ring_->send(operation_, socket_.native_handle(), &message, std::move(handler));
        },
        token);
  }

  // Waits until the socket has bytes to read (or has been closed, or failed). On the ring the
  // kernel looks at the socket itself; the reactor's edge-triggered registration may still
  // hold a readiness the ring's receives have since consumed.
  template <typename Token>
  auto async_wait_readable(Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, size_t)>(
        [this](auto handler) {
          if (ring_ != nullptr) {
            ring_->wait_readable(operation_, socket_.native_handle(), std::move(handler));
          } else {
            socket_.async_wait(Socket::wait_read, [handler = std::move(handler)](
                                                      boost::system::error_code ec) mutable {
              std::move(handler)(ec, 0);
            });
          }
        },
        token);
  }

  // Ends whatever is pending on the socket: its handler gets operation_aborted.
  void cancel() {
    boost::system::error_code ignored;
    socket_.cancel(ignored);
    if (ring_ != nullptr) ring_->cancel(operation_);
  }

 private:
  Socket socket_;
  SocketRing* ring_;
  RingOperation operation_;  // one at a time: a receive, a send or a wait
};

}  // namespace web::internal

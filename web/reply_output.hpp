// Where a reply goes while its handler runs: the connection hands the reply encoder an output,
// and the writer knows no socket.
#pragma once

#include <array>
#include <boost/asio/buffer.hpp>
#include <cstddef>
#include <optional>

namespace web::internal {

class ReplyOutput {
 public:
  // Writes what the client takes now without waiting; how many bytes it took, or nothing when
  // the client cannot be written to any more.
  virtual std::optional<size_t> send_now(std::array<boost::asio::const_buffer, 2> bytes) = 0;
  // Asks for a call of ReplyEncoder::flush() once the handler waits for something or returns,
  // so bytes written in a burst leave in one send.
  virtual void flush_soon() = 0;
  // Consumes what of the request body is already buffered; whether the body is then complete.
  // A reply whose head goes out before its request body is read needs to know whether the
  // connection can carry another request.
  virtual bool request_body_done() = 0;

 protected:
  ~ReplyOutput() = default;
};

}  // namespace web::internal

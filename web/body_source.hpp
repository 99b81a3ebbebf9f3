// How a request's body reaches the handler: the connection hands the request a body source,
// and the request knows no more of the connection than this.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <string>

namespace web::internal {

enum class BodyRead {
  Complete,    // the whole body is in the sink
  TooLarge,    // the body is longer than the limit; the sink holds none of it
  ClientGone,  // the client could not be sent "100 Continue"
  Failed,      // the body ended early, its framing is broken, or its time limit was reached
};

class BodySource {
 public:
  // Reads the whole body into `sink` when it is at most `limit` bytes, within the body time
  // limit. "HTTP/1.1 100 Continue" goes out first when the client waits for it. Once the
  // body has been read, or found too large, later calls return at once.
  virtual boost::asio::awaitable<BodyRead> read_all(std::string& sink, size_t limit) = 0;

 protected:
  ~BodySource() = default;
};

}  // namespace web::internal

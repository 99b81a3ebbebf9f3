// The server's time limits and thread count. Internal: the real server uses the defaults; a
// test or benchmark server may change them before listen_and_serve (tests run with short
// limits so that time-limit cases take a second, not a minute).
#pragma once

#include <chrono>

namespace web::internal {

struct Limits {
  // A new connection must deliver a whole request head within this.
  std::chrono::milliseconds first_head{10'000};
  // Between requests a connection may stay silent this long, then has rest_of_head for the
  // rest of the head once its first byte is in.
  std::chrono::milliseconds idle{120'000};
  std::chrono::milliseconds rest_of_head{10'000};
  // Reading a request body, and writing a reply.
  std::chrono::milliseconds body{60'000};
  std::chrono::milliseconds reply_write{60'000};
  // After a reply that closes the connection with input still unread: the sending side is
  // closed first and what arrives is read for this long, so the client sees the reply rather
  // than a reset.
  std::chrono::milliseconds linger{500};
  // I/O threads; 0 picks one per hardware thread.
  int io_threads = 0;
};

const Limits& limits();
void set_limits(const Limits& limits);

}  // namespace web::internal

// One request and its reply: the state a connection needs while a request is under way, taken
// from a per-thread pool when bytes arrive and given back when the connection goes idle, so an
// idle connection holds no buffers.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"
#include "web/body_decoder.hpp"
#include "web/form.hpp"
#include "web/input_buffer.hpp"
#include "web/reply_writer.hpp"
#include "web/request_head.hpp"

namespace web::internal {

class Connection;

struct Exchange {
  Connection* connection = nullptr;
  InputBuffer input;
  size_t head_length = 0;  // the head occupies input[0, head_length) while the request runs
  RequestHead head;
  BodyDecoder body;
  bool body_broken = false;  // a framing error or a failed read: nothing more can be read
  bool continue_sent = false;
  ReplyWriter reply;

  bool form_parsed = false;
  std::string form_error;  // the first decoding error, when form_failed
  bool form_failed = false;
  std::vector<FormField> form_fields;
  std::string form_body;

  // Readies the per-request parts for the head just parsed.
  void start_request(Connection& owner);
  // Consumes what of the body is already buffered; true when the body is then complete.
  bool consume_buffered_body();
  // Moves the bytes after this request down to the start, for the next head.
  void end_request();
};

// The calling thread's pool.
Exchange* acquire_exchange();
void release_exchange(Exchange* exchange);
// Called on every deadline sweep of the thread: the exchanges its pool did not need over the
// last second are freed, and their memory goes back to the system, so that a burst of busy
// connections leaves nothing behind once they are quiet.
void trim_exchange_pool();

}  // namespace web::internal

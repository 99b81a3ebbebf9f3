// A connection's buffers and the parts of the request under way: taken from a per-thread pool
// when bytes arrive and given back when the connection goes idle, so an idle connection holds
// no buffers.
#pragma once

#include "web/body_decoder.hpp"
#include "web/form.hpp"
#include "web/input_buffer.hpp"
#include "web/reply_encoder.hpp"
#include "web/request_head.hpp"

namespace web::internal {

struct Exchange {
  InputBuffer input;
  RequestHead head;  // its views point into `input`
  BodyDecoder body;
  FormState form;
  ReplyEncoder reply;
};

// The calling thread's pool.
Exchange* acquire_exchange();
void release_exchange(Exchange* exchange);
// Called on every deadline sweep of the thread: the exchanges its pool did not need over the
// last second are freed, and their memory goes back to the system, so that a burst of busy
// connections leaves nothing behind once they are quiet. Whether some may still be freed later.
bool trim_exchange_pool();

}  // namespace web::internal

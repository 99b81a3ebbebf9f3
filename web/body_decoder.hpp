// Request body framing: a Content-Length count or the chunked transfer coding (RFC 9112, 7.1),
// decoded from what the connection has buffered.
#pragma once

#include <cstdint>
#include <string>

#include "web/input_buffer.hpp"
#include "web/request_head.hpp"

namespace web::internal {

enum class BodyProgress {
  Complete,     // the whole body is consumed
  NeedMore,     // the buffered bytes ran out
  BudgetSpent,  // `budget` data bytes were taken and the body goes on
  Malformed,    // the chunked framing is broken; the connection cannot be read further
};

class BodyDecoder {
 public:
  void start(BodyFraming framing, uint64_t content_length);
  bool complete() const { return state_ == State::Done; }
  // Data bytes still announced by a Content-Length (0 for chunked bodies).
  uint64_t announced_remaining() const {
    return framing_ == BodyFraming::ContentLength ? remaining_ : 0;
  }

  // Consumes buffered body bytes, appending the data to `sink` (null discards it). Takes at
  // most `budget` data bytes and lowers `budget` by what it took.
  BodyProgress decode(InputBuffer& input, std::string* sink, uint64_t& budget);

 private:
  enum class State { ChunkSize, ChunkData, ChunkDataEnd, Trailer, LengthData, Done };
  BodyProgress take_data(InputBuffer& input, std::string* sink, uint64_t& budget, State next);

  BodyFraming framing_ = BodyFraming::None;
  State state_ = State::Done;
  uint64_t remaining_ = 0;
  uint64_t trailer_bytes_ = 0;
};

}  // namespace web::internal

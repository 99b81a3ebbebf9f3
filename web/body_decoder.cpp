/*
 * Decodes a request body as a state machine over the connection's input buffer. start() picks the
 * first state from the framing, and decode() then moves from state to state until the body ends,
 * the bytes or the budget run out, or the framing proves broken. The position is kept in members
 * between calls, so the caller can receive more bytes and call decode() again. Framing lines are
 * consumed only once complete, which means an unfinished one must stay in the buffer.
 */
#include "web/body_decoder.hpp"

#include <algorithm>

#include "base/ascii.hpp"
#include "web/http_tokens.hpp"

namespace web::internal {
namespace {

// A chunk-size line (with extensions) or a trailer line longer than this is refused, and so
// is a trailer section above kMaxTrailerBytes.
constexpr size_t kMaxLineBytes = 4096;
constexpr uint64_t kMaxTrailerBytes = 64 * 1024;

enum class LineStatus { Complete, Incomplete, TooLong };

// The next line of the buffered bytes, without its LF or CRLF.
LineStatus next_line(std::string_view bytes, std::string_view& line, size_t& consumed) {
  // `line` and `consumed` are set only for Complete. `line` points into the buffered bytes, so its
  // text must be used before they move.
  const size_t lf = bytes.find('\n');
  if (lf == std::string_view::npos) {
    return bytes.size() > kMaxLineBytes ? LineStatus::TooLong : LineStatus::Incomplete;
  }
  if (lf > kMaxLineBytes) return LineStatus::TooLong;
  consumed = lf + 1;
  line = bytes.substr(0, lf > 0 && bytes[lf - 1] == '\r' ? lf - 1 : lf);
  return LineStatus::Complete;
}

// chunk-size [ chunk-ext ]: hexadecimal digits, then optionally white space and ";" extensions.
bool parse_chunk_size(std::string_view line, uint64_t& size) {
  const size_t semicolon = line.find(';');
  const std::string_view digits = trim_spaces(line.substr(0, semicolon));
  // Fifteen hexadecimal digits fill at most 60 bits, so the sum below cannot overflow. Leading
  // zeros count as digits too. For example, "1A;x=y" gives 1 * 16 + 10 = 26.
  if (digits.empty() || digits.size() > 15) return false;
  uint64_t value = 0;
  for (char c : digits) {
    const int digit = base::hex_digit_value(c);
    if (digit < 0) return false;
    value = value * 16 + static_cast<uint64_t>(digit);
  }
  size = value;
  return true;
}

}  // namespace

void BodyDecoder::start(BodyFraming framing, uint64_t content_length) {
  framing_ = framing;
  trailer_bytes_ = 0;
  remaining_ = 0;
  switch (framing) {
    case BodyFraming::None:
      state_ = State::Done;
      break;
    case BodyFraming::ContentLength:
      remaining_ = content_length;
      // An empty body is done at once, without waiting for bytes that will not come.
      state_ = content_length > 0 ? State::LengthData : State::Done;
      break;
    case BodyFraming::Chunked:
      state_ = State::ChunkSize;
      break;
  }
}

BodyProgress BodyDecoder::take_data(InputBuffer& input, std::string* sink, uint64_t& budget,
                                    State next) {
  const std::string_view bytes = input.unread();
  // With 10 bytes remaining, 6 buffered and a budget of 4, this takes 4 and returns BudgetSpent;
  // with a budget of 100 it takes 6 and returns NeedMore.
  const uint64_t n = std::min<uint64_t>({remaining_, bytes.size(), budget});
  if (sink != nullptr) sink->append(bytes.data(), static_cast<size_t>(n));
  input.consume(static_cast<size_t>(n));
  remaining_ -= n;
  budget -= n;
  // Tested before the budget, so data that ends exactly on the budget counts as complete.
  if (remaining_ == 0) {
    state_ = next;
    return BodyProgress::Complete;
  }
  return budget == 0 ? BodyProgress::BudgetSpent : BodyProgress::NeedMore;
}

BodyProgress BodyDecoder::decode(InputBuffer& input, std::string* sink, uint64_t& budget) {
  for (;;) {
    std::string_view line;
    size_t consumed = 0;
    switch (state_) {
      case State::Done:
        return BodyProgress::Complete;

      case State::LengthData: {
        const BodyProgress progress = take_data(input, sink, budget, State::Done);
        if (progress != BodyProgress::Complete) return progress;
        break;
      }

      case State::ChunkSize: {
        const LineStatus status = next_line(input.unread(), line, consumed);
        if (status == LineStatus::Incomplete) return BodyProgress::NeedMore;
        // A malformed line is left unconsumed and the state unchanged, so a further call fails
        // again.
        if (status == LineStatus::TooLong || !parse_chunk_size(line, remaining_)) {
          return BodyProgress::Malformed;
        }
        input.consume(consumed);
        state_ = remaining_ == 0 ? State::Trailer : State::ChunkData;
        break;
      }

      case State::ChunkData: {
        if (input.empty()) return BodyProgress::NeedMore;
        // An earlier chunk may have used the budget exactly. Framing costs no budget, so a body
        // whose last data byte spends it can still reach its end; only another data chunk stops
        // here.
        if (budget == 0) return BodyProgress::BudgetSpent;
        const BodyProgress progress = take_data(input, sink, budget, State::ChunkDataEnd);
        if (progress != BodyProgress::Complete) return progress;
        break;
      }

      case State::ChunkDataEnd: {
        const std::string_view bytes = input.unread();
        // A lone CR may be half of a CRLF split between two reads. Waiting for the next byte also
        // makes bytes[1] below valid.
        if (bytes.empty() || (bytes.size() == 1 && bytes[0] == '\r')) return BodyProgress::NeedMore;
        if (bytes[0] == '\n') {
          input.consume(1);
        } else if (bytes[0] == '\r' && bytes[1] == '\n') {
          input.consume(2);
        } else {
          return BodyProgress::Malformed;
        }
        state_ = State::ChunkSize;
        break;
      }

      case State::Trailer: {
        // Trailer fields are read and dropped; an empty line ends the body.
        const LineStatus status = next_line(input.unread(), line, consumed);
        if (status == LineStatus::Incomplete) return BodyProgress::NeedMore;
        // Line breaks count towards the limit, as does the final empty line. An incomplete line
        // returned above, so it is not counted twice.
        trailer_bytes_ += consumed;
        if (status == LineStatus::TooLong || trailer_bytes_ > kMaxTrailerBytes) {
          return BodyProgress::Malformed;
        }
        input.consume(consumed);
        if (line.empty()) state_ = State::Done;
        break;
      }
    }
  }
}

}  // namespace web::internal

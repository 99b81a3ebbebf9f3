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

enum class LineStatus { Complete, Incomplete, TooLong, BareLf };

// The next line of the buffered bytes, without its CRLF. The chunked framing's lines end in
// CRLF (RFC 9112, 7.1); the bare LF that a head may use (2.2) is not one of them here, where a
// recipient that ends lines at CRLF only would read the body to a different end.
LineStatus next_line(std::string_view bytes, std::string_view& line, size_t& consumed) {
  const size_t lf = bytes.find('\n');
  if (lf == std::string_view::npos) {
    return bytes.size() > kMaxLineBytes ? LineStatus::TooLong : LineStatus::Incomplete;
  }
  if (lf > kMaxLineBytes) return LineStatus::TooLong;
  if (lf == 0 || bytes[lf - 1] != '\r') return LineStatus::BareLf;
  consumed = lf + 1;
  line = bytes.substr(0, lf - 1);
  return LineStatus::Complete;
}

// chunk-ext = *( BWS ";" BWS chunk-ext-name [ BWS "=" BWS chunk-ext-val ] ), a name being a
// token and a value a token or a quoted string. Extensions are read and dropped; a line that
// holds anything else (white space at its end, a control byte) is no chunk line.
bool is_chunk_extension(std::string_view ext) {
  while (!ext.empty()) {
    ext = trim_leading_spaces(ext);
    if (ext.empty() || ext.front() != ';') return false;
    ext = trim_leading_spaces(ext.substr(1));
    const size_t name = token_length(ext);
    if (name == 0) return false;
    ext.remove_prefix(name);
    const std::string_view after_name = trim_leading_spaces(ext);
    if (!after_name.empty() && after_name.front() == '=') {
      ext = trim_leading_spaces(after_name.substr(1));
      const size_t value =
          ext.empty() || ext.front() != '"' ? token_length(ext) : quoted_string_length(ext);
      if (value == 0) return false;
      ext.remove_prefix(value);
    }
  }
  return true;
}

// chunk-size [ chunk-ext ], chunk-size being 1*HEXDIG (RFC 9112, 7.1): nothing comes before
// the digits, and at most 15 of them are taken.
bool parse_chunk_size(std::string_view line, uint64_t& size) {
  size_t digits = 0;
  uint64_t value = 0;
  for (; digits < line.size() && base::is_ascii_hex_digit(line[digits]); ++digits) {
    if (digits == 15) return false;
    value = value * 16 + static_cast<uint64_t>(base::hex_digit_value(line[digits]));
  }
  if (digits == 0 || !is_chunk_extension(line.substr(digits))) return false;
  size = value;
  return true;
}

// trailer-section = *( field-line CRLF ) (RFC 9112, 7.1.2): each line a field name, a colon
// and a value. Anything else, a folded line among them, means the body did not end where
// its sender thought.
bool is_field_line(std::string_view line) {
  const size_t name = token_length(line);
  return name > 0 && name < line.size() && line[name] == ':' &&
         !has_control_byte(line.substr(name + 1));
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
        if (status != LineStatus::Complete || !parse_chunk_size(line, remaining_)) {
          return BodyProgress::Malformed;
        }
        input.consume(consumed);
        state_ = remaining_ == 0 ? State::Trailer : State::ChunkData;
        break;
      }

      case State::ChunkData: {
        if (input.empty()) return BodyProgress::NeedMore;
        if (budget == 0) return BodyProgress::BudgetSpent;
        const BodyProgress progress = take_data(input, sink, budget, State::ChunkDataEnd);
        if (progress != BodyProgress::Complete) return progress;
        break;
      }

      case State::ChunkDataEnd: {
        const std::string_view bytes = input.unread();
        if (bytes.empty() || (bytes.size() == 1 && bytes[0] == '\r')) return BodyProgress::NeedMore;
        if (bytes[0] != '\r' || bytes[1] != '\n') return BodyProgress::Malformed;
        input.consume(2);
        state_ = State::ChunkSize;
        break;
      }

      case State::Trailer: {
        // Trailer fields are read and dropped; an empty line ends the body.
        const LineStatus status = next_line(input.unread(), line, consumed);
        if (status == LineStatus::Incomplete) return BodyProgress::NeedMore;
        trailer_bytes_ += consumed;
        if (status != LineStatus::Complete || trailer_bytes_ > kMaxTrailerBytes ||
            (!line.empty() && !is_field_line(line))) {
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

#include "web/reply_encoder.hpp"

#include <charconv>

#include "base/ascii.hpp"
#include "web/date_header.hpp"
#include "web/http_tokens.hpp"
#include "web/sniff.hpp"
#include "web/status_text.hpp"
#include "web/web.hpp"

namespace web::internal {
namespace {

// A client that takes nothing while the handler goes on writing is given up at this much.
constexpr size_t kMaxQueuedBytes = size_t{64} << 20;
// A handler that writes this much without waiting for anything has it sent at once rather
// than queued until it waits.
constexpr size_t kSendAtOnceBytes = 64 * 1024;

void append_number(std::string& out, uint64_t value, int base = 10) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value, base);
  out.append(digits, result.ptr);
}

// Header text must not break the head: line breaks become spaces.
std::string without_line_breaks(std::string text) {
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

}  // namespace

void ReplyEncoder::start(const RequestHead& request, ReplyOutput& output) {
  request_ = &request;
  output_ = &output;
  status_ = 200;
  headers_.clear();
  body_.clear();
  head_.clear();
  pending_.clear();
  pending_sent_ = 0;
  framing_ = Framing::ContentLength;
  committed_ = send_body_ = must_close_ = closing_ = gone_ = false;
}

void ReplyEncoder::shrink() {
  for (std::string* text : {&body_, &head_, &pending_}) {
    if (text->capacity() > kBufferSize * 32) std::string().swap(*text);
  }
}

void ReplyEncoder::set_status(int code) {
  // Codes below 200 are interim replies, which are the server's to send.
  if (!committed_ && code >= 200 && code <= 999) status_ = code;
}

void ReplyEncoder::set_header(std::string name, std::string value) {
  if (committed_) return;
  // The server frames the body itself.
  if (base::equals_ignoring_ascii_case(name, "content-length") ||
      base::equals_ignoring_ascii_case(name, "transfer-encoding")) {
    return;
  }
  name = without_line_breaks(std::move(name));
  value = without_line_breaks(std::move(value));
  for (auto& header : headers_) {
    if (base::equals_ignoring_ascii_case(header.first, name)) {
      header.second = std::move(value);
      return;
    }
  }
  headers_.emplace_back(std::move(name), std::move(value));
}

void ReplyEncoder::client_gone() {
  gone_ = true;
  pending_.clear();
  pending_sent_ = 0;
}

bool ReplyEncoder::write(std::string_view bytes) {
  if (gone_ || !status_allows_body(status_)) return false;
  if (!committed_) {
    body_.append(bytes);
    if (body_.size() > kBufferSize) commit_streaming();
    return !gone_;
  }
  if (framing_ == Framing::None) return true;  // HEAD: rendered, never sent
  body_.append(bytes);
  if (body_.size() >= kBufferSize) {
    frame_body();
    queue_pending();
  }
  return !gone_;
}

bool ReplyEncoder::has_header(std::string_view name) const {
  for (const auto& header : headers_) {
    if (base::equals_ignoring_ascii_case(header.first, name)) return true;
  }
  return false;
}

// The buffer overflowed: the head goes out now, without a length.
void ReplyEncoder::commit_streaming() {
  const RequestHead& head = *request_;
  if (head.is_head_method()) {
    framing_ = Framing::None;  // neither a length nor chunks: nothing follows the head
  } else if (head.at_least_1_1()) {
    framing_ = Framing::Chunked;
  } else {
    framing_ = Framing::UntilClose;
  }
  // Only the part of the request body already buffered can be consumed without waiting; if
  // more is to come, this connection cannot carry another request.
  if (!output_->request_body_done()) must_close_ = true;
  // A HEAD reply names the type its GET would: the first bytes are known either way.
  const bool sniff = !has_header("Content-Type");
  format_head(pending_, std::string::npos, sniff ? sniff_content_type(body_) : "");
  committed_ = true;
  frame_body();
  queue_pending();
}

void ReplyEncoder::frame_body() {
  if (body_.empty()) return;
  if (framing_ == Framing::Chunked) {
    append_number(pending_, body_.size(), 16);
    pending_.append("\r\n");
    pending_.append(body_);
    pending_.append("\r\n");
  } else if (framing_ == Framing::UntilClose) {
    pending_.append(body_);
  }
  body_.clear();
}

// Bytes written in a burst leave together: when the handler next waits, or returns, or once
// there are many of them.
void ReplyEncoder::queue_pending() {
  if (pending_.size() - pending_sent_ >= kSendAtOnceBytes) {
    flush();
  } else {
    output_->flush_soon();
  }
}

void ReplyEncoder::flush() {
  if (gone_ || pending_sent_ == pending_.size()) return;
  const std::optional<size_t> sent = output_->send_now(
      {boost::asio::buffer(pending_.data() + pending_sent_, pending_.size() - pending_sent_),
       boost::asio::const_buffer()});
  if (!sent) {
    client_gone();
    return;
  }
  pending_sent_ += *sent;
  if (pending_sent_ == pending_.size()) {
    pending_.clear();
    pending_sent_ = 0;
  } else if (pending_sent_ >= kBufferSize * 32 && pending_sent_ * 2 >= pending_.size()) {
    pending_.erase(0, pending_sent_);
    pending_sent_ = 0;
  }
  if (pending_.size() - pending_sent_ > kMaxQueuedBytes) client_gone();
}

void ReplyEncoder::finish() {
  if (gone_) return;
  if (committed_) {
    frame_body();
    if (framing_ == Framing::Chunked) pending_.append("0\r\n\r\n");
    return;
  }
  committed_ = true;
  const bool allowed = status_allows_body(status_);
  framing_ = allowed ? Framing::ContentLength : Framing::None;
  const bool sniff = allowed && !body_.empty() && !has_header("Content-Type");
  format_head(head_, allowed ? body_.size() : std::string::npos,
              sniff ? sniff_content_type(body_) : "");
  send_body_ = allowed && !body_.empty() && !request_->is_head_method();
}

std::array<boost::asio::const_buffer, 2> ReplyEncoder::outgoing() const {
  if (gone_) return {};
  if (!head_.empty()) {
    return {boost::asio::buffer(head_),
            send_body_ ? boost::asio::buffer(body_) : boost::asio::const_buffer()};
  }
  return {boost::asio::buffer(pending_.data() + pending_sent_, pending_.size() - pending_sent_),
          boost::asio::const_buffer()};
}

void ReplyEncoder::format_head(std::string& out, size_t content_length,
                               std::string_view sniffed_type) {
  const RequestHead& request = *request_;
  bool handler_close = false, handler_connection = false, handler_date = false;
  for (const auto& [name, value] : headers_) {
    if (base::equals_ignoring_ascii_case(name, "connection")) {
      handler_connection = true;
      handler_close |= has_token(value, "close");
    } else if (base::equals_ignoring_ascii_case(name, "date")) {
      handler_date = true;
    }
  }
  // Persistence (RFC 9112, 9.3): HTTP/1.1 stays open unless a side says close; HTTP/1.0 only
  // when the client asked for it and the reply's end is known without a close.
  bool keep_alive =
      !must_close_ && !request.wants_close && !handler_close && framing_ != Framing::UntilClose;
  if (keep_alive && !request.at_least_1_1()) {
    keep_alive = request.wants_keep_alive &&
                 (framing_ == Framing::ContentLength || framing_ == Framing::None);
  }
  closing_ = !keep_alive;

  out.clear();
  out.append("HTTP/1.1 ");
  append_number(out, static_cast<uint64_t>(status_));
  out.push_back(' ');
  out.append(reason_phrase(status_));
  out.append("\r\n");
  for (const auto& [name, value] : headers_) {
    // A handler's Connection value that does not say close gives way to ours when closing.
    if (closing_ && !handler_close && base::equals_ignoring_ascii_case(name, "connection"))
      continue;
    out.append(name).append(": ").append(value).append("\r\n");
  }
  if (!handler_date) out.append("Date: ").append(http_date_now()).append("\r\n");
  if (content_length != std::string::npos) {
    out.append("Content-Length: ");
    append_number(out, content_length);
    out.append("\r\n");
  }
  if (framing_ == Framing::Chunked) out.append("Transfer-Encoding: chunked\r\n");
  if (!sniffed_type.empty()) out.append("Content-Type: ").append(sniffed_type).append("\r\n");
  if (closing_ && request.at_least_1_1() && !handler_close) out.append("Connection: close\r\n");
  if (!closing_ && !request.at_least_1_1() && !handler_connection) {
    out.append("Connection: keep-alive\r\n");
  }
  out.append("\r\n");
}

}  // namespace web::internal

namespace web {

void ResponseWriter::set_status(int code) {
  reply_->set_status(code);
}

void ResponseWriter::set_header(std::string name, std::string value) {
  reply_->set_header(std::move(name), std::move(value));
}

bool ResponseWriter::write(std::string_view bytes) {
  return reply_->write(bytes);
}

}  // namespace web

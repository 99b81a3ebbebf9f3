// The reply behind a handler's ResponseWriter, encoded as HTTP/1.1: the 2048-byte body buffer,
// the choice between a Content-Length and chunked (or close-delimited) framing, sniffing, the
// head, and the bytes of a streamed reply queued for the output while the handler runs. It
// writes no socket: its bytes go to the ReplyOutput the connection hands it.
#pragma once

#include <array>
#include <boost/asio/buffer.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "web/reply_output.hpp"
#include "web/request_head.hpp"

namespace web::internal {

class ReplyEncoder {
 public:
  static constexpr size_t kBufferSize = 2048;

  // Readies the writer for the reply to `request`; both outlive the reply.
  void start(const RequestHead& request, ReplyOutput& output);

  // The handler's side (ResponseWriter forwards here).
  void set_status(int code);
  void set_header(std::string name, std::string value);
  bool write(std::string_view bytes);

  // The reply closes the connection, whatever the request asked for.
  void close_connection() { must_close_ = true; }
  // The client cannot be written to any more (it went away, or a time limit was reached).
  void client_gone();
  bool gone() const { return gone_; }
  bool committed() const { return committed_; }

  // Hands the queued bytes of a streamed reply to the output.
  void flush();
  // After the handler returns: formats the head of a reply that fitted the buffer, or the end
  // of a streamed one. outgoing() then holds what is still to be sent.
  void finish();
  std::array<boost::asio::const_buffer, 2> outgoing() const;
  // Decided with the head: whether the connection ends after this reply.
  bool closes_connection() const { return closing_; }
  // Gives back the memory a large reply made the buffers take.
  void shrink();

 private:
  enum class Framing { ContentLength, Chunked, UntilClose, None };

  void commit_streaming();
  void frame_body();
  void queue_pending();
  bool has_header(std::string_view name) const;
  void format_head(std::string& out, size_t content_length, std::string_view sniffed_type);

  const RequestHead* request_ = nullptr;
  ReplyOutput* output_ = nullptr;
  int status_ = 200;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::string body_;     // buffered body before the head goes out, staged chunk after
  std::string head_;     // the head of a reply completed in finish()
  std::string pending_;  // head and body bytes of a streamed reply not yet sent
  size_t pending_sent_ = 0;
  Framing framing_ = Framing::ContentLength;
  bool committed_ = false;
  bool send_body_ = false;
  bool must_close_ = false;
  bool closing_ = false;
  bool gone_ = false;
};

}  // namespace web::internal

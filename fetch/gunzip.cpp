#include "fetch/gunzip.hpp"

#include <cstddef>

namespace fetch {
namespace {

// zlib's window bits for a gzip wrapper: 15 (the largest window) + 16.
constexpr int kGzipWindowBits = 15 + 16;

base::Error gzip_error(const z_stream& stream, const char* fallback) {
  return base::Error{std::string("gzip: ") + (stream.msg != nullptr ? stream.msg : fallback)};
}

}  // namespace

GzipDecoder::GzipDecoder() {
  initialised_ = inflateInit2(&stream_, kGzipWindowBits) == Z_OK;
}

GzipDecoder::~GzipDecoder() {
  if (initialised_) inflateEnd(&stream_);
}

base::Status GzipDecoder::feed(std::string_view compressed, const Output& output) {
  if (!initialised_) return base::Error{"gzip: decoder could not be set up"};
  if (compressed.empty()) return base::Ok{};
  seen_input_ = true;
  stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream_.avail_in = static_cast<uInt>(compressed.size());
  // Large, so the decoded page reaches the sink in few pieces.
  char buffer[65536];
  for (;;) {
    if (member_ended_) {
      if (stream_.avail_in == 0) break;
      // Another member follows the one that ended: the body is their concatenation.
      inflateReset(&stream_);
      member_ended_ = false;
    }
    stream_.next_out = reinterpret_cast<Bytef*>(buffer);
    stream_.avail_out = sizeof buffer;
    const int status = inflate(&stream_, Z_NO_FLUSH);
    const size_t produced = sizeof buffer - stream_.avail_out;
    if (produced > 0) {
      if (auto delivered = output(std::string_view(buffer, produced)); !delivered) {
        return delivered;
      }
    }
    if (status == Z_STREAM_END) {
      member_ended_ = true;
      continue;
    }
    if (status == Z_NEED_DICT) return base::Error{"gzip: a preset dictionary is needed"};
    if (status != Z_OK && status != Z_BUF_ERROR) {
      return gzip_error(stream_, "invalid compressed data");
    }
    // inflate stops when its input is used up or its output is full; only the second asks
    // for another round.
    if (stream_.avail_out != 0) break;
  }
  return base::Ok{};
}

base::Status GzipDecoder::finish() const {
  if (seen_input_ && !member_ended_) return base::Error{"gzip: unexpected end of compressed body"};
  return base::Ok{};
}

}  // namespace fetch

#include "web/sniff.hpp"

#include <cstdint>

namespace web::internal {
namespace {

// A row of the standard's tables: pattern and mask of the same length; whether leading
// whitespace bytes are ignored; whether a tag-terminating byte must follow.
struct Signature {
  std::string_view pattern;
  std::string_view mask;  // empty: every byte of the pattern counts in full
  bool skip_whitespace;
  bool tag_terminated;
  std::string_view type;
};

constexpr bool is_whitespace_byte(unsigned char c) {
  return c == 0x09 || c == 0x0a || c == 0x0c || c == 0x0d || c == 0x20;
}

constexpr bool is_binary_data_byte(unsigned char c) {
  return c <= 0x08 || c == 0x0b || (c >= 0x0e && c <= 0x1a) || (c >= 0x1c && c <= 0x1f);
}

// The pattern matching algorithm; 0xDF in a mask folds the case of a letter.
bool matches(std::string_view input, const Signature& row) {
  size_t s = 0;
  if (row.skip_whitespace) {
    while (s < input.size() && is_whitespace_byte(static_cast<unsigned char>(input[s]))) ++s;
  }
  const size_t needed = row.pattern.size() + (row.tag_terminated ? 1 : 0);
  if (input.size() - s < needed) return false;
  for (size_t p = 0; p < row.pattern.size(); ++p, ++s) {
    const auto byte = static_cast<unsigned char>(input[s]);
    const auto mask = row.mask.empty() ? 0xFF : static_cast<unsigned char>(row.mask[p]);
    if ((byte & mask) != static_cast<unsigned char>(row.pattern[p])) return false;
  }
  if (row.tag_terminated) {
    const char after = input[s];
    return after == ' ' || after == '>';
  }
  return true;
}

using namespace std::string_view_literals;

constexpr std::string_view kHtml = "text/html; charset=utf-8";

// Identifying a resource with an unknown MIME type, step 1 (sniff-scriptable) and step 2.
constexpr Signature kScriptableAndText[] = {
    {"<!DOCTYPE HTML", "\xFF\xFF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xFF\xDF\xDF\xDF\xDF", true, true,
     kHtml},
    {"<HTML", "\xFF\xDF\xDF\xDF\xDF", true, true, kHtml},
    {"<HEAD", "\xFF\xDF\xDF\xDF\xDF", true, true, kHtml},
    {"<SCRIPT", "\xFF\xDF\xDF\xDF\xDF\xDF\xDF", true, true, kHtml},
    {"<IFRAME", "\xFF\xDF\xDF\xDF\xDF\xDF\xDF", true, true, kHtml},
    {"<H1", "\xFF\xDF\xFF", true, true, kHtml},
    {"<DIV", "\xFF\xDF\xDF\xDF", true, true, kHtml},
    {"<FONT", "\xFF\xDF\xDF\xDF\xDF", true, true, kHtml},
    {"<TABLE", "\xFF\xDF\xDF\xDF\xDF\xDF", true, true, kHtml},
    {"<A", "\xFF\xDF", true, true, kHtml},
    {"<STYLE", "\xFF\xDF\xDF\xDF\xDF\xDF", true, true, kHtml},
    {"<TITLE", "\xFF\xDF\xDF\xDF\xDF\xDF", true, true, kHtml},
    {"<B", "\xFF\xDF", true, true, kHtml},
    {"<BODY", "\xFF\xDF\xDF\xDF\xDF", true, true, kHtml},
    {"<BR", "\xFF\xDF\xDF", true, true, kHtml},
    {"<P", "\xFF\xDF", true, true, kHtml},
    {"<!--", "", true, true, kHtml},
    {"<?xml", "", true, false, "text/xml; charset=utf-8"},
    {"%PDF-", "", false, false, "application/pdf"},
    {"%!PS-Adobe-", "", false, false, "application/postscript"},
    {"\xFE\xFF\x00\x00"sv, "\xFF\xFF\x00\x00"sv, false, false, "text/plain; charset=utf-16be"},
    {"\xFF\xFE\x00\x00"sv, "\xFF\xFF\x00\x00"sv, false, false, "text/plain; charset=utf-16le"},
    {"\xEF\xBB\xBF\x00"sv, "\xFF\xFF\xFF\x00"sv, false, false, "text/plain; charset=utf-8"},
};

// Matching an image type pattern.
constexpr Signature kImages[] = {
    {"\x00\x00\x01\x00"sv, "", false, false, "image/x-icon"},
    {"\x00\x00\x02\x00"sv, "", false, false, "image/x-icon"},
    {"BM", "", false, false, "image/bmp"},
    {"GIF87a", "", false, false, "image/gif"},
    {"GIF89a", "", false, false, "image/gif"},
    {"RIFF\x00\x00\x00\x00WEBPVP"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv,
     false, false, "image/webp"},
    {"\x89PNG\x0D\x0A\x1A\x0A", "", false, false, "image/png"},
    {"\xFF\xD8\xFF", "", false, false, "image/jpeg"},
};

// Matching an audio or video type pattern (the table; MP4 and WebM follow in code).
constexpr Signature kAudioVideo[] = {
    {"FORM\x00\x00\x00\x00"
     "AIFF"sv,
     "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, false, false, "audio/aiff"},
    {"ID3", "", false, false, "audio/mpeg"},
    {"OggS\x00"sv, "", false, false, "application/ogg"},
    {"MThd\x00\x00\x00\x06"sv, "", false, false, "audio/midi"},
    {"RIFF\x00\x00\x00\x00"
     "AVI "sv,
     "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, false, false, "video/avi"},
    {"RIFF\x00\x00\x00\x00WAVE"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, false,
     false, "audio/wave"},
};

// Matching a font type pattern; the Embedded OpenType row is 34 ignored bytes, then "LP".
constexpr std::string_view kEotPattern =
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00LP"sv;
constexpr std::string_view kEotMask =
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xFF\xFF"sv;
constexpr Signature kFonts[] = {
    {kEotPattern, kEotMask, false, false, "application/vnd.ms-fontobject"},
    {"\x00\x01\x00\x00"sv, "", false, false, "font/ttf"},
    {"OTTO", "", false, false, "font/otf"},
    {"ttcf", "", false, false, "font/collection"},
    {"wOFF", "", false, false, "font/woff"},
    {"wOF2", "", false, false, "font/woff2"},
};

// Matching an archive type pattern.
constexpr Signature kArchives[] = {
    {"\x1F\x8B\x08", "", false, false, "application/x-gzip"},
    {"PK\x03\x04", "", false, false, "application/zip"},
    {"Rar!\x1A\x07\x00"sv, "", false, false, "application/x-rar-compressed"},
};

template <size_t N>
std::string_view first_match(std::string_view input, const Signature (&rows)[N]) {
  for (const Signature& row : rows) {
    if (matches(input, row)) return row.type;
  }
  return {};
}

uint32_t big_endian_32(std::string_view bytes, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
         static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

// Signature for MP4: an "ftyp" box whose major or a compatible brand starts with "mp4".
bool matches_mp4(std::string_view sequence) {
  const size_t length = sequence.size();
  if (length < 12) return false;
  const uint32_t box_size = big_endian_32(sequence, 0);
  if (length < box_size || box_size % 4 != 0) return false;
  if (sequence.substr(4, 4) != "ftyp") return false;
  if (sequence.substr(8, 3) == "mp4") return true;
  for (size_t bytes_read = 16; bytes_read < box_size; bytes_read += 4) {
    if (sequence.substr(bytes_read, 3) == "mp4") return true;
  }
  return false;
}

// Parse a vint: the size of an EBML variable-length number, from the leading zero bits.
size_t vint_size(std::string_view sequence, size_t iter) {
  unsigned mask = 128;
  size_t number_size = 1;
  while (number_size < 8 && iter < sequence.size()) {
    if ((static_cast<unsigned char>(sequence[iter]) & mask) != 0) break;
    mask >>= 1;
    ++number_size;
  }
  return number_size;
}

// Signature for WebM: an EBML header whose DocType element (0x42 0x82) reads "webm",
// possibly after padding zero bytes, within the first 38 bytes.
bool matches_webm(std::string_view sequence) {
  const size_t length = sequence.size();
  if (length < 4 || sequence.substr(0, 4) != "\x1A\x45\xDF\xA3") return false;
  size_t iter = 4;
  while (iter < length && iter < 38) {
    if (iter + 1 < length && sequence[iter] == '\x42' && sequence[iter + 1] == '\x82') {
      iter += 2;
      if (iter >= length) return false;
      iter += vint_size(sequence, iter);
      if (iter + 4 >= length) return false;
      while (iter + 4 < length && sequence[iter] == '\0') ++iter;
      return sequence.substr(iter, 4) == "webm";
    }
    ++iter;
  }
  return false;
}

}  // namespace

std::string_view sniff_content_type(std::string_view body) {
  const std::string_view header = body.substr(0, kSniffBytes);
  std::string_view type = first_match(header, kScriptableAndText);
  if (type.empty()) type = first_match(header, kImages);
  if (type.empty()) type = first_match(header, kAudioVideo);
  if (type.empty() && matches_mp4(header)) type = "video/mp4";
  if (type.empty() && matches_webm(header)) type = "video/webm";
  if (type.empty()) type = first_match(header, kFonts);
  if (type.empty()) type = first_match(header, kArchives);
  if (!type.empty()) return type;
  for (char c : header) {
    if (is_binary_data_byte(static_cast<unsigned char>(c))) return "application/octet-stream";
  }
  return "text/plain; charset=utf-8";
}

}  // namespace web::internal

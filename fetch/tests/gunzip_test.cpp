// gzip decoding as the body arrives: any split of the input, several members, and the ways a
// body can fail to decode.
#include "fetch/gunzip.hpp"

#include <gtest/gtest.h>

#include "fetch/tests/fake_site.hpp"

namespace {

// After a failure, text still holds whatever was decoded before it.
struct Decoded {
  std::string text;
  std::string error;  // from feed() or finish(), empty when the body decoded
};

// Piece must be above zero, or the loop would not advance. The last piece may be shorter, as
// substr clamps it. A feed error returns at once, so finish is called only when all input was
// accepted.
Decoded decode(std::string_view body, size_t piece) {
  fetch::GzipDecoder decoder;
  Decoded out;
  const auto collect = [&](std::string_view bytes) {
    out.text.append(bytes);
    return base::Status(base::Ok{});
  };
  for (size_t at = 0; at < body.size(); at += piece) {
    if (auto fed = decoder.feed(body.substr(at, piece), collect); !fed) {
      out.error = fed.error().text;
      return out;
    }
  }
  if (auto ended = decoder.finish(); !ended) out.error = ended.error().text;
  return out;
}

// Makes 708,890 bytes: 31 fixed characters per row plus the digits of its number.
std::string page_text() {
  std::string text;
  for (int i = 0; i < 20000; ++i)
    text += "<tr><td><div>Linsensuppe " + std::to_string(i) + "</div>";
  return text;
}

TEST(Gunzip, DecodesInAnyPieces) {
  const std::string text = page_text();
  const std::string body = fake_site::gzip(text);
  // Single bytes split the gzip header and trailer as well as the data; body.size() passes
  // everything in one feed.
  for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}, body.size()}) {
    SCOPED_TRACE(piece);
    const Decoded got = decode(body, piece);
    EXPECT_EQ(got.error, "");
    // Compared inside EXPECT_TRUE so that a mismatch does not print both long texts.
    EXPECT_TRUE(got.text == text);
  }
}

TEST(Gunzip, MembersInARowAreOneBody) {
  const Decoded got = decode(fake_site::gzip("first ") + fake_site::gzip("second"), 5);
  EXPECT_EQ(got.error, "");
  EXPECT_EQ(got.text, "first second");
}

TEST(Gunzip, Failures) {
  const std::string whole = fake_site::gzip(page_text());
  std::string corrupt = whole;
  // The header written by gzip() is ten bytes long, so index 12 is the third byte of compressed
  // data.
  corrupt[12] = static_cast<char>(0xFF);  // inside the first deflate block header
  // An empty body counts as success. The trailer is eight bytes, so dropping three leaves the data
  // whole but its check incomplete. Bytes after a finished member are read as the header of
  // another one, which is why "xyz" gives a header error.
  struct Case {
    const char* what;
    std::string body;
    std::string error;
  } cases[] = {
      {"empty body", "", ""},
      {"cut in the data", whole.substr(0, whole.size() / 2),
       "gzip: unexpected end of compressed body"},
      {"cut in the trailer", whole.substr(0, whole.size() - 3),
       "gzip: unexpected end of compressed body"},
      {"cut in the header", whole.substr(0, 5), "gzip: unexpected end of compressed body"},
      {"not gzip", "<html>plain</html>", "gzip: incorrect header check"},
      {"corrupt", corrupt, "gzip: invalid code lengths set"},
      {"garbage after a member", fake_site::gzip("a") + "xyz", "gzip: incorrect header check"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(decode(c.body, 100).error, c.error);
  }
}

// The callback's own error must come back from feed unchanged, and the count of one shows that it
// was not called again after failing.
TEST(Gunzip, OutputFailureStopsDecoding) {
  fetch::GzipDecoder decoder;
  int calls = 0;
  auto fed = decoder.feed(fake_site::gzip(page_text()), [&](std::string_view) {
    ++calls;
    return base::Status(base::Error{"enough"});
  });
  ASSERT_FALSE(fed.ok());
  EXPECT_EQ(fed.error().text, "enough");
  EXPECT_EQ(calls, 1);
}

}  // namespace

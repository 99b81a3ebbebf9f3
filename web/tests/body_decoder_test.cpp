// Request body framing: Content-Length counts and the chunked coding, decoded from whatever
// part of the body has arrived, with a budget on the data taken.
#include "web/body_decoder.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace web::internal {
namespace {

// Feeds byte strings through an InputBuffer into a BodyDecoder and checks the progress reported,
// the data appended and the bytes left unread. The table test sends each body through
// decode_in_pieces at three piece sizes, so a result that depends on where a read happened to end
// shows up. The second test calls decode directly to follow the budget, which the decoder counts
// down through a reference. In both, start() sets the framing before the first decode.
constexpr uint64_t kUnlimited = std::numeric_limits<uint64_t>::max();

// Feeds the bytes in pieces of `step` and decodes after each piece.
BodyProgress decode_in_pieces(BodyDecoder& decoder, std::string_view bytes, size_t step,
                              std::string& data, std::string& left_over) {
  InputBuffer input;
  BodyProgress progress = BodyProgress::NeedMore;
  // The `at == 0` part gives an empty body one decode too, so the result is the decoder's answer
  // and not the initial value. `step` must be above zero, or `at` would not advance while the
  // decoder asks for more.
  for (size_t at = 0; at < bytes.size() || at == 0; at += step) {
    const std::string_view piece = bytes.substr(at, step);
    auto space = input.free_space(0, 1 << 20);
    // The copy has no bound of its own, so the space must hold the whole piece; received() then
    // tells the buffer how many bytes were written, before decode looks at them.
    std::copy(piece.begin(), piece.end(), space.begin());
    input.received(piece.size());
    // Set anew for each piece because decode lowers it by the data it takes.
    uint64_t budget = kUnlimited;
    progress = decoder.decode(input, &data, budget);
    if (progress != BodyProgress::NeedMore) {
      // What follows the body may be partly in the buffer and partly not yet fed. With
      // "helloNEXT", a length of 5 and pieces of 3, the second piece "loN" completes the body: "N"
      // is unread, "EXT" was never fed, and together they give "NEXT".
      left_over = std::string(input.unread()) + std::string(bytes.substr(at + piece.size()));
      return progress;
    }
  }
  left_over = std::string(input.unread());
  return progress;
}

TEST(BodyDecoder, ChunkedAndLengthInAnyPieces) {
  struct Case {
    const char* name;
    BodyFraming framing;
    uint64_t length;
    // A std::string and not a char pointer, because one row holds a NUL: its explicit length of 11
    // keeps the bytes after it.
    std::string bytes;
    BodyProgress want;
    // Also checked for rows that fail: data decoded before the malformed byte has already been
    // handed out, as the "x" in "1\r\nx\n0".
    std::string data;
    // Compared only when the body completes; the other rows leave it empty.
    std::string rest;
  } cases[] = {
      {"length", BodyFraming::ContentLength, 5, "helloNEXT", BodyProgress::Complete, "hello",
       "NEXT"},
      {"short length", BodyFraming::ContentLength, 9, "hello", BodyProgress::NeedMore, "hello", ""},
      {"chunks", BodyFraming::Chunked, 0, "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\nNEXT",
       BodyProgress::Complete, "hello world", "NEXT"},
      {"extensions, hex case", BodyFraming::Chunked, 0,
       "A;name=v\r\nabcdefghij\r\n0\r\nTrailer: x\r\n\r\n", BodyProgress::Complete, "abcdefghij",
       ""},
      // Every line of the framing ends in CRLF: an LF alone ends none of them.
      {"bare LF after the size", BodyFraming::Chunked, 0, "1\nx\r\n0\r\n\r\n",
       BodyProgress::Malformed, "", ""},
      {"bare LF after the data", BodyFraming::Chunked, 0, "1\r\nx\n0\r\n\r\n",
       BodyProgress::Malformed, "x", ""},
      {"bare LF after the last chunk", BodyFraming::Chunked, 0, "1\r\nx\r\n0\n\r\n",
       BodyProgress::Malformed, "x", ""},
      {"bare LF after a trailer", BodyFraming::Chunked, 0, "0\r\nA: 1\n\r\n",
       BodyProgress::Malformed, "", ""},
      {"bare LF ending the trailers", BodyFraming::Chunked, 0, "0\r\n\n", BodyProgress::Malformed,
       "", ""},
      {"trailers", BodyFraming::Chunked, 0, "1\r\nx\r\n0\r\nA: 1\r\nB: 2\r\n\r\n",
       BodyProgress::Complete, "x", ""},
      {"not hex", BodyFraming::Chunked, 0, "g\r\nx\r\n", BodyProgress::Malformed, "", ""},
      {"no CRLF after data", BodyFraming::Chunked, 0, "1\r\nxy\r\n", BodyProgress::Malformed, "x",
       ""},
      {"size too long", BodyFraming::Chunked, 0, "1000000000000000\r\n", BodyProgress::Malformed,
       "", ""},
      {"unfinished", BodyFraming::Chunked, 0, "5\r\nhel", BodyProgress::NeedMore, "hel", ""},
      // chunk-size is 1*HEXDIG, then only extensions by their grammar.
      {"space before size", BodyFraming::Chunked, 0, " 1\r\nx\r\n0\r\n\r\n",
       BodyProgress::Malformed, "", ""},
      {"tab before size", BodyFraming::Chunked, 0, "\t1\r\nx\r\n0\r\n\r\n", BodyProgress::Malformed,
       "", ""},
      {"space after size", BodyFraming::Chunked, 0, "1 \r\nx\r\n0\r\n\r\n", BodyProgress::Malformed,
       "", ""},
      {"sign before size", BodyFraming::Chunked, 0, "+1\r\nx\r\n0\r\n\r\n", BodyProgress::Malformed,
       "", ""},
      {"extensions by the grammar", BodyFraming::Chunked, 0,
       "1 ; a ; b = \"q \\\" ;\" ;c=d\r\nx\r\n0;e\r\n\r\n", BodyProgress::Complete, "x", ""},
      {"bare CR in an extension", BodyFraming::Chunked, 0, "1;a\rb\r\nx\r\n0\r\n\r\n",
       BodyProgress::Malformed, "", ""},
      {"extension without a name", BodyFraming::Chunked, 0, "1;\r\nx\r\n0\r\n\r\n",
       BodyProgress::Malformed, "", ""},
      {"extension value missing", BodyFraming::Chunked, 0, "1;a=\r\nx\r\n0\r\n\r\n",
       BodyProgress::Malformed, "", ""},
      {"unclosed quote", BodyFraming::Chunked, 0, "1;a=\"b\r\nx\r\n0\r\n\r\n",
       BodyProgress::Malformed, "", ""},
      // The trailer section is field lines only: a request after a missing final CRLF is not
      // taken for trailers.
      {"request as trailer", BodyFraming::Chunked, 0,
       "1\r\nx\r\n0\r\nGET /next HTTP/1.1\r\nHost: a\r\n\r\n", BodyProgress::Malformed, "x", ""},
      {"folded trailer", BodyFraming::Chunked, 0, "0\r\nA: 1\r\n 2\r\n\r\n",
       BodyProgress::Malformed, "", ""},
      {"space before trailer colon", BodyFraming::Chunked, 0, "0\r\nA : 1\r\n\r\n",
       BodyProgress::Malformed, "", ""},
      {"NUL in a trailer", BodyFraming::Chunked, 0, std::string("0\r\nA: \0\r\n\r\n", 11),
       BodyProgress::Malformed, "", ""},
      {"none", BodyFraming::None, 0, "GET", BodyProgress::Complete, "", "GET"},
  };
  for (const Case& c : cases) {
    // Pieces of one byte part every CR from its LF, pieces of three cut at shifting places, and
    // the last size delivers the body whole.
    for (size_t step : {size_t{1}, size_t{3}, c.bytes.size()}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(step));
      BodyDecoder decoder;
      decoder.start(c.framing, c.length);
      std::string data, rest;
      EXPECT_EQ(decode_in_pieces(decoder, c.bytes, step, data, rest), c.want);
      EXPECT_EQ(data, c.data);
      if (c.want == BodyProgress::Complete) {
        EXPECT_EQ(rest, c.rest);
      }
    }
  }
}

// Only chunk data is charged to the budget, not sizes, line ends or the last chunk. The decoder
// keeps its place inside a chunk when it stops, so a later call with a fresh budget goes on from
// there.
TEST(BodyDecoder, BudgetStopsWhereItRunsOut) {
  BodyDecoder decoder;
  decoder.start(BodyFraming::Chunked, 0);
  InputBuffer input;
  const std::string bytes = "4\r\nabcd\r\n4\r\nefgh\r\n0\r\n\r\n";
  auto space = input.free_space(0, 4096);
  std::copy(bytes.begin(), bytes.end(), space.begin());
  input.received(bytes.size());
  std::string data;
  // Six bytes cover "abcd" and the first two of the second chunk, so the decoder stops between
  // "ef" and "gh".
  uint64_t budget = 6;
  EXPECT_EQ(decoder.decode(input, &data, budget), BodyProgress::BudgetSpent);
  EXPECT_EQ(data, "abcdef");
  EXPECT_EQ(budget, 0u);
  budget = 6;
  // With no string to append to, the data is dropped but still charged: "gh" takes 2 of the 6,
  // which leaves 4.
  EXPECT_EQ(decoder.decode(input, nullptr, budget), BodyProgress::Complete);
  EXPECT_EQ(budget, 4u);
  EXPECT_TRUE(decoder.complete());

  // start() also readies a decoder that has finished a body for the next one; before any decode
  // the whole announced length of 10 remains.
  decoder.start(BodyFraming::ContentLength, 10);
  EXPECT_EQ(decoder.announced_remaining(), 10u);
}

}  // namespace
}  // namespace web::internal

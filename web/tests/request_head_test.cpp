// The request head parser: where a head ends, the verdicts in their order, the fields, the
// target; and the fixed replies those verdicts lead to, byte for byte.
#include "web/request_head.hpp"

#include <gtest/gtest.h>

#include <string>

#include "web/fixed_replies.hpp"

namespace web::internal {
namespace {

// Takes a copy because the parser works on a writable buffer. The parsed head dies with that copy,
// so only the verdict is handed out.
HeadVerdict verdict_of(std::string head) {
  RequestHead parsed;
  return parse_request_head(head.data(), head.size(), parsed);
}

// Parses in place: the views of `head` point into `bytes`.
HeadVerdict parse(std::string& bytes, RequestHead& head) {
  // The caller keeps `bytes` alive and unchanged for as long as it reads `head`.
  return parse_request_head(bytes.data(), bytes.size(), head);
}

// Rows with two faults pin the order of the checks. HTTP/2.0 with an unknown coding and no Host
// reports the coding; HTTP/3.0 without Host reports the version; a missing Host wins over a bad
// field name. Among bad fields the first in the head decides. Callers pick the reply from the
// verdict, so a changed order changes what clients see.
TEST(RequestHead, VerdictsInTheirOrder) {
  using V = HeadVerdict;
  struct Case {
    const char* name;
    // The whole head, with its closing empty line. Bare LF line ends are accepted, while a folded
    // Transfer-Encoding or Content-Length is refused although other fields may fold: those two
    // decide where the body ends.
    std::string head;
    // A bad field name can lead to two verdicts: `A@b` is a plain BadRequest, while a name with a
    // space in it or before the colon is InvalidHeaderName.
    V want;
  } cases[] = {
      {"plain GET", "GET / HTTP/1.1\r\nHost: a\r\n\r\n", V::Accepted},
      {"bare LF lines", "GET / HTTP/1.1\nHost: a\n\n", V::Accepted},
      {"HTTP/1.0 needs no Host", "GET / HTTP/1.0\r\n\r\n", V::Accepted},
      {"CONNECT needs no Host", "CONNECT a:443 HTTP/1.1\r\n\r\n", V::Accepted},
      {"minor version 9", "GET / HTTP/1.9\r\nHost: a\r\n\r\n", V::Accepted},
      {"empty Host is a Host", "GET / HTTP/1.1\r\nHost:\r\n\r\n", V::Accepted},
      {"no target", "GET HTTP/1.1\r\nHost: a\r\n\r\n", V::BadRequest},
      {"two spaces", "GET  / HTTP/1.1\r\nHost: a\r\n\r\n", V::BadRequest},
      {"lower-case version", "GET / http/1.1\r\nHost: a\r\n\r\n", V::BadRequest},
      {"two-digit version", "GET / HTTP/1.10\r\nHost: a\r\n\r\n", V::BadRequest},
      {"method not a token", "G@T / HTTP/1.1\r\nHost: a\r\n\r\n", V::BadRequest},
      {"relative target", "GET a/b HTTP/1.1\r\nHost: a\r\n\r\n", V::BadRequest},
      {"control byte in target", "GET /a\x01 HTTP/1.1\r\nHost: a\r\n\r\n", V::BadRequest},
      {"bad escape in path", "GET /%zz HTTP/1.1\r\nHost: a\r\n\r\n", V::BadRequest},
      {"line without colon", "GET / HTTP/1.1\r\nHost: a\r\nnonsense\r\n\r\n", V::BadRequest},
      {"empty field name", "GET / HTTP/1.1\r\nHost: a\r\n: v\r\n\r\n", V::BadRequest},
      {"field name with @", "GET / HTTP/1.1\r\nHost: a\r\nA@b: v\r\n\r\n", V::BadRequest},
      {"fold before any field", "GET / HTTP/1.1\r\n x\r\nHost: a\r\n\r\n", V::BadRequest},
      {"folded coding", "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding:\r\n chunked\r\n\r\n",
       V::BadRequest},
      {"folded length", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 1\r\n\t2\r\n\r\n",
       V::BadRequest},
      {"folded HTTP/1.0 coding", "POST / HTTP/1.0\r\nTransfer-Encoding: x\r\n y\r\n\r\n",
       V::BadRequest},
      {"other fields fold", "GET / HTTP/1.1\r\nHost: a\r\nX: 1\r\n 2\r\n\r\n", V::Accepted},
      {"two Host fields", "GET / HTTP/1.1\r\nHost: a\r\nhost: b\r\n\r\n", V::BadRequest},
      {"differing lengths",
       "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
       V::BadRequest},
      {"bad length", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: -1\r\n\r\n", V::BadRequest},
      {"gzip coding", "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip\r\n\r\n",
       V::UnsupportedTransferEncoding},
      {"two codings", "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked, chunked\r\n\r\n",
       V::UnsupportedTransferEncoding},
      {"two coding fields",
       "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: "
       "chunked\r\n\r\n",
       V::UnsupportedTransferEncoding},
      {"coding before version", "GET / HTTP/2.0\r\nTransfer-Encoding: x\r\n\r\n",
       V::UnsupportedTransferEncoding},
      {"HTTP/1.0 coding ignored", "POST / HTTP/1.0\r\nTransfer-Encoding: gzip\r\n\r\n",
       V::Accepted},
      {"HTTP/2.0", "GET / HTTP/2.0\r\nHost: a\r\n\r\n", V::UnsupportedVersion},
      {"HTTP/0.9", "GET / HTTP/0.9\r\n\r\n", V::UnsupportedVersion},
      {"version before Host", "GET / HTTP/3.0\r\n\r\n", V::UnsupportedVersion},
      {"the HTTP/2 preface", "PRI * HTTP/2.0\r\n\r\n", V::Accepted},
      {"missing Host", "GET / HTTP/1.1\r\n\r\n", V::MissingHost},
      {"malformed Host", "GET / HTTP/1.1\r\nHost: a b\r\n\r\n", V::MalformedHost},
      {"Host with slash", "GET / HTTP/1.1\r\nHost: a/b\r\n\r\n", V::MalformedHost},
      {"space in a name", "GET / HTTP/1.1\r\nHost: a\r\nX y: 1\r\n\r\n", V::InvalidHeaderName},
      {"space before colon", "GET / HTTP/1.1\r\nHost: a\r\nX-A : 1\r\n\r\n", V::InvalidHeaderName},
      {"control byte in value", "GET / HTTP/1.1\r\nHost: a\r\nX: a\x01z\r\n\r\n",
       V::InvalidHeaderValue},
      {"bare CR in value", "GET / HTTP/1.1\r\nHost: a\r\nX: a\rz\r\n\r\n", V::InvalidHeaderValue},
      {"control byte in a fold", "GET / HTTP/1.1\r\nHost: a\r\nX: a\r\n \x7f\r\n\r\n",
       V::InvalidHeaderValue},
      {"first bad field decides", "GET / HTTP/1.1\r\nHost: a\r\nX: \x02\r\nA b: 1\r\n\r\n",
       V::InvalidHeaderValue},
      {"Host checks come first", "GET / HTTP/1.1\r\nA b: 1\r\n\r\n", V::MissingHost},
      {"tab and obs-text allowed", "GET / HTTP/1.1\r\nHost: a\r\nX: a\tb\xff\r\n\r\n", V::Accepted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(verdict_of(c.head), c.want);
  }
}

// Host = uri-host [ ":" port ]: the bytes alone do not make a host; their order must too.
TEST(RequestHead, HostValues) {
  // A port may be empty but otherwise holds digits only, and the host before it may be empty too.
  // A percent sign needs two hex digits after it. Brackets must enclose an IPv6 address or the
  // `v7.` form with something on both sides of its dot; nine groups, a zone such as `%25eth0` and
  // a plain name are refused.
  struct Case {
    const char* host;
    // False stands for exactly MalformedHost; a value refused with some other verdict fails the
    // test.
    bool valid;
  } cases[] = {
      {"", true},
      {"example.org", true},
      {"example.org:8080", true},
      {"example.org:", true},
      {":80", true},
      {"127.0.0.1:4000", true},
      {"a-b_c~d!$&'()*+,;=", true},
      {"caf%C3%A9", true},
      {"[::1]", true},
      {"[::1]:4000", true},
      {"[2001:db8::ffff:192.0.2.1]", true},
      {"[v7.a:b]", true},
      {"a:b", false},
      {"a:80:80", false},
      {"a:-1", false},
      {"a%zz", false},
      {"a%4", false},
      {"a]b", false},
      {"a[b", false},
      {"[::1", false},
      {"[::1]x", false},
      {"[::1]:y", false},
      {"[]", false},
      {"[a.b]", false},
      {"[::1%25eth0]", false},
      {"[1:2:3:4:5:6:7:8:9]", false},
      {"[v.a]", false},
      {"[v7.]", false},
      {"a@b", false},
      {"a b", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    // The value always follows a written `Host:`, so the empty row tests a field that is present
    // but blank, which is accepted, and not a missing one.
    EXPECT_EQ(verdict_of(std::string("GET / HTTP/1.1\r\nHost: ") + c.host + "\r\n\r\n"),
              c.valid ? HeadVerdict::Accepted : HeadVerdict::MalformedHost);
  }
}

TEST(RequestHead, FieldsTargetAndFraming) {
  // One object serves all three parses below, so the parser must clear what the previous request
  // left in it.
  RequestHead head;
  std::string bytes =
      "POST /a%20b/c?x=1&y=%zz HTTP/1.1\r\n"
      "Host:  example  \r\n"
      "X-Long: one\r\n"
      "  two  \r\n"
      "\tthree\r\n"
      "Content-Length: 12\r\n"
      "Connection: Keep-Alive, Close\r\n"
      "Expect: 100-Continue\r\n"
      "\r\n";
  ASSERT_EQ(parse(bytes, head), HeadVerdict::Accepted);
  EXPECT_EQ(head.method, "POST");
  EXPECT_EQ(head.target, "/a%20b/c?x=1&y=%zz");
  // The path comes out decoded, the query as it was sent. That is why `%zz` passes in the query
  // here, while the same escape in a path makes the request a BadRequest.
  EXPECT_EQ(head.path, "/a b/c");
  EXPECT_EQ(head.raw_query, "x=1&y=%zz");
  // Lookup ignores case, and the spaces around the value are gone.
  EXPECT_EQ(head.field("host"), "example");
  // Three lines become one value: the white space around each fold, here two spaces or a tab,
  // shrinks to a single space.
  EXPECT_EQ(head.field("X-LONG"), "one two three");
  // A missing field reads as an empty string, so this result alone does not show that a field was
  // sent.
  EXPECT_EQ(head.field("missing"), "");
  EXPECT_EQ(head.framing, BodyFraming::ContentLength);
  EXPECT_EQ(head.content_length, 12u);
  // Both wishes are recorded when a client lists both; the parser does not choose between them, so
  // its caller has to.
  EXPECT_TRUE(head.wants_close);
  EXPECT_TRUE(head.wants_keep_alive);
  EXPECT_TRUE(head.expects_continue);
  EXPECT_FALSE(head.has_other_expectation);

  // Replacing the text ends the use of the views from the previous parse, so all checks on a
  // request stand before the next assignment.
  bytes =
      "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: Chunked\r\n"
      "Content-Length: 5\r\nExpect: 200-ok\r\n\r\n";
  ASSERT_EQ(parse(bytes, head), HeadVerdict::Accepted);
  EXPECT_EQ(head.framing, BodyFraming::Chunked);  // the coding wins over the length
  EXPECT_TRUE(head.has_other_expectation);

  bytes = "POST / HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: 0\r\n\r\n";
  ASSERT_EQ(parse(bytes, head), HeadVerdict::Accepted);
  EXPECT_FALSE(head.expects_continue);  // HTTP/1.0 gets no interim reply
  // A declared length of 0 counts as no body at all, not as a ContentLength body of zero bytes. It
  // also shows that the Chunked framing of the parse before was cleared.
  EXPECT_EQ(head.framing, BodyFraming::None);
}

// The interim reply is due only when `100-continue` is the sole member of the list. With anything
// beside it, even a second `100-continue`, the request counts as having another expectation
// instead. An empty field adds no member, so it neither asks for anything nor spoils a valid one
// next to it.
TEST(RequestHead, Expectations) {
  struct Case {
    const char* fields;
    bool continues;
    bool other;
  } cases[] = {
      {"Expect: 100-Continue\r\n", true, false},
      {"Expect: 100-continue, foo\r\n", false, true},
      // Repeated fields are one list.
      {"Expect: 100-continue\r\nExpect: foo\r\n", false, true},
      {"Expect: foo\r\nExpect: 100-continue\r\n", false, true},
      {"Expect: 100-continue\r\nExpect: 100-continue\r\n", false, true},
      {"Expect:\r\nExpect: 100-continue\r\n", true, false},
      {"Expect:\r\n", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    RequestHead head;
    std::string bytes =
        std::string("POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 1\r\n") + c.fields + "\r\n";
    // An expectation the server does not know leaves the verdict at Accepted; it is reported only
    // through the flags checked below.
    ASSERT_EQ(parse(bytes, head), HeadVerdict::Accepted);
    EXPECT_EQ(head.expects_continue, c.continues);
    EXPECT_EQ(head.has_other_expectation, c.other);
  }
}

// A request that could be framed two ways is answered, and then nothing more is read from
// its connection.
TEST(RequestHead, DoubtfulFraming) {
  // Doubt needs a body or a coding in play. It then arises from a bare LF on any line of the head,
  // the closing empty line included; from a coding together with a length, even a length of 0; and
  // from any coding in HTTP/1.0. A GET with bare LF lines and no body stays free of doubt.
  struct Case {
    const char* name;
    std::string head;
    // The framing used in spite of the doubt. In HTTP/1.1 the coding wins over the length;
    // HTTP/1.0 ignores the coding, which leaves the length or, without one, no body.
    BodyFraming framing;
    bool doubtful;
  } cases[] = {
      {"chunked", "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n",
       BodyFraming::Chunked, false},
      {"length", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\n\r\n",
       BodyFraming::ContentLength, false},
      {"bare-LF head with a length", "POST / HTTP/1.1\nHost: a\nContent-Length: 3\n\n",
       BodyFraming::ContentLength, true},
      {"length after a bare-LF line",
       "POST / HTTP/1.1\r\nHost: a\r\nX: a\nContent-Length: 3\r\n\r\n", BodyFraming::ContentLength,
       true},
      {"bare-LF head without a body", "GET / HTTP/1.1\nHost: a\n\n", BodyFraming::None, false},
      {"coding and length",
       "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n",
       BodyFraming::Chunked, true},
      {"coding and zero length",
       "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\nContent-Length: 0\r\n\r\n",
       BodyFraming::Chunked, true},
      {"coding on a bare-LF line", "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\n\r\n",
       BodyFraming::Chunked, true},
      {"bare LF before the coding",
       "POST / HTTP/1.1\r\nHost: a\nTransfer-Encoding: chunked\r\n\r\n", BodyFraming::Chunked,
       true},
      {"bare LF ends the head", "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\n",
       BodyFraming::Chunked, true},
      {"HTTP/1.0 coding and length",
       "POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n",
       BodyFraming::ContentLength, true},
      {"HTTP/1.0 coding alone", "POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n",
       BodyFraming::None, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RequestHead head;
    // The table entry is const and the parser needs a writable buffer, so each row is parsed in a
    // copy.
    std::string bytes = c.head;
    // Doubtful heads are still Accepted: the flag is the only sign of the doubt, and whoever
    // drives the connection must look at it.
    ASSERT_EQ(parse(bytes, head), HeadVerdict::Accepted);
    EXPECT_EQ(head.framing, c.framing);
    EXPECT_EQ(head.framing_doubtful, c.doubtful);
  }
}

TEST(RequestHead, TargetForms) {
  struct Case {
    const char* method;
    const char* target;
    bool ok;
    // Decoded but not tidied: `/a%2Fb` becomes `/a/b`, no longer distinguishable from a real
    // slash, while `//a`, `/p/../q` and a `#frag` stay as sent. Code that uses the path must not
    // expect dot segments to be resolved.
    const char* path;
    const char* query;
  } cases[] = {
      {"GET", "/", true, "/", ""},
      {"GET", "//a", true, "//a", ""},
      {"GET", "/a%2Fb", true, "/a/b", ""},
      {"GET", "/a?", true, "/a", ""},
      {"GET", "/a?b?c", true, "/a", "b?c"},
      {"GET", "/a#frag", true, "/a#frag", ""},
      {"GET", "*", true, "*", ""},
      {"GET", "http://h/x?q", true, "/x", "q"},
      {"GET", "http://h", true, "", ""},
      {"CONNECT", "host:443", true, "", ""},
      {"CONNECT", "/p/../q", true, "/p/../q", ""},
      {"GET", "host:443", true, "", ""},  // a scheme "host" with an opaque part
      {"GET", "a/b", false, "", ""},
      {"GET", ":x", false, "", ""},
      {"GET", "/%4", false, "", ""},
      {"GET", "", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    // The path needs storage of its own because decoding changes its bytes; the query is kept raw,
    // so a view is enough.
    std::string path;
    std::string_view query;
    ASSERT_EQ(parse_request_target(c.method, c.target, path, query), c.ok);
    // After a refusal the outputs are not checked, so nothing may be relied on in them.
    if (!c.ok) continue;
    EXPECT_EQ(path, c.path);
    EXPECT_EQ(query, c.query);
  }
}

TEST(RequestHead, FindsTheEndAcrossReads) {
  const std::string head = "GET / HTTP/1.1\r\nHost: a\r\n\r\nNEXT";
  // Fed a byte at a time, the end is found exactly when the empty line is complete.
  size_t scanned = 0;
  for (size_t size = 1; size <= head.size(); ++size) {
    // `scanned` is the size of the previous call, so only one byte is new each time. The closing
    // line end may straddle two reads, so the search must still recognise an end whose first bytes
    // lie before `scanned`.
    const size_t end = find_head_end(std::string_view(head).substr(0, size), scanned);
    scanned = size;
    // The text has 31 bytes and the head 27, the rest being `NEXT`. Sizes 1 to 26 must give 0,
    // meaning no end yet, and size 27 must give 27: the offset just past the empty line, where the
    // next request would start.
    if (size < head.size() - 4) {
      ASSERT_EQ(end, 0u) << size;
    } else {
      ASSERT_EQ(end, head.size() - 4) << size;
      break;
    }
  }
  EXPECT_EQ(find_head_end("GET / HTTP/1.0\n\n", 0), 16u);
  // A complete field line is not enough; without the empty line the answer stays 0.
  EXPECT_EQ(find_head_end("GET / HTTP/1.0\r\nA: b\r\n", 0), 0u);
  // The result counts bytes, not lines: one CRLF and one bare LF make 3. A CR without its LF is no
  // line end and gives 0.
  EXPECT_EQ(leading_empty_lines("\r\n\nGET"), 3u);
  EXPECT_EQ(leading_empty_lines("\rGET"), 0u);
}

TEST(FixedReplies, ByteForByte) {
  // There is no Content-Length, so the client finds the end of the body by the close that this
  // block announces.
  const std::string headers =
      "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n";
  struct Case {
    HeadVerdict verdict;
    // In most rows the body repeats the status line without the version, reason included; the 501
    // differs, with a text of its own.
    std::string want;
  } cases[] = {
      {HeadVerdict::BadRequest, "HTTP/1.1 400 Bad Request" + headers + "400 Bad Request"},
      {HeadVerdict::UnsupportedTransferEncoding,
       "HTTP/1.1 501 Not Implemented" + headers + "Unsupported transfer encoding"},
      {HeadVerdict::UnsupportedVersion,
       "HTTP/1.1 505 HTTP Version Not Supported: unsupported protocol version" + headers +
           "505 HTTP Version Not Supported: unsupported protocol version"},
      {HeadVerdict::MissingHost, "HTTP/1.1 400 Bad Request: missing required Host header" +
                                     headers + "400 Bad Request: missing required Host header"},
      {HeadVerdict::MalformedHost, "HTTP/1.1 400 Bad Request: malformed Host header" + headers +
                                       "400 Bad Request: malformed Host header"},
      {HeadVerdict::InvalidHeaderName, "HTTP/1.1 400 Bad Request: invalid header name" + headers +
                                           "400 Bad Request: invalid header name"},
      {HeadVerdict::InvalidHeaderValue, "HTTP/1.1 400 Bad Request: invalid header value" + headers +
                                            "400 Bad Request: invalid header value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(fixed_reply(c.verdict), c.want);
  }
  // A head over the size limit has a function of its own instead of a verdict, but shares the same
  // header block.
  EXPECT_EQ(head_too_large_reply(), "HTTP/1.1 431 Request Header Fields Too Large" + headers +
                                        "431 Request Header Fields Too Large");
}

}  // namespace
}  // namespace web::internal

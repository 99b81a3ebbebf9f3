// The client end to end against the fake site, which is also the process's http proxy: what
// goes on the wire, redirects, gzip, and every way a fetch or a read can fail.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "fetch/curl_memory.hpp"
#include "fetch/fetch.hpp"
#include "fetch/limits.hpp"
#include "fetch/tests/fake_site.hpp"

namespace {

using namespace std::chrono_literals;
using fake_site::Answer;
using fake_site::Request;

fake_site::Site* site = nullptr;

struct Got {
  fetch::Outcome outcome;
  std::string body;
  int pieces = 0;
};

Got get(const std::string& address, const fetch::Limits& limits = {}) {
  Got got;
  got.outcome = fetch::get(
      address,
      [&](std::string_view bytes) {
        got.body.append(bytes);
        ++got.pieces;
      },
      limits);
  return got;
}

std::string message(const Got& got) {
  return got.outcome.error ? got.outcome.error->message : "";
}

class Client : public testing::Test {
 protected:
  void SetUp() override { site->clear_requests(); }
  void serve(fake_site::Site::Handler handler) { site->set_handler(std::move(handler)); }
  std::vector<Request> requests() const { return site->requests(); }
};

TEST_F(Client, SendsExactlyTheRequestLineAndHeaders) {
  serve([](const Request&) { return fake_site::page("<p>menu</p>"); });
  const Got got = get("http://menu.school.example/vorn/food/2023/a b/\xc3\xbc?x y\xc3\xbc#frag");
  EXPECT_EQ(message(got), "");
  EXPECT_EQ(got.outcome.status, 200);
  EXPECT_EQ(got.body, "<p>menu</p>");
  ASSERT_EQ(requests().size(), 1u);
  const Request r = requests()[0];
  EXPECT_EQ(r.line,
            "GET http://menu.school.example/vorn/food/2023/a%20b/%C3%BC?x y\xc3\xbc HTTP/1.1");
  EXPECT_EQ(r.header_lines,
            (std::vector<std::string>{"Host: menu.school.example", "User-Agent: lunch-menu/1.0",
                                      "Accept-Encoding: gzip"}));
}

TEST_F(Client, RefusedAddressSendsNothing) {
  serve([](const Request&) { return fake_site::page("x"); });
  const Got got = get("http://menu.school.example/a\tb#c");
  ASSERT_TRUE(got.outcome.error);
  EXPECT_EQ(got.outcome.error->failure, fetch::Failure::AddressRefused);
  EXPECT_EQ(message(got),
            R"(parse "http://menu.school.example/a\tb": invalid control character in URL)");
  EXPECT_TRUE(requests().empty());
}

TEST_F(Client, DecodesGzipInAnyLetterCaseAndPassesOtherCodingsOn) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "<tr><td><div>Eintopf " + std::to_string(i) + "</div>";
  const std::string packed = fake_site::gzip(text);
  struct Case {
    const char* coding;
    std::string expected;
  } cases[] = {
      {"gzip", text}, {"GZIP", text}, {"gZiP", text}, {"br", packed}, {"x-gzip", packed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.coding);
    serve([&](const Request&) {
      return fake_site::page(packed, 200, {std::string("Content-Encoding: ") + c.coding});
    });
    const Got got = get("http://menu.school.example/gz");
    EXPECT_EQ(message(got), "");
    EXPECT_TRUE(got.body == c.expected);
  }
}

TEST_F(Client, DeliversTheBodyAsItArrives) {
  serve([](const Request&) {
    Answer a;
    a.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nfirst\r\n")
        .pause(100ms)
        .send("6\r\nsecond\r\n0\r\n\r\n");
    return a;
  });
  const Got got = get("http://menu.school.example/slow");
  EXPECT_EQ(message(got), "");
  EXPECT_EQ(got.body, "firstsecond");
  EXPECT_GE(got.pieces, 2);
}

TEST_F(Client, AnyStatusIsAPage) {
  struct Case {
    Answer answer;
    int status;
    std::string body;
  } cases[] = {
      {fake_site::page("<div>not here</div>", 404), 404, "<div>not here</div>"},
      {fake_site::page("oops", 500), 500, "oops"},
      {fake_site::page("", 200), 200, ""},
      // A redirect without Location, or with an empty one, is the final response.
      {fake_site::page("moved?", 302), 302, "moved?"},
      {fake_site::page("empty", 301, {"Location: "}), 301, "empty"},
      {fake_site::page("gone", 303, {"Location:"}), 303, "gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    serve([&](const Request&) { return c.answer; });
    const Got got = get("http://menu.school.example/x");
    EXPECT_EQ(message(got), "");
    EXPECT_EQ(got.outcome.status, c.status);
    EXPECT_EQ(got.body, c.body);
  }
}

// /hop/N redirects to /hop/N+1 up to `redirects`, then the page; redirect bodies are dropped.
fake_site::Site::Handler chain(int redirects, int status = 302) {
  return [=](const Request& r) {
    const size_t at = r.line.find("/hop/");
    const int n = at == std::string::npos ? 0 : std::atoi(r.line.c_str() + at + 5);
    if (n >= redirects) return fake_site::page("<p>arrived</p>");
    Answer a;
    a.send("HTTP/1.1 " + std::to_string(status) + " Moved\r\nLocation: /hop/" +
           std::to_string(n + 1) + "\r\nContent-Length: 9\r\n\r\nredirect!");
    return a;
  };
}

TEST_F(Client, FollowsNineRedirectsWithReferer) {
  for (int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    site->clear_requests();
    serve(chain(9, status));
    const Got got = get("http://u:pw@menu.school.example/hop/0#frag");
    EXPECT_EQ(message(got), "");
    EXPECT_EQ(got.body, "<p>arrived</p>");
    const auto seen = requests();
    ASSERT_EQ(seen.size(), 10u);
    EXPECT_EQ(seen[0].header_lines.size(), 3u);  // no Referer on the first request
    for (int n = 1; n < 10; ++n) {
      SCOPED_TRACE(n);
      EXPECT_EQ(seen[n].line,
                "GET http://menu.school.example/hop/" + std::to_string(n) + " HTTP/1.1");
      EXPECT_EQ(seen[n].header_lines,
                (std::vector<std::string>{
                    "Host: menu.school.example", "User-Agent: lunch-menu/1.0",
                    "Referer: http://menu.school.example/hop/" + std::to_string(n - 1),
                    "Accept-Encoding: gzip"}));
    }
  }
}

TEST_F(Client, TenthRedirectStops) {
  serve(chain(10));
  const Got got = get("http://menu.school.example/hop/0");
  ASSERT_TRUE(got.outcome.error);
  EXPECT_EQ(got.outcome.error->failure, fetch::Failure::FetchFailed);
  EXPECT_EQ(message(got), R"(Get "/hop/10": stopped after 10 redirects)");
  EXPECT_EQ(requests().size(), 10u);
  EXPECT_EQ(got.body, "");
}

TEST_F(Client, RedirectsThatCannotBeFollowed) {
  const int port = fake_site::refusing_port();
  const std::string refused = "http://localhost:" + std::to_string(port) + "/x";
  struct Case {
    std::string location, message_start;
  } cases[] = {
      {"/a%zz",
       R"(Get "http://menu.school.example/start": failed to parse Location header "/a%zz": parse "/a%zz": invalid URL escape "%zz")"},
      {"ftp://files.example/x",
       R"(Get "ftp://files.example/x": unsupported protocol scheme "ftp")"},
      {"http:///nohost", R"(Get "http:///nohost": no Host in request URL)"},
      // localhost is reached directly, never through the proxy: nobody listens there.
      {refused,
       "Get \"" + refused + "\": Failed to connect to localhost port " + std::to_string(port)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    site->clear_requests();
    serve([&](const Request&) { return fake_site::redirect(302, c.location); });
    const Got got = get("http://menu.school.example/start");
    ASSERT_TRUE(got.outcome.error);
    EXPECT_EQ(got.outcome.error->failure, fetch::Failure::FetchFailed);
    EXPECT_EQ(message(got).substr(0, c.message_start.size()), c.message_start);
    EXPECT_EQ(requests().size(), 1u);
  }
}

TEST_F(Client, FailedFetchesAndFailedReads) {
  std::string page(1000, 'x');
  const std::string packed = fake_site::gzip(std::string(100000, 'y'));
  const std::string half = packed.substr(0, packed.size() / 2);
  std::string huge_head = "HTTP/1.1 200 OK\r\n";
  for (int i = 0; i < 4000; ++i)
    huge_head += "X-Filler-" + std::to_string(i) + ": " + std::string(90, 'f') + "\r\n";
  struct Case {
    const char* what;
    Answer answer;
    fetch::Failure failure;
    std::string message;
  } cases[] = {
      {"cut short", fake_site::cut_short(page, 80), fetch::Failure::ReadFailed,
       "transfer closed with 920 bytes remaining to read"},
      {"reset in the body",
       Answer().send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc").pause(50ms).reset(),
       fetch::Failure::ReadFailed, "Recv failure: Connection reset by peer"},
      {"gzip cut short", fake_site::page(half, 200, {"Content-Encoding: gzip"}),
       fetch::Failure::ReadFailed, "gzip: unexpected end of compressed body"},
      {"gzip corrupt", fake_site::page("not gzip at all", 200, {"Content-Encoding: gzip"}),
       fetch::Failure::ReadFailed, "gzip: incorrect header check"},
      {"closed inside the head", Answer().send("HTTP/1.1 200 OK\r\nContent-Le").close(),
       fetch::Failure::FetchFailed,
       R"(Get "http://menu.school.example/f": connection closed before the end of the response head)"},
      {"closed at once", Answer().close(), fetch::Failure::FetchFailed,
       R"(Get "http://menu.school.example/f": Empty reply from server)"},
      {"head over libcurl's limit", Answer().send(huge_head + "\r\n"), fetch::Failure::FetchFailed,
       R"(Get "http://menu.school.example/f": Too large response headers: )"},
      {"header line too long",
       Answer().send("HTTP/1.1 200 OK\r\nX-Long: " + std::string(150 << 10, 'l') + "\r\n\r\n"),
       fetch::Failure::FetchFailed,
       R"(Get "http://menu.school.example/f": response header too large)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    serve([&](const Request&) { return c.answer; });
    const Got got = get("http://menu.school.example/f");
    ASSERT_TRUE(got.outcome.error);
    EXPECT_EQ(got.outcome.error->failure, c.failure);
    EXPECT_EQ(message(got).substr(0, c.message.size()), c.message);
  }
}

TEST_F(Client, PageBoundOnTheDecodedBody) {
  const std::string limit_message =
      R"(Get "http://menu.school.example/big": page limit reached: the decoded body is larger than 16 MiB)";
  const std::string at_limit(fetch::kMaxPageBytes, 'a');
  const std::string over = at_limit + "b";
  struct Case {
    const char* what;
    Answer answer;
    std::string message;
  } cases[] = {
      {"exactly at the bound", fake_site::page(at_limit), ""},
      {"one byte over", fake_site::page(over), limit_message},
      {"gzip that unpacks past it",
       fake_site::page(fake_site::gzip(over), 200, {"Content-Encoding: gzip"}), limit_message},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    serve([&](const Request&) { return c.answer; });
    const Got got = get("http://menu.school.example/big");
    EXPECT_EQ(message(got), c.message);
    if (!c.message.empty()) {
      EXPECT_EQ(got.outcome.error->failure, fetch::Failure::FetchFailed);
    }
    EXPECT_LE(got.body.size(), fetch::kMaxPageBytes);
  }
}

TEST_F(Client, TimeBoundOnTheWholeFetch) {
  const fetch::Limits limits{.whole_fetch = 1s};
  const std::string limit_message = "time limit reached: the fetch took more than 1 s";
  struct Case {
    const char* what;
    fake_site::Site::Handler handler;
  } cases[] = {
      {"stall in the body",
       [](const Request&) {
         return Answer().send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcde").stall();
       }},
      {"no answer", [](const Request&) { return Answer().stall(); }},
      {"slow redirects",
       [](const Request& r) {
         return Answer().pause(400ms).send(
             "HTTP/1.1 302 Found\r\nLocation: " +
             std::string(r.line.find("/b ") == std::string::npos ? "/b" : "/a") +
             "\r\nContent-Length: 0\r\n\r\n");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    serve(c.handler);
    const auto start = std::chrono::steady_clock::now();
    const Got got = get("http://menu.school.example/a", limits);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(got.outcome.error);
    EXPECT_EQ(got.outcome.error->failure, fetch::Failure::FetchFailed);
    EXPECT_NE(message(got).find(limit_message), std::string::npos) << message(got);
    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, 5s);
  }
}

TEST_F(Client, ReusesIdleConnections) {
  serve([](const Request&) { return fake_site::page("again"); });
  for (int i = 0; i < 3; ++i) EXPECT_EQ(message(get("http://menu.school.example/r")), "");
  const auto seen = requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].connection, seen[0].connection);
  EXPECT_EQ(seen[2].connection, seen[0].connection);
}

TEST_F(Client, ConcurrentFetchesShareThePool) {
  serve([](const Request& r) { return fake_site::page(r.line); });
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        const std::string path = "/c/" + std::to_string(t) + "/" + std::to_string(i);
        const Got got = get("http://menu.school.example" + path);
        if (!got.outcome.error && got.body == "GET http://menu.school.example" + path + " HTTP/1.1")
          ++good;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(good, 40);
}

// libcurl frees its receive buffer after every transfer: the next transfer takes the kept one
// back (one fewer kept while it runs) instead of mapping a new one.
TEST_F(Client, TheReceiveBufferIsKeptForTheNextFetch) {
  const std::string body(size_t{1} << 20, 'm');
  serve([&](const Request&) { return fake_site::page(body); });
  ASSERT_EQ(message(get("http://menu.school.example/first")), "");
  const size_t kept = fetch::kept_curl_blocks();
  ASSERT_GE(kept, 1u);
  size_t kept_during = 0;
  size_t received = 0;
  const auto outcome = fetch::get("http://menu.school.example/second",
                                  [&](std::string_view bytes) {
                                    kept_during = fetch::kept_curl_blocks();
                                    received += bytes.size();
                                  },
                                  {});
  EXPECT_FALSE(outcome.error);
  EXPECT_EQ(received, body.size());
  EXPECT_EQ(kept_during, kept - 1);
  EXPECT_EQ(fetch::kept_curl_blocks(), kept);
}

TEST_F(Client, ExceptionFromTheSinkReachesTheCaller) {
  serve([](const Request&) { return fake_site::page("boom"); });
  EXPECT_THROW(fetch::get("http://menu.school.example/t",
                          [](std::string_view) { throw std::runtime_error("sink"); }, {}),
               std::runtime_error);
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  testing::InitGoogleTest(&argc, argv);
  fetch::global_init();
  fake_site::Site fake([](const Request&) { return fake_site::page(""); });
  site = &fake;
  // Read at the first fetch and kept: every fetch of this process goes through the fake site.
  setenv("http_proxy", fake.address().c_str(), 1);
  unsetenv("HTTP_PROXY");
  unsetenv("NO_PROXY");
  unsetenv("no_proxy");
  unsetenv("REQUEST_METHOD");
  return RUN_ALL_TESTS();
}

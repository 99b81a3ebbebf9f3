// Faults of the meal site seen through the whole server: a lookup that cannot be completed
// fails its own request with a short plain-text reply (400 for a refused address, 502 when
// the fetch or the read failed) and one log line, while the process, the other connections
// and the current menu text carry on untouched.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <regex>
#include <thread>

#include "tests/e2e/e2e.hpp"

namespace e2e_test {
namespace {

using namespace std::chrono_literals;
using fake_site::Answer;

constexpr std::string_view kGoodPage = "<!DOCTYPE html><p>[good]</p>";

// A log line: the local date and time, one space, the message.
const std::regex kLogLine(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d [^\n]+\n)");

size_t line_count(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// An answer that sends `head` and then holds the connection open without another byte.
Answer send_then_stall(std::string head) {
  return Answer().send(std::move(head)).stall();
}

// GETs on connections of their own, one after another, for as long as the object lives;
// counts the ones that did not show the page with the menu text `expected`.
class Watcher {
 public:
  explicit Watcher(std::string expected) : expected_(std::move(expected)) {
    thread_ = std::thread([this] {
      while (!stop_) {
        auto client = e2e::Client::connect(kPort);
        const bool ok = client && client->send("GET / HTTP/1.1\r\nHost: w\r\n\r\n");
        auto r = ok ? client->read_response(false, 5000ms) : std::nullopt;
        ++gets_;
        if (!r || r->status != 200 || r->body != expected_) ++failures_;
        std::this_thread::sleep_for(5ms);
      }
    });
  }
  ~Watcher() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int gets() const { return gets_; }
  int failures() const { return failures_; }

 private:
  std::string expected_;
  std::atomic<bool> stop_{false};
  std::atomic<int> gets_{0}, failures_{0};
  std::thread thread_;
};

class Faults : public ServerTest {
 protected:
  // The server on the fake site, with "good" stored as the current menu text.
  void SetUp() override {
    site.set_handler([](const fake_site::Request&) { return fake_site::page(meal_page("good")); });
    start();
    auto r = exchange(post("/", "day=good&how=1"));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->body, kGoodPage);
  }

  // Posts a lookup that fails and checks its reply and its one log line.
  void expect_failed_lookup(std::string_view body, int status, std::string_view message) {
    const size_t lines_before = line_count(server->stderr_text());
    auto r = exchange(post("/", body));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, status);
    EXPECT_EQ(r->header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_FALSE(r->body.empty());
    EXPECT_EQ(r->body.find('\n'), r->body.size() - 1) << r->body;  // one line
    ASSERT_TRUE(server->wait_for_stderr(message, 5000ms)) << server->stderr_text();
    const std::string log = server->stderr_text();
    EXPECT_EQ(line_count(log), lines_before + 1) << log;
    const std::string last = log.substr(log.rfind('\n', log.size() - 2) + 1);
    EXPECT_TRUE(std::regex_match(last, kLogLine)) << last;
    EXPECT_NE(last.find(message), std::string::npos) << last;
  }

  void expect_menu_unchanged() {
    auto g = exchange(get());
    ASSERT_TRUE(g);
    EXPECT_EQ(g->body, kGoodPage);
    EXPECT_TRUE(server->running());
  }
};

TEST_F(Faults, EachFailedLookupFailsItsRequestOnly) {
  const uint16_t refusing = fake_site::refusing_port();
  const std::string refused = "http://localhost:" + std::to_string(refusing) + "/menu";
  // A body that unpacks to 64 MiB, four times the page bound, from 64 KiB on the wire.
  const std::string bomb = fake_site::gzip(std::string(size_t{64} << 20, 'a'));
  // 10 MiB of response head: as many fields, and as one field.
  std::string many_fields = "HTTP/1.1 200 OK\r\n";
  for (int i = 0; many_fields.size() < (size_t{10} << 20); ++i) {
    many_fields += "X-Filler-" + std::to_string(i) + ": " + std::string(1000, 'f') + "\r\n";
  }
  const std::string one_field =
      "HTTP/1.1 200 OK\r\nX-Long: " + std::string(size_t{10} << 20, 'l') + "\r\n\r\n";
  struct Case {
    const char* what;
    fake_site::Site::Handler answer;
    std::string message;
  } cases[] = {
      {"reset in the middle of the body",
       [](const fake_site::Request&) {
         return Answer()
             .send("HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n<table><tr><td><div>So")
             .pause(50ms)
             .reset();
       },
       "Recv failure: Connection reset by peer"},
      {"endless redirects",
       [](const fake_site::Request&) { return fake_site::redirect(302, "/vorn/again"); },
       "stopped after 10 redirects"},
      {"redirect to an address that cannot be read",
       [](const fake_site::Request&) { return fake_site::redirect(301, "/a%zz"); },
       R"(failed to parse Location header "/a%zz")"},
      {"redirect to a port where nothing listens",
       [refused](const fake_site::Request&) { return fake_site::redirect(307, refused); },
       "Get \"" + refused + "\": Failed to connect to localhost port"},
      {"gzip bomb",
       [bomb](const fake_site::Request&) {
         return fake_site::page(bomb, 200, {"Content-Encoding: gzip"});
       },
       "page limit reached"},
      {"10 MiB of header fields",
       [many_fields](const fake_site::Request&) { return Answer().send(many_fields + "\r\n"); },
       "Too large response headers"},
      {"one 10 MiB header line",
       [one_field](const fake_site::Request&) { return Answer().send(one_field); },
       "response header too large"},
  };
  Watcher watcher{std::string(kGoodPage)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    site.set_handler(c.answer);
    expect_failed_lookup("day=bad&how=1", 502, c.message);
    expect_menu_unchanged();
  }
  watcher.stop();
  EXPECT_GT(watcher.gets(), 0);
  EXPECT_EQ(watcher.failures(), 0);
}

TEST_F(Faults, RefusedAddressIsTheVisitorsFault) {
  site.clear_requests();
  expect_failed_lookup("day=a%0Ab&how=1", 400, "invalid control character in URL");
  EXPECT_TRUE(site.requests().empty());  // nothing was sent
  expect_menu_unchanged();
}

// Bytes that are not UTF-8 and NUL bytes are no failure: the text is what the parser makes
// of them (NUL dropped from element text, replaced by U+FFFD inside a script).
TEST_F(Faults, InvalidUtf8AndNulBytesAreStoredAsParsed) {
  struct Case {
    std::string menu, text;
  } cases[] = {
      {"caf\xe9 \xff\xfe \xc3(", "caf\xe9 \xff\xfe \xc3("},
      {std::string("a\0b", 3), "ab"},
      {std::string("x<script>p\0q</script>", 21), "xp\xef\xbf\xbdq"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    site.set_handler(
        [page = meal_page(c.menu)](const fake_site::Request&) { return fake_site::page(page); });
    auto r = exchange(post("/", "day=odd&how=1"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "<!DOCTYPE html><p>[" + c.text + "]</p>");
    auto g = exchange(get());
    ASSERT_TRUE(g);
    EXPECT_EQ(g->body, r->body);
  }
}

// The 60 s fetch bound itself is tested on the client (fetch/tests): here, a lookup stalled in
// the head or in the body holds only its own request.
TEST_F(Faults, StalledLookupHoldsOnlyItsOwnRequest) {
  const std::string page = meal_page("late");
  struct Case {
    const char* what;
    Answer answer;
  } cases[] = {
      {"nothing sent", Answer().stall()},
      {"stall in the head", send_then_stall("HTTP/1.1 200 OK\r\nContent-Le")},
      {"stall in the body",
       send_then_stall("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(page.size()) +
                       "\r\n\r\n" + page.substr(0, 20))},
  };
  std::vector<e2e::Client> stalled;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The handler owns its answer: the site may still call it after this case is over.
    site.set_handler([answer = c.answer](const fake_site::Request& r) {
      return r.line.find("/stall/") != std::string::npos ? answer
                                                         : fake_site::page(meal_page("good"));
    });
    auto client = e2e::Client::connect(kPort);
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->send(post("/", "day=stall&how=1")));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(client->read_some(100ms), "");  // still waiting for its lookup
    stalled.push_back(std::move(*client));

    // Other connections are served at once, lookups included.
    for (int i = 0; i < 5; ++i) {
      const auto start = std::chrono::steady_clock::now();
      auto g = exchange(get());
      ASSERT_TRUE(g);
      EXPECT_EQ(g->body, kGoodPage);
      EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    }
    auto p = exchange(post("/", "day=good&how=2"));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->body, kGoodPage);
  }
  EXPECT_TRUE(server->running());
}

// The meal site is down: the proxy refuses every connection.
class SiteDown : public ServerTest {};

TEST_F(SiteDown, RefusedConnectionFailsTheLookupOnly) {
  ASSERT_TRUE(dir.write("home.zehtml", "<!DOCTYPE html><p>[{{.}}]</p>"));
  const std::string proxy = "http://127.0.0.1:" + std::to_string(fake_site::refusing_port());
  e2e::ServerOptions options = server_options();
  options.env = {{"http_proxy", proxy},
                 {"HTTP_PROXY", ""},
                 {"NO_PROXY", ""},
                 {"no_proxy", ""},
                 {"REQUEST_METHOD", ""}};
  server = std::make_unique<e2e::Server>(options);
  ASSERT_TRUE(server->wait_until_serving(kStartLine, kPort));

  auto r = exchange(post("/", "day=1&how=2"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 502);
  EXPECT_EQ(r->header("Content-Type"), "text/plain; charset=utf-8");
  ASSERT_TRUE(server->wait_for_stderr(
      R"(Get "http://menu.school.example/vorn/food/2023/1/2": Failed to connect to 127.0.0.1 port )"))
      << server->stderr_text();
  EXPECT_EQ(line_count(server->stderr_text()), 1u);
  auto g = exchange(get());
  ASSERT_TRUE(g);
  EXPECT_EQ(g->body, "<!DOCTYPE html><p>[]</p>");
}

}  // namespace
}  // namespace e2e_test

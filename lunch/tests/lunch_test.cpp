// Lunch end to end against the fake meal site, reached through http_proxy as the process's
// proxy: the request it makes from day and how, the text it takes from the page, and the
// error it returns for each way a lookup fails.
#include "lunch/lunch.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>

#include "fetch/tests/fake_site.hpp"

namespace {

using fake_site::Answer;
using fake_site::Request;

// Points at the one fake site that main() owns. It is null until main() sets it, so lookups and
// fixture code may run only from RUN_ALL_TESTS() on.
fake_site::Site* site = nullptr;

class LunchTest : public testing::Test {
 protected:
  // The site is shared by the whole program, so its recorded requests are dropped before each test
  // to let counts start at zero. The handler is not reset: a test installs its own before its
  // first lookup.
  void SetUp() override { site->clear_requests(); }
  void serve(Answer answer) {
    // The handler runs after serve() has returned, so it holds its own copy of the answer.
    site->set_handler([answer](const Request&) { return answer; });
  }
};

TEST_F(LunchTest, RequestFromDayAndHow) {
  serve(fake_site::page("<p>no menu</p>"));
  const std::string base = "GET http://menu.school.example/vorn/food/2023/";
  // With both values empty only the joining slash is added, hence "2023//". A '#' in day cuts off
  // all that follows, the "/x" of how included. A space becomes %20 in the path but stays raw
  // after '?', while "%41" and ".." go out unchanged. The "e" stands in a literal of its own
  // because it is a hex digit and would otherwise extend the \x9f escape.
  struct Case {
    std::string day, how, line;
  } cases[] = {
      {"", "", base + "/ HTTP/1.1"},
      {"2023-05-08", "mittag", base + "2023-05-08/mittag HTTP/1.1"},
      {"mon?week=2", "x", base + "mon?week=2/x HTTP/1.1"},
      {"mon#top", "x", base + "mon HTTP/1.1"},
      {"a b",
       "Gr\xc3\xbc\xc3\x9f"
       "e",
       base + "a%20b/Gr%C3%BC%C3%9Fe HTTP/1.1"},
      {"q?a b", "\xc3\xbc", base + "q?a b/\xc3\xbc HTTP/1.1"},
      {"%41", "../x", base + "%41/../x HTTP/1.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("day=" + c.day + " how=" + c.how);
    // Cleared per case, so that the count of one below also proves that this lookup made no second
    // request.
    site->clear_requests();
    const lunch::Outcome got = lunch::Lunch(c.day, c.how);
    EXPECT_FALSE(got.error);
    EXPECT_EQ(got.text, "");
    const auto seen = site->requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].line, c.line);
    // Comparing the whole list pins the order of the headers and rules out extra ones.
    EXPECT_EQ(seen[0].header_lines,
              (std::vector<std::string>{"Host: menu.school.example", "User-Agent: lunch-menu/1.0",
                                        "Accept-Encoding: gzip"}));
  }
}

TEST_F(LunchTest, TextOfTheFirstDivInARow) {
  struct Case {
    const char* what;
    Answer answer;
    std::string text;
  } cases[] = {
      {"plain", fake_site::page("<table><tr><td><div>Linsensuppe</div></td></tr></table>"),
       "Linsensuppe"},
      {"first row without div",
       fake_site::page("<table><tr><td>-</td></tr><tr><td><div>Eintopf</div></td></tr></table>"),
       "Eintopf"},
      {"br joins, white space and LF stay",
       fake_site::page("<table><tr><td><div> Suppe<br>\r\nBrot </div></td></tr></table>"),
       " Suppe\nBrot "},
      {"nested elements and script text",
       fake_site::page("<table><tr><td><div>A<span>B</span><!--c--><script>d<e></script>"
                       "<noscript><i>f</i></noscript></div></td></tr></table>"),
       "ABd<e><i>f</i>"},
      {"div outside a cell is moved before the table",
       fake_site::page("<table><tr><div>moved</div><td>x</td></tr></table>"), ""},
      {"a 404 page is still a page",
       fake_site::page("<table><tr><td><div>Nudeln</div></td></tr></table>", 404), "Nudeln"},
      {"gzip",
       fake_site::page(fake_site::gzip("<table><tr><td><div>Reis</div></td></tr></table>"), 200,
                       {"Content-Encoding: GZip"}),
       "Reis"},
      {"redirect without Location",
       fake_site::page("<table><tr><td><div>Fisch</div></td></tr></table>", 302), "Fisch"},
      {"empty body", fake_site::page(""), ""},
      {"not HTML at all", fake_site::page("\x89PNG\r\n\x1a\n"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    serve(c.answer);
    const lunch::Outcome got = lunch::Lunch("1", "2");
    // The message is streamed only when the check fails, which is when error holds a value to
    // dereference.
    EXPECT_FALSE(got.error) << got.error->message;
    EXPECT_EQ(got.text, c.text);
  }
}

TEST_F(LunchTest, RedirectsAreFollowedToThePage) {
  site->set_handler([](const Request& r) {
    // The trailing space ties the match to the end of the path, just before "HTTP/1.1".
    if (r.line.find("/final ") != std::string::npos) {
      return fake_site::page("<table><tr><td><div>Kartoffeln</div></td></tr></table>");
    }
    // Resolved against ".../2023/mon/x", whose directory is ".../2023/mon/", so ".." leads to
    // ".../2023/final".
    return fake_site::redirect(301, "../final");
  });
  const lunch::Outcome got = lunch::Lunch("mon", "x");
  EXPECT_FALSE(got.error);
  EXPECT_EQ(got.text, "Kartoffeln");
  const auto seen = site->requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].line, "GET http://menu.school.example/vorn/food/2023/final HTTP/1.1");
  EXPECT_EQ(seen[1].header_lines[2], "Referer: http://menu.school.example/vorn/food/2023/mon/x");
}

TEST_F(LunchTest, FailuresCarryTheirLogLine) {
  // Opens the quoted address; each expected message closes the quote itself. The raw strings keep
  // \t as two characters, so the tab in day must come back escaped in the log line. The cut body
  // promises 500 bytes and delivers 100, which leaves the 400 in its message.
  const std::string q = "\"http://menu.school.example/vorn/food/2023/";
  struct Case {
    const char* what;
    std::string day, how;
    Answer answer;
    lunch::Failure failure;
    std::string message;
  } cases[] = {
      {"tab in day", "a\tb", "x", fake_site::page(""), lunch::Failure::AddressRefused,
       "parse " + q + R"(a\tb/x": invalid control character in URL)"},
      {"percent at the end", "mon", "50%", fake_site::page(""), lunch::Failure::AddressRefused,
       "parse " + q + R"(mon/50%": invalid URL escape "%")"},
      {"ten redirects", "mon", "x", fake_site::redirect(302, "/again"), lunch::Failure::FetchFailed,
       R"(Get "/again": stopped after 10 redirects)"},
      {"Location that cannot be read", "mon", "x#frag", fake_site::redirect(302, "%zz"),
       lunch::Failure::FetchFailed,
       "Get " + q +
           R"(mon/x#frag": failed to parse Location header "%zz": parse "%zz": )"
           R"(invalid URL escape "%zz")"},
      {"body cut short", "mon", "x", fake_site::cut_short(std::string(500, 'x'), 100),
       lunch::Failure::ReadFailed, "transfer closed with 400 bytes remaining to read"},
      {"gzip cut short", "mon", "x",
       fake_site::page(fake_site::gzip(std::string(5000, 'm')).substr(0, 20), 200,
                       {"Content-Encoding: gzip"}),
       lunch::Failure::ReadFailed, "gzip: unexpected end of compressed body"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    serve(c.answer);
    const lunch::Outcome got = lunch::Lunch(c.day, c.how);
    // Must stop the test here, since the next lines dereference error.
    ASSERT_TRUE(got.error);
    EXPECT_EQ(got.error->failure, c.failure);
    EXPECT_EQ(got.error->message, c.message);
    EXPECT_EQ(got.text, "");
  }
  // Requests add up over the cases, as the loop never clears them: ten for the endless redirect,
  // then one each for the unreadable Location, the short body and the short gzip.
  EXPECT_EQ(site->requests().size(), 10u + 1u + 1u + 1u);  // nothing sent for a refused address
}

}  // namespace

int main(int argc, char** argv) {
  // A write to a connection the other side has closed should return an error, not end the test
  // process.
  signal(SIGPIPE, SIG_IGN);
  testing::InitGoogleTest(&argc, argv);
  // Lives in main() so that it outlasts every test using the pointer.
  fake_site::Site fake([](const Request&) { return fake_site::page(""); });
  site = &fake;
  // Proxy settings inherited from the environment could steer lookups past the fake site, so they
  // go before the first fetch.
  for (const char* name : {"HTTP_PROXY", "NO_PROXY", "no_proxy", "REQUEST_METHOD"}) unsetenv(name);
  // setenv copies the value, so the string need not outlive this call; the 1 replaces an inherited
  // http_proxy.
  setenv("http_proxy", fake.address().c_str(), 1);
  return RUN_ALL_TESTS();
}

// The page handler seen from outside: template first, the method test, the form, the lookup
// through the meal site, the current menu text shared by every client, the reply framing.
#include <chrono>
#include <thread>

#include "tests/e2e/e2e.hpp"

namespace e2e_test {
namespace {

using namespace std::chrono_literals;

// The meal site answers every lookup with a page whose menu names the address it was asked.
fake_site::Answer echo_site(const fake_site::Request& r) {
  // The request line reads "GET target HTTP/1.1", so the target starts after the 4 characters of
  // "GET " and runs up to the last space. The server reaches the site as its proxy and therefore
  // sends the whole address, not just a path.
  std::string target = r.line.substr(4, r.line.rfind(' ') - 4);
  // Leaves the two looked-up parts, such as "mon/lunch"; a target outside the base keeps its full
  // address, so a wrong lookup shows up in the page.
  if (target.starts_with(kBase)) target.erase(0, kBase.size());
  std::string escaped;
  // The address goes into raw HTML. An unescaped "<" or "&" could be parsed as markup, and the
  // menu text would no longer equal the address asked for.
  for (char c : target) escaped += c == '<' ? "&lt;" : c == '&' ? "&amp;" : std::string(1, c);
  return fake_site::page(meal_page("menu:" + escaped));
}

class Home : public ServerTest {
 protected:
  // The handler goes in before the server starts, replacing the fixture's default site, whose menu
  // is empty.
  void SetUp() override {
    site.set_handler(echo_site);
    start();
  }
};

TEST_F(Home, GetBeforeAnyPostShowsEmptyText) {
  auto r = exchange(get());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(r->body, "<!DOCTYPE html><p>[]</p>");
  EXPECT_EQ(r->header("Content-Type"), "text/html; charset=utf-8");
  // 15 characters of doctype, 3 of the opening tag, 2 brackets around the empty text and 4 of the
  // closing tag make 24.
  EXPECT_EQ(r->header("Content-Length"), "24");
  EXPECT_TRUE(site.requests().empty());
}

TEST_F(Home, PostLooksUpStoresAndEveryClientSeesIt) {
  auto r = exchange(post("/", "day=mon&how=lunch"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "<!DOCTYPE html><p>[menu:mon/lunch]</p>");
  EXPECT_EQ(site_lines(), std::vector<std::string>{
                              "GET http://menu.school.example/vorn/food/2023/mon/lunch HTTP/1.1"});
  // Another connection, another method, any path that needs no cleaning.
  for (std::string_view req :
       {"GET /x/y/ HTTP/1.1\r\nHost: a\r\n\r\n", "GET /favicon.ico HTTP/1.0\r\n\r\n"}) {
    // exchange opens a new connection each time, so the text can only come from state the server
    // shares between connections.
    auto g = exchange(req);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->body, "<!DOCTYPE html><p>[menu:mon/lunch]</p>");
  }
  // The one request is the POST's: both GETs were answered from the stored text.
  EXPECT_EQ(site.requests().size(), 1u);
}

TEST_F(Home, OnlyTheExactMethodPostLooksUp) {
  // Stores "menu:a/b" first. A request wrongly taken for a POST would look up c/d and change both
  // the page and the request count checked below.
  ASSERT_TRUE(exchange(post("/", "day=a&how=b")));
  struct Case {
    std::string request;
  } cases[] = {
      {"PUT / HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
       "Content-Length: 11\r\n\r\nday=c&how=d"},
      {"post / HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
       "Content-Length: 11\r\n\r\nday=c&how=d"},
      {get("/?day=c&how=d")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    auto r = exchange(c.request);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "<!DOCTYPE html><p>[menu:a/b]</p>");
  }
  EXPECT_EQ(site.requests().size(), 1u);
}

TEST_F(Home, FormFieldsFromBodyAndQuery) {
  // looked_up is the tail of the address the site must be asked for. In the third case "+" decodes
  // to a space, sent as %20, while %41 becomes "A" and %2f a plain slash, giving a%20b/A/z. In the
  // fourth, "day=x;y" and "day=%zz" are dropped, so "fine" is the first day left. A body that is
  // not decoded still leaves the query fields in use.
  struct Case {
    std::string request, looked_up;
  } cases[] = {
      {post("/?day=q1&how=q2", ""), "q1/q2"},                               // query only
      {post("/?day=query&how=h", "day=body&day=second"), "body/h"},         // body first
      {post("/", "day=a+b&how=%41%2fz"), "a%20b/A/z"},                      // + and escapes
      {post("/", "day=x;y&how=ok&day=%zz&day=fine"), "fine/ok"},            // bad pieces dropped
      {post("/", ""), "/"},                                                 // no fields
      {post("/?day=q", "day=m", "multipart/form-data; boundary=x"), "q/"},  // not decoded
      {post("/?how=q", "how=m", ""), "/q"},  // no Content-Type: octet-stream
      {post("/", "day=m", " Application/X-WWW-Form-URLEncoded ; charset=utf-8"), "m/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    // The server and site live through all cases, so the list is emptied to make entry 0 this
    // case's lookup.
    site.clear_requests();
    auto r = exchange(c.request);
    ASSERT_TRUE(r);
    ASSERT_EQ(site.requests().size(), 1u);
    EXPECT_EQ(site.requests()[0].line, "GET " + std::string(kBase) + c.looked_up + " HTTP/1.1");
  }
}

TEST_F(Home, HeadRendersWithoutBodyAndRunsNoLookup) {
  // A HEAD reply announces the length of the page GET would send but carries no body, so the
  // reader must be told not to expect those 24 bytes.
  auto r = exchange(get("/", "HEAD"), /*head=*/true);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->header("Content-Length"), "24");
  EXPECT_EQ(r->header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(r->body, "");
  EXPECT_TRUE(site.requests().empty());
}

TEST_F(Home, HostileMenuTextStaysText) {
  // Parsing the meal page turns the entities into real characters, and the template must escape
  // them again. The plain quotes prove it: they arrive unescaped and must leave as &#34; and
  // &#39;, which passing the site's HTML through would not give.
  site.set_handler([](const fake_site::Request&) {
    return fake_site::page(meal_page("&lt;script&gt;alert(1)&lt;/script&gt; &amp; \"q\" 'r'"));
  });
  auto r = exchange(post("/", "day=1&how=2"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body,
            "<!DOCTYPE html><p>[&lt;script&gt;alert(1)&lt;/script&gt; &amp; &#34;q&#34; "
            "&#39;r&#39;]</p>");
}

TEST_F(Home, FailedLookupFailsItsRequestOnly) {
  ASSERT_TRUE(exchange(post("/", "day=good&how=1")));
  // The form values are decoded before the address is checked: %09 becomes a tab, a control
  // character, and 100%25 becomes "100%", whose lone "%" starts no valid escape. Both are refused
  // with 400, while the connection reset by the site gives 502.
  struct Case {
    std::string body;
    int status;
    std::string log;
  } cases[] = {
      {"day=a%09b&how=1", 400, "parse \"http://menu.school.example/vorn/food/2023/a\\tb/1\": "},
      {"day=x&how=100%25", 400, "invalid URL escape \"%\""},
      {"day=down&how=1", 502, "Get \"http://menu.school.example/vorn/food/2023/down/1\": "},
  };
  site.set_handler([](const fake_site::Request& r) {
    if (r.line.find("/down/") != std::string::npos) return fake_site::Answer().reset();
    return echo_site(r);
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto r = exchange(post("/", c.body));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_TRUE(server->wait_for_stderr(c.log)) << server->stderr_text();
    // The text stored before the failures must still be the current one.
    auto g = exchange(get());
    ASSERT_TRUE(g);
    EXPECT_EQ(g->body, "<!DOCTYPE html><p>[menu:good/1]</p>");
  }
}

TEST_F(Home, TwoConcurrentPostsEachRenderTheirOwn) {
  site.set_handler([](const fake_site::Request& r) {
    if (r.line.find("/slow/") != std::string::npos) {
      const fake_site::Answer page = fake_site::page(meal_page("slow"));
      fake_site::Answer a;
      a.pause(800ms);
      // Copies only the bytes of the ready-made page, so that they follow the 800 ms pause.
      for (const auto& s : page.steps())
        if (s.kind == fake_site::Answer::Step::Kind::Send) a.send(s.bytes);
      return a;
    }
    return fake_site::page(meal_page("fast"));
  });
  std::optional<e2e::Response> slow, fast;
  std::thread first([&] { slow = exchange(post("/", "day=slow&how=1")); });
  // Lets the slow lookup start first. The fast one then finishes at about 200 ms, well before the
  // slow one at about 800 ms.
  std::this_thread::sleep_for(200ms);
  fast = exchange(post("/", "day=fast&how=1"));
  // The thread writes slow, so it must be joined before slow is read, and also before an ASSERT
  // can return, since destroying a joinable thread ends the process.
  first.join();
  ASSERT_TRUE(slow && fast);
  // Each reply shows its own lookup's result, whichever text is current by then.
  EXPECT_EQ(slow->body, "<!DOCTYPE html><p>[slow]</p>");
  EXPECT_EQ(fast->body, "<!DOCTYPE html><p>[fast]</p>");
  auto g = exchange(get());
  ASSERT_TRUE(g);
  EXPECT_EQ(g->body, "<!DOCTYPE html><p>[slow]</p>");  // stored last
}

class Template : public ServerTest {};

TEST_F(Template, MissingTemplateAbortsUntilItIsBack) {
  start();
  // The fixture's default site answers with an empty menu, so this stores "" and accounts for the
  // single lookup counted below.
  ASSERT_TRUE(exchange(post("/", "day=a&how=b")));
  ASSERT_TRUE(dir.remove("home.zehtml"));
  // Each request gets its own connection because the server closes it when the template cannot be
  // opened.
  for (const std::string& req : {get(), post("/", "day=c&how=d")}) {
    SCOPED_TRACE(req);
    auto client = e2e::Client::connect(kPort);
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->send(req));
    EXPECT_EQ(client->read_until_close(), "");  // closed without a byte
  }
  EXPECT_TRUE(server->wait_for_stderr("open home.zehtml: No such file or directory\n"));
  const std::string log = server->stderr_text();
  EXPECT_NE(log.find("http: panic serving 127.0.0.1:"), std::string::npos) << log;
  EXPECT_EQ(site.requests().size(), 1u);  // the POST ran no lookup

  // The template is read again for each request, so putting it back is enough, without a restart.
  ASSERT_TRUE(dir.write("home.zehtml", "<!DOCTYPE html><b>{{.}}</b>"));
  auto r = exchange(get());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "<!DOCTYPE html><b></b>");  // text unchanged: the lookup gave ""
}

TEST_F(Template, EditsShowOnTheNextRequestAndSniffingFollowsThePage) {
  start();
  // No POST is made, so {{.}} renders as nothing. The type follows the rendered bytes: leading
  // spaces do not hide the html tag, and a page without a known opening is plain text.
  struct Case {
    std::string page, type, body;
  } cases[] = {
      {"<!DOCTYPE html>[{{.}}]", "text/html; charset=utf-8", "<!DOCTYPE html>[]"},
      {"  <html>{{.}}</html>", "text/html; charset=utf-8", "  <html></html>"},
      {"Plain words {{.}}", "text/plain; charset=utf-8", "Plain words "},
      {"<?xml version=\"1.0\"?><a/>", "text/xml; charset=utf-8", "<?xml version=\"1.0\"?><a/>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    ASSERT_TRUE(dir.write("home.zehtml", c.page));
    auto r = exchange(get());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->header("Content-Type"), c.type);
    EXPECT_EQ(r->body, c.body);
  }
}

TEST_F(Template, EmptyPageAndTheBufferBoundary) {
  start("");
  auto r = exchange(get());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->header("Content-Length"), "0");
  // With no bytes to sniff, no type is named.
  EXPECT_FALSE(r->header("Content-Type"));
  EXPECT_EQ(r->body, "");

  for (size_t size : {2048u, 2049u}) {
    SCOPED_TRACE(size);
    // The doctype is 15 characters long, so the page is exactly size bytes.
    const std::string page = "<!DOCTYPE html>" + std::string(size - 15, 'x');
    ASSERT_TRUE(dir.write("home.zehtml", page));
    auto big = exchange(get());
    ASSERT_TRUE(big);
    EXPECT_EQ(big->body, page);
    // A page of up to 2048 bytes is sent with its length; one byte more and it goes out chunked,
    // without Content-Length.
    EXPECT_EQ(big->chunked, size > 2048);
    EXPECT_EQ(big->header("Content-Length").has_value(), size <= 2048);
    // HEAD names the type GET names, however GET is framed: it is known from the first bytes.
    auto head = exchange(get("/", "HEAD"), /*head=*/true);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->header("Content-Type"), big->header("Content-Type"));
    // HTTP/1.0 gets the long page delimited by the close.
    auto old = exchange("GET / HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(old);
    EXPECT_EQ(old->body, page);
    EXPECT_EQ(old->until_close, size > 2048);
  }
}

TEST_F(Template, ShippedPageRendersWithAndWithoutMenu) {
  std::string shipped;
  {
    FILE* f = std::fopen(LUNCH_HOME_TEMPLATE, "rb");
    ASSERT_TRUE(f);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) shipped.append(buf, n);
    std::fclose(f);
  }
  site.set_handler([](const fake_site::Request&) {
    return fake_site::page(meal_page("Soup\nBread &amp; butter"));
  });
  // Writes the shipped template into the scratch folder as home.zehtml, so the original file is
  // only read.
  start(shipped);
  auto before = exchange(get());
  ASSERT_TRUE(before);
  EXPECT_TRUE(before->body.starts_with("<!DOCTYPE html>"));
  EXPECT_EQ(before->header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(before->body.find("No menu has been looked up yet"), std::string::npos);
  EXPECT_NE(before->body.find("name=\"day\""), std::string::npos);
  EXPECT_NE(before->body.find("name=\"how\""), std::string::npos);
  auto after = exchange(post("/", "day=monday&how=lunch"));
  ASSERT_TRUE(after);
  // The entity is decoded by the parser and escaped again by the template, and the line break is
  // kept. The surrounding ">" and closing tag show that nothing is added around the text.
  EXPECT_NE(after->body.find(">Soup\nBread &amp; butter</p>"), std::string::npos) << after->body;
  EXPECT_EQ(after->body.find("No menu has been looked up yet"), std::string::npos);
}

}  // namespace
}  // namespace e2e_test

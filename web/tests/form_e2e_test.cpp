// Form decoding with the body read it needs: media types, the 10 MiB cap, merging with the
// query string, chunked bodies, Expect and "100 Continue", bodies the handler leaves unread.
#include <future>
#include <vector>

#include "web/tests/e2e.hpp"

namespace web_e2e {
namespace {

class Forms : public SharedServer {};

std::string post(std::string_view target, std::string_view type, std::string_view body,
                 std::string_view method = "POST") {
  std::string request =
      std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: t\r\n";
  if (!type.empty()) request += "Content-Type: " + std::string(type) + "\r\n";
  request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  request += body;
  return request;
}

std::string echo(std::string_view method, std::string_view path, std::string_view query,
                 std::string_view day, std::string_view how, bool ok = true) {
  return "method=" + std::string(method) + " path=" + std::string(path) +
         " query=" + std::string(query) + " day=" + std::string(day) + " how=" + std::string(how) +
         " form=" + (ok ? "OK" : "ERROR");
}

constexpr const char* kForm = "application/x-www-form-urlencoded";

TEST_F(Forms, DecodingOverTheWire) {
  struct Case {
    const char* name;
    std::string request;
    std::string want;
  } cases[] = {
      {"body fields", post("/", kForm, "day=mon&how=hot+lunch"),
       echo("POST", "/", "", "mon", "hot lunch")},
      {"body before query", post("/?day=q&how=h", kForm, "day=b"),
       echo("POST", "/", "day=q&how=h", "b", "h")},
      {"first value wins", post("/", kForm, "day=1&day=2"), echo("POST", "/", "", "1", "")},
      {"escapes", post("/", kForm, "day=%41%2b%26&how=caf%C3%A9"),
       echo("POST", "/", "", "A+&", "caf\xC3\xA9")},
      {"bad pieces dropped", post("/", kForm, "day=%zz&how=ok&x=1;2"),
       echo("POST", "/", "", "", "ok", false)},
      {"type with charset", post("/", "Application/X-WWW-Form-URLEncoded; charset=utf-8", "day=c"),
       echo("POST", "/", "", "c", "")},
      {"multipart is not read", post("/?how=q", "multipart/form-data; boundary=x", "day=m"),
       echo("POST", "/", "how=q", "", "q")},
      {"no type is not read", post("/", "", "day=n"), echo("POST", "/", "", "", "")},
      {"PUT body is not read", post("/", kForm, "day=p", "PUT"), echo("PUT", "/", "", "", "")},
      {"lower-case post is not POST", post("/", kForm, "day=p", "post"),
       echo("post", "/", "", "", "")},
      {"GET query", get("/?day=g&how=w"), echo("GET", "/", "day=g&how=w", "g", "w")},
      {"chunked body",
       "POST / HTTP/1.1\r\nHost: t\r\nContent-Type: application/x-www-form-urlencoded\r\n"
       "Transfer-Encoding: chunked\r\n\r\n4\r\nday=\r\n3\r\nfri\r\n0\r\n\r\n",
       echo("POST", "/", "", "fri", "")},
      {"long head, long chunk lines",
       "POST / HTTP/1.1\r\nHost: t\r\nX-Fill: " + std::string(8100, 'f') +
           "\r\nContent-Type: application/x-www-form-urlencoded\r\n"
           "Transfer-Encoding: chunked\r\n\r\n4;" +
           std::string(3000, 'e') + "\r\nday=\r\n3\r\nsun\r\n0\r\nX: " + std::string(3000, 't') +
           "\r\n\r\n",
       echo("POST", "/", "", "sun", "")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto response = exchange(c.request);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, c.want);
  }
}

TEST_F(Forms, TenMebibyteCap) {
  constexpr size_t kCap = 10485760;
  const std::string prefix = "day=big&how=";
  std::string body = prefix + std::string(kCap - prefix.size(), 'x');
  auto at_cap = exchange(post("/?how=q", kForm, body));
  ASSERT_TRUE(at_cap);
  // (compared whole, but not printed whole)
  EXPECT_TRUE(at_cap->body ==
              echo("POST", "/", "how=q", "big", std::string(kCap - prefix.size(), 'x')));

  // One byte more: no body values at all, the query still counts, and the connection closes
  // rather than read the rest.
  body.push_back('x');
  auto client = connect();
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->send(post("/?how=q", kForm, body)));
  auto over = client->read_response();
  ASSERT_TRUE(over);
  EXPECT_EQ(over->body, echo("POST", "/", "how=q", "", "q", false));
}

// More 10 MiB forms at once than the server holds bodies in memory: the later ones wait for
// memory instead of failing, and every client gets its own answer.
TEST_F(Forms, LargeFormsAtOnceWaitForMemoryAndAllGetAnswers) {
  constexpr int kClients = 16;
  const std::string padding(10485760 - 64, 'x');
  std::vector<std::future<std::optional<e2e::Response>>> answers;
  for (int i = 0; i < kClients; ++i) {
    answers.push_back(std::async(std::launch::async, [&padding, i] {
      const std::string fields = "day=d" + std::to_string(i) + "&how=lunch&pad=";
      const std::string head =
          "POST / HTTP/1.1\r\nHost: t\r\nContent-Type: " + std::string(kForm) +
          "\r\nContent-Length: " + std::to_string(fields.size() + padding.size()) + "\r\n\r\n";
      auto client = connect();
      if (!client || !client->send(head + fields) || !client->send(padding)) {
        return std::optional<e2e::Response>();
      }
      return client->read_response(false, std::chrono::milliseconds(60000));
    }));
  }
  for (int i = 0; i < kClients; ++i) {
    SCOPED_TRACE("client " + std::to_string(i));
    const auto answer = answers[i].get();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, echo("POST", "/", "", "d" + std::to_string(i), "lunch"));
  }
}

TEST_F(Forms, ExpectContinue) {
  auto client = connect();
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->send(
      "POST / HTTP/1.1\r\nHost: t\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Expect: 100-continue\r\nContent-Length: 7\r\n\r\n"));
  // The interim reply comes when the handler starts reading the body.
  auto interim = client->read_response();
  ASSERT_TRUE(interim);
  EXPECT_EQ(interim->raw, "HTTP/1.1 100 Continue\r\n\r\n");
  ASSERT_TRUE(client->send("day=sat"));
  auto final_reply = client->read_response();
  ASSERT_TRUE(final_reply);
  EXPECT_EQ(final_reply->body, echo("POST", "/", "", "sat", ""));

  // A body the handler never reads gets no interim reply; the connection closes after the
  // reply, since the client may still be waiting to send it.
  auto unread = connect();
  ASSERT_TRUE(unread);
  ASSERT_TRUE(unread->send(
      "POST /size/4 HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: 9\r\n\r\n"));
  auto reply = unread->read_response();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->header("Connection"), "close");
  EXPECT_TRUE(unread->closed_by_peer());

  // Any other expectation: 417, no body, and the connection closes.
  auto other = connect();
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->send("GET / HTTP/1.1\r\nHost: t\r\nExpect: something-else\r\n\r\n"));
  auto failed = other->read_response();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status_line, "HTTP/1.1 417 Expectation Failed");
  EXPECT_EQ(failed->header("Connection"), "close");
  EXPECT_EQ(failed->header("Content-Length"), "0");
  EXPECT_TRUE(other->closed_by_peer());
}

TEST_F(Forms, UnreadAndShortBodies) {
  // A small body the handler does not read is drained; the connection goes on.
  auto client = connect();
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->send("POST /size/2 HTTP/1.1\r\nHost: t\r\nContent-Length: 5\r\n\r\n"));
  ASSERT_TRUE(client->send("hello"));
  auto first = client->read_response();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->body, "aa");
  EXPECT_EQ(first->header("Connection"), std::nullopt);
  ASSERT_TRUE(client->send(get("/size/3")));
  auto second = client->read_response();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->body, "aaa");

  // A body cut short by the client's half-close gives no body values; the reply still comes.
  auto cut = connect();
  ASSERT_TRUE(cut);
  ASSERT_TRUE(cut->send(
      "POST /?how=q HTTP/1.1\r\nHost: t\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: 100\r\n\r\nday=cut"));
  ASSERT_TRUE(cut->shutdown_write());
  auto reply = cut->read_response();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, echo("POST", "/", "how=q", "", "q", false));
}

}  // namespace
}  // namespace web_e2e

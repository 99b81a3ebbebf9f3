// Routing over the wire: what reaches the handler, the redirect to a cleaned path, "*"
// targets, CONNECT and the not-found reply.
#include "web/tests/e2e.hpp"

namespace web_e2e {
namespace {

class Routing : public SharedServer {};

TEST_F(Routing, PathsThatNeedNoCleaningReachTheHandler) {
  for (const char* path : {"/", "/x", "/x/y/", "/favicon.ico", "/menu/today"}) {
    SCOPED_TRACE(path);
    auto response = exchange(get(path));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "method=GET path=" + std::string(path) + " query= day= how= form=OK");
  }
  // HTTP/1.0 needs no Host; the same request as HTTP/1.1 gets the fixed 400.
  auto response = exchange("GET /old HTTP/1.0\r\n\r\n");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
}

TEST_F(Routing, RedirectsToTheCleanedPath) {
  auto response = exchange(get("/a/../b?day=1"));
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status_line, "HTTP/1.1 301 Moved Permanently");
  EXPECT_EQ(response->header("Location"), "/b?day=1");
  EXPECT_EQ(response->header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(response->body, "<a href=\"/b?day=1\">Moved Permanently</a>.\n\n");

  // HEAD: the same head, no body.
  auto head = exchange("HEAD /a/../b?day=1 HTTP/1.1\r\nHost: t\r\n\r\n", true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 301);
  EXPECT_EQ(head->header("Content-Length"), response->header("Content-Length"));
  EXPECT_EQ(head->header("Content-Type"), "text/html; charset=utf-8");

  // A POST to a path that needs cleaning gets the bare 301: no body, no handler.
  auto post = exchange(
      "POST /./ HTTP/1.1\r\nHost: t\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: 7\r\n\r\nday=mon");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 301);
  EXPECT_EQ(post->header("Location"), "/");
  EXPECT_EQ(post->header("Content-Type"), std::nullopt);
  EXPECT_EQ(post->body, "");

  // The link is escaped for HTML; bytes outside ASCII in the query are percent-encoded.
  auto quoted = exchange(get("//x?a=\"<\xC3\xA9>\""));
  ASSERT_TRUE(quoted);
  EXPECT_EQ(quoted->header("Location"), "/x?a=\"<%C3%A9>\"");
  EXPECT_EQ(quoted->body, "<a href=\"/x?a=&#34;&lt;%C3%A9&gt;&#34;\">Moved Permanently</a>.\n\n");
}

TEST_F(Routing, AsteriskConnectAndNotFound) {
  auto options = exchange("OPTIONS * HTTP/1.1\r\nHost: t\r\n\r\n");
  ASSERT_TRUE(options);
  EXPECT_EQ(options->status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(options->header("Content-Length"), "0");

  for (const char* request : {"GET * HTTP/1.1\r\nHost: t\r\n\r\n", "PRI * HTTP/2.0\r\n\r\n"}) {
    SCOPED_TRACE(request);
    auto client = connect();
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->send(request));
    auto response = client->read_response();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status_line, "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(response->header("Connection"), "close");
    EXPECT_EQ(response->body, "");
    EXPECT_TRUE(client->closed_by_peer());
  }

  auto connect_reply = exchange("CONNECT host:443 HTTP/1.1\r\nHost: host:443\r\n\r\n");
  ASSERT_TRUE(connect_reply);
  EXPECT_EQ(connect_reply->status_line, "HTTP/1.1 404 Not Found");
  EXPECT_EQ(connect_reply->header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(connect_reply->header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(connect_reply->body, "404 page not found\n");

  // A CONNECT with a path goes to the handler with that path, uncleaned.
  auto connect_path = exchange("CONNECT /a/../b HTTP/1.1\r\nHost: t\r\n\r\n");
  ASSERT_TRUE(connect_path);
  EXPECT_EQ(connect_path->status, 200);
  EXPECT_EQ(connect_path->body, "method=CONNECT path=/a/../b query= day= how= form=OK");
}

}  // namespace
}  // namespace web_e2e

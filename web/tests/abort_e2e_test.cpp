// A handler that fails or throws aborts its own request: one log entry with the client's
// address and a stack dump, the connection closed without a byte, the server serving on.
#include <regex>

#include "web/tests/e2e.hpp"

namespace web_e2e {
namespace {

class Aborts : public SharedServer {};

TEST_F(Aborts, LoggedClosedContained) {
  struct Case {
    const char* target;
    e2e::Family family;
    const char* address;  // regular expression
    const char* text;
  } cases[] = {
      {"/abort", e2e::Family::IPv4, R"(127\.0\.0\.1:\d+)",
       "open home.zehtml: no such file or directory"},
      {"/throw", e2e::Family::IPv4, R"(127\.0\.0\.1:\d+)", "thrown by the handler"},
      {"/abort", e2e::Family::IPv6, R"(\[::1\]:\d+)",
       "open home.zehtml: no such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const size_t logged_before = server().stderr_text().size();
    auto client = connect(c.family);
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->send(get(c.target)));
    EXPECT_EQ(client->read_until_close(), "");  // not even a status line

    ASSERT_TRUE(server().wait_for_stderr(c.text));
    const std::string entry = server().stderr_text().substr(logged_before);
    const std::regex first_line(
        std::string(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d http: panic serving )") + c.address + ": " +
        c.text + "\n");
    EXPECT_TRUE(std::regex_search(entry, first_line)) << entry;
    // The stack dump follows: one frame a line, without a stamp of its own.
    const size_t lines = static_cast<size_t>(std::count(entry.begin(), entry.end(), '\n'));
    EXPECT_GE(lines, 3u) << entry;
    EXPECT_EQ(std::count(entry.begin(), entry.end(), '/') >= 2, true);
    EXPECT_EQ(entry.find("http: panic serving", 30), std::string::npos) << "one entry only";

    // Other connections, and later requests, are served as before.
    auto after = exchange(get("/size/2"));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->body, "aa");
  }
}

}  // namespace
}  // namespace web_e2e

// A stand-in meal site for tests: an HTTP/1.1 server on an ephemeral 127.0.0.1 port that
// records every request and answers with scripted bytes. Point `http_proxy` at address() and
// it acts as the proxy too: requests then arrive in absolute form, "GET http://host/path
// HTTP/1.1".
//
//   fake_site::Site site([](const fake_site::Request& r) {
//     return fake_site::page("<table><tr><td><div>Soup</div></td></tr></table>");
//   });
//   setenv("http_proxy", site.address().c_str(), 1);
//   ... site.requests()[0].line == "GET http://menu.school.example/vorn/food/2023/1/2 HTTP/1.1"
//
// Each connection is served on a thread of its own, its requests one after another; the
// handler runs on that thread. The destructor closes every connection and joins the threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace fake_site {

// One request head as it arrived.
struct Request {
  std::string line;                       // the request line, without its CR LF
  std::vector<std::string> header_lines;  // each field line as sent, without CR LF, in order
  int connection = 0;                     // 1 for the first connection accepted, 2 for the next...
};

// What the site does for one request, in order. After the last step the connection waits
// for the next request, unless a step ended it.
class Answer {
 public:
  Answer& send(std::string bytes);                // write these bytes
  Answer& pause(std::chrono::milliseconds time);  // wait, then go on
  Answer& stall();  // write nothing more until the client goes away or the site stops
  Answer& close();  // close the connection (a clean FIN)
  Answer& reset();  // abort the connection with a TCP reset

  struct Step;
  const std::vector<Step>& steps() const { return steps_; }

 private:
  std::vector<Step> steps_;
};

struct Answer::Step {
  enum class Kind { Send, Pause, Stall, Close, Reset };
  Kind kind;
  std::string bytes;
  std::chrono::milliseconds time{0};
};

// A complete response with Content-Length: the status line, the given field lines (each
// without CR LF), then the body.
Answer page(std::string_view body, int status = 200, const std::vector<std::string>& fields = {});
// A body-less redirect with that Location line (Content-Length: 0).
Answer redirect(int status, std::string_view location);
// The head of a response and the given part of its body, then the connection is closed: a
// body cut short of its announced Content-Length.
Answer cut_short(std::string_view body, size_t sent);

// The bytes of `data` as one gzip member.
std::string gzip(std::string_view data);

// A port on 127.0.0.1 where nothing listens: connections to it are refused.
uint16_t refusing_port();

class Site {
 public:
  using Handler = std::function<Answer(const Request&)>;

  explicit Site(Handler handler);
  ~Site();
  Site(const Site&) = delete;
  Site& operator=(const Site&) = delete;

  uint16_t port() const;
  std::string address() const;  // "http://127.0.0.1:PORT"

  void set_handler(Handler handler);      // for the requests from now on
  std::vector<Request> requests() const;  // every request so far, in arrival order
  void clear_requests();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace fake_site

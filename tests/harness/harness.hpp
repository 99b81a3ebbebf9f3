// End-to-end test harness: runs a built server binary in a scratch directory, watches what it
// prints, and talks to it over loopback TCP byte by byte.
//
// Typical use:
//
//   e2e::TempDir dir;
//   dir.write("home.zehtml", "<!DOCTYPE html><p>{{.}}</p>");
//   e2e::Server server({.binary = LUNCH_SERVER, .working_dir = dir.path()});
//   ASSERT_TRUE(server.wait_until_serving("Listening on http://localhost:4000", 4000));
//   auto client = e2e::Client::connect(4000);
//   ASSERT_TRUE(client);
//   client->send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
//   auto response = client->read_response();
//   ASSERT_TRUE(response);
//   EXPECT_EQ(response->status, 200);
//
// Everything waits with a timeout and none of it throws once constructed; a server process
// is stopped (SIGTERM, then SIGKILL) by its destructor at the latest.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace e2e {

using std::chrono::milliseconds;

// A fresh directory under /tmp, removed with all it holds when the object goes away.
class TempDir {
 public:
  TempDir();  // throws std::runtime_error when no directory can be made
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string file(std::string_view name) const;
  // Creates or replaces the file; false when it cannot be written.
  bool write(std::string_view name, std::string_view contents) const;
  bool remove(std::string_view name) const;

 private:
  std::string path_;
};

struct ServerOptions {
  std::string binary;             // path of the executable
  std::vector<std::string> args;  // arguments after the program name
  std::string working_dir;        // empty: the harness makes a temporary one
  // Set in (or added to) the inherited environment.
  std::vector<std::pair<std::string, std::string>> env;
  bool close_stdout = false;  // start with file descriptor 1 closed
};

// A started process whose standard output and error go to files the harness reads.
class Server {
 public:
  explicit Server(ServerOptions options);  // throws std::runtime_error when it cannot start
  ~Server();                               // stop()
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  pid_t pid() const { return pid_; }
  const std::string& working_dir() const { return working_dir_; }

  // What the process wrote so far.
  std::string stdout_text() const;
  std::string stderr_text() const;

  // Waits until standard output (or error) holds the text; false on timeout or when the
  // process ended without writing it.
  bool wait_for_stdout(std::string_view text, milliseconds timeout = milliseconds(5000));
  bool wait_for_stderr(std::string_view text, milliseconds timeout = milliseconds(5000));
  // Waits until 127.0.0.1:port accepts a connection.
  bool wait_for_port(int port, milliseconds timeout = milliseconds(5000));
  // Both of the above: the start-up line, then the port.
  bool wait_until_serving(std::string_view line, int port,
                          milliseconds timeout = milliseconds(5000));

  // The exit status once the process ends (128 + N when killed by signal N), or nullopt when
  // it is still running after the timeout.
  std::optional<int> wait_exit(milliseconds timeout = milliseconds(5000));
  bool running();

  // SIGTERM, up to two seconds, then SIGKILL; reaps the process. Safe to call twice.
  void stop();

 private:
  bool wait_for_text(const std::string& path, std::string_view text, milliseconds timeout);

  std::optional<TempDir> own_dir_;  // the working directory when none was given
  TempDir capture_dir_;             // stdout and stderr files
  std::string working_dir_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

enum class Family { IPv4, IPv6 };

// One HTTP response as read from the wire.
struct Response {
  std::string status_line;  // without CRLF
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // in order, values trimmed
  std::string body;                                          // decoded from chunks when chunked
  std::string raw;  // every byte of the response as received
  bool chunked = false;
  bool until_close = false;  // the body was delimited by the connection's close

  // The first value of the header (name compared without regard to case).
  std::optional<std::string> header(std::string_view name) const;
  size_t header_count(std::string_view name) const;
};

// A plain blocking TCP client with timeouts on every read.
class Client {
 public:
  // Connects to 127.0.0.1 (or ::1) at the port; nullopt when the connection is refused or
  // not made in time.
  static std::optional<Client> connect(int port, Family family = Family::IPv4,
                                       milliseconds timeout = milliseconds(2000));
  Client(Client&& other) noexcept;
  Client& operator=(Client&& other) noexcept;
  ~Client();

  int fd() const { return fd_; }
  // Sends all the bytes; false when the connection refuses them.
  bool send(std::string_view bytes);
  // Closes the sending direction (a half-close).
  bool shutdown_write();
  void close();

  // Bytes that arrive within the timeout: the first read's worth, "" on timeout or close.
  std::string read_some(milliseconds timeout = milliseconds(2000));
  // Everything until the peer closes (or resets) the connection or the timeout passes.
  std::string read_until_close(milliseconds timeout = milliseconds(5000));
  // Whether the peer closes the connection within the timeout, dropping whatever arrives.
  bool closed_by_peer(milliseconds timeout = milliseconds(5000));
  // Whether the peer reset the connection on the last read.
  bool reset() const { return reset_; }

  // Reads exactly one response: the head, then a body delimited by Content-Length, chunked
  // coding or the close. For a reply to HEAD (head_request) and for 1xx, 204 and 304 replies
  // no body is read. Bytes after the response stay buffered for the next call. nullopt when
  // no complete response arrives within the timeout.
  std::optional<Response> read_response(bool head_request = false,
                                        milliseconds timeout = milliseconds(5000));

 private:
  explicit Client(int fd) : fd_(fd) {}
  // Appends what arrives within the deadline to buffered_; false on timeout, close or error.
  bool fill(std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  std::string buffered_;
  bool eof_ = false;
  bool reset_ = false;
};

// Parses one complete response at the start of `bytes` (the same framing rules as
// Client::read_response, with a close counted as the end of `bytes` when until_close).
// Returns the response and the number of bytes it took; nullopt when incomplete.
std::optional<std::pair<Response, size_t>> parse_response(std::string_view bytes, bool head_request,
                                                          bool at_close);

}  // namespace e2e

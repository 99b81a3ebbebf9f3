// Holds many idle keep-alive connections to a server, each after one GET, and measures how
// much resident memory the server(s) take for them and how fast a new client is still served.
//   bench_web_idle PORT CONNECTIONS PID...
// Prints: rss_before_kb rss_after_kb bytes_per_connection and new-client latencies.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long rss_kb(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

long total_rss_kb(const std::vector<int>& pids) {
  long total = 0;
  for (int pid : pids) total += rss_kb(pid);
  return total;
}

int open_connection(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

// Sends one GET and reads the whole reply (its Content-Length); false on any failure.
bool get_once(int fd) {
  static const char request[] = "GET /page.html HTTP/1.1\r\nHost: bench\r\n\r\n";
  if (::send(fd, request, sizeof request - 1, MSG_NOSIGNAL) != sizeof request - 1) return false;
  std::string reply;
  char chunk[8192];
  for (;;) {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    reply.append(chunk, static_cast<size_t>(n));
    const size_t head_end = reply.find("\r\n\r\n");
    if (head_end == std::string::npos) continue;
    const char* length = ::strcasestr(reply.c_str(), "\r\ncontent-length:");
    if (length == nullptr) return false;
    const size_t body = std::strtoul(length + 17, nullptr, 10);
    if (reply.size() >= head_end + 4 + body) return true;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s PORT CONNECTIONS PID...\n", argv[0]);
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const int count = std::atoi(argv[2]);
  std::vector<int> pids;
  for (int i = 3; i < argc; ++i) pids.push_back(std::atoi(argv[i]));

  // Warm up: the server has served before the baseline is taken.
  for (int i = 0; i < 200; ++i) {
    const int fd = open_connection(port);
    if (fd >= 0) {
      get_once(fd);
      ::close(fd);
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long before = total_rss_kb(pids);

  std::vector<int> held;
  held.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const int fd = open_connection(port);
    if (fd < 0 || !get_once(fd)) {
      std::fprintf(stderr, "connection %d failed: %s\n", i, std::strerror(errno));
      if (fd >= 0) ::close(fd);
      break;
    }
    held.push_back(fd);
  }
  // Idle connections give their buffers back after a while; let that happen.
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  const long after = total_rss_kb(pids);

  std::vector<double> latencies_ms;
  for (int i = 0; i < 50; ++i) {
    const auto start = Clock::now();
    const int fd = open_connection(port);
    const bool ok = fd >= 0 && get_once(fd);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (fd >= 0) ::close(fd);
    if (ok) latencies_ms.push_back(ms);
  }
  std::sort(latencies_ms.begin(), latencies_ms.end());
  const double median = latencies_ms.empty() ? -1 : latencies_ms[latencies_ms.size() / 2];
  const double worst = latencies_ms.empty() ? -1 : latencies_ms.back();
  // Still alive after all that?
  size_t alive = 0;
  for (int fd : held) {
    char byte;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
    if (n < 0 && errno == EAGAIN) ++alive;
  }
  std::printf(
      "held=%zu alive=%zu rss_before_kb=%ld rss_after_kb=%ld bytes_per_connection=%.0f "
      "new_client_ms_median=%.3f new_client_ms_max=%.3f\n",
      held.size(), alive, before, after,
      held.empty() ? 0.0 : (after - before) * 1024.0 / static_cast<double>(held.size()), median,
      worst);
  for (int fd : held) ::close(fd);
  return 0;
}

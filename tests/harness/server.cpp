/*
 * Starts a process with fork and execve and follows it by polling. The constructor points the
 * child's output at files in capture_dir_, and the text waits read those files again on each turn
 * until the text appears, the process ends or the deadline passes. Every wait learns of the
 * process's end through running(), the one place that reaps it and fills status_. Neither pid_ nor
 * status_ is guarded, so calls on one Server belong on one thread.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/harness/harness.hpp"

extern char** environ;

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;
constexpr milliseconds kPoll{10};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The inherited environment with the given variables set.
std::vector<std::string> environment_with(
    const std::vector<std::pair<std::string, std::string>>& changes) {
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    // Variables being changed are left out here and added after the loop, so the child does not
    // see an old value beside the new one.
    bool replaced = false;
    for (const auto& change : changes) replaced |= change.first == name;
    if (!replaced) entries.emplace_back(entry);
  }
  for (const auto& [name, value] : changes) entries.push_back(name + "=" + value);
  return entries;
}

// The result points into `texts`, which must outlive it and stay unchanged; execve needs the null
// at the end.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

Server::Server(ServerOptions options) {
  if (options.working_dir.empty()) {
    own_dir_.emplace();
    working_dir_ = own_dir_->path();
  } else {
    working_dir_ = options.working_dir;
  }
  const std::string out_path = capture_dir_.file("stdout");
  const std::string err_path = capture_dir_.file("stderr");
  const int out_fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (out_fd < 0 || err_fd < 0 || null_fd < 0)
    throw std::runtime_error("cannot open capture files");

  // Everything the child needs is prepared before fork: after it only async-signal-safe calls.
  std::vector<std::string> arg_texts{options.binary};
  arg_texts.insert(arg_texts.end(), options.args.begin(), options.args.end());
  std::vector<std::string> env_texts = environment_with(options.env);
  std::vector<char*> argv = pointers(arg_texts);
  std::vector<char*> envp = pointers(env_texts);
  const std::string dir = working_dir_;
  const bool close_stdout = options.close_stdout;

  pid_ = ::fork();
  if (pid_ == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    // _exit skips this process's exit handlers and does not flush its copied stdio buffers. Status
    // 126 means the directory could not be entered, 127 below that execve failed. Since chdir
    // comes first, a relative binary path is resolved from the working directory.
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::dup2(null_fd, 0);
    if (close_stdout) {
      ::close(1);
    } else {
      ::dup2(out_fd, 1);
    }
    ::dup2(err_fd, 2);
    // Only the three standard descriptors go to the server: a test that limits its descriptors
    // must not find some taken by whatever this process or the test runner left open.
    ::close_range(3, ~0U, 0);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out_fd);
  ::close(err_fd);
  ::close(null_fd);
  if (pid_ < 0) throw std::runtime_error(std::string("fork failed: ") + std::strerror(errno));
}

Server::~Server() {
  stop();
}

std::string Server::stdout_text() const {
  return read_file(capture_dir_.file("stdout"));
}
std::string Server::stderr_text() const {
  return read_file(capture_dir_.file("stderr"));
}

bool Server::running() {
  // A reaped pid must not be waited for again, so the stored status answers first. waitpid returns
  // 0 while the process runs; an error counts as not running and leaves status_ empty.
  if (status_) return false;
  int status = 0;
  const pid_t done = ::waitpid(pid_, &status, WNOHANG);
  if (done == pid_) {
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  return done == 0;
}

std::optional<int> Server::wait_exit(milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (running()) {
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(kPoll);
  }
  return status_;
}

bool Server::wait_for_text(const std::string& path, std::string_view text, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Asked before the file is read, so output written just before the process ended is still
    // found. In the other order, the text could arrive between the read and the check and be
    // missed.
    const bool alive = running();
    if (read_file(path).find(text) != std::string::npos) return true;
    if (!alive || Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPoll);
  }
}

bool Server::wait_for_stdout(std::string_view text, milliseconds timeout) {
  return wait_for_text(capture_dir_.file("stdout"), text, timeout);
}

bool Server::wait_for_stderr(std::string_view text, milliseconds timeout) {
  return wait_for_text(capture_dir_.file("stderr"), text, timeout);
}

bool Server::wait_for_port(int port, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (Client::connect(port, Family::IPv4, milliseconds(200))) return true;
    if (!running() || Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPoll);
  }
}

bool Server::wait_until_serving(std::string_view line, int port, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  if (!wait_for_stdout(line, timeout)) return false;
  // Both waits share one deadline: when the line takes 1200 ms of 5000, the port gets 3800. The
  // minimum of 1 ms still allows one connection attempt.
  const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
  return wait_for_port(port, std::max(left, milliseconds(1)));
}

void Server::stop() {
  // Once running() has reaped the process, its pid may belong to another, so no signal is sent.
  // The pid_ check keeps kill from being given -1, which addresses every process it may signal.
  if (pid_ <= 0 || !running()) return;
  ::kill(pid_, SIGTERM);
  if (wait_exit(milliseconds(2000))) return;
  ::kill(pid_, SIGKILL);
  wait_exit(milliseconds(5000));
}

}  // namespace e2e

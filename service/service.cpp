#include "service/service.hpp"

#include <systemd/sd-daemon.h>

#include <cstring>
#include <string>

namespace service {

base::Result<int> handed_listener() {
  // Unsets the variables, so nothing the server might start takes the socket for its own.
  const int count = sd_listen_fds(1);
  if (count < 0) return base::Error{std::string("handed-over sockets: ") + std::strerror(-count)};
  if (count == 0) return -1;
  if (count > 1) {
    return base::Error{"handed-over sockets: " + std::to_string(count) + " where one was expected"};
  }
  return SD_LISTEN_FDS_START;
}

// Notices are best effort: without a service manager listening there is no one to tell.
void notify_ready() {
  (void)sd_notify(0, "READY=1");
}

void notify_stopping() {
  (void)sd_notify(0, "STOPPING=1");
}

}  // namespace service

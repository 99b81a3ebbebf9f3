// Opening the listening socket, in the named steps that its failure message reports.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace web::internal {

struct ListeningSocket {
  int fd = -1;
  bool ipv6 = false;
  std::string local_address;  // as bound: "[::]:4000", "0.0.0.0:4000"
};

// An address "HOST:PORT"; an empty host means all interfaces, served by one dual-stack IPv6
// socket where the system has IPv6, else by an IPv4 socket. SO_REUSEADDR is set so that a
// restart is not refused by connections of the previous run in TIME_WAIT. A failure reads
// "listen tcp ADDRESS: STEP: REASON" with the step socket, setsockopt, bind or listen.
base::Result<ListeningSocket> open_listener(std::string_view address);

// Takes over a listening TCP socket opened by another process (a service manager), in place
// of opening one for `address`; a descriptor that is no such socket is refused, in the same
// words: "listen tcp ADDRESS: ...".
base::Result<ListeningSocket> adopt_listener(std::string_view address, int fd);

}  // namespace web::internal

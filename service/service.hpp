// The service manager's side of the server, through libsystemd: a listening socket it may
// hand over, and the readiness and stopping notices it waits for. Started by hand (no
// service manager), there is no socket and the notices go nowhere.
#pragma once

#include "base/result.hpp"

namespace service {

// The listening socket the service manager handed over for this process, or -1 when it
// handed none. More than one socket is refused: the server listens on one port.
base::Result<int> handed_listener();

// The server accepts connections from here on.
void notify_ready();
// A graceful stop has begun.
void notify_stopping();

}  // namespace service

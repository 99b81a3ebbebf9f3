// The accept loop: each accepted connection goes to an I/O thread in turn and is served by a
// coroutine of its own there.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <string>

#include "base/result.hpp"
#include "web/connection.hpp"
#include "web/io_threads.hpp"

namespace web::internal {

// Accepts until an accept fails with an error that is not temporary, then stores that error
// ("accept tcp LOCAL_ADDRESS: REASON") in `result`, or until the acceptor is closed. Temporary
// failures are logged and retried after a wait that starts at 5 ms and doubles up to 1 s.
boost::asio::awaitable<void> accept_loop(boost::asio::ip::tcp::acceptor& acceptor,
                                         std::string local_address, IoThreads& threads,
                                         const ServerSettings& settings, base::Status& result);

}  // namespace web::internal

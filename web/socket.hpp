// The socket type of a served connection: bound to one io_context, so that its executor is a
// plain pointer and a connection always runs on the one I/O thread of that context.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace web::internal {

using Socket =
    boost::asio::basic_stream_socket<boost::asio::ip::tcp, boost::asio::io_context::executor_type>;

}  // namespace web::internal

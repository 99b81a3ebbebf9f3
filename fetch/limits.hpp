// The client's fixed bounds (internal); the time bound of a whole fetch is fetch::Limits.
#pragma once

#include <chrono>
#include <cstddef>

namespace fetch {

// At most this many requests per fetch, the first one included.
inline constexpr int kMaxRequests = 10;

// The decoded body of the final response; this also bounds what a gzip bomb can unpack.
inline constexpr size_t kMaxPageBytes = size_t{16} << 20;

// libcurl's receive buffer, its largest: the body reaches the sink in pieces this big when
// the network keeps up, so what the sink pays per piece (a parser's feed) hardly counts.
inline constexpr long kReceiveBufferBytes = 512 * 1024;

// Establishing a connection (TCP, and TLS after a redirect to https).
inline constexpr std::chrono::milliseconds kConnectTimeLimit{30'000};

// Idle connections are probed after this long, and every this long after that.
inline constexpr long kKeepAliveSeconds = 30;

}  // namespace fetch

// libcurl's memory calls. libcurl allocates its receive buffer (kReceiveBufferBytes) for
// every transfer and frees it when the transfer ends; a block that large is mapped from the
// system, so each lookup would map it anew and fault its pages in again while the page
// arrives. The few largest blocks freed are kept for the next allocation of their size
// instead; everything else goes straight to the C library. Internal to fetch/.
#pragma once

#include <cstddef>

namespace fetch {

// Blocks from this size up to kKeepCurlBlocksUpTo are kept when freed, at most
// kKeptCurlBlocks of them: 4 MiB at most, held for the process's life.
inline constexpr size_t kKeepCurlBlocksFrom = size_t{256} << 10;
inline constexpr size_t kKeepCurlBlocksUpTo = size_t{1} << 20;
inline constexpr size_t kKeptCurlBlocks = 4;

// curl_global_init with the memory calls above; call once, before any other libcurl call.
void init_curl_with_kept_blocks();

// How many freed blocks are kept now, for tests.
size_t kept_curl_blocks();

}  // namespace fetch

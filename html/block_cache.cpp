#include "html/block_cache.hpp"

#include <cstddef>
#include <mutex>
#include <new>
#include <utility>

namespace html::detail {
namespace {

struct BlockCache {
  std::mutex mutex;
  std::vector<DocumentBlocks> kept;  // oldest first
  size_t kept_bytes = 0;
};

// Never destroyed: documents may still go away while the process ends.
BlockCache& block_cache() {
  static BlockCache* const cache = new BlockCache;
  return *cache;
}

}  // namespace

DocumentBlocks take_cached_blocks() {
  DocumentBlocks blocks;
  {
    BlockCache& cache = block_cache();
    std::lock_guard lock(cache.mutex);
    if (cache.kept.empty()) return blocks;
    blocks = std::move(cache.kept.back());
    cache.kept.pop_back();
    cache.kept_bytes -= blocks.capacity_bytes();
  }
  blocks.nodes.clear();
  blocks.attributes.clear();
  blocks.bytes.clear();
  return blocks;
}

void give_back_blocks(DocumentBlocks blocks) {
  const size_t size = blocks.capacity_bytes();
  if (blocks.nodes.capacity() == 0 || size > kBlockCacheLimitBytes) return;  // freed here
  std::vector<DocumentBlocks> dropped;  // freed after the lock is released
  BlockCache& cache = block_cache();
  std::lock_guard lock(cache.mutex);
  size_t oldest = 0;
  size_t kept_bytes = cache.kept_bytes;
  while (kept_bytes + size > kBlockCacheLimitBytes)
    kept_bytes -= cache.kept[oldest++].capacity_bytes();
  try {
    dropped.reserve(oldest);
    cache.kept.reserve(cache.kept.size() + 1);
  } catch (const std::bad_alloc&) {
    return;  // called from destructors: with no memory left the blocks are simply freed
  }
  for (size_t i = 0; i < oldest; ++i) dropped.push_back(std::move(cache.kept[i]));
  cache.kept.erase(cache.kept.begin(), cache.kept.begin() + static_cast<std::ptrdiff_t>(oldest));
  cache.kept.push_back(std::move(blocks));
  cache.kept_bytes = kept_bytes + size;
}

size_t cached_block_bytes() {
  BlockCache& cache = block_cache();
  std::lock_guard lock(cache.mutex);
  return cache.kept_bytes;
}

}  // namespace html::detail

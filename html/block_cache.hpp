// The document's blocks (nodes, attribute records, bytes), kept between documents by one cache
// the whole process shares. Lookups run on a large thread pool, so a per-thread cache would
// mostly be cold; touching fresh pages costs more than parsing into warm ones. Internal to
// html/.
#pragma once

#include <cstddef>
#include <vector>

#include "html/document_layout.hpp"
#include "html/pod_array.hpp"

namespace html::detail {

// What the cache keeps at most, counted by capacity; blocks beyond it are freed.
inline constexpr size_t kBlockCacheLimitBytes = size_t{32} << 20;

struct DocumentBlocks {
  PodArray<Node> nodes;
  PodArray<AttributeRecord> attributes;
  PodArray<char> bytes;

  size_t capacity_bytes() const {
    return nodes.capacity() * sizeof(Node) + attributes.capacity() * sizeof(AttributeRecord) +
           bytes.capacity();
  }
};

// The blocks most recently given back, emptied but with their capacity; none when the cache
// is empty.
DocumentBlocks take_cached_blocks();
// Keeps the blocks for a later document, dropping the oldest kept ones to stay within the
// limit; blocks larger than the limit on their own are freed at once.
void give_back_blocks(DocumentBlocks blocks);
// The capacity the cache holds now, for tests and memory reports.
size_t cached_block_bytes();

}  // namespace html::detail

// The process-wide cache of document blocks: what one thread gives back another takes, it
// stays within its bound, and documents built on reused blocks hold nothing of earlier ones.
#include "html/block_cache.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "html/html.hpp"

namespace {

using html::detail::cached_block_bytes;
using html::detail::DocumentBlocks;
using html::detail::give_back_blocks;
using html::detail::kBlockCacheLimitBytes;
using html::detail::take_cached_blocks;

// Empties the cache, so each test starts from nothing kept.
void drain_cache() {
  while (cached_block_bytes() > 0) take_cached_blocks();
}

// Reserves room and stores nothing, because the cache counts capacity. A container may reserve
// more than it was asked for, so the test reads capacity_bytes() instead of computing the size.
DocumentBlocks blocks_of(size_t node_capacity, size_t byte_capacity) {
  DocumentBlocks blocks;
  blocks.nodes.reserve(node_capacity);
  blocks.bytes.reserve(byte_capacity);
  return blocks;
}

// Rows, cells and divs get no end tags; the parser closes them when the next row starts. The first
// div therefore holds just "Soup 0", and 0 rows give an empty table.
std::string menu_page(int rows) {
  std::string page = "<table>";
  for (int i = 0; i < rows; ++i) page += "<tr><td><div class=menu>Soup " + std::to_string(i);
  return page + "</table>";
}

TEST(BlockCache, BlocksGivenBackOnOneThreadAreTakenOnAnother) {
  drain_cache();
  const std::string page = menu_page(2000);
  std::thread([&] { EXPECT_EQ(html::menu_text_of(page), "Soup 0"); }).join();
  // Read after the join, when the thread's document is gone and its blocks are back in the cache.
  const size_t kept = cached_block_bytes();
  EXPECT_GE(kept, page.size());

  std::thread([&] {
    html::Parser parser;
    EXPECT_EQ(cached_block_bytes(), 0u);  // the new document holds them
    parser.feed("<table><tr><td><div>other</div>");
    parser.finish();
    EXPECT_EQ(html::menu_text(parser.document()), "other");
    EXPECT_EQ(html::dump_tree(parser.document()).find("Soup"), std::string::npos);
  }).join();
  // The second parser was destroyed when its lambda ended, before the join returned. Its short
  // page fitted into the reused blocks, so the count is unchanged.
  EXPECT_EQ(cached_block_bytes(), kept);
}

TEST(BlockCache, StaysWithinItsBound) {
  drain_cache();
  struct Case {
    const char* name;
    size_t byte_capacity;
    size_t expected_kept;  // after giving back four blocks of this size
  };
  const Case cases[] = {
      {"small blocks are all kept", 1000, 4},
      {"just over a quarter of the bound each: the oldest goes", kBlockCacheLimitBytes / 4, 3},
      {"over half the bound: only the newest stays", kBlockCacheLimitBytes / 2 + 1, 1},
      {"over the bound alone: nothing is kept", kBlockCacheLimitBytes + 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    drain_cache();
    // The blocks of one case share one size, so the kept total is a multiple of it. At a quarter
    // of the bound plus one node, four blocks exceed the bound and three fit.
    size_t each = 0;
    for (int i = 0; i < 4; ++i) {
      DocumentBlocks blocks = blocks_of(1, c.byte_capacity);
      // Measured before the move, after which the capacity can no longer be relied on.
      each = blocks.capacity_bytes();
      give_back_blocks(std::move(blocks));
      EXPECT_LE(cached_block_bytes(), kBlockCacheLimitBytes);
    }
    EXPECT_EQ(cached_block_bytes(), c.expected_kept * each);
  }
  drain_cache();
}

TEST(BlockCache, ManyThreadsParsingAtOnceGetTheirOwnResults) {
  std::vector<std::thread> threads;
  // One slot per thread, all created before the threads start, so they can write without a lock.
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < 25; ++i) {
        const std::string expected = std::to_string(t) + "/" + std::to_string(i);
        const std::string page = "<table><tr><td><div>" + expected + "</div>" + menu_page(50 * t);
        if (html::menu_text_of(page) != expected) ++wrong[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(8, 0));
  EXPECT_LE(cached_block_bytes(), kBlockCacheLimitBytes);
}

}  // namespace

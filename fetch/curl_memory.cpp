#include "fetch/curl_memory.hpp"

#include <curl/curl.h>
#include <malloc.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace fetch {
namespace {

// A kept block serves a request of up to its own size, and of at least half of it, so a
// small request never ties up a large block.
class KeptBlocks {
 public:
  void* take(size_t size) {
    std::lock_guard hold(mutex_);
    for (size_t i = 0; i < count_; ++i) {
      const size_t usable = malloc_usable_size(blocks_[i]);
      if (usable >= size && usable / 2 <= size) {
        void* block = blocks_[i];
        blocks_[i] = blocks_[--count_];
        return block;
      }
    }
    return nullptr;
  }
  bool keep(void* block) {
    std::lock_guard hold(mutex_);
    if (count_ == blocks_.size()) return false;
    blocks_[count_++] = block;
    return true;
  }
  size_t count() {
    std::lock_guard hold(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::array<void*, kKeptCurlBlocks> blocks_{};
  size_t count_ = 0;
};

// Never destroyed: libcurl may free its last blocks while the process ends.
KeptBlocks& kept() {
  static KeptBlocks* const blocks = new KeptBlocks;
  return *blocks;
}

void* curl_malloc(size_t size) {
  if (size >= kKeepCurlBlocksFrom && size <= kKeepCurlBlocksUpTo) {
    if (void* block = kept().take(size)) return block;
  }
  return std::malloc(size);
}

void curl_free(void* block) {
  if (block != nullptr) {
    const size_t usable = malloc_usable_size(block);
    if (usable >= kKeepCurlBlocksFrom && usable <= kKeepCurlBlocksUpTo && kept().keep(block))
      return;
  }
  std::free(block);
}

void* curl_realloc(void* block, size_t size) {
  return std::realloc(block, size);
}

char* curl_strdup(const char* text) {
  return strdup(text);
}

void* curl_calloc(size_t count, size_t size) {
  return std::calloc(count, size);
}

}  // namespace

void init_curl_with_kept_blocks() {
  curl_global_init_mem(CURL_GLOBAL_DEFAULT, curl_malloc, curl_free, curl_realloc, curl_strdup,
                       curl_calloc);
}

size_t kept_curl_blocks() {
  return kept().count();
}

}  // namespace fetch

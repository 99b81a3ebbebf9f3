// A growable array of trivially copyable values that grows with realloc. A large block is
// mapped memory the allocator can move to a larger mapping page by page (glibc: mremap), so
// growing the document's arrays neither copies them nor holds the old and the new block at
// once, which std::vector's growth does and which doubles the peak of a first parse. Internal
// to html/.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace html::detail {

// T may be incomplete where the array is declared, as for a std::vector member.
template <class T>
class PodArray {
 public:
  PodArray() = default;
  ~PodArray() { std::free(data_); }
  PodArray(PodArray&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  PodArray& operator=(PodArray&& other) noexcept {
    if (this != &other) {
      std::free(data_);
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
  }
  PodArray(const PodArray&) = delete;
  PodArray& operator=(const PodArray&) = delete;

  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }

  void clear() { size_ = 0; }
  void reserve(size_t capacity) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (capacity <= capacity_) return;
    void* grown = std::realloc(data_, capacity * sizeof(T));
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<T*>(grown);
    capacity_ = capacity;
  }
  void push_back(const T& value) {
    if (size_ == capacity_) [[unlikely]]
      grow(size_ + 1);
    data_[size_++] = value;
  }
  void append(const T* values, size_t count) {
    if (count == 0) return;
    const auto at = reinterpret_cast<uintptr_t>(values);
    const auto own = reinterpret_cast<uintptr_t>(data_);
    if (at >= own && at < own + size_ * sizeof(T)) return append_own((at - own) / sizeof(T), count);
    if (capacity_ - size_ < count) grow(size_ + count);
    std::memcpy(data_ + size_, values, count * sizeof(T));
    size_ += count;
  }
  // Appends `count` values from outside this array, then a value-initialised one (the NUL
  // of a C string), with one check for room.
  void append_terminated(const T* values, size_t count) {
    if (capacity_ - size_ <= count) grow(size_ + count + 1);
    copy(data_ + size_, values, count * sizeof(T));
    data_[size_ + count] = T{};
    size_ += count + 1;
  }
  // Appends `count` value-initialised values.
  void append_zeros(size_t count) {
    if (capacity_ - size_ < count) grow(size_ + count);
    std::memset(static_cast<void*>(data_ + size_), 0, count * sizeof(T));
    size_ += count;
  }
  // Appends a copy of [from, from + count) of this array (safe across the growth).
  void append_own(size_t from, size_t count) {
    if (capacity_ - size_ < count) grow(size_ + count);
    std::memcpy(data_ + size_, data_ + from, count * sizeof(T));
    size_ += count;
  }

 private:
  // Most names and values copied here are short: up to 16 bytes take two overlapping loads
  // and stores of a word, inline, rather than a library call.
  static void copy(void* to, const void* from, size_t bytes) {
    auto* d = static_cast<unsigned char*>(to);
    const auto* s = static_cast<const unsigned char*>(from);
    if (bytes > 16) {
      std::memcpy(d, s, bytes);
    } else if (bytes >= 8) {
      copy_ends<uint64_t>(d, s, bytes);
    } else if (bytes >= 4) {
      copy_ends<uint32_t>(d, s, bytes);
    } else if (bytes > 0) {
      d[0] = s[0];
      d[bytes / 2] = s[bytes / 2];
      d[bytes - 1] = s[bytes - 1];
    }
  }
  // The first and the last word of `bytes` (between one and two words), which overlap.
  template <class Word>
  static void copy_ends(unsigned char* d, const unsigned char* s, size_t bytes) {
    Word head, tail;
    std::memcpy(&head, s, sizeof(Word));
    std::memcpy(&tail, s + bytes - sizeof(Word), sizeof(Word));
    std::memcpy(d, &head, sizeof(Word));
    std::memcpy(d + bytes - sizeof(Word), &tail, sizeof(Word));
  }

  // Doubling: n appends copy the array O(log n) times.
  void grow(size_t needed) {
    size_t capacity = capacity_ < 16 ? 16 : capacity_ * 2;
    reserve(capacity < needed ? needed : capacity);
  }

  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace html::detail

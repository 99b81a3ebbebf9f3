// The bytes received on a connection and not yet consumed. A request head stays where it was
// parsed (its views point into it) while the body is read into the space after it.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

namespace web::internal {

class InputBuffer {
 public:
  static constexpr size_t kInitialCapacity = 4096;

  std::string_view unread() const { return {data_.get() + begin_, end_ - begin_}; }
  bool empty() const { return begin_ == end_; }
  size_t begin() const { return begin_; }
  char* data() { return data_.get(); }
  void consume(size_t n) { begin_ += n; }
  void clear() { begin_ = end_ = 0; }

  // Moves the unread bytes down to `floor`.
  void compact(size_t floor) {
    const size_t size = end_ - begin_;
    if (begin_ != floor && size > 0) std::memmove(data_.get() + floor, data_.get() + begin_, size);
    begin_ = floor;
    end_ = floor + size;
  }

  // Space to receive into after the unread bytes, leaving [0, floor) where it is. Grows the
  // buffer (up to max_capacity) only when compacting cannot make room.
  std::span<char> free_space(size_t floor, size_t max_capacity) {
    if (begin_ == end_) begin_ = end_ = floor;
    if (end_ == capacity_) {
      if (begin_ > floor) {
        compact(floor);
      } else if (capacity_ < max_capacity) {
        grow(capacity_ == 0 ? kInitialCapacity : std::min(capacity_ * 2, max_capacity));
      }
    }
    return {data_.get() + end_, capacity_ - end_};
  }
  void received(size_t n) { end_ += n; }

  // Makes sure `space` bytes fit after [0, floor), growing (and so moving) the buffer if need
  // be.
  void reserve_after(size_t floor, size_t space) {
    if (capacity_ < floor + space) grow(floor + space);
  }

  // A buffer grown for a large head goes back to the initial size when the connection holds
  // nothing in it.
  void shrink_if_large() {
    if (capacity_ > 16 * kInitialCapacity && empty()) {
      data_.reset();
      capacity_ = begin_ = end_ = 0;
    }
  }

 private:
  void grow(size_t capacity) {
    auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
    if (end_ > 0) std::memcpy(bigger.get(), data_.get(), end_);
    data_ = std::move(bigger);
    capacity_ = capacity;
  }

  std::unique_ptr<char[]> data_;
  size_t capacity_ = 0;
  size_t begin_ = 0;
  size_t end_ = 0;
};

}  // namespace web::internal

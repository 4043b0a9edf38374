// Scratch buffers of a few hundred KiB (read, inflate and gather buffers, decoding windows) kept from
// one file for the next. Under Wine a fresh one costs tens of microseconds (the heap gives the pages
// back when it is freed and faults them in again when it is used), more than writing a small file;
// 10,000 small files paid seconds for it. Elsewhere the allocator is fast and every buffer is a
// fresh one, which keeps the sanitizers' view of each exact.
#pragma once

#include <cstddef>
#include <cstdint>

namespace arc {

class Scratch {
 public:
  Scratch() = default;
  explicit Scratch(size_t size) { Reset(size); }
  ~Scratch() { Release(); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  // A buffer of `size` bytes, contents undefined (the one held before goes back first).
  void Reset(size_t size);
  void Release();
  uint8_t* get() const { return p_; }
  size_t size() const { return size_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  uint8_t* p_ = nullptr;
  size_t size_ = 0;
};

}  // namespace arc

// A read-ahead window over an archive being read at random offsets: many small reads close together
// (the headers of a run of small kept members) cost one large read of the file, not several small
// ones each. Used by one thread at a time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace arc {

class ReadWindow {
 public:
  // Reads exactly `n` bytes at `offset` of a source of `source_size` bytes, through the window;
  // `read(offset, buf, n)` reads the source itself. False when the bytes are not all there.
  template <typename ReadFn>
  bool ReadAt(uint64_t source_size, uint64_t offset, void* buf, size_t n, ReadFn&& read) {
    if (offset >= start_ && n <= have_ && offset - start_ <= have_ - n) {
      std::memcpy(buf, window_.data() + (offset - start_), n);
      return true;
    }
    if (n > kWindow / 4) return read(offset, buf, n);  // a large read gains nothing from the window
    if (offset > source_size || n > source_size - offset) return false;
    window_.resize(kWindow);
    have_ = static_cast<size_t>(std::min<uint64_t>(kWindow, source_size - offset));
    start_ = offset;
    if (!read(offset, window_.data(), have_)) {
      have_ = 0;
      return false;
    }
    std::memcpy(buf, window_.data(), n);
    return true;
  }

 private:
  static constexpr size_t kWindow = 1 << 20;
  std::vector<uint8_t> window_;
  uint64_t start_ = 0;
  size_t have_ = 0;
};

}  // namespace arc

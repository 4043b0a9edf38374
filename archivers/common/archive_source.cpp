/*
 * Checks reads against the source's size before copying, and answers small reads from a window
 * that a miss refills from the requested offset onward.
 */
#include "archivers/common/archive_source.h"

#include <algorithm>
#include <cstring>

namespace arc {

FileSource::FileSource(const std::filesystem::path& path) {
  ok_ = own_.OpenRead(path);
  if (ok_) size_ = own_.Size();
}

bool FileSource::ReadAt(uint64_t offset, void* buf, size_t n) {
  // Written as a subtraction because offset + n could wrap past 64 bits.
  if (offset > size_ || n > size_ - offset) return false;
  return n == 0 || file_->ReadAt(offset, buf, n);
}

bool MemorySource::ReadAt(uint64_t offset, void* buf, size_t n) {
  if (offset > data_.size() || n > data_.size() - offset) return false;
  if (n) std::memcpy(buf, data_.data() + offset, n);
  return true;
}

bool WindowSource::ReadAt(uint64_t offset, void* buf, size_t n) {
  // With start_ 100 and have_ 50, 20 bytes at 130 are a hit (30 <= 30), at 131 a miss.
  if (offset >= start_ && n <= have_ && offset - start_ <= have_ - n) {
    if (n) std::memcpy(buf, window_.data() + (offset - start_), n);
    return true;
  }
  if (n > kWindow / 4) return inner_.ReadAt(offset, buf, n);  // a large read gains nothing from the window
  const uint64_t size = inner_.Size();
  if (offset > size || n > size - offset) return false;
  window_.resize(kWindow);
  have_ = static_cast<size_t>(std::min<uint64_t>(kWindow, size - offset));
  start_ = offset;
  if (!inner_.ReadAt(offset, window_.data(), have_)) {
    // A failed read may have overwritten part of the window, so no later read may hit it.
    have_ = 0;
    return false;
  }
  if (n) std::memcpy(buf, window_.data(), n);
  return true;
}

}  // namespace arc

#include "archivers/sevenzip/sz_input.h"

#include <algorithm>
#include <cstring>

#include "archivers/common/errors.h"

namespace sevenzip {

FileInput::FileInput(const std::filesystem::path& path) {
  ok_ = file_.OpenRead(path);
  if (ok_) size_ = file_.Size();
}

bool FileInput::ReadAt(uint64_t offset, void* buf, size_t n) {
  if (offset > size_ || n > size_ - offset) return false;
  return n == 0 || file_.ReadAt(offset, buf, n);
}

bool MemoryInput::ReadAt(uint64_t offset, void* buf, size_t n) {
  if (offset > data_.size() || n > data_.size() - offset) return false;
  if (n) std::memcpy(buf, data_.data() + offset, n);
  return true;
}

size_t RangeSource::Read(void* data, size_t size) {
  if (error_ || left_ == 0 || size == 0) return 0;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(size, left_));
  if (!input_->ReadAt(pos_, data, n)) {
    error_ = arc::kErrDamaged;  // the archive ends before its packed stream does
    return 0;
  }
  pos_ += n;
  left_ -= n;
  return n;
}

int ReadAll(arc::ByteSource& source, uint64_t limit, std::string* out) {
  out->clear();
  char buf[64 * 1024];
  for (;;) {
    const size_t n = source.Read(buf, sizeof buf);
    if (n == 0) return source.Error();
    if (n > limit - out->size()) return arc::kErrDamaged;
    out->append(buf, n);
  }
}

}  // namespace sevenzip

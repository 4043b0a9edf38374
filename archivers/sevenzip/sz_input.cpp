/*
 * Serves one byte range of the archive as a sequential source, and drains a source into a string
 * up to a limit.
 */
#include "archivers/sevenzip/sz_input.h"

#include <algorithm>
#include <cstring>

#include "archivers/common/errors.h"

namespace sevenzip {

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
    // `out` never grows past `limit`, so this can't wrap: with 90 of 100 held, 11 more are
    // refused.
    if (n > limit - out->size()) return arc::kErrDamaged;
    out->append(buf, n);
  }
}

}  // namespace sevenzip

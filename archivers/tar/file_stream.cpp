/*
 * Reads the archive file in pieces, reporting each one to the job, and lets a caller look at a
 * source's start without losing it. HeadSource fills its buffer on construction, then Read drains
 * that before it goes on to inner_.
 */
#include "file_stream.h"

#include <algorithm>
#include <cstring>

#include "archivers/common/errors.h"

namespace tar {

FileStream::FileStream(const std::filesystem::path& path, arc::JobHost* host) : host_(host) {
  ok_ = file_.OpenRead(path);
  if (ok_) size_ = file_.Size();
}

size_t FileStream::Read(void* data, size_t size) {
  if (error_ || !ok_) return 0;
  // Reads of at most 256 KiB: a cancel is heard between them.
  int64_t n = file_.Read(data, std::min<size_t>(size, 256 * 1024));
  if (n < 0) {
    error_ = arc::kErrRead;
    return 0;
  }
  // On a cancel the bytes just read are not counted to the caller, and error_ makes later calls
  // return 0.
  if (host_ && n > 0 && !host_->Advance(static_cast<uint64_t>(n))) {
    error_ = arc::kErrCancelled;
    return 0;
  }
  if (host_ && host_->Cancelled()) {
    error_ = arc::kErrCancelled;
    return 0;
  }
  return static_cast<size_t>(n);
}

HeadSource::HeadSource(arc::ByteSource& inner, size_t head_size) : inner_(inner) {
  head_size = std::min(head_size, sizeof head_);
  while (head_len_ < head_size) {
    size_t k = inner_.Read(head_ + head_len_, head_size - head_len_);
    if (k == 0) break;
    head_len_ += k;
  }
}

size_t HeadSource::Read(void* data, size_t size) {
  size_t n;
  if (head_pos_ < head_len_) {
    // Stops at the head's end: 600 asked with 512 held gives 512.
    n = std::min(size, head_len_ - head_pos_);
    std::memcpy(data, head_ + head_pos_, n);
    head_pos_ += n;
  } else {
    n = inner_.Read(data, size);
  }
  delivered_ += n;
  return n;
}

}  // namespace tar

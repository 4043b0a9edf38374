// A bzip2 file's decoded bytes, read front to back: every stream in turn, each block's CRC and the
// stream's combined CRC checked.
#pragma once

#include <cstdint>
#include <vector>

#include "checked_source.h"

namespace tar {

class Bzip2Source : public CheckedSource {
 public:
  explicit Bzip2Source(arc::ByteSource& compressed) : in_(compressed) {}
  // Errors: kErrNotArchive (no bzip2 signature at the start), kErrDamaged (bad block data, cut
  // short, junk after a stream), kErrCrc (a block's or the stream's CRC), kErrLimit, the source's.
  size_t Read(void* data, size_t size) override;
  int Error() const override { return error_; }
  uint64_t Verified() const override { return verified_; }

 private:
  arc::ByteSource& in_;
  int error_ = 0;
  uint64_t verified_ = 0;
};

}  // namespace tar

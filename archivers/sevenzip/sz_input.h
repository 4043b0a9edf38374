// The pieces of an archive the 7z decoders read front to back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "archivers/common/archive_source.h"
#include "archivers/common/byte_source.h"

namespace sevenzip {

// `size` bytes of an input from `offset` on, front to back (a packed stream).
class RangeSource : public arc::ByteSource {
 public:
  RangeSource(arc::ArchiveSource* input, uint64_t offset, uint64_t size) : input_(input), pos_(offset), left_(size) {}
  size_t Read(void* data, size_t size) override;
  int Error() const override { return error_; }

 private:
  arc::ArchiveSource* input_;
  uint64_t pos_, left_;
  int error_ = 0;
};

// A whole ByteSource read into memory, at most `limit` bytes (more: kErrDamaged).
int ReadAll(arc::ByteSource& source, uint64_t limit, std::string* out);

}  // namespace sevenzip

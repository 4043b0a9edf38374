// A gzip file's decoded bytes, read front to back: every member in turn (a file of several members
// is their contents one after another), each member's CRC-32 and length checked at its end.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>

#include "archivers/common/byte_source.h"
#include "checked_source.h"

namespace tar {

class GzipSource : public CheckedSource {
 public:
  explicit GzipSource(arc::ByteSource& compressed);
  ~GzipSource() override;
  GzipSource(const GzipSource&) = delete;
  GzipSource& operator=(const GzipSource&) = delete;

  // Errors: kErrNotArchive (no gzip header at the start), kErrDamaged (a bad header or deflate data,
  // cut short, junk after a member), kErrUnsupported (a method other than deflate), kErrCrc (a
  // member's CRC-32 or length does not match), the compressed source's error.
  size_t Read(void* data, size_t size) override;
  int Error() const override { return error_; }
  uint64_t Verified() const override { return verified_; }

  // The first member's stored name (FNAME), raw bytes; empty when none. Known once the first byte
  // has been read.
  const std::string& StoredName() const { return name_; }

 private:
  bool Fill();
  bool TakeByte(uint8_t* b);
  int ReadHeader();
  int ReadTrailer();
  size_t Fail(int code) {
    error_ = code;
    return 0;
  }

  arc::ByteSource& in_;
  z_stream zs_{};
  bool z_ready_ = false;
  uint8_t buf_[65536];
  size_t pos_ = 0, len_ = 0;
  bool in_end_ = false;
  enum class State { kHeader, kData, kDone } state_ = State::kHeader;
  bool first_ = true;
  uint32_t crc_ = 0;
  uint32_t length_ = 0;
  uint64_t out_ = 0, verified_ = 0;
  std::string name_;
  int error_ = 0;
};

}  // namespace tar

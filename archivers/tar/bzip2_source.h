// A bzip2 file's decoded bytes, read front to back: every stream in turn (several streams one after
// another, as parallel compressors write them), each block's CRC and each stream's combined CRC
// checked. Memory is bounded by the block size the stream declares (at most 900 kB: 4.5 MB).
#pragma once

#include <cstdint>
#include <vector>

#include "checked_source.h"

namespace tar {

class Bzip2Source : public CheckedSource {
 public:
  explicit Bzip2Source(arc::ByteSource& compressed) : in_(compressed) {}
  // Errors: kErrNotArchive (no bzip2 signature at the start), kErrDamaged (bad block data, cut
  // short, junk after a stream), kErrCrc (a block's or a stream's CRC), kErrUnsupported (a
  // "randomised" block of the 0.9 versions), the source's error.
  size_t Read(void* data, size_t size) override;
  int Error() const override { return error_; }
  uint64_t Verified() const override { return verified_; }

 private:
  bool Bits(int n, uint32_t* out);
  bool Bit(uint32_t* out) { return Bits(1, out); }
  int StreamHeader(bool first);
  int NextBlock();  // reads a block, or the stream's end (then the next stream's header)
  int DecodeBlock();
  size_t Fail(int code) {
    error_ = code;
    return 0;
  }

  arc::ByteSource& in_;
  uint8_t buf_[65536];
  size_t pos_ = 0, len_ = 0;
  uint64_t bitbuf_ = 0;
  int bitcount_ = 0;
  bool input_error_ = false;

  enum class State { kStart, kBlocks, kOutput, kDone } state_ = State::kStart;
  uint32_t block_size_ = 0;  // the largest block the stream allows
  uint32_t combined_ = 0;
  uint32_t block_crc_ = 0, crc_ = 0;
  uint32_t orig_ptr_ = 0;

  std::vector<uint8_t> block_;   // the block after the Huffman, MTF and run stages
  std::vector<uint32_t> next_;   // the inverse transform's links
  uint32_t pos_in_block_ = 0, left_in_block_ = 0;
  uint32_t repeat_ = 0;          // copies of last_ still to give
  int run_ = 0;                  // equal bytes in a row so far
  int last_ = -1;

  uint64_t out_ = 0, verified_ = 0;
  int error_ = 0;
};

}  // namespace tar

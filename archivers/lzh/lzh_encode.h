// The -lh5- / -lh6- / -lh7- encoder: LZSS by near-optimal parsing (lzh_parse.h), coded in blocks
// with static Huffman trees; and the joining of pieces encoded apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "archivers/common/sync.h"
#include "archivers/lzh/lzh_method.h"

namespace lzh {

class OptimalParser;

// Bits written MSB first; `bits` counts the valid bits of `bytes` (the last byte may be partial).
struct BitBlob {
  std::vector<uint8_t> bytes;
  uint64_t bits = 0;
};

// Encodes data[history, history + len) as a sequence of complete blocks; the `history` bytes in
// front of it (at most the window) may be referred to by matches, so a file cut into pieces and
// encoded piece by piece, each with the window before it as history, decodes as one stream. The
// result depends only on the input bytes and the method.
class EncoderPool;
void EncodeSegment(Method m, const uint8_t* data, size_t history, size_t len, BitBlob* out,
                   EncoderPool* pool = nullptr);

// The parsers (match finder tables, cost arrays: about a megabyte each) of a job's segments, kept
// from one segment for the next on any thread. A fresh one per small file cost more than encoding
// it under Windows, where the heap hands such blocks back to the system when they are freed and
// faults them in again zeroed.
class EncoderPool {
 public:
  EncoderPool();
  ~EncoderPool();
  EncoderPool(const EncoderPool&) = delete;
  EncoderPool& operator=(const EncoderPool&) = delete;

  std::unique_ptr<OptimalParser> Take(int dicbit);
  void Give(int dicbit, std::unique_ptr<OptimalParser> parser);

 private:
  arc::Mutex mu_;
  std::vector<std::pair<int, std::unique_ptr<OptimalParser>>> free_;
};

// Appends bit strings and hands on whole bytes.
class BitConcat {
 public:
  explicit BitConcat(WriteFn out) : out_(std::move(out)) {}
  bool Append(const BitBlob& blob);
  bool Finish();  // pads the last byte with zero bits
  uint64_t bytes_written() const { return written_; }

 private:
  bool Emit(const uint8_t* p, size_t n);
  WriteFn out_;
  uint32_t acc_ = 0;
  int nacc_ = 0;  // pending bits in acc_ (0..7)
  uint64_t written_ = 0;
  std::vector<uint8_t> buf_;
};

}  // namespace lzh

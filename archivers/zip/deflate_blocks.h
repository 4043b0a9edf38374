// Deflate in independent pieces, so that the pieces of one file can be compressed on different
// threads and joined into one valid raw deflate stream.
//
// A piece is compressed by a fresh compressor primed with the (up to) 32 KiB of input that precede
// it, and ends on a byte boundary: a piece that is not the last ends with a sync flush (an empty
// stored block), the last one with the final block. The bytes a piece gives depend only on its own
// input, the primed bytes, the level and whether it is the last, never on the thread that made it,
// so the joined stream is the same whatever the number of threads. A piece that deflate does not
// make smaller is written as stored blocks instead, so a piece costs at most 5 bytes per 64 KiB over
// its size. At level 9 the piece is compressed by our own optimal-parsing encoder (deflate_optimal.h);
// a piece of up to kZlibBesideOptimal bytes is also given to zlib, and the smaller stream is kept.
// (On larger pieces zlib's level 9 was next to never smaller, and it takes about as long as ours on
// programs; zlib also stands in should our stream not inflate back.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace zip {

class OptimalDeflater;

inline constexpr size_t kDeflateWindow = 32768;
inline constexpr size_t kZlibBesideOptimal = 65536;

// Compressors of one level, reused from piece to piece (a level 9 compressor holds ~400 KiB, more
// than many small files are worth to make anew). Safe to use from several threads at once.
class DeflaterPool {
 public:
  explicit DeflaterPool(int level);
  ~DeflaterPool();
  DeflaterPool(const DeflaterPool&) = delete;
  DeflaterPool& operator=(const DeflaterPool&) = delete;

  // Compresses `data` (level 1..9) after priming with `dict` (the input bytes right before it, at
  // most kDeflateWindow are used) into *out (replaced). `last`: the piece ends the stream.
  // Returns false only when zlib fails (out of memory).
  bool DeflatePiece(const uint8_t* dict, size_t dict_size, const uint8_t* data, size_t size, bool last,
                    std::vector<uint8_t>* out);

 private:
  bool ZlibPiece(const uint8_t* dict, size_t dict_size, const uint8_t* data, size_t size, bool last,
                 std::vector<uint8_t>* out);
  void* Acquire();
  void Release(void* stream);
  std::unique_ptr<OptimalDeflater> AcquireOptimal();
  void ReleaseOptimal(std::unique_ptr<OptimalDeflater> d);

  int level_;
  std::mutex mu_;
  std::vector<void*> free_;  // z_stream*, reset and ready
  std::vector<std::unique_ptr<OptimalDeflater>> free_optimal_;
};

// The raw deflate encoding of `data` as stored blocks (the fallback of DeflatePiece).
void StoredBlocks(const uint8_t* data, size_t size, bool last, std::vector<uint8_t>* out);
size_t StoredBlocksSize(size_t size);

}  // namespace zip

// The LZMA block codec of TEV archives: one raw LZMA stream per block, led by its 5 properties
// bytes and ended by the end marker (archivers/tev/FORMAT.md, "LZMA blocks").
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace arc::tev {

inline constexpr size_t kLzmaPropsSize = 5;

// The defaults were chosen by measurement (bench/tev): with 32 MiB blocks a 16 MiB dictionary
// compresses nearly as well as a 32 MiB one at half the memory; 64 "fast bytes" gain 2% over 32; a
// search depth of 32 in place of the encoder's 48 for them takes a fifth off the time for under
// 0.1% in size; the hash chain finder is faster but 6% larger.
struct LzmaParams {
  int level = 5;                   // the encoder's level 0..9 (normal, not fast, mode from 5 on)
  uint32_t dict_size = 16u << 20;  // capped by the block's size
  bool binary_tree = true;         // bt4 match finder; false: hc4 (half the memory, faster, larger)
  int fast_bytes = 64;             // 5..273
  uint32_t match_cycles = 32;      // match finder's search depth; 0: the encoder's default (16 + fb / 2)
  int lc = 3, lp = 0, pb = 2;
  // Threads that run the match finder ahead of the encoder, for the same bytes in less time when
  // cores are free for them: 0, 1 (the finder) or 2 (its hashing on one, its matching on the
  // other; bt4 only, else 1). They take kFinderThreadMemory more.
  int finder_threads = 0;
};

// The buffers between the finder threads and their encoder.
inline constexpr uint64_t kFinderThreadMemory = 4u << 20;

// Encodes so far whose match finder ran on threads (all of them; those with the hashing on a thread
// of its own): the tests see by them that the threads were there, not the encoder's own finder.
struct FinderThreadCounts {
  uint64_t threaded = 0, hashing = 0;
};
FinderThreadCounts FinderThreadEncodes();

// Called now and then while a block is encoded with the raw bytes done so far; returns false to stop.
using LzmaProgress = std::function<bool(uint64_t raw_done)>;

enum class LzmaResult { kOk, kNotSmaller, kStopped, kNoMemory };

// Encodes n raw bytes into *out (properties + stream). kNotSmaller when the result would not be
// smaller than n (then *out is empty and the block is stored).
LzmaResult LzmaEncodeBlock(const uint8_t* raw, size_t n, const LzmaParams& params,
                           const LzmaProgress& progress, std::string* out);

// Decodes an LZMA block's stored bytes into exactly raw_size bytes: valid properties, the stream
// ends with its end marker exactly at the end of the stored bytes and after exactly raw_size bytes.
bool LzmaDecodeBlock(const uint8_t* stored, size_t stored_size, uint8_t* raw, size_t raw_size);

// Leading bytes of a block being decoded that are final: called with a rising count as the decoding
// goes (so that files can be written from the front of a block while the rest is decoded).
using DecodeReady = std::function<void(size_t raw_ready)>;

// As above, telling `ready` (may be empty) every few hundred KiB; the bytes it counts stay as they
// are whatever follows (a later error only fails the call).
bool LzmaDecodeBlock(const uint8_t* stored, size_t stored_size, uint8_t* raw, size_t raw_size,
                     const DecodeReady& ready);

// Checks the 5 properties bytes as a reader must: lc + lp <= 4, pb <= 4, and a dictionary size
// from 4 KiB to kMaxLzmaDictSize.
bool LzmaPropsValid(const uint8_t* props);
inline constexpr uint32_t kMaxLzmaDictSize = 64u << 20;

// Bytes of memory one encoder of these parameters takes for a block of n bytes (match finder
// tables and state; the block itself and the output not counted).
uint64_t LzmaEncoderMemory(const LzmaParams& params, size_t n);

}  // namespace arc::tev

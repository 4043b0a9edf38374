// The block codecs of TEV archives: stored, deflate (the table, and blocks of version 1.0 archives)
// and LZMA (blocks from version 2.0 on), and the choice between compressing a block and storing it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "archivers/tev/tev_lzma.h"

namespace arc::tev {

enum Method : uint8_t { kStored = 0, kDeflate = 1, kLzma = 2 };

// Raw deflate at `level`, kept only when it is smaller, else stored. *out receives the stored bytes.
Method EncodeBlock(const uint8_t* raw, size_t n, int level, std::string* out);

// How the writer compresses data blocks.
struct BlockCodec {
  Method method = kLzma;  // kLzma, kDeflate (version 1.0 archives) or kStored
  LzmaParams lzma;
  // Blocks of less than an eighth of machine code (text, data) with lc 4, pb 0 in place of lzma's lc
  // and pb: 0.2 % smaller on headers, 0.05 % on the mixed folder's blocks of text, fonts and
  // documents, where little is aligned to 4 bytes (machine code is, and keeps lc 3, pb 2).
  bool plain_lc4_pb0 = true;
  int deflate_level = 9;
};

// Compresses one data block as `codec` says, or stores it when that would not make it smaller.
// A block that a fast pass over all of it shows to be incompressible is stored without trying the
// slow encoder. `progress` (may be empty) gets the raw bytes done and stops the work by returning
// false; then the result is kStored with *stopped set.
Method EncodeDataBlock(const uint8_t* raw, size_t n, const BlockCodec& codec, const LzmaProgress& progress,
                       std::string* out, bool* stopped);

// The fast pass: true when neither repeats (of 8 bytes and more, anywhere in the block) nor the
// byte statistics of its pieces promise a saving of at least 1/64 of n.
bool LooksIncompressible(const uint8_t* raw, size_t n);

// Decodes stored bytes of `method` into exactly raw_size bytes. False on any mismatch. An LZMA block
// tells `ready` (may be empty) how far it is final as it goes (LzmaDecodeBlock).
bool DecodeBlock(uint8_t method, const uint8_t* stored, size_t stored_size, uint8_t* raw, size_t raw_size,
                 const DecodeReady& ready = DecodeReady());

}  // namespace arc::tev

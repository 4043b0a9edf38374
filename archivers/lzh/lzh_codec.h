// The LHA compression methods: CRC-16 (lzh_crc.h), the decoders of -lh0-, -lh1-, -lh4- .. -lh7-,
// -lzs-, -lz5- (one file each, behind Decode), and the encoder of -lh5- / -lh6- / -lh7-
// (lzh_encode.h).
#pragma once

#include <cstdint>

#include "archivers/lzh/lzh_crc.h"
#include "archivers/lzh/lzh_encode.h"
#include "archivers/lzh/lzh_method.h"

namespace lzh {

// Decodes one member: `packed` bytes of input give exactly `original` bytes of output. Damaged
// input ends in kDamaged, never in a crash or a loop; memory is a few hundred KiB whatever the sizes.
DecodeStatus Decode(Method m, const ReadFn& read, uint64_t packed, uint64_t original, const WriteFn& write);

}  // namespace lzh

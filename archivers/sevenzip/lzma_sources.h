// LZMA and LZMA2 decoders as byte sources over their packed bytes (the installed LzmaDec does the
// LZMA itself; LZMA2's chunks are parsed here). Each keeps a dictionary no larger than the output
// needs: a 64 MiB dictionary for a file of 3 KiB takes 4 KiB.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "archivers/common/byte_source.h"

namespace sevenzip {

inline constexpr uint64_t kUnknownSize = UINT64_MAX;

// The dictionary an LZMA2 properties byte names; false when it names none (above 40).
bool Lzma2DictSize(uint8_t prop, uint32_t* dict);

// Bytes of memory a decoder with this dictionary takes for an output of out_size bytes.
uint64_t DecoderMemory(uint32_t dict, uint64_t out_size);

// An LZMA stream of the 5 properties bytes `props`, giving exactly out_size bytes (an end marker
// after them is allowed), or an LZMA2 stream (one properties byte) giving out_size bytes, or up to
// its end chunk when out_size is kUnknownSize. Create gives kOk, kErrDamaged (bad properties),
// kErrLimit (the dictionary would take more than `memory_limit`) or kErrInternal (no memory).
// The decoded bytes past out_size, a stream that ends early or bad data: Error() kErrDamaged.
int CreateLzmaSource(arc::ByteSource* in, const uint8_t* props, size_t props_size, uint64_t out_size,
                     uint64_t memory_limit, std::unique_ptr<arc::ByteSource>* out);
int CreateLzma2Source(arc::ByteSource* in, const uint8_t* props, size_t props_size, uint64_t out_size,
                      uint64_t memory_limit, std::unique_ptr<arc::ByteSource>* out);

// The input bytes an LZMA2 source of CreateLzma2Source read ahead past its end chunk (they belong
// to whatever follows it in the container); appended to *out.
void TakeUnusedInput(arc::ByteSource* lzma2, std::string* out);

}  // namespace sevenzip

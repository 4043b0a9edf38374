// The single-stream compressions, told by their first bytes, and their decoders: the one table of
// what this engine reads through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "archivers/common/byte_source.h"

namespace tar {

enum class Compression { kNone, kGzip, kBzip2, kXz };

// By the signature at the start of the file: gzip 1F 8B 08, bzip2 "BZh1".."BZh9" and a block or
// end-of-stream mark, xz FD "7zXZ" 00.
Compression DetectCompression(const uint8_t* head, size_t n);

// A decoder over `compressed`, or null with *error = kErrUnsupported when this build has none for it.
std::unique_ptr<arc::ByteSource> OpenDecoder(Compression kind, arc::ByteSource& compressed, int* error);

// A decoder this engine does not have itself, handed in by the program that links it: engines never
// include one another, so 7-ZIP32.DLL gives the xz one of its 7z engine. Set before any job starts;
// OpenDecoder then uses it for `kind`.
using DecoderFactory = std::unique_ptr<arc::ByteSource> (*)(arc::ByteSource& compressed, int* error);
void ProvideDecoder(Compression kind, DecoderFactory factory);

// "gzip", "bzip2", "xz" (for messages).
const char* CompressionName(Compression kind);

}  // namespace tar

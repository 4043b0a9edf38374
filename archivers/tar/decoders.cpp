/*
 * Recognises a compression from a file's first bytes and builds the decoder that reads it. Gzip
 * and bzip2 decoders are made here; xz goes through one process-wide function pointer that
 * ProvideDecoder sets, and until then OpenDecoder refuses it with kErrUnsupported.
 */
#include "decoders.h"

#include <atomic>
#include <cstring>

#include "archivers/common/errors.h"
#include "bzip2_source.h"
#include "gzip_source.h"

namespace tar {

Compression DetectCompression(const uint8_t* h, size_t n) {
  if (n >= 3 && h[0] == 0x1F && h[1] == 0x8B && h[2] == 8) return Compression::kGzip;
  // Four signature bytes and a six-byte mark need ten: text that merely begins "BZh9" stays kNone.
  if (n >= 10 && h[0] == 'B' && h[1] == 'Z' && h[2] == 'h' && h[3] >= '1' && h[3] <= '9') {
    static const uint8_t kBlock[6] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
    static const uint8_t kEnd[6] = {0x17, 0x72, 0x45, 0x38, 0x50, 0x90};
    if (std::memcmp(h + 4, kBlock, 6) == 0 || std::memcmp(h + 4, kEnd, 6) == 0) return Compression::kBzip2;
  }
  static const uint8_t kXz[6] = {0xFD, '7', 'z', 'X', 'Z', 0};
  if (n >= 6 && std::memcmp(h, kXz, 6) == 0) return Compression::kXz;
  return Compression::kNone;
}

namespace {
std::atomic<DecoderFactory> g_xz{nullptr};
}  // namespace

void ProvideDecoder(Compression kind, DecoderFactory factory) {
  // Other kinds are ignored, so the built-in gzip and bzip2 decoders cannot be replaced.
  if (kind == Compression::kXz) g_xz.store(factory);
}

std::unique_ptr<arc::ByteSource> OpenDecoder(Compression kind, arc::ByteSource& in, int* error) {
  *error = arc::kOk;
  switch (kind) {
    case Compression::kGzip: return std::make_unique<GzipSource>(in);
    case Compression::kBzip2: return std::make_unique<Bzip2Source>(in);
    case Compression::kXz:
      // One load into a local: the pointer tested is the one called.
      if (DecoderFactory xz = g_xz.load()) return xz(in, error);
      break;
    case Compression::kNone: break;
  }
  *error = arc::kErrUnsupported;
  return nullptr;
}

const char* CompressionName(Compression kind) {
  switch (kind) {
    case Compression::kGzip: return "gzip";
    case Compression::kBzip2: return "bzip2";
    case Compression::kXz: return "xz";
    case Compression::kNone: break;
  }
  return "none";
}

}  // namespace tar

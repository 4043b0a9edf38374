/*
 * Goes from raw input to a filled Header. The signature header gives the place, size and CRC of
 * the next header, which is read whole, checked and parsed. As long as parsing finds an encoded
 * header, its folders are decoded and joined into the bytes that the next round parses.
 */
#include "archivers/sevenzip/sz_archive.h"

#include <zlib.h>

#include <cstring>

#include "archivers/common/errors.h"

namespace sevenzip {
namespace {

constexpr uint64_t kMaxHeader = 1ull << 30;  // a header of more than 1 GiB: no archive a job should hold

// zlib takes lengths as uInt, which can be narrower than size_t, hence the pieces of at most 1
// GiB.
uint32_t Crc(const std::string& s) {
  uLong c = crc32(0, nullptr, 0);
  size_t done = 0;
  while (done < s.size()) {
    const size_t n = std::min<size_t>(s.size() - done, 1u << 30);
    c = crc32(c, reinterpret_cast<const Bytef*>(s.data() + done), static_cast<uInt>(n));
    done += n;
  }
  return static_cast<uint32_t>(c);
}

}  // namespace

bool HasSignature(arc::ArchiveSource& input) {
  uint8_t head[sizeof kSignature];
  return input.ReadAt(0, head, sizeof head) && std::memcmp(head, kSignature, sizeof head) == 0;
}

OpenResult OpenArchive(arc::ArchiveSource& input, const KeySource& keys, uint64_t memory_limit, Header* out) {
  OpenResult res;
  uint8_t head[kSignatureHeaderSize];
  if (input.Size() < kSignatureHeaderSize || !input.ReadAt(0, head, sizeof head)) {
    // Too short but with the signature means a truncated archive.
    res.rc = HasSignature(input) ? arc::kErrDamaged : arc::kErrNotArchive;
    return res;
  }
  StartHeader start;
  res.rc = ParseStartHeader(head, input.Size(), &start);
  if (res.rc != arc::kOk) return res;
  *out = Header();
  if (start.next_size == 0) return res;  // an archive of nothing
  if (start.next_size > kMaxHeader || start.next_size > memory_limit) {
    res.rc = arc::kErrLimit;
    return res;
  }
  std::string bytes(static_cast<size_t>(start.next_size), '\0');
  if (!input.ReadAt(kSignatureHeaderSize + start.next_offset, bytes.data(), bytes.size())) {
    res.rc = arc::kErrDamaged;
    return res;
  }
  if (Crc(bytes) != start.next_crc) {
    res.rc = arc::kErrCrc;
    return res;
  }
  // An encoded header decodes to the next one; 7-Zip writes one level, a few more cost nothing.
  for (int level = 0; level < 4; ++level) {
    HeaderKind kind;
    StreamsInfo streams;
    res.rc = ParseHeader(bytes, input.Size(), &kind, &streams, out);
    if (res.rc != arc::kOk || kind == HeaderKind::kPlain) return res;
    std::string decoded;
    for (size_t f = 0; f < streams.folders.size(); ++f) {
      const Folder& folder = streams.folders[f];
      // Set before decoding, so that a failure below still tells ExtractAll that a password was
      // involved and may be asked for again.
      if (IsEncrypted(folder)) res.header_encrypted = true;
      // Subtracting cannot wrap, as decoded never exceeds kMaxHeader, while a sum with a huge
      // declared size could. With 600 MiB decoded, a folder of 500 MiB is refused: 424 MiB are
      // left.
      if (folder.UnpackSize() > kMaxHeader - decoded.size() || folder.UnpackSize() > memory_limit) {
        res.rc = arc::kErrLimit;
        return res;
      }
      FolderDecoder dec;
      res.rc = dec.Build(&input, streams, f, keys, memory_limit);
      // Run again only for the method's name, which the result code lacks.
      if (res.rc == arc::kErrUnsupported) CheckSupported(folder, &res.method);
      if (res.rc != arc::kOk) return res;
      std::string part;
      res.rc = ReadAll(*dec.output(), folder.UnpackSize(), &part);
      if (res.rc != arc::kOk) return res;
      if (part.size() != folder.UnpackSize()) {
        res.rc = arc::kErrDamaged;
        return res;
      }
      if (folder.crc_defined && Crc(part) != folder.crc) {
        res.rc = arc::kErrCrc;
        return res;
      }
      decoded += part;
    }
    bytes.swap(decoded);
  }
  // Four parses in a row found an encoded header; a plain one may lie under three at most.
  res.rc = arc::kErrDamaged;
  return res;
}

}  // namespace sevenzip

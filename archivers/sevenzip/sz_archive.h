// Opening a 7z archive: the signature header, the next header and, when that is encoded
// (compressed, perhaps encrypted), the header it decodes to.
#pragma once

#include <cstdint>
#include <string>

#include "archivers/sevenzip/sz_folder.h"
#include "archivers/sevenzip/sz_header.h"
#include "archivers/sevenzip/sz_input.h"

namespace sevenzip {

// True when the input starts with the 7z signature (one read of 6 bytes).
bool HasSignature(arc::ArchiveSource& input);

struct OpenResult {
  int rc = 0;
  bool header_encrypted = false;  // the names themselves needed the password
  std::string method;             // kErrUnsupported: the header's method that is not read
};

// Reads the whole header into *out. rc: kOk, kErrNotArchive, kErrDamaged, kErrCrc (the header's
// own CRC), kErrUnsupported, kErrLimit, or the key source's kErrPassword / kErrCancelled for an
// encrypted header. A wrong password shows as kErrDamaged or kErrCrc with header_encrypted set.
OpenResult OpenArchive(arc::ArchiveSource& input, const KeySource& keys, uint64_t memory_limit, Header* out);

}  // namespace sevenzip

// A decoder whose checks (a gzip member's CRC, a bzip2 block's) come at the end of spans of its
// output: what was read before the last check that passed is proven, what came after is not yet.
// The extractor takes back the files of a span whose check then fails.
#pragma once

#include <cstdint>

#include "archivers/common/byte_source.h"

namespace tar {

class CheckedSource : public arc::ByteSource {
 public:
  // Decoded bytes covered by checks that passed.
  virtual uint64_t Verified() const = 0;
};

}  // namespace tar

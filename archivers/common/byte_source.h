// Bytes read once from front to back: an archive file, or a decompressor over another source (a
// gzip, xz or bzip2 stream under a tar). Readers that only walk forward take this, so that one tar
// reader serves a plain tar and every compressed one.
#pragma once

#include <cstddef>

namespace arc {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `size` bytes into `data` and returns how many; 0 at the end of the data. On a
  // failure returns 0 and Error() gives the result code (arc::kErr*, errors.h); 0 while none.
  virtual size_t Read(void* data, size_t size) = 0;
  virtual int Error() const = 0;
};

}  // namespace arc

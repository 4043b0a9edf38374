#include "bzip2_source.h"

#include "archivers/common/errors.h"

namespace tar {

size_t Bzip2Source::Read(void*, size_t) {
  error_ = arc::kErrUnsupported;
  return 0;
}

}  // namespace tar

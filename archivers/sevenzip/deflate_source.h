// Raw Deflate (7z's Deflate coder) as a byte source, by zlib.
#pragma once

#include <memory>

#include "archivers/common/byte_source.h"

namespace sevenzip {

// nullptr when zlib has no memory for it.
std::unique_ptr<arc::ByteSource> MakeDeflateSource(arc::ByteSource* in);

}  // namespace sevenzip

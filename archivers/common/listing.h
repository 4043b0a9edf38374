// One entry of an archive as its engine lists it (zip.h, lzh.h, tev.h ...): what a caller shows or
// checks without knowing the format.
#pragma once

#include <cstdint>
#include <string>

#include "archivers/common/file_io.h"

namespace arc {

struct ListedEntry {
  std::string name;         // UTF-8 as stored (decoded, not yet made safe), no trailing "/"
  bool is_dir = false;
  uint64_t size = 0;        // the bytes it extracts to
  uint64_t packed = 0;      // its stored bytes; 0 where the format keeps none per entry (TEV blocks)
  uint32_t attributes = 0;  // DOS attribute bits as stored
  FileTimes times;          // what the format keeps (0: none)
  bool encrypted = false;
};

}  // namespace arc

// LHA member headers: reading levels 0 to 3, writing level 2, and walking an archive's headers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archivers/common/archive_source.h"
#include "archivers/common/file_io.h"
#include "archivers/lzh/lzh_codec.h"

namespace lzh {

struct Entry {
  std::string method_id;  // "-lh5-" and so on, as stored
  Method method = Method::kUnknown;
  int level = 0;
  uint8_t os = 0;
  uint64_t packed = 0;    // bytes of member data (level-1 extension headers not counted)
  uint64_t original = 0;
  uint16_t crc = 0;
  std::string name;       // UTF-8, "/" between components, no trailing "/"
  bool is_dir = false;
  bool is_symlink = false;
  std::string link_target;  // UTF-8 ("" for a link that names none)
  uint32_t attributes = 0;  // DOS attribute bits when the header has them
  arc::FileTimes times;
  int64_t unix_mtime = 0;   // seconds since 1970 (0 = unknown)
  bool dos_time = false;    // the time came from a DOS timestamp (2-second steps)
  uint32_t unix_mode = 0;   // 0 = none stored
  uint64_t header_offset = 0;
  uint64_t header_size = 0;  // bytes from header_offset to the member data
  uint64_t data_offset = 0;
};

enum class HeaderStatus { kOk, kEnd, kDamaged, kReadError };

// Reads the header at `offset`. kEnd: the end mark (a zero byte) or the end of the file.
HeaderStatus ReadHeader(arc::ArchiveSource& src, uint64_t offset, Entry* e);

struct Archive {
  uint64_t start = 0;  // offset of the first header (after an SFX stub or other prefix)
  std::vector<Entry> entries;
};

// Walks every header, checking each header's checksum or CRC and that every member's data lies
// inside the file. Returns an arc::Error code (kOk, kNotArchive, kDamaged, kRead, kLimit).
// A prefix (self-extractor stub, junk) before the first header is skipped when `allow_prefix`.
int ScanArchive(arc::ArchiveSource& src, Archive* out, bool allow_prefix = true);

// A level-2 header for a new member. `name` is UTF-8 with "/"; folders have is_dir. The name is
// written in code page 932, or in UTF-8 with the OS id 'U' when code page 932 cannot hold it.
// Returns false when it is empty or too long for a header.
struct NewHeader {
  std::string name;
  bool is_dir = false;
  Method method = Method::kLh0;
  uint64_t packed = 0, original = 0;
  uint16_t crc = 0;
  arc::FileTimes times;
  uint32_t attributes = 0;
};
bool BuildLevel2Header(const NewHeader& h, std::vector<uint8_t>* out);

}  // namespace lzh

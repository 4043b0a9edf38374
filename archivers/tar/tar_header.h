// One 512-byte tar header block: its checksum, its numbers (octal or GNU base-256) and its fields,
// and the pax extended records that override them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tar {

constexpr size_t kBlock = 512;

// The header's stored checksum matches the sum of its bytes (the checksum field counted as blanks;
// the unsigned sum, or the signed one old writers made), and the field holds an octal number.
bool ChecksumMatches(const uint8_t* block);
bool IsZeroBlock(const uint8_t* block);

// A numeric field: octal digits (blanks and NULs around them) or GNU base-256 (high bit of the first
// byte). False when it holds anything else or does not fit 63 bits.
bool ParseNumber(const uint8_t* field, size_t width, uint64_t* out);

struct Header {
  std::string name;       // prefix/name joined (ustar), raw bytes
  std::string linkname;
  char type = '0';
  uint32_t mode = 0;
  uint64_t size = 0;
  int64_t mtime = 0;      // Unix seconds
  bool ustar = false;     // "ustar\0" magic: the prefix field counts
};

// False when a numeric field (mode, size, mtime) is malformed.
bool ParseHeader(const uint8_t* block, Header* out);

// What pax records (from an 'x' header, or a 'g' one for the later entries) override.
struct PaxRecords {
  bool has_path = false, has_linkpath = false, has_size = false, has_mtime = false;
  std::string path, linkpath;  // UTF-8
  uint64_t size = 0;
  int64_t mtime = 0;
  uint32_t mtime_ns = 0;
  bool binary_names = false;  // hdrcharset=BINARY: path and linkpath are not UTF-8
};

// Parses "<len> <key>=<value>\n" records, merging them into *out. False on a malformed record.
bool ParsePax(std::string_view data, PaxRecords* out);

}  // namespace tar

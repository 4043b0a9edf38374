// The TEV archive layout (archivers/tev/FORMAT.md describes it for other readers), its records and
// the block codec. Everything here works on bytes in memory; the reader, the writer and the
// extractor build on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archivers/common/byte_order.h"
#include "archivers/common/file_io.h"
#include "archivers/tev/tev_codec.h"

namespace arc::tev {

// Fixed header at offset 0.
inline constexpr uint8_t kMagic[8] = {0x89, 'T', 'E', 'V', 0x0D, 0x0A, 0x1A, 0x0A};
// Version 2.0 added LZMA blocks, 3.0 block filters, the LZMA table and its entries in columns, 4.0
// files that share their data (copies stored once); archives of 1.0 (deflate blocks), 2.0 and 3.0
// are still read and added to. The writer writes 4.0 only for an archive that has copies.
inline constexpr uint16_t kVersionMajor = 4;
inline constexpr uint16_t kVersionMinor = 0;
inline constexpr uint16_t kOldestVersionMajor = 1;
inline constexpr size_t kHeaderSize = 32;

// Fixed trailer at the end of the file.
inline constexpr uint8_t kTrailerMagic[8] = {'T', 'E', 'V', 'T', 'A', 'I', 'L', 0x1A};
inline constexpr size_t kTrailerSize = 48;

// The decoded table starts with these four bytes.
inline constexpr uint8_t kTableMagic[4] = {'T', 'E', 'V', 'D'};
inline constexpr size_t kTableHeaderSize = 16;
inline constexpr size_t kBlockRecordSize = 24;
inline constexpr size_t kEntryFixedSize = 52;    // an entry record of 1.0 and 2.0, its name not counted
inline constexpr size_t kEntryColumnsSize = 51;  // an entry's bytes in the columns of 3.0, its name not counted
inline constexpr uint16_t kFirstColumnsVersion = 3;
inline constexpr uint16_t kFirstCopiesVersion = 4;

// Limits every reader enforces (they bound memory on hostile input) and every writer respects.
inline constexpr uint32_t kMaxBlockSize = 64u << 20;   // raw and stored size of one block
inline constexpr uint32_t kMaxTableSize = 256u << 20;  // raw and stored size of the table
inline constexpr uint32_t kDefaultBlockSize = 32u << 20;
inline constexpr uint32_t kDeflateBlockSize = 4u << 20;  // what the version 1.0 writer used
enum EntryType : uint8_t { kFile = 0, kDirectory = 1 };
// What a block's raw bytes went through before compression (3.0 on; LZMA blocks only).
enum Filter : uint8_t { kNoFilter = 0, kX86Filter = 1 };

struct Header {
  uint16_t version_major = kVersionMajor;
  uint16_t version_minor = kVersionMinor;
  uint32_t flags = 0;
};

struct Trailer {
  uint64_t table_offset = 0;
  uint32_t table_stored_size = 0;
  uint32_t table_raw_size = 0;
  uint8_t table_method = kDeflate;
  uint32_t table_crc = 0;     // CRC-32 of the table's stored bytes
  uint64_t archive_size = 0;  // size of the whole file, trailer included
};

struct BlockRecord {
  uint64_t offset = 0;  // file offset of the stored bytes
  uint32_t stored_size = 0;
  uint32_t raw_size = 0;
  uint8_t method = kStored;
  uint8_t filter = kNoFilter;
  uint32_t crc = 0;     // CRC-32 of the stored bytes
  // Derived, not stored: where the block's raw bytes start in the data stream.
  uint64_t stream_start = 0;
};

struct EntryRecord {
  uint8_t type = kFile;
  uint32_t attributes = 0;
  FileTimes times;
  uint64_t size = 0;
  uint64_t offset = 0;  // in the data stream
  uint32_t crc = 0;     // CRC-32 of the entry's data
  std::string name;     // UTF-8, "/" separated, relative
};

struct Table {
  std::vector<BlockRecord> blocks;
  std::vector<EntryRecord> entries;
  uint64_t stream_size = 0;  // sum of the blocks' raw sizes
};

uint32_t Crc32(const void* data, size_t n, uint32_t crc = 0);
// The CRC of A followed by B from crc(A), crc(B) and B's length (at most kMaxBlockSize).
uint32_t Crc32Combine(uint32_t crc1, uint32_t crc2, uint64_t len2);

std::string EncodeHeader(const Header& h);
// kOk, kErrNotArchive (no magic) or kErrDamaged / kErrUnsupported.
int DecodeHeader(const uint8_t* p, size_t n, Header* h);

std::string EncodeTrailer(const Trailer& t);
int DecodeTrailer(const uint8_t* p, size_t n, Trailer* t);

// The table as archives of major version `major` lay it out (records before 3.0, columns from it).
std::string EncodeTable(const Table& t, uint16_t major = kVersionMajor);
// Parses a decoded table and checks it against the archive: blocks inside [kHeaderSize,
// table_offset), sizes within the limits, names valid UTF-8 and well formed, file data inside the
// stream and file ranges not overlapping one another, blocks' stored bytes in file order without
// overlapping one another. Fills the derived fields.
int DecodeTable(const uint8_t* p, size_t n, uint64_t table_offset, Table* t, uint16_t major = kVersionMajor);

// Name rules of the format: not empty, valid UTF-8, no NUL, no "\", no leading or trailing "/",
// no empty, "." or ".." components, at most 65,535 bytes.
bool IsWellFormedName(std::string_view name);
// What a reader accepts of another writer besides: "." components ("./a", and "." for the archive's
// folder itself), which extraction drops.
bool IsReadableName(std::string_view name);

// ASCII-case-insensitive key of a name.
std::string NameKey(std::string_view name);

}  // namespace arc::tev

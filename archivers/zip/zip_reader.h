// Reading a ZIP archive's directory: the end-of-central-directory record (behind a comment, trailing
// junk or a self-extractor prefix), the ZIP64 records, and the central directory as a list of
// entries. Only the tail and the central directory are read; the entries' data is reached through
// ReadLocalRecord. Everything read is checked against the file's size before it is used, so that a
// damaged or hostile archive ends in an error code with memory bounded by the directory's real size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archivers/common/archive_source.h"
#include "archivers/common/file_io.h"

namespace zip {

// How an entry is encrypted.
enum class Encryption { kNone, kTraditional, kAes, kUnsupported };

struct Entry {
  // The name as stored, and decoded to UTF-8: by the language-encoding flag (bit 11) as UTF-8,
  // by a matching Info-ZIP Unicode Path extra field, otherwise as code page 932.
  std::string raw_name;
  std::string name;
  bool utf8 = false;  // the name was UTF-8 in the archive (flag or Unicode Path field)

  uint16_t version_made_by = 0;
  uint16_t version_needed = 0;
  uint16_t flags = 0;
  uint16_t method = 0;         // as stored (99 for WinZip AES)
  uint16_t dos_time = 0, dos_date = 0;
  uint32_t crc = 0;
  uint64_t compressed_size = 0;    // ZIP64 values already applied
  uint64_t uncompressed_size = 0;
  uint64_t local_offset = 0;       // absolute offset of the local header in the file (prefix applied)
  uint32_t disk_start = 0;
  uint16_t internal_attributes = 0;
  uint32_t external_attributes = 0;
  std::string extra;               // the central extra field as stored
  std::string comment;
  // Where its central header starts (absolute); the record is kCentralHeaderSize + the sizes of
  // raw_name, extra and comment bytes long.
  uint64_t central_offset = 0;

  // Derived.
  bool is_dir = false;
  uint32_t dos_attributes = 0;     // read-only/hidden/system/archive (and 0x10 for folders)
  arc::FileTimes times;            // NTFS times, else the extended timestamp, else the DOS time

  Encryption encryption = Encryption::kNone;
  uint16_t data_method = 0;        // the compression method of the data (the AES field's for AES)
  int aes_strength = 0;            // 1, 2, 3 = AES-128, -192, -256
  uint16_t aes_version = 0;        // 1 = AE-1 (CRC checked), 2 = AE-2 (CRC not stored)

  // Where the next record (another entry's local header, or the central directory) starts: this
  // entry's local record must end at or before it (overlapping entries are refused).
  uint64_t record_limit = 0;
};

struct Archive {
  uint64_t file_size = 0;
  uint64_t eocd_offset = 0;        // where the end-of-central-directory record starts
  uint64_t prefix = 0;             // bytes in front of the archive that its offsets do not count
  uint64_t cd_offset = 0;          // absolute (prefix applied)
  uint64_t cd_size = 0;
  bool zip64 = false;
  std::string comment;
  std::vector<Entry> entries;      // in central-directory order
};

struct ReadLimits {
  uint64_t max_entries = 1u << 24;  // 16 Mi entries
  // A split archive read as one source: where each segment (disk) starts in it. Offsets in the
  // records then count from their disk's start. Null: one disk.
  const std::vector<uint64_t>* disks = nullptr;
  // What the directory may take in memory once read, with what a job keeps beside each entry
  // (0: arc::MemoryBudget()). A directory over it is refused with kErrLimit before it is read (by
  // its declared count and size) or as soon as its entries pass it, not by running out of memory.
  uint64_t memory_budget = 0;
};

// What the directory of `entries` entries in `cd_size` bytes takes once read: every entry's record,
// its name twice (as stored and decoded), its extra field and comment, and what an extraction or an
// update keeps beside each entry.
uint64_t DirectoryMemory(uint64_t entries, uint64_t cd_size);

// Reads the directory. Returns arc::kOk or an arc error code: kErrNotArchive (no end record at all,
// and the file does not start as a ZIP archive), kErrDamaged (a record that does not fit or does not
// parse, overlapping entries, an entry on another disk of a one-disk archive, or no end record in a
// file that starts as a ZIP archive: cut off), kErrUnsupported (split archives, central-directory
// encryption), kErrRead, kErrLimit.
int ReadCentralDirectory(arc::ArchiveSource& source, Archive* archive, const ReadLimits& limits = {});
// The same, for an archive about to be updated.
int ReadCentralDirectoryToUpdate(arc::ArchiveSource& source, Archive* archive);
// The file starts as a ZIP archive: a local header, an empty archive's end record, a span marker
// ("PK00") or a split archive's mark followed by a local header at offset 0. Such a file is a ZIP archive to every DLL, damaged when its directory cannot be read.
bool StartsLikeZip(arc::ArchiveSource& source);

// An entry's local record: the header, the data (with an encryption header in front when encrypted)
// and a data descriptor after it when flag bit 3 is set. Bytes [header_offset, end_offset) are the
// whole record, ready to be copied as they stand into another archive.
struct LocalRecord {
  uint64_t header_offset = 0;
  uint64_t data_offset = 0;        // first byte after the local header's name and extra field
  uint64_t data_size = 0;          // = the entry's compressed size (encryption overhead included)
  uint64_t descriptor_size = 0;    // 0, 12, 16, 20 or 24
  uint64_t end_offset = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint16_t dos_time = 0;
  std::string name;                // as stored in the local header
  std::string extra;               // the local extra field as stored
};

// Reads and checks the local header of `entry` (signature, method, that the data and descriptor fit
// before entry.record_limit). kOk, kErrDamaged or kErrRead.
int ReadLocalRecord(arc::ArchiveSource& source, const Entry& entry, LocalRecord* record);

// Decodes an entry name: UTF-8 (checked; invalid sequences become U+FFFD) or code page 932.
std::string DecodeName(std::string_view raw, bool utf8);

}  // namespace zip

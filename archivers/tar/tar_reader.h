// Reading a tar archive front to back from an arc::ByteSource (a file, or a decoder over one):
// ustar, pax (path, linkpath, size, mtime; global records for the later entries) and GNU long names
// and links. The reader hands out one entry at a time with its data; memory stays bounded by the
// limits below whatever the input says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "archivers/common/byte_source.h"
#include "archivers/common/file_io.h"
#include "tar_header.h"

namespace tar {

enum class Kind {
  kFile,
  kFolder,
  kSymlink,
  kHardlink,
  kSpecial,      // a device or a pipe: nothing a file system folder holds
  kUnsupported,  // GNU sparse or multi-volume parts: their data is not the file
};

struct Entry {
  std::string name;  // UTF-8: pax path, GNU long name or the header's, UTF-8 when valid, else code page 932
  std::string link;  // the link's target, the same way
  Kind kind = Kind::kFile;
  uint64_t size = 0;  // data bytes of a file
  arc::FileTimes times;
  bool read_only = false;  // no owner write bit
};

struct Limits {
  size_t max_meta = 1u << 20;  // a pax record block or a GNU long name
};

class Reader {
 public:
  explicit Reader(arc::ByteSource& source, const Limits& limits = {}) : src_(source), limits_(limits) {}

  // The next entry: kOk with *end false and *entry set, or kOk with *end true after the archive's
  // end (two zero blocks, one zero block at the end of the data, or the data ending at a header).
  // The rest of the current entry's data is skipped first. Else kErrDamaged (a bad checksum, a
  // malformed number or record, data cut short), kErrLimit or the source's error (kErrRead,
  // kErrCrc, ...). At the end the source is read to its end, so that a decoder checks its trailer.
  int Next(Entry* entry, bool* end);
  // Reads up to n bytes of the current entry's data into buf; *got = 0 at its end. Errors as Next.
  int Read(void* buf, size_t n, size_t* got);
  // Whether the first block of a stream is a tar header (its checksum).
  static bool LooksLikeTar(const uint8_t* block, size_t n);

 private:
  int ReadFull(void* buf, size_t n, size_t* got);
  int Skip(uint64_t n);
  int ReadMeta(uint64_t size, std::string* out);
  int Drain();

  arc::ByteSource& src_;
  Limits limits_;
  uint64_t left_ = 0;     // data bytes of the current entry not read yet
  uint64_t padding_ = 0;  // then this many bytes up to the next block
  PaxRecords global_;
  bool ended_ = false;
};

}  // namespace tar

// Opening a TEV archive: header, trailer and table, each checked against its checksum, without
// reading the data blocks; then reading single blocks (safe from several threads at once).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "archivers/common/file_io.h"
#include "archivers/tev/tev_format.h"

namespace arc::tev {

class Archive {
 public:
  // kOk, kErrNotFound, kErrRead, kErrNotArchive, kErrDamaged or kErrUnsupported.
  int Open(const std::filesystem::path& path);
  const Table& table() const { return table_; }
  uint64_t size() const { return size_; }

  // The stored bytes of block i, their CRC checked (kOk, kErrRead or kErrDamaged).
  int ReadStored(size_t i, std::string* stored);
  // The raw bytes of block i (kOk, kErrRead, kErrDamaged).
  int ReadRaw(size_t i, std::string* stored_scratch, std::vector<uint8_t>* raw);
  // Closes the file (on Windows an open file cannot be replaced); the table stays.
  void Close() { file_.Close(); }

 private:
  File file_;
  Table table_;
  uint64_t size_ = 0;
};

// True only for a readable TEV archive: magic, version, header, trailer and table checksums, and a
// table that decodes and is consistent. Reads the header, the trailer and the table only.
bool CheckArchive(const std::filesystem::path& path);

}  // namespace arc::tev

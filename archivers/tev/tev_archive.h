// Opening a TEV archive: header, trailer and table, each checked against its checksum, without
// reading the data blocks; then reading single blocks (safe from several threads at once).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archivers/common/archive_source.h"
#include "archivers/tev/tev_format.h"

namespace arc::tev {

// What a table takes in this process once read: its records, every entry's record and name, and
// what a job keeps beside each entry (its place in the lists and keys of an extraction or an
// update). A table's counts say it before any entry is read.
uint64_t TableMemory(uint64_t blocks, uint64_t entries, uint64_t name_bytes);

class Archive {
 public:
  // kOk, kErrNotFound, kErrRead, kErrNotArchive, kErrDamaged or kErrUnsupported; kErrLimit, before
  // the table is decoded or its entries are read, when the table would not fit in `budget` bytes
  // (0: MemoryBudget()) beside its stored and decoded bytes.
  int Open(const std::filesystem::path& path, uint64_t budget = 0);
  const Table& table() const { return table_; }
  uint64_t size() const { return size_; }

  // The stored bytes of block i, their CRC checked (kOk, kErrRead or kErrDamaged).
  int ReadStored(size_t i, std::string* stored);
  // The raw bytes of block i (kOk, kErrRead, kErrDamaged).
  int ReadRaw(size_t i, std::string* stored_scratch, std::vector<uint8_t>* raw,
              const DecodeReady& ready = DecodeReady());
  // Closes the file (on Windows an open file cannot be replaced); the table stays.
  void Close() { source_.reset(); }

 private:
  std::unique_ptr<FileSource> source_;
  Table table_;
  uint64_t size_ = 0;
};

}  // namespace arc::tev

#include "archivers/tev/tev_archive.h"

#include <new>
#include <system_error>

#include "archivers/common/errors.h"
#include "archivers/common/bcj_x86.h"
#include "archivers/common/memory_budget.h"

namespace arc::tev {

uint64_t TableMemory(uint64_t blocks, uint64_t entries, uint64_t name_bytes) {
  // A name past the string's own room is a heap block of its own (header and rounding).
  constexpr uint64_t kNameOverhead = 24, kJobPerEntry = 64;
  return blocks * sizeof(BlockRecord) + entries * (sizeof(EntryRecord) + kNameOverhead + kJobPerEntry) + name_bytes;
}

namespace {

// The counts and the room left for the names of a decoded table, from its first bytes; false when
// they cannot be right (DecodeTable then says why).
bool TableCounts(const uint8_t* p, size_t n, uint16_t major, uint64_t* blocks, uint64_t* entries, uint64_t* names) {
  if (n < kTableHeaderSize) return false;
  *blocks = Get32(p + 4);
  *entries = Get32(p + 8);
  const uint64_t fixed = major >= kFirstColumnsVersion ? kEntryColumnsSize : kEntryFixedSize;
  const uint64_t used = kTableHeaderSize + *blocks * kBlockRecordSize + *entries * fixed;
  if (used > n) return false;
  *names = n - used;
  return true;
}

}  // namespace

int Archive::Open(const std::filesystem::path& path, uint64_t budget) {
  if (budget == 0) budget = MemoryBudget();
  if (!Stat(path).exists) return kErrNotFound;
  if (!IsRegularFile(path)) return kErrNotArchive;
  source_ = std::make_unique<FileSource>(path);
  if (!source_->ok()) return kErrRead;
  size_ = source_->Size();
  if (size_ < kHeaderSize + kTrailerSize) return kErrNotArchive;
  uint8_t head[kHeaderSize];
  if (!source_->ReadAt(0, head, sizeof head)) return kErrRead;
  Header header;
  if (int rc = DecodeHeader(head, sizeof head, &header); rc != kOk) return rc;
  uint8_t tail[kTrailerSize];
  if (!source_->ReadAt(size_ - kTrailerSize, tail, sizeof tail)) return kErrRead;
  Trailer trailer;
  if (int rc = DecodeTrailer(tail, sizeof tail, &trailer); rc != kOk) return rc;
  if (trailer.archive_size != size_) return kErrDamaged;
  // A table may be legal and still too large for this process (a 32-bit caller holds some millions
  // of entries at most): refused with a clear code before it is read, not by running out of memory.
  if (uint64_t{trailer.table_stored_size} + trailer.table_raw_size > budget) return kErrLimit;
  std::vector<uint8_t> raw;
  {
    std::string stored;
    try {
      stored.resize(trailer.table_stored_size);
      raw.resize(trailer.table_raw_size);
    } catch (const std::bad_alloc&) {
      return kErrLimit;
    }
    if (!source_->ReadAt(trailer.table_offset, stored.data(), stored.size())) return kErrRead;
    if (Crc32(stored.data(), stored.size()) != trailer.table_crc) return kErrDamaged;
    if (!DecodeBlock(trailer.table_method, reinterpret_cast<const uint8_t*>(stored.data()), stored.size(),
                     raw.data(), raw.size())) {
      return kErrDamaged;
    }
  }
  uint64_t blocks = 0, entries = 0, names = 0;
  if (TableCounts(raw.data(), raw.size(), header.version_major, &blocks, &entries, &names) &&
      raw.size() + TableMemory(blocks, entries, names) > budget) {
    return kErrLimit;
  }
  try {
    return DecodeTable(raw.data(), raw.size(), trailer.table_offset, &table_, header.version_major);
  } catch (const std::bad_alloc&) {
    table_ = Table();
    return kErrLimit;
  }
}

int Archive::ReadStored(size_t i, std::string* stored) {
  if (i >= table_.blocks.size()) return kErrInternal;
  if (!source_) return kErrRead;  // closed
  const BlockRecord& b = table_.blocks[i];
  stored->resize(b.stored_size);
  if (!source_->ReadAt(b.offset, stored->data(), b.stored_size)) return kErrRead;
  if (Crc32(stored->data(), stored->size()) != b.crc) return kErrDamaged;
  return kOk;
}

int Archive::ReadRaw(size_t i, std::string* stored_scratch, std::vector<uint8_t>* raw, const DecodeReady& ready) {
  if (int rc = ReadStored(i, stored_scratch); rc != kOk) return rc;
  const BlockRecord& b = table_.blocks[i];
  raw->resize(b.raw_size);
  // A filtered block is ready only at its end: the decoder reads its dictionary (the block itself)
  // back, so the filter cannot go over what is decoded before all of it is.
  const bool filtered = b.filter == kX86Filter;
  if (!DecodeBlock(b.method, reinterpret_cast<const uint8_t*>(stored_scratch->data()), stored_scratch->size(),
                   raw->data(), raw->size(), filtered ? DecodeReady() : ready)) {
    return kErrDamaged;
  }
  if (filtered) X86Filter(raw->data(), raw->size(), false);
  return kOk;
}

}  // namespace arc::tev

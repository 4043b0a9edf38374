#include "archivers/tev/tev_archive.h"

#include <system_error>

#include "archivers/common/errors.h"
#include "archivers/common/bcj_x86.h"

namespace arc::tev {

int Archive::Open(const std::filesystem::path& path) {
  if (!Stat(path).exists) return kErrNotFound;
  if (!IsRegularFile(path)) return kErrNotArchive;
  if (!file_.OpenRead(path)) return kErrRead;
  size_ = file_.Size();
  if (size_ < kHeaderSize + kTrailerSize) return kErrNotArchive;
  uint8_t head[kHeaderSize];
  if (!file_.ReadAt(0, head, sizeof head)) return kErrRead;
  Header header;
  if (int rc = DecodeHeader(head, sizeof head, &header); rc != kOk) return rc;
  uint8_t tail[kTrailerSize];
  if (!file_.ReadAt(size_ - kTrailerSize, tail, sizeof tail)) return kErrRead;
  Trailer trailer;
  if (int rc = DecodeTrailer(tail, sizeof tail, &trailer); rc != kOk) return rc;
  if (trailer.archive_size != size_) return kErrDamaged;
  std::string stored(trailer.table_stored_size, '\0');
  if (!file_.ReadAt(trailer.table_offset, stored.data(), stored.size())) return kErrRead;
  if (Crc32(stored.data(), stored.size()) != trailer.table_crc) return kErrDamaged;
  std::vector<uint8_t> raw(trailer.table_raw_size);
  if (!DecodeBlock(trailer.table_method, reinterpret_cast<const uint8_t*>(stored.data()), stored.size(),
                   raw.data(), raw.size())) {
    return kErrDamaged;
  }
  return DecodeTable(raw.data(), raw.size(), trailer.table_offset, &table_, header.version_major);
}

int Archive::ReadStored(size_t i, std::string* stored) {
  if (i >= table_.blocks.size()) return kErrInternal;
  const BlockRecord& b = table_.blocks[i];
  stored->resize(b.stored_size);
  if (!file_.ReadAt(b.offset, stored->data(), b.stored_size)) return kErrRead;
  if (Crc32(stored->data(), stored->size()) != b.crc) return kErrDamaged;
  return kOk;
}

int Archive::ReadRaw(size_t i, std::string* stored_scratch, std::vector<uint8_t>* raw) {
  if (int rc = ReadStored(i, stored_scratch); rc != kOk) return rc;
  const BlockRecord& b = table_.blocks[i];
  raw->resize(b.raw_size);
  if (!DecodeBlock(b.method, reinterpret_cast<const uint8_t*>(stored_scratch->data()), stored_scratch->size(),
                   raw->data(), raw->size())) {
    return kErrDamaged;
  }
  if (b.filter == kX86Filter) X86Filter(raw->data(), raw->size(), false);
  return kOk;
}

bool CheckArchive(const std::filesystem::path& path) {
  Archive a;
  return a.Open(path) == kOk;
}

}  // namespace arc::tev

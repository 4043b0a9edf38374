#include "zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <numeric>

#include "archivers/common/codepage.h"
#include "archivers/common/memory_budget.h"
#include "archivers/common/errors.h"
#include "zip_format.h"

namespace zip {

namespace {

// Keeps valid UTF-8 sequences and turns every invalid byte into U+FFFD.
std::string SanitizeUtf8(std::string_view s) {
  if (arc::IsValidUtf8(s)) return std::string(s);
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len && i + len <= s.size() && arc::IsValidUtf8(s.substr(i, len))) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

// Sequential reads over a byte range of a source, through a buffer (the central directory).
class RangeReader {
 public:
  RangeReader(arc::ArchiveSource& src, uint64_t begin, uint64_t end) : src_(src), pos_(begin), end_(end) {}
  uint64_t remaining() const { return end_ - pos_ + (buf_.size() - at_); }
  bool Read(void* out, size_t n) {
    char* o = static_cast<char*>(out);
    while (n) {
      if (at_ == buf_.size()) {
        if (pos_ == end_) return false;
        size_t chunk = static_cast<size_t>(std::min<uint64_t>(end_ - pos_, kChunk));
        buf_.resize(chunk);
        if (!src_.ReadAt(pos_, buf_.data(), chunk)) {
          read_error_ = true;
          return false;
        }
        pos_ += chunk;
        at_ = 0;
      }
      size_t take = std::min(n, buf_.size() - at_);
      std::memcpy(o, buf_.data() + at_, take);
      o += take;
      at_ += take;
      n -= take;
    }
    return true;
  }
  bool read_error() const { return read_error_; }
  uint64_t offset() const { return pos_ - (buf_.size() - at_); }  // of the next byte Read gives

 private:
  static constexpr size_t kChunk = 1 << 20;
  arc::ArchiveSource& src_;
  uint64_t pos_, end_;
  std::string buf_;
  size_t at_ = 0;
  bool read_error_ = false;
};

bool IsSignatureAt(arc::ArchiveSource& src, uint64_t offset, uint32_t sig) {
  uint8_t b[4];
  return src.ReadAt(offset, b, 4) && Get32(b) == sig;
}

struct EndRecord {
  uint64_t offset = 0;
  uint32_t disk = 0, cd_disk = 0;
  uint64_t entries_disk = 0, entries_total = 0;
  uint64_t cd_size = 0, cd_offset = 0;
  uint16_t comment_length = 0;
};

void ParseTimes(Entry* e) {
  e->times.modified = arc::DosToFileTime(e->dos_date, e->dos_time);
  std::string_view data;
  bool have_ntfs = false;
  if (FindExtra(e->extra, kExtraNtfs, &data)) {
    ByteReader r(data);
    r.Skip(4);
    while (r.ok() && r.remaining() >= 4) {
      uint16_t tag = r.U16(), size = r.U16();
      if (r.remaining() < size) break;
      if (tag == 1 && size >= 24) {
        uint64_t m = r.U64(), a = r.U64(), c = r.U64();
        if (m) {
          e->times.modified = m;
          e->times.accessed = a;
          e->times.created = c;
          have_ntfs = true;
        }
        r.Skip(size - 24);
      } else {
        r.Skip(size);
      }
    }
  }
  if (!have_ntfs && FindExtra(e->extra, kExtraExtendedTime, &data)) {
    ByteReader r(data);
    uint8_t fl = r.U8();
    // The central copy holds only the modification time, whatever the flags say.
    if (r.ok() && (fl & kExtTimeModified) && r.remaining() >= 4) {
      int32_t m = static_cast<int32_t>(r.U32());
      e->times.modified = arc::UnixToFileTime(m);
    }
  }
}

void ParseAttributes(Entry* e) {
  uint8_t host = static_cast<uint8_t>(e->version_made_by >> 8);
  bool slash = !e->name.empty() && (e->name.back() == '/' || e->name.back() == '\\');
  if (host == kHostUnix || host == kHostMacOsX) {
    uint32_t mode = e->external_attributes >> 16;
    bool dir = (mode & 0170000) == 0040000;
    e->is_dir = slash || dir;
    e->dos_attributes = (mode != 0 && !(mode & 0200)) ? kDosReadOnly : 0;
    // Info-ZIP also keeps DOS attributes in the low byte.
    e->dos_attributes |= e->external_attributes & (kDosReadOnly | kDosHidden | kDosSystem);
  } else {
    e->dos_attributes = e->external_attributes & (kDosReadOnly | kDosHidden | kDosSystem | kDosArchive);
    e->is_dir = slash || ((e->external_attributes & kDosDirectory) && e->uncompressed_size == 0 &&
                          e->compressed_size == 0);
  }
  if (e->is_dir) e->dos_attributes |= kDosDirectory;
}

// Parses one central header (the fixed part is in h). kOk or an error code.
int ParseCentral(const uint8_t* h, RangeReader& rd, uint64_t prefix, const std::vector<uint64_t>* disks, Entry* e) {
  e->version_made_by = Get16(h + central::kVersionMadeBy);
  e->version_needed = Get16(h + central::kVersionNeeded);
  e->flags = Get16(h + central::kFlags);
  e->method = Get16(h + central::kMethod);
  e->dos_time = Get16(h + central::kTime);
  e->dos_date = Get16(h + central::kDate);
  e->crc = Get32(h + central::kCrc);
  uint32_t csize = Get32(h + central::kCompressedSize);
  uint32_t usize = Get32(h + central::kUncompressedSize);
  uint16_t nlen = Get16(h + central::kNameLength);
  uint16_t xlen = Get16(h + central::kExtraLength);
  uint16_t clen = Get16(h + central::kCommentLength);
  uint16_t disk = Get16(h + central::kDiskStart);
  e->internal_attributes = Get16(h + central::kInternalAttributes);
  e->external_attributes = Get32(h + central::kExternalAttributes);
  uint32_t offset = Get32(h + central::kLocalHeaderOffset);

  e->raw_name.resize(nlen);
  e->extra.resize(xlen);
  e->comment.resize(clen);
  if (!rd.Read(e->raw_name.data(), nlen) || !rd.Read(e->extra.data(), xlen) ||
      !rd.Read(e->comment.data(), clen))
    return rd.read_error() ? arc::kErrRead : arc::kErrDamaged;

  e->compressed_size = csize;
  e->uncompressed_size = usize;
  uint64_t off64 = offset;
  e->disk_start = disk;
  if (csize == kZip64Marker32 || usize == kZip64Marker32 || offset == kZip64Marker32 ||
      disk == kZip64Marker16) {
    std::string_view z;
    if (!FindExtra(e->extra, kExtraZip64, &z)) {
      // Some writers put 0xFFFFFFFF in a size that really is that; without a ZIP64 field, take the
      // values as they stand.
    } else {
      ByteReader r(z);
      if (usize == kZip64Marker32) e->uncompressed_size = r.U64();
      if (csize == kZip64Marker32) e->compressed_size = r.U64();
      if (offset == kZip64Marker32) off64 = r.U64();
      if (disk == kZip64Marker16) e->disk_start = r.U32();
      if (!r.ok()) return arc::kErrDamaged;
    }
  }
  if (disks) {
    // A split archive: the offset counts from the start of the entry's own segment.
    if (e->disk_start >= disks->size()) return arc::kErrDamaged;
    e->local_offset = (*disks)[e->disk_start] + off64;
  } else {
    // FindEnd took only one-disk archives: an entry on another disk is a broken record.
    if (e->disk_start != 0) return arc::kErrDamaged;
    e->local_offset = off64 + prefix;
  }
  if (e->local_offset < off64) return arc::kErrDamaged;

  // Name: the flag, else a Unicode Path field that belongs to this name, else code page 932.
  e->utf8 = (e->flags & kFlagUtf8) != 0;
  if (e->utf8) {
    e->name = SanitizeUtf8(e->raw_name);
  } else {
    std::string_view up;
    if (FindExtra(e->extra, kExtraUnicodePath, &up) && up.size() > 5 && up[0] == 1) {
      uint32_t want = Get32(reinterpret_cast<const uint8_t*>(up.data()) + 1);
      uint32_t got = static_cast<uint32_t>(
          crc32(0, reinterpret_cast<const Bytef*>(e->raw_name.data()), static_cast<uInt>(e->raw_name.size())));
      if (want == got && arc::IsValidUtf8(up.substr(5))) {
        e->name = std::string(up.substr(5));
        e->utf8 = true;
      }
    }
    if (!e->utf8) e->name = arc::Cp932ToUtf8(e->raw_name);
  }

  // Encryption.
  e->data_method = e->method;
  if (e->flags & kFlagEncrypted) {
    if (e->flags & kFlagStrongEncryption) {
      e->encryption = Encryption::kUnsupported;
    } else if (e->method == kMethodAes) {
      std::string_view a;
      if (!FindExtra(e->extra, kExtraAes, &a) || a.size() < 7) return arc::kErrDamaged;
      ByteReader r(a);
      e->aes_version = r.U16();
      uint16_t vendor = r.U16();
      e->aes_strength = r.U8();
      e->data_method = r.U16();
      if (vendor != kAesVendorId || e->aes_strength < 1 || e->aes_strength > 3 ||
          (e->aes_version != kAesVersionAe1 && e->aes_version != kAesVersionAe2))
        e->encryption = Encryption::kUnsupported;
      else
        e->encryption = Encryption::kAes;
    } else {
      e->encryption = Encryption::kTraditional;
    }
  } else if (e->method == kMethodAes) {
    return arc::kErrDamaged;
  }

  ParseTimes(e);
  ParseAttributes(e);
  return arc::kOk;
}

// Finds the end record: the last "PK\5\6" in the tail whose central directory start checks out.
int FindEnd(arc::ArchiveSource& src, const std::vector<uint64_t>* disks, EndRecord* end, uint64_t* prefix, bool* zip64) {
  const uint64_t size = src.Size();
  if (size < kEocdSize) return arc::kErrNotArchive;
  // The comment is at most 65535 bytes; allow a little trailing junk after it too.
  const uint64_t window = std::min<uint64_t>(size, kEocdSize + kMaxCommentSize + 4096);
  std::string tail(window, '\0');
  if (!src.ReadAt(size - window, tail.data(), window)) return arc::kErrRead;
  const uint8_t* t = reinterpret_cast<const uint8_t*>(tail.data());

  int first_error = arc::kErrNotArchive;
  int tries = 0;
  for (int64_t i = static_cast<int64_t>(window - kEocdSize); i >= 0 && tries < 32; --i) {
    if (t[i] != 'P' || Get32(t + i) != kSigEocd) continue;
    ++tries;
    const uint8_t* r = t + i;
    EndRecord e;
    e.offset = size - window + static_cast<uint64_t>(i);
    e.disk = Get16(r + eocd::kDiskNumber);
    e.cd_disk = Get16(r + eocd::kCdDisk);
    e.entries_disk = Get16(r + eocd::kEntriesOnDisk);
    e.entries_total = Get16(r + eocd::kEntriesTotal);
    e.cd_size = Get32(r + eocd::kCdSize);
    e.cd_offset = Get32(r + eocd::kCdOffset);
    e.comment_length = Get16(r + eocd::kCommentLength);
    if (e.offset + kEocdSize + e.comment_length > size) {
      first_error = arc::kErrDamaged;  // a comment running past the end: not this one
      continue;
    }

    // ZIP64: a locator right in front of the end record.
    bool z64 = false;
    uint64_t cd_end = e.offset;  // the central directory ends where the next record starts
    if (e.offset >= kZip64LocatorSize) {
      uint8_t loc[kZip64LocatorSize];
      if (!src.ReadAt(e.offset - kZip64LocatorSize, loc, sizeof loc)) return arc::kErrRead;
      if (Get32(loc) == kSigZip64Locator) {
        uint64_t rec = Get64(loc + zip64locator::kEocdOffset);
        uint64_t loc_at = e.offset - kZip64LocatorSize;
        uint8_t z[kZip64EocdSize];
        uint64_t at = rec;
        bool found = rec <= loc_at && loc_at - rec >= kZip64EocdSize && src.ReadAt(rec, z, sizeof z) &&
                     Get32(z) == kSigZip64Eocd;
        if (!found && loc_at >= kZip64EocdSize) {
          // A prefix in front of the archive: the record usually sits right before the locator.
          at = loc_at - kZip64EocdSize;
          found = src.ReadAt(at, z, sizeof z) && Get32(z) == kSigZip64Eocd;
        }
        if (!found) {
          first_error = arc::kErrDamaged;
          continue;
        }
        z64 = true;
        e.disk = Get32(z + zip64eocd::kDiskNumber);
        e.cd_disk = Get32(z + zip64eocd::kCdDisk);
        e.entries_disk = Get64(z + zip64eocd::kEntriesOnDisk);
        e.entries_total = Get64(z + zip64eocd::kEntriesTotal);
        e.cd_size = Get64(z + zip64eocd::kCdSize);
        e.cd_offset = Get64(z + zip64eocd::kCdOffset);
        cd_end = at;
      }
    }
    if (disks) {
      // A split archive: the end record is on the last segment, the directory's offset counts from
      // the start of the segment it begins on.
      if (e.disk + 1 != disks->size() || e.cd_disk >= disks->size()) return arc::kErrDamaged;
      e.cd_offset += (*disks)[e.cd_disk];
      if (e.cd_offset > cd_end || e.cd_size > cd_end - e.cd_offset) return arc::kErrDamaged;
      *end = e;
      *prefix = 0;
      *zip64 = z64;
      return arc::kOk;
    }
    if (e.disk != 0 || e.cd_disk != 0 || e.entries_disk != e.entries_total) {
      *end = e;
      return arc::kErrUnsupported;  // split or spanned archives
    }
    if (e.cd_size > cd_end) {
      first_error = arc::kErrDamaged;
      continue;
    }
    // Where the directory starts: at its offset, or (a prefix in front) right before the end record.
    uint64_t pfx = 0;
    bool ok = false;
    if (e.entries_total == 0 && e.cd_size == 0) {
      ok = true;
      pfx = e.cd_offset <= cd_end ? cd_end - e.cd_offset : 0;
    } else if (e.cd_offset <= cd_end && e.cd_size <= cd_end - e.cd_offset &&
               IsSignatureAt(src, e.cd_offset, kSigCentral)) {
      ok = true;
    } else if (cd_end - e.cd_size > e.cd_offset && IsSignatureAt(src, cd_end - e.cd_size, kSigCentral)) {
      pfx = cd_end - e.cd_size - e.cd_offset;
      ok = true;
    }
    if (!ok) {
      first_error = arc::kErrDamaged;
      continue;
    }
    *end = e;
    *prefix = pfx;
    *zip64 = z64;
    return arc::kOk;
  }
  return first_error;
}

}  // namespace

std::string DecodeName(std::string_view raw, bool utf8) {
  return utf8 ? SanitizeUtf8(raw) : arc::Cp932ToUtf8(raw);
}

uint64_t DirectoryMemory(uint64_t entries, uint64_t cd_size) {
  constexpr uint64_t kHeapBlocks = 4 * 24, kJobPerEntry = 160;
  return entries * (sizeof(Entry) + kHeapBlocks + kJobPerEntry) + 2 * cd_size;
}

int ReadCentralDirectory(arc::ArchiveSource& src, Archive* archive, const ReadLimits& limits) {
  *archive = Archive();
  archive->file_size = src.Size();
  EndRecord end;
  uint64_t prefix = 0;
  bool z64 = false;
  int rc = FindEnd(src, limits.disks, &end, &prefix, &z64);
  if (rc == arc::kErrNotArchive && StartsLikeZip(src)) return arc::kErrDamaged;  // cut off
  if (rc != arc::kOk) return rc;
  archive->eocd_offset = end.offset;
  archive->prefix = prefix;
  archive->cd_offset = end.cd_offset + prefix;
  archive->cd_size = end.cd_size;
  archive->zip64 = z64;
  archive->comment.resize(end.comment_length);
  if (end.comment_length && !src.ReadAt(end.offset + kEocdSize, archive->comment.data(), end.comment_length))
    return arc::kErrRead;

  // Every central header takes at least 46 bytes: the declared count must fit in the declared size.
  if (end.entries_total > end.cd_size / kCentralHeaderSize) return arc::kErrDamaged;
  if (end.entries_total > limits.max_entries) return arc::kErrLimit;
  const uint64_t budget = limits.memory_budget != 0 ? limits.memory_budget : arc::MemoryBudget();
  if (DirectoryMemory(end.entries_total, end.cd_size) > budget) return arc::kErrLimit;

  RangeReader rd(src, archive->cd_offset, archive->cd_offset + archive->cd_size);
  archive->entries.reserve(static_cast<size_t>(std::min<uint64_t>(end.entries_total, end.cd_size / kCentralHeaderSize)));
  // Read headers until the directory's bytes end. The 16-bit count of a plain end record may have
  // wrapped (more than 65535 entries without ZIP64 records); the byte size is what bounds the walk.
  while (rd.remaining() >= 4) {
    uint8_t h[kCentralHeaderSize];
    const uint64_t at = rd.offset();
    if (!rd.Read(h, 4)) return rd.read_error() ? arc::kErrRead : arc::kErrDamaged;
    if (Get32(h) != kSigCentral) {
      // Anything else (a digital signature record, padding) ends the list.
      break;
    }
    if (!rd.Read(h + 4, kCentralHeaderSize - 4)) return rd.read_error() ? arc::kErrRead : arc::kErrDamaged;
    if (archive->entries.size() >= limits.max_entries) return arc::kErrLimit;
    // The count of a plain end record may have wrapped: the entries read so far are measured too.
    if ((archive->entries.size() & 0xFFFF) == 0xFFFF &&
        DirectoryMemory(archive->entries.size(), at - archive->cd_offset) > budget)
      return arc::kErrLimit;
    Entry e;
    rc = ParseCentral(h, rd, prefix, limits.disks, &e);
    if (rc != arc::kOk) return rc;
    e.central_offset = at;
    if (e.flags & kFlagMaskedHeaders) return arc::kErrUnsupported;
    archive->entries.push_back(std::move(e));
  }
  const uint64_t count = archive->entries.size();
  if (count != end.entries_total && (z64 || count % 0x10000 != end.entries_total)) return arc::kErrDamaged;
  if (DirectoryMemory(count, archive->cd_size) > budget) return arc::kErrLimit;

  // Records must not overlap: each local record ends before the next one (by offset) or the
  // directory starts. Two entries sharing one local header are a known zip-bomb trick.
  std::vector<size_t> order(count);
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return archive->entries[a].local_offset < archive->entries[b].local_offset;
  });
  for (size_t k = 0; k < count; ++k) {
    Entry& e = archive->entries[order[k]];
    uint64_t limit = k + 1 < count ? archive->entries[order[k + 1]].local_offset : archive->cd_offset;
    if (e.local_offset >= archive->cd_offset || e.local_offset >= limit) return arc::kErrDamaged;
    if (limit - e.local_offset < kLocalHeaderSize || limit - e.local_offset - kLocalHeaderSize < e.compressed_size)
      return arc::kErrDamaged;
    e.record_limit = limit;
  }
  return arc::kOk;
}

int ReadCentralDirectoryToUpdate(arc::ArchiveSource& src, Archive* archive) { return ReadCentralDirectory(src, archive); }

bool StartsLikeZip(arc::ArchiveSource& src) {
  uint8_t sig[4];
  if (src.Size() < sizeof sig || !src.ReadAt(0, sig, sizeof sig)) return false;
  const uint32_t first = Get32(sig);
  if (first == kSigLocal || first == kSigEocd || first == kSigSpanMarker) return true;
  // The first segment of a split archive: the split mark, then the first local header.
  uint8_t next[4];
  return first == kSigDataDescriptor && src.Size() >= 8 && src.ReadAt(4, next, 4) && Get32(next) == kSigLocal;
}

int ReadLocalRecord(arc::ArchiveSource& src, const Entry& entry, LocalRecord* rec) {
  *rec = LocalRecord();
  uint8_t h[kLocalHeaderSize];
  if (entry.local_offset + kLocalHeaderSize > entry.record_limit) return arc::kErrDamaged;
  if (!src.ReadAt(entry.local_offset, h, sizeof h)) return arc::kErrDamaged;
  if (Get32(h) != kSigLocal) return arc::kErrDamaged;
  rec->header_offset = entry.local_offset;
  rec->flags = Get16(h + local::kFlags);
  rec->method = Get16(h + local::kMethod);
  rec->dos_time = Get16(h + local::kTime);
  uint16_t nlen = Get16(h + local::kNameLength), xlen = Get16(h + local::kExtraLength);
  if (rec->method != entry.method) return arc::kErrDamaged;
  uint64_t limit = entry.record_limit;
  uint64_t data = entry.local_offset + kLocalHeaderSize + nlen + xlen;
  if (data > limit || limit - data < entry.compressed_size) return arc::kErrDamaged;
  rec->name.resize(nlen);
  rec->extra.resize(xlen);
  if (!src.ReadAt(entry.local_offset + kLocalHeaderSize, rec->name.data(), nlen) ||
      !src.ReadAt(entry.local_offset + kLocalHeaderSize + nlen, rec->extra.data(), xlen))
    return arc::kErrRead;
  rec->data_offset = data;
  rec->data_size = entry.compressed_size;
  uint64_t data_end = data + entry.compressed_size;
  rec->end_offset = data_end;
  if ((rec->flags | entry.flags) & kFlagDataDescriptor) {
    std::string_view z;
    bool z64 = FindExtra(rec->extra, kExtraZip64, &z) || entry.compressed_size >= kZip64Marker32 ||
               entry.uncompressed_size >= kZip64Marker32;
    uint8_t d[4] = {};
    uint64_t room = limit - data_end;
    uint64_t size = z64 ? 20 : 12;
    if (room >= 4 && src.ReadAt(data_end, d, 4) && Get32(d) == kSigDataDescriptor) size += 4;
    // The directory has the real sizes; a descriptor cut short by the next record is not an error
    // for reading, so keep what is there.
    rec->descriptor_size = std::min(size, room);
    rec->end_offset = data_end + rec->descriptor_size;
  }
  return arc::kOk;
}

}  // namespace zip

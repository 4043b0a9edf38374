#include "archivers/zip/zip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <cstring>

#include "archivers/common/archive_lock.h"
#include "archivers/common/atomic_file.h"
#include "archivers/common/codepage.h"
#include "archivers/common/errors.h"
#include "archivers/common/file_io.h"
#include "archivers/common/parallel.h"
#include "archivers/common/piece_reader.h"
#include "archivers/common/sync.h"
#include "archivers/common/update_plan.h"
#include "archivers/zip/deflate_blocks.h"
#include "archivers/zip/zip_crypto.h"
#include "archivers/zip/zip_format.h"
#include "archivers/zip/zip_reader.h"

namespace zip {

namespace {

constexpr uint64_t k32Max = 0xFFFFFFFFull;
constexpr uint16_t kMadeBy = (kHostMsdos << 8) | 63;  // DOS attributes, APPNOTE 6.3
constexpr uint64_t kReadAhead = 32u << 20;

// Everything the central directory needs of one entry.
struct CentralRecord {
  std::string name;
  uint16_t made_by = kMadeBy;
  uint16_t needed = kVersionDeflate;
  uint16_t flags = 0, method = 0, time = 0, date = 0;
  uint32_t crc = 0;
  uint64_t csize = 0, usize = 0, offset = 0;
  uint16_t internal = 0;
  uint32_t external = 0;
  std::string extra;  // without a ZIP64 block: that one is made here
  std::string comment;
  bool zip64_sizes = false;  // the local header carries ZIP64 sizes
};

std::string StripExtra(std::string_view extra, uint16_t drop) {
  std::string out;
  ExtraFields it(extra);
  uint16_t id;
  std::string_view data;
  while (it.Next(&id, &data)) {
    if (id == drop) continue;
    Append16(&out, id);
    Append16(&out, static_cast<uint16_t>(data.size()));
    out.append(data);
  }
  return out;
}

bool BuildCentral(const CentralRecord& r, std::string* s) {
  std::string z64;
  const bool big_u = r.zip64_sizes || r.usize >= k32Max;
  const bool big_c = r.zip64_sizes || r.csize >= k32Max;
  const bool big_o = r.offset >= k32Max;
  if (big_u) Append64(&z64, r.usize);
  if (big_c) Append64(&z64, r.csize);
  if (big_o) Append64(&z64, r.offset);
  std::string extra;
  if (!z64.empty()) {
    Append16(&extra, kExtraZip64);
    Append16(&extra, static_cast<uint16_t>(z64.size()));
    extra += z64;
  }
  extra += r.extra;
  if (r.name.size() > 0xFFFF || extra.size() > 0xFFFF || r.comment.size() > 0xFFFF) return false;
  uint16_t needed = r.needed;
  if (!z64.empty() && (needed & 0xFF) < kVersionZip64) needed = (needed & 0xFF00) | kVersionZip64;
  Append32(s, kSigCentral);
  Append16(s, r.made_by);
  Append16(s, needed);
  Append16(s, r.flags);
  Append16(s, r.method);
  Append16(s, r.time);
  Append16(s, r.date);
  Append32(s, r.crc);
  Append32(s, big_c ? kZip64Marker32 : static_cast<uint32_t>(r.csize));
  Append32(s, big_u ? kZip64Marker32 : static_cast<uint32_t>(r.usize));
  Append16(s, static_cast<uint16_t>(r.name.size()));
  Append16(s, static_cast<uint16_t>(extra.size()));
  Append16(s, static_cast<uint16_t>(r.comment.size()));
  Append16(s, 0);  // disk
  Append16(s, r.internal);
  Append32(s, r.external);
  Append32(s, big_o ? kZip64Marker32 : static_cast<uint32_t>(r.offset));
  *s += r.name;
  *s += extra;
  *s += r.comment;
  return true;
}

// The extended-timestamp block (modification time only), when the time fits its signed 32 bits.
std::string ExtendedTime(uint64_t filetime) {
  std::string out;
  if (!filetime) return out;
  int64_t t = arc::FileTimeToUnix(filetime);
  if (t < INT32_MIN || t > INT32_MAX) return out;
  Append16(&out, kExtraExtendedTime);
  Append16(&out, 5);
  out.push_back(static_cast<char>(kExtTimeModified));
  Append32(&out, static_cast<uint32_t>(static_cast<int32_t>(t)));
  return out;
}

// True when the file is newer than the entry: by whole seconds when the entry has a UTC time, by the
// DOS time (2-second steps, local time) otherwise.
bool Newer(const arc::FileInfo& info, const Entry& e) {
  std::string_view data;
  if (FindExtra(e.extra, kExtraExtendedTime, &data) && data.size() >= 5 && (data[0] & kExtTimeModified)) {
    int32_t t = static_cast<int32_t>(Get32(reinterpret_cast<const uint8_t*>(data.data()) + 1));
    return arc::FileTimeToUnix(info.times.modified) > t;
  }
  if (FindExtra(e.extra, kExtraNtfs, &data) && e.times.modified)
    return arc::FileTimeToUnix(info.times.modified) > arc::FileTimeToUnix(e.times.modified);
  uint16_t d, t;
  arc::FileTimeToDos(info.times.modified, &d, &t);
  return ((uint32_t{d} << 16) | t) > ((uint32_t{e.dos_date} << 16) | e.dos_time);
}

uint16_t LevelFlags(int level) {
  if (level >= 8) return 0x0002;  // maximum
  if (level == 2) return 0x0004;  // fast
  if (level == 1) return 0x0006;  // super fast
  return 0;
}

struct OutEntry {
  const arc::SourceItem* item = nullptr;  // a file or folder to write
  const Entry* old = nullptr;             // an entry of the old archive, copied as it stands
  const Entry* replaced = nullptr;        // the old entry `item` replaces: its comment stays
  size_t first_piece = 0, pieces = 0;
  // Consume side only.
  std::string raw_name;
  bool stored = true, encrypted = false, zip64 = false, patch = false;
  uint16_t flags = 0, time = 0, date = 0, needed = 0;
  uint32_t crc = 0;
  uint64_t header_offset = 0, csize = 0, usize = 0;
  size_t name_size = 0, extra_size = 0;
  TraditionalCipher cipher;
};

struct Piece {
  size_t entry;
  uint64_t offset;
  uint32_t size;
  bool first, last;
  size_t kept = 0;  // a run of this many kept entries from `entry` on (one work item, not one each)
};

struct PieceResult {
  std::vector<uint8_t> raw;  // [dict_size, end) is the piece's input
  size_t dict_size = 0;
  std::vector<uint8_t> packed;
  bool have_packed = false, have_raw = false;
  bool stored = false;  // the piece is written as it stands (level 0, or a file of one piece that does not shrink)
  uint32_t crc = 0;
};

class Writer {
 public:
  Writer(const WriteOptions& o, arc::JobHost& host) : opt_(o), host_(host) {}

  int Run(const std::filesystem::path& archive, const std::vector<arc::SourceItem>& items);

 private:
  void Fail(int code) {
    int expected = arc::kOk;
    error_.compare_exchange_strong(expected, code);
  }
  bool Produce(size_t i);
  bool Consume(size_t i);
  // Puts up the name of the next file from piece i on (past folders): its first piece may still be
  // in work, and the file just finished must not stay up meanwhile.
  void ShowNext(size_t i) {
    for (; i < pieces_.size(); ++i) {
      const OutEntry& n = entries_[pieces_[i].entry];
      if (!n.item) return;  // an entry copied from the old archive: quick, nothing to name
      if (!n.item->info.is_dir) {
        host_.SetCurrent(n.item->name);
        return;
      }
    }
  }
  bool Begin(OutEntry& e, const PieceResult& r, const Piece& p);
  bool Finish(OutEntry& e);
  bool RewriteStored(OutEntry& e);
  bool CopyOld(OutEntry& e);
  bool FlushCopy();
  bool KeptCentral(const Entry& old, uint64_t offset, const LocalRecord& rec, std::string* out);
  bool StartCipher(OutEntry& e, uint8_t header[kTraditionalHeaderSize]);
  bool Put(const void* data, size_t n) {
    if (!out_->Write(data, n)) {
      Fail(arc::kErrWrite);
      return false;
    }
    pos_ += n;
    return true;
  }

  const WriteOptions& opt_;
  arc::JobHost& host_;
  std::vector<OutEntry> entries_;
  std::vector<Piece> pieces_;
  std::vector<PieceResult> results_;
  std::unique_ptr<arc::PieceReader> reader_;  // the sources, a file of several pieces opened once
  std::atomic<int> error_{arc::kOk};
  arc::File* out_ = nullptr;
  uint64_t pos_ = 0;
  std::vector<std::string> central_;
  arc::ArchiveSource* old_source_ = nullptr;
  // Kept entries are copied in bulk: the run of old records [copy_begin_, copy_end_) not written yet
  // (their new offsets are already given out), read and written in large pieces by FlushCopy.
  std::unique_ptr<arc::ArchiveSource> old_window_;  // the old archive through a read-ahead window (local headers)
  std::string old_cd_;                  // the old central directory as it stands
  uint64_t old_cd_offset_ = 0;
  uint64_t copy_begin_ = 0, copy_end_ = 0;
  std::vector<uint8_t> copy_buf_;
  std::string password_;
  std::unique_ptr<DeflaterPool> deflaters_;
  bool truncate_ = false;  // an entry was rewritten shorter: cut the file at the end
  // Piece buffers go back here once written, so that a large file does not cost a fresh allocation
  // (and its page faults) for every piece.
  arc::Mutex buffers_mu_;
  std::vector<std::vector<uint8_t>> buffers_;
  size_t max_buffers_ = 0;
  std::vector<uint8_t> TakeBuffer() {
    std::lock_guard<arc::Mutex> lock(buffers_mu_);
    if (buffers_.empty()) return {};
    std::vector<uint8_t> b = std::move(buffers_.back());
    buffers_.pop_back();
    return b;
  }
  void GiveBuffer(std::vector<uint8_t>* b) {
    std::vector<uint8_t> mine = std::move(*b);
    b->clear();
    if (mine.capacity() == 0) return;
    std::lock_guard<arc::Mutex> lock(buffers_mu_);
    if (buffers_.size() < max_buffers_) buffers_.push_back(std::move(mine));
  }
};

bool Writer::Produce(size_t i) {
  if (host_.Cancelled()) {
    Fail(arc::kErrCancelled);
    return false;
  }
  const Piece& p = pieces_[i];
  OutEntry& e = entries_[p.entry];
  PieceResult& r = results_[i];
  if (e.old || e.item->info.is_dir) return true;
  if (p.size == 0) {
    r.stored = true;
    r.crc = 0;
    return true;
  }
  const int level = opt_.level;
  r.dict_size = level > 0 ? static_cast<size_t>(std::min<uint64_t>(p.offset, kDeflateWindow)) : 0;
  r.raw = TakeBuffer();
  r.raw.resize(r.dict_size + p.size);
  if (!reader_->Read(p.entry, e.item->full, e.pieces, p.offset - r.dict_size, r.raw.data(), r.raw.size())) {
    Fail(arc::kErrRead);
    return false;
  }
  const uint8_t* data = r.raw.data() + r.dict_size;
  r.crc = static_cast<uint32_t>(crc32(0, data, p.size));
  if (level > 0) {
    // Every piece is deflated; one that does not shrink becomes stored blocks (DeflatePiece), so an
    // incompressible part costs nothing in the rest of the file. Whether the entry as a whole is
    // stored is decided once its whole stream is known: here for a file of one piece, in Finish
    // for a larger one.
    r.packed = TakeBuffer();
    if (!deflaters_->DeflatePiece(r.raw.data(), r.dict_size, data, p.size, p.last, &r.packed)) {
      Fail(arc::kErrInternal);
      return false;
    }
    r.have_packed = true;
  }
  r.stored = !r.have_packed || (p.first && p.last && r.packed.size() >= p.size);
  r.have_raw = r.stored;
  if (r.stored) {
    GiveBuffer(&r.packed);
    r.have_packed = false;
  } else {
    GiveBuffer(&r.raw);
  }
  return true;
}

bool Writer::Begin(OutEntry& e, const PieceResult& r, const Piece& p) {
  const arc::SourceItem& it = *e.item;
  const bool dir = it.info.is_dir;
  e.raw_name = it.name;
  if (dir) e.raw_name += '/';
  if (e.raw_name.size() > 0xFFFF) {
    Fail(arc::kErrLimit);
    return false;
  }
  // A kept comment in UTF-8 keeps the flag that says so (it covers the name and the comment).
  const bool utf8 = !arc::IsAscii(e.raw_name) ||
                    (e.replaced && (e.replaced->flags & kFlagUtf8) && !arc::IsAscii(e.replaced->comment));
  e.stored = dir || r.stored;
  e.encrypted = !dir && opt_.password.has_value();
  const uint64_t size = dir ? 0 : it.info.size;
  // Deflate may grow incompressible pieces by 5 bytes in 64 KiB (they are then stored blocks).
  const uint64_t bound = size + size / 8192 + 1024 + kTraditionalHeaderSize;
  e.zip64 = bound >= k32Max;
  e.flags = (utf8 ? kFlagUtf8 : 0) | (e.encrypted ? (kFlagEncrypted | kFlagDataDescriptor) : 0) |
            (e.stored ? 0 : LevelFlags(opt_.level));
  arc::FileTimeToDos(it.info.times.modified, &e.date, &e.time);
  e.header_offset = pos_;
  e.name_size = e.raw_name.size();
  e.crc = 0;
  e.csize = 0;
  e.usize = 0;
  const bool known = p.last && !e.encrypted;  // one piece: everything is known now
  e.patch = !known && !e.encrypted;
  uint32_t crc = 0;
  uint64_t csize = 0, usize = 0;
  if (known && !dir) {
    crc = r.crc;
    usize = p.size;
    csize = e.stored ? p.size : r.packed.size();
  }
  std::string extra;
  if (e.zip64) {
    Append16(&extra, kExtraZip64);
    Append16(&extra, 16);
    Append64(&extra, usize);
    Append64(&extra, csize);
  }
  extra += ExtendedTime(it.info.times.modified);
  const uint16_t needed = e.zip64 ? kVersionZip64 : (dir || !e.stored || e.encrypted) ? kVersionDeflate : kVersionDefault;
  e.needed = needed;
  e.extra_size = extra.size();
  std::string h;
  h.reserve(kLocalHeaderSize + e.raw_name.size() + extra.size() + kTraditionalHeaderSize);
  Append32(&h, kSigLocal);
  Append16(&h, needed);
  Append16(&h, e.flags);
  Append16(&h, e.stored ? kMethodStored : kMethodDeflate);
  Append16(&h, e.time);
  Append16(&h, e.date);
  Append32(&h, crc);
  Append32(&h, e.zip64 ? kZip64Marker32 : static_cast<uint32_t>(csize));
  Append32(&h, e.zip64 ? kZip64Marker32 : static_cast<uint32_t>(usize));
  Append16(&h, static_cast<uint16_t>(e.raw_name.size()));
  Append16(&h, static_cast<uint16_t>(extra.size()));
  h += e.raw_name;
  h += extra;
  if (e.encrypted) {
    uint8_t header[kTraditionalHeaderSize];
    if (!StartCipher(e, header)) return false;
    h.append(reinterpret_cast<const char*>(header), sizeof header);
    e.csize = kTraditionalHeaderSize;
  }
  return Put(h.data(), h.size());
}

// Starts the entry's cipher on the password and makes its encryption header (11 random bytes and
// the check byte); false, with the job failed, when no random bytes can be had.
bool Writer::StartCipher(OutEntry& e, uint8_t header[kTraditionalHeaderSize]) {
  uint8_t random[11];
  if (!RandomBytes(random, sizeof random)) {
    Fail(arc::kErrInternal);
    return false;
  }
  e.cipher.Init(password_);
  MakeTraditionalHeader(&e.cipher, random, TraditionalCheckByte(e.flags, 0, e.time), header);
  return true;
}

// A file of several pieces whose whole deflate stream is not smaller than the file (it is random from
// head to tail, say): written again, stored, over its deflated data (which is longer, so nothing
// after it is touched).
bool Writer::RewriteStored(OutEntry& e) {
  const uint64_t data_start = e.header_offset + kLocalHeaderSize + e.name_size + e.extra_size;
  arc::File in;
  if (!in.OpenRead(e.item->full)) {
    Fail(arc::kErrRead);
    return false;
  }
  if (!out_->Seek(data_start)) {
    Fail(arc::kErrWrite);
    return false;
  }
  pos_ = data_start;
  if (e.encrypted) {
    uint8_t header[kTraditionalHeaderSize];
    if (!StartCipher(e, header)) return false;
    if (!Put(header, sizeof header)) return false;
  }
  std::vector<uint8_t> buf = TakeBuffer();
  buf.resize(1 << 20);
  uint32_t crc = 0;
  for (uint64_t done = 0; done < e.usize;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), e.usize - done));
    if (!in.ReadExact(buf.data(), n)) {
      Fail(arc::kErrRead);
      return false;
    }
    crc = static_cast<uint32_t>(crc32(crc, buf.data(), static_cast<uInt>(n)));
    if (e.encrypted) e.cipher.Encrypt(buf.data(), n);
    if (!Put(buf.data(), n)) return false;
    done += n;
    if (host_.Cancelled()) {
      Fail(arc::kErrCancelled);
      return false;
    }
  }
  GiveBuffer(&buf);
  if (crc != e.crc) {  // the file changed while it was being read
    Fail(arc::kErrRead);
    return false;
  }
  e.csize = e.usize + (e.encrypted ? kTraditionalHeaderSize : 0);
  e.stored = true;
  e.flags &= ~kFlagDeflateOptionMask;
  uint8_t b[4];
  Put16(b, e.flags);
  Put16(b + 2, kMethodStored);
  if (!out_->Seek(e.header_offset + local::kFlags) || !out_->Write(b, 4) || !out_->Seek(pos_)) {
    Fail(arc::kErrWrite);
    return false;
  }
  truncate_ = true;
  return true;
}

bool Writer::Finish(OutEntry& e) {
  const arc::SourceItem& it = *e.item;
  const uint64_t overhead = e.encrypted ? kTraditionalHeaderSize : 0;
  if (!e.stored && e.pieces > 1 && e.csize - overhead >= e.usize && !RewriteStored(e)) return false;
  if (!e.zip64 && (e.csize >= k32Max || e.usize >= k32Max)) {
    Fail(arc::kErrLimit);
    return false;
  }
  if (e.encrypted) {
    std::string d;
    Append32(&d, kSigDataDescriptor);
    Append32(&d, e.crc);
    if (e.zip64) {
      Append64(&d, e.csize);
      Append64(&d, e.usize);
    } else {
      Append32(&d, static_cast<uint32_t>(e.csize));
      Append32(&d, static_cast<uint32_t>(e.usize));
    }
    if (!Put(d.data(), d.size())) return false;
  } else if (e.patch) {
    uint8_t b[16];
    bool ok = out_->Seek(e.header_offset + local::kCrc);
    Put32(b, e.crc);
    ok = ok && out_->Write(b, 4);
    if (e.zip64) {
      Put64(b, e.usize);
      Put64(b + 8, e.csize);
      ok = ok && out_->Seek(e.header_offset + kLocalHeaderSize + e.name_size + 4) && out_->Write(b, 16);
    } else {
      Put32(b, static_cast<uint32_t>(e.csize));
      Put32(b + 4, static_cast<uint32_t>(e.usize));
      ok = ok && out_->Write(b, 8);
    }
    ok = ok && out_->Seek(pos_);
    if (!ok) {
      Fail(arc::kErrWrite);
      return false;
    }
  }
  CentralRecord c;
  c.name = e.raw_name;
  c.needed = e.needed;
  c.flags = e.flags;
  c.method = e.stored ? kMethodStored : kMethodDeflate;
  c.time = e.time;
  c.date = e.date;
  c.crc = e.crc;
  c.csize = e.csize;
  c.usize = e.usize;
  c.offset = e.header_offset;
  c.external = (it.info.attributes & (kDosReadOnly | kDosHidden | kDosSystem | kDosArchive)) |
               (it.info.is_dir ? kDosDirectory : 0);
  c.extra = ExtendedTime(it.info.times.modified);
  c.zip64_sizes = e.zip64;
  if (e.replaced) {
    // The new data replaces the old, not what was written about the entry.
    c.comment = e.replaced->comment;
    if ((e.flags & kFlagUtf8) && !(e.replaced->flags & kFlagUtf8)) c.comment = arc::Cp932ToUtf8(c.comment);
  }
  std::string rec;
  if (!BuildCentral(c, &rec)) {
    Fail(arc::kErrLimit);
    return false;
  }
  central_.push_back(std::move(rec));
  return true;
}

// A kept entry: its local record is checked, then added to the run of old bytes to copy (written by
// FlushCopy before anything else is), and its central record is written as it stands.
bool Writer::CopyOld(OutEntry& e) {
  const Entry& old = *e.old;
  LocalRecord rec;
  int rc = ReadLocalRecord(*old_window_, old, &rec);
  if (rc != arc::kOk) {
    Fail(rc);
    return false;
  }
  if (rec.header_offset != copy_end_ && !FlushCopy()) return false;
  if (copy_begin_ == copy_end_) copy_begin_ = copy_end_ = rec.header_offset;
  const uint64_t offset = pos_ + (copy_end_ - copy_begin_);
  copy_end_ = rec.end_offset;
  std::string out;
  if (!KeptCentral(old, offset, rec, &out)) {
    Fail(arc::kErrLimit);
    return false;
  }
  central_.push_back(std::move(out));
  return true;
}

bool Writer::FlushCopy() {
  if (copy_buf_.empty()) copy_buf_.resize(4 << 20);
  for (uint64_t at = copy_begin_; at < copy_end_;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(copy_buf_.size(), copy_end_ - at));
    if (!old_source_->ReadAt(at, copy_buf_.data(), n)) {
      Fail(arc::kErrRead);
      return false;
    }
    if (!Put(copy_buf_.data(), n)) return false;
    at += n;
    if (!host_.Advance(n)) {
      Fail(arc::kErrCancelled);
      return false;
    }
  }
  copy_begin_ = copy_end_ = 0;
  return true;
}

// The central record of a kept entry as it stands in the old archive, its local header offset set to
// the new one (in the ZIP64 field when the record has one). Only an offset that no longer fits in 32
// bits in a record without that field makes the record be built again, with a ZIP64 field.
bool Writer::KeptCentral(const Entry& old, uint64_t offset, const LocalRecord& rec, std::string* out) {
  const size_t size = kCentralHeaderSize + old.raw_name.size() + old.extra.size() + old.comment.size();
  const uint64_t at = old.central_offset - old_cd_offset_;
  if (old.central_offset >= old_cd_offset_ && at <= old_cd_.size() && size <= old_cd_.size() - at) {
    out->assign(old_cd_, static_cast<size_t>(at), size);
    uint8_t* h = reinterpret_cast<uint8_t*>(out->data());
    if (Get32(h + central::kLocalHeaderOffset) != kZip64Marker32) {
      if (offset < k32Max) {
        Put32(h + central::kLocalHeaderOffset, static_cast<uint32_t>(offset));
        return true;
      }
    } else {
      // The ZIP64 field holds the sizes marked 0xFFFFFFFF first, then the offset.
      size_t slot = (Get32(h + central::kUncompressedSize) == kZip64Marker32 ? 8 : 0) +
                    (Get32(h + central::kCompressedSize) == kZip64Marker32 ? 8 : 0);
      size_t pos = kCentralHeaderSize + old.raw_name.size();
      const size_t end = pos + old.extra.size();
      while (pos + 4 <= end) {
        const uint16_t id = Get16(h + pos), len = Get16(h + pos + 2);
        if (len > end - pos - 4) break;
        if (id == kExtraZip64) {
          if (slot + 8 > len) break;
          Put64(h + pos + 4 + slot, offset);
          return true;
        }
        pos += 4 + size_t{len};
      }
    }
  }
  CentralRecord c;
  c.name = old.raw_name;
  c.made_by = old.version_made_by;
  c.needed = old.version_needed;
  c.flags = old.flags;
  c.method = old.method;
  c.time = old.dos_time;
  c.date = old.dos_date;
  c.crc = old.crc;
  c.csize = old.compressed_size;
  c.usize = old.uncompressed_size;
  c.offset = offset;
  c.internal = old.internal_attributes;
  c.external = old.external_attributes;
  c.extra = StripExtra(old.extra, kExtraZip64);
  c.comment = old.comment;
  std::string_view local64;
  c.zip64_sizes = FindExtra(rec.extra, kExtraZip64, &local64) && local64.size() >= 16;
  out->clear();
  return BuildCentral(c, out);
}

bool Writer::Consume(size_t i) {
  const Piece& p = pieces_[i];
  OutEntry& e = entries_[p.entry];
  PieceResult& r = results_[i];
  if (p.kept > 0) {
    for (size_t k = 0; k < p.kept; ++k) {
      if (host_.Cancelled()) {
        Fail(arc::kErrCancelled);
        return false;
      }
      if (!CopyOld(entries_[p.entry + k])) return false;
    }
    return true;
  }
  if (copy_end_ != copy_begin_ && !FlushCopy()) return false;
  if (p.first) {
    if (!e.item->info.is_dir) host_.SetCurrent(e.item->name);  // a folder's name would stay up for nothing
    if (!Begin(e, r, p)) return false;
  }
  if (!e.item->info.is_dir && p.size > 0) {
    uint8_t* data;
    size_t n;
    if (e.stored) {
      data = r.raw.data() + r.dict_size;
      n = p.size;
      if (!r.have_raw) {
        Fail(arc::kErrInternal);
        return false;
      }
    } else {
      if (!r.have_packed) {
        Fail(arc::kErrInternal);
        return false;
      }
      data = r.packed.data();
      n = r.packed.size();
    }
    if (e.encrypted) e.cipher.Encrypt(data, n);
    if (!Put(data, n)) return false;
    e.crc = p.first ? r.crc : static_cast<uint32_t>(crc32_combine(e.crc, r.crc, static_cast<z_off_t>(p.size)));
    e.usize += p.size;
    e.csize += n;
  }
  GiveBuffer(&r.raw);
  GiveBuffer(&r.packed);
  if (!host_.Advance(p.size)) {
    Fail(arc::kErrCancelled);
    return false;
  }
  if (!p.last) return true;
  if (!e.item->info.is_dir) {
    host_.FileDone(e.item->name);
    ShowNext(i + 1);
  }
  return Finish(e);
}

int Writer::Run(const std::filesystem::path& archive, const std::vector<arc::SourceItem>& items) {
  if (opt_.level < 0 || opt_.level > 9 || opt_.piece_size == 0 || opt_.piece_size > (1u << 30))
    return arc::kErrInternal;
  if (opt_.password) password_ = *opt_.password;
  if (opt_.level > 0) deflaters_ = std::make_unique<DeflaterPool>(opt_.level);

  // The old archive of an update: which entries stay, which items replace one, which are new.
  Archive old;
  std::unique_ptr<arc::FileSource> source;
  arc::ArchiveLock lock;  // held until the new archive is in place
  if (int rc = lock.Acquire(archive); rc != arc::kOk) return rc;
  if (arc::IsReadOnlyFile(archive)) return arc::kErrWrite;  // refused before any work, untouched
  const bool have_old = opt_.update && arc::Stat(archive).exists;
  std::vector<const arc::SourceItem*> added;
  std::vector<const arc::SourceItem*> replace;  // by old entry index
  if (have_old) {
    source = std::make_unique<arc::FileSource>(archive);
    if (!source->ok()) return arc::kErrRead;
    int rc = ReadCentralDirectoryToUpdate(*source, &old);
    if (rc != arc::kOk) return rc;
    old_source_ = source.get();
    old_window_ = std::make_unique<arc::WindowSource>(*source);
    old_cd_offset_ = old.cd_offset;
    old_cd_.resize(static_cast<size_t>(old.cd_size));
    if (!source->ReadAt(old.cd_offset, old_cd_.data(), old_cd_.size())) return arc::kErrRead;
    // An item matches the old entry of its name (as decoded, whichever way it was stored: bit 11,
    // the Unicode Path field or code page 932), else one that names the same file (arc::MatchItems);
    // a second item of the same name is not added twice.
    std::vector<std::string> names(items.size());
    std::vector<std::string_view> item_names(items.size()), entry_names(old.entries.size());
    for (size_t i = 0; i < items.size(); ++i) item_names[i] = names[i] = items[i].name + (items[i].info.is_dir ? "/" : "");
    for (size_t k = 0; k < old.entries.size(); ++k) entry_names[k] = old.entries[k].name;
    const std::vector<arc::ItemMatch> match = arc::MatchItems(entry_names, item_names);
    replace.assign(old.entries.size(), nullptr);
    for (size_t i = 0; i < items.size(); ++i) {
      const arc::SourceItem& it = items[i];
      if (match[i].same_as != arc::kNoMatch) continue;
      if (match[i].entry == arc::kNoMatch)
        added.push_back(&it);
      else if (!it.info.is_dir && Newer(it.info, old.entries[match[i].entry]))
        replace[match[i].entry] = &it;
    }
    bool changed = !added.empty();
    for (const auto* r : replace) changed = changed || r;
    if (!changed) return arc::kOk;  // nothing new: the archive stays as it is
    for (size_t k = 0; k < old.entries.size(); ++k) {
      OutEntry e;
      if (replace[k]) {
        e.item = replace[k];
        e.replaced = &old.entries[k];
      } else {
        e.old = &old.entries[k];
      }
      entries_.push_back(std::move(e));
    }
  } else {
    for (const arc::SourceItem& it : items) added.push_back(&it);
  }
  for (const arc::SourceItem* it : added) {
    OutEntry e;
    e.item = it;
    entries_.push_back(std::move(e));
  }
  if (entries_.empty()) return arc::kErrNoFiles;

  uint64_t total = 0;
  for (size_t k = 0; k < entries_.size(); ++k) {
    OutEntry& e = entries_[k];
    e.first_piece = pieces_.size();
    uint64_t size = 0;
    if (e.old)
      size = 0;
    else if (!e.item->info.is_dir)
      size = e.item->info.size;
    total += e.old ? e.old->compressed_size : size;
    if (e.old) {
      if (!pieces_.empty() && pieces_.back().kept > 0) {
        ++pieces_.back().kept;
      } else {
        pieces_.push_back(Piece{k, 0, 0, true, true, 1});
      }
      e.pieces = 1;
      continue;
    }
    uint64_t off = 0;
    do {
      uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(size - off, opt_.piece_size));
      pieces_.push_back(Piece{k, off, n, off == 0, off + n == size});
      off += n;
    } while (off < size);
    e.pieces = pieces_.size() - e.first_piece;
  }
  // What stands in front of the old archive (a self-extractor's program) stays in front of the
  // new one, its bytes copied as they are; the entries' offsets then count it, as after zip -A.
  uint64_t prefix = 0;
  if (have_old) {
    prefix = old.cd_offset;
    for (const Entry& e : old.entries) prefix = std::min(prefix, e.local_offset);
    total += prefix;
  }
  host_.SetTotal(total);
  uint64_t files = 0;
  for (const OutEntry& e : entries_) files += !e.old && !e.item->info.is_dir;
  host_.SetFileCount(files);
  results_.resize(pieces_.size());

  arc::AtomicFile af;
  if (!af.Open(archive, arc::AtomicFile::ReadOnlyTarget::kRefuse)) return arc::kErrWrite;
  out_ = &af.file();
  if (prefix > 0) {
    copy_begin_ = 0;
    copy_end_ = prefix;
  }
  const unsigned threads = opt_.threads ? opt_.threads : arc::DefaultThreads();
  max_buffers_ = 4 * size_t{threads} + 16;
  reader_ = std::make_unique<arc::PieceReader>(entries_.size());
  // Reading runs far ahead (many small files, up to kReadAhead bytes of pieces), so that the files'
  // opens and reads overlap the deflating of large files before and after them.
  arc::ParallelPlan plan;
  plan.threads = threads;
  plan.waiting_threads = threads > 1 ? 2 : 0;
  plan.window = 4096;
  plan.budget = kReadAhead;
  plan.weight = [this](size_t i) { return uint64_t{pieces_[i].size}; };
  bool ok = arc::OrderedParallel(
      pieces_.size(), plan, [this](size_t i) { return Produce(i); }, [this](size_t i) { return Consume(i); });
  reader_.reset();
  if (!ok) {
    int rc = error_.load();
    return rc != arc::kOk ? rc : arc::kErrInternal;
  }

  if (!FlushCopy()) return error_.load();
  // Central directory and end records.
  const uint64_t cd_offset = pos_;
  for (const std::string& rec : central_)
    if (!Put(rec.data(), rec.size())) return arc::kErrWrite;
  const uint64_t cd_size = pos_ - cd_offset;
  const uint64_t count = central_.size();
  std::string tail;
  const bool z64 = count >= 0xFFFF || cd_size >= k32Max || cd_offset >= k32Max;
  if (z64) {
    const uint64_t z64_offset = pos_;
    Append32(&tail, kSigZip64Eocd);
    Append64(&tail, kZip64EocdSize - 12);
    Append16(&tail, kMadeBy);
    Append16(&tail, kVersionZip64);
    Append32(&tail, 0);
    Append32(&tail, 0);
    Append64(&tail, count);
    Append64(&tail, count);
    Append64(&tail, cd_size);
    Append64(&tail, cd_offset);
    Append32(&tail, kSigZip64Locator);
    Append32(&tail, 0);
    Append64(&tail, z64_offset);
    Append32(&tail, 1);
  }
  const std::string& comment = old.comment.size() <= kMaxCommentSize ? old.comment : std::string();
  Append32(&tail, kSigEocd);
  Append16(&tail, 0);
  Append16(&tail, 0);
  Append16(&tail, count >= 0xFFFF ? kZip64Marker16 : static_cast<uint16_t>(count));
  Append16(&tail, count >= 0xFFFF ? kZip64Marker16 : static_cast<uint16_t>(count));
  Append32(&tail, cd_size >= k32Max ? kZip64Marker32 : static_cast<uint32_t>(cd_size));
  Append32(&tail, cd_offset >= k32Max ? kZip64Marker32 : static_cast<uint32_t>(cd_offset));
  Append16(&tail, static_cast<uint16_t>(comment.size()));
  tail += comment;
  if (!Put(tail.data(), tail.size())) return arc::kErrWrite;
  if (truncate_ && !out_->Truncate(pos_)) return arc::kErrWrite;
  if (host_.Cancelled()) return arc::kErrCancelled;
  old_window_.reset();
  source.reset();  // the old archive is closed before the new one replaces it
  old_source_ = nullptr;
  if (!af.Commit()) return arc::kErrWrite;
  return arc::kOk;
}

}  // namespace

int WriteArchive(const std::filesystem::path& archive, const std::vector<arc::SourceItem>& items,
                 const WriteOptions& options, arc::JobHost& host) {
  try {
    Writer w(options, host);
    return w.Run(archive, items);
  } catch (const std::bad_alloc&) {
    return arc::kErrInternal;
  }
}

}  // namespace zip

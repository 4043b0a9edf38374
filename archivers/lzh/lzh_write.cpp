// Writing an archive. Each file is cut into fixed pieces of kSegmentBytes; the pieces of all files
// are encoded on several threads (each piece with the window before it as history, so the stream is
// the one a single thread would write) and joined in order. The cut does not depend on the thread
// count, so neither does the archive.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "archivers/common/archive_lock.h"
#include "archivers/common/atomic_file.h"
#include "archivers/common/errors.h"
#include "archivers/common/parallel.h"
#include "archivers/common/piece_reader.h"
#include "archivers/common/sync.h"
#include "archivers/common/update_plan.h"
#include "archivers/lzh/lzh_archive.h"

namespace fs = std::filesystem;

namespace lzh {

namespace {

// The compressed data of the member being written: in memory up to a limit, then in a temporary
// file beside the archive.
class Spill {
 public:
  explicit Spill(fs::path temp) : temp_(std::move(temp)) {}
  ~Spill() { Drop(); }

  void Reset() {
    mem_.clear();
    size_ = 0;
    if (file_.IsOpen()) {
      file_.Close();
      arc::RemoveFile(temp_);
    }
  }
  bool Write(const uint8_t* d, size_t n) {
    size_ += n;
    if (!file_.IsOpen() && mem_.size() + n <= kMemLimit) {
      mem_.insert(mem_.end(), d, d + n);
      return true;
    }
    if (!file_.IsOpen()) {
      if (!file_.Create(temp_)) return false;
      if (!file_.Write(mem_.data(), mem_.size())) return false;
      mem_.clear();
      mem_.shrink_to_fit();
    }
    return file_.Write(d, n);
  }
  uint64_t size() const { return size_; }
  bool CopyTo(arc::File& out) {
    if (!file_.IsOpen()) return out.Write(mem_.data(), mem_.size());
    if (!file_.Flush() || !file_.Seek(0)) return false;
    std::vector<uint8_t> buf(1 << 20);
    uint64_t left = size_;
    while (left) {
      size_t k = static_cast<size_t>(std::min<uint64_t>(buf.size(), left));
      if (!file_.ReadExact(buf.data(), k) || !out.Write(buf.data(), k)) return false;
      left -= k;
    }
    return true;
  }
  void Drop() { Reset(); }

 private:
  static constexpr size_t kMemLimit = 16u << 20;
  fs::path temp_;
  std::vector<uint8_t> mem_;
  arc::File file_;
  uint64_t size_ = 0;
};

// One member of the new archive: copied from the old archive, or made from a source.
struct OutEntry {
  const Entry* old = nullptr;
  const arc::SourceItem* item = nullptr;
  size_t first_unit = 0, units = 1;
};

// Up to this size a one-piece file's bytes stay with its compressed form until it is written.
constexpr size_t kKeptRawBytes = 64u << 10;

struct Unit {
  size_t entry;
  size_t seg;       // piece number within the entry's file
  size_t kept = 0;  // a run of this many kept members from `entry` on (one work item, not one each)
};

struct UnitResult {
  BitBlob blob;
  std::vector<uint8_t> raw;  // a small file's bytes, kept in case it is stored (no second read)
  uint16_t crc = 0;
  uint64_t len = 0;
  int error = arc::kOk;
};

// Kept members are copied in bulk: consecutive ones as one byte range, in large reads and writes.
class RangeCopier {
 public:
  RangeCopier(arc::File& from, arc::File& to) : from_(from), to_(to) {}
  bool Add(uint64_t off, uint64_t n) {
    if (off != end_ && !Flush()) return false;
    if (begin_ == end_) begin_ = end_ = off;
    end_ += n;
    return true;
  }
  bool Flush() {
    if (begin_ == end_) return true;
    if (buf_.empty()) buf_.resize(4 << 20);
    for (uint64_t at = begin_; at < end_;) {
      size_t k = static_cast<size_t>(std::min<uint64_t>(buf_.size(), end_ - at));
      if (!from_.ReadAt(at, buf_.data(), k) || !to_.Write(buf_.data(), k)) return false;
      at += k;
    }
    begin_ = end_ = 0;
    return true;
  }

 private:
  arc::File& from_;
  arc::File& to_;
  uint64_t begin_ = 0, end_ = 0;
  std::vector<uint8_t> buf_;
};

// One job of writing an archive: the old archive's members kept, the sources planned into members
// and pieces, the pieces encoded on the pool (Produce) and written in order (Consume).
class Writer {
 public:
  Writer(const WriteOptions& opt, arc::JobHost& host)
      : opt_(opt), host_(host), threads_(opt.threads ? opt.threads : arc::DefaultThreads()) {}
  int Run(const fs::path& archive, const std::vector<arc::SourceItem>& items);

 private:
  int ReadOld(const fs::path& archive);
  int PlanMembers(const std::vector<arc::SourceItem>& items);
  void CutUnits();
  arc::ParallelPlan Plan();

  bool Produce(size_t u);
  std::vector<uint8_t> TakeBuffer();
  void GiveBuffer(std::vector<uint8_t>&& b);

  bool Consume(size_t u);
  bool CopyKept(const Unit& un);
  bool WriteWithoutData(const arc::SourceItem& it);
  bool FinishMember(const arc::SourceItem& it, const UnitResult& r);
  bool WriteStored(const arc::SourceItem& it, const UnitResult& r);
  bool WriteHeader(const NewHeader& nh);
  void ShowNext(size_t u);
  bool Fail(int rc) {
    error_ = rc;
    return false;
  }

  const WriteOptions& opt_;
  arc::JobHost& host_;
  const unsigned threads_;

  arc::File old_file_;
  Archive old_;
  std::vector<OutEntry> out_;
  std::vector<Unit> units_;
  std::vector<std::unique_ptr<UnitResult>> results_;
  std::unique_ptr<arc::PieceReader> reader_;
  EncoderPool encoders_;  // the segments' parsers, kept from one to the next
  // Read buffers are handed from one unit to the next, so that the segments of a large file do not
  // each cost a fresh allocation (a new mapping on Windows).
  arc::Mutex buffers_mu_;
  std::vector<std::vector<uint8_t>> buffers_;

  arc::File* dst_ = nullptr;
  std::unique_ptr<Spill> spill_;
  std::unique_ptr<RangeCopier> copier_;
  std::unique_ptr<BitConcat> concat_;  // the member being written
  NewHeader header_;                   // its header
  uint16_t entry_crc_ = 0;
  int error_ = arc::kOk;
};

// The old archive, when entries are to be kept.
int Writer::ReadOld(const fs::path& archive) {
  if (opt_.mode == WriteMode::kCreate) return arc::kOk;
  arc::FileInfo oi = arc::Stat(archive);
  if (!oi.exists) return arc::kOk;
  if (oi.is_dir) return arc::kErrWrite;
  if (!old_file_.OpenRead(archive)) return arc::kErrRead;
  arc::FileSource file_src(old_file_);
  arc::WindowSource src(file_src);
  int rc = ScanArchive(src, &old_, /*allow_prefix=*/false);
  if (rc != arc::kOk) return rc;
  for (const Entry& e : old_.entries) {
    OutEntry o;
    o.old = &e;
    out_.push_back(o);
  }
  return arc::kOk;
}

// Which sources go in, and where: a source replaces the old entry of its name, else one that names
// the same file (arc::MatchItems). Two sources may not share a name, but for two list lines naming
// one folder.
int Writer::PlanMembers(const std::vector<arc::SourceItem>& items) {
  std::vector<std::string_view> entry_names, item_names;
  for (const Entry& e : old_.entries) entry_names.push_back(e.name);
  for (const arc::SourceItem& it : items) item_names.push_back(it.name);
  const std::vector<arc::ItemMatch> match = arc::MatchItems(entry_names, item_names);
  for (size_t i = 0; i < items.size(); ++i) {
    const arc::SourceItem& it = items[i];
    if (match[i].same_as != arc::kNoMatch) {
      if (it.info.is_dir && items[match[i].same_as].info.is_dir) continue;
      return arc::kErrBadCommand;
    }
    if (match[i].entry != arc::kNoMatch) {
      OutEntry& o = out_[match[i].entry];
      if (opt_.mode == WriteMode::kUpdate) {
        // Newer by more than the old entry's time resolution (2 s for DOS times, 1 s otherwise).
        int64_t src_time = arc::FileTimeToUnix(it.info.times.modified);
        int64_t slack = o.old->dos_time ? 1 : 0;
        if (it.info.is_dir || src_time <= o.old->unix_mtime + slack) continue;
      }
      o.old = nullptr;
      o.item = &it;
      continue;
    }
    OutEntry o;
    o.item = &it;
    out_.push_back(o);
  }
  return out_.empty() ? arc::kErrNoFiles : arc::kOk;
}

// A file's pieces are one unit each; a run of kept members is one unit.
void Writer::CutUnits() {
  uint64_t total = 0, file_count = 0;
  for (size_t j = 0; j < out_.size(); j++) {
    OutEntry& o = out_[j];
    o.first_unit = units_.size();
    o.units = 1;
    if (o.item && !o.item->info.is_dir && o.item->info.size > 0) {
      o.units = static_cast<size_t>((o.item->info.size + kSegmentBytes - 1) / kSegmentBytes);
      total += o.item->info.size;
    }
    file_count += o.item && !o.item->info.is_dir;
    if (o.old && !units_.empty() && units_.back().kept > 0) {
      ++units_.back().kept;
      continue;
    }
    for (size_t s = 0; s < o.units; s++) units_.push_back({j, s, o.old ? size_t{1} : 0});
  }
  host_.SetTotal(total);
  host_.SetFileCount(file_count);
  results_.resize(units_.size());
}

// Reading runs far ahead (many small files, up to 32 MiB of segments), so that the files' opens
// and reads overlap the encoding of large files before and after them.
arc::ParallelPlan Writer::Plan() {
  arc::ParallelPlan plan;
  plan.threads = threads_;
  plan.waiting_threads = threads_ > 1 ? 2 : 0;
  plan.window = 4096;
  plan.budget = 32u << 20;
  plan.weight = [this](size_t u) -> uint64_t {
    const OutEntry& o = out_[units_[u].entry];
    if (units_[u].kept > 0 || !o.item || o.item->info.is_dir) return 0;
    const uint64_t start = uint64_t{units_[u].seg} * kSegmentBytes;
    return start < o.item->info.size ? std::min<uint64_t>(kSegmentBytes, o.item->info.size - start) : 0;
  };
  return plan;
}

std::vector<uint8_t> Writer::TakeBuffer() {
  std::lock_guard<arc::Mutex> lock(buffers_mu_);
  if (buffers_.empty()) return std::vector<uint8_t>();
  std::vector<uint8_t> b = std::move(buffers_.back());
  buffers_.pop_back();
  return b;
}

void Writer::GiveBuffer(std::vector<uint8_t>&& b) {
  if (b.capacity() < kSegmentBytes) return;  // a small file's: not worth keeping
  std::lock_guard<arc::Mutex> lock(buffers_mu_);
  if (buffers_.size() < size_t{threads_} + 4) buffers_.push_back(std::move(b));
}

// Reads and encodes one piece of a file, with the window of bytes before it as history.
bool Writer::Produce(size_t u) {
  const Unit& un = units_[u];
  const OutEntry& o = out_[un.entry];
  if (!o.item || o.item->info.is_dir || o.item->info.size == 0) return true;
  if (host_.Cancelled()) return false;  // heard before the next read, not only when written
  const size_t history = static_cast<size_t>(1) << DictBits(opt_.method);
  auto r = std::make_unique<UnitResult>();
  uint64_t size = o.item->info.size;
  uint64_t start = static_cast<uint64_t>(un.seg) * kSegmentBytes;
  uint64_t hist_start = start > history ? start - history : 0;
  size_t len = static_cast<size_t>(std::min<uint64_t>(kSegmentBytes, size - start));
  size_t hist = static_cast<size_t>(start - hist_start);
  std::vector<uint8_t> buf;
  if (o.units > 1) buf = TakeBuffer();
  buf.resize(hist + len);
  if (!reader_->Read(un.entry, o.item->full, o.units, hist_start, buf.data(), buf.size())) {
    r->error = arc::kErrRead;
  } else {
    r->crc = Crc16(0, buf.data() + hist, len);
    r->len = len;
    EncodeSegment(opt_.method, buf.data(), hist, len, &r->blob, &encoders_);
    if (o.units == 1 && len <= kKeptRawBytes) r->raw = std::move(buf);
  }
  GiveBuffer(std::move(buf));
  results_[u] = std::move(r);
  return true;
}

bool Writer::WriteHeader(const NewHeader& nh) {
  std::vector<uint8_t> h;
  if (!BuildLevel2Header(nh, &h)) return Fail(arc::kErrLimit);  // a name too long for a header
  return dst_->Write(h.data(), h.size()) || Fail(arc::kErrWrite);
}

// A run of kept members: their headers and data as they stand, in bulk.
bool Writer::CopyKept(const Unit& un) {
  for (size_t k = 0; k < un.kept; ++k) {
    const Entry& e = *out_[un.entry + k].old;
    if (!copier_->Add(e.header_offset, e.header_size + e.packed)) return Fail(arc::kErrWrite);
  }
  return !host_.Cancelled();
}

// A folder or an empty file: a header alone.
bool Writer::WriteWithoutData(const arc::SourceItem& it) {
  header_.method = Method::kLh0;
  if (!WriteHeader(header_)) return false;
  if (!it.info.is_dir) {  // a folder is no file at work: its name would stay up for nothing
    host_.SetCurrent(it.name);
    host_.FileDone(it.name);
  }
  return true;
}

bool Writer::Consume(size_t u) {
  const Unit& un = units_[u];
  const OutEntry& o = out_[un.entry];
  if (un.kept > 0) return CopyKept(un);
  if (!copier_->Flush()) return Fail(arc::kErrWrite);
  const arc::SourceItem& it = *o.item;
  if (un.seg == 0) {
    header_ = NewHeader();
    header_.name = it.name;
    header_.is_dir = it.info.is_dir;
    header_.times = it.info.times;
    header_.attributes = it.info.attributes;
  }
  if (it.info.is_dir || it.info.size == 0) return WriteWithoutData(it);
  std::unique_ptr<UnitResult> r = std::move(results_[u]);
  if (!r || r->error != arc::kOk) return Fail(r ? r->error : arc::kErrInternal);
  if (un.seg == 0) {
    host_.SetCurrent(it.name);
    spill_->Reset();
    concat_ = std::make_unique<BitConcat>([this](const uint8_t* d, size_t n) { return spill_->Write(d, n); });
    entry_crc_ = 0;
  }
  if (!concat_->Append(r->blob)) return Fail(arc::kErrWrite);
  entry_crc_ = un.seg == 0 ? r->crc : Crc16Combine(entry_crc_, r->crc, r->len);
  if (!host_.Advance(r->len)) return Fail(arc::kErrCancelled);
  if (un.seg + 1 < o.units) return true;
  if (!FinishMember(it, *r)) return false;
  ShowNext(u);
  return true;
}

// The member's last piece is in: its header, then its data, compressed or (when that did not help)
// stored.
bool Writer::FinishMember(const arc::SourceItem& it, const UnitResult& r) {
  if (!concat_->Finish()) return Fail(arc::kErrWrite);
  header_.original = it.info.size;
  header_.crc = entry_crc_;
  if (spill_->size() < it.info.size) {
    header_.method = opt_.method;
    header_.packed = spill_->size();
    if (!WriteHeader(header_)) return false;
    if (!spill_->CopyTo(*dst_)) return Fail(arc::kErrWrite);
  } else {
    header_.method = Method::kLh0;
    header_.packed = it.info.size;
    if (!WriteHeader(header_) || !WriteStored(it, r)) return false;
  }
  spill_->Reset();
  host_.FileDone(it.name);
  return true;
}

// A stored member's data: a small file's bytes kept from its read, else the file read again (and
// checked against the CRC taken before).
bool Writer::WriteStored(const arc::SourceItem& it, const UnitResult& r) {
  if (r.raw.size() == it.info.size) return dst_->Write(r.raw.data(), r.raw.size()) || Fail(arc::kErrWrite);
  arc::File in;
  if (!in.OpenRead(it.full)) return Fail(arc::kErrRead);
  // Sized to the file: a megabyte per small file is a fresh mapping each time on Windows.
  std::vector<uint8_t> buf(static_cast<size_t>(std::min<uint64_t>(it.info.size, 1 << 20)));
  uint64_t left = it.info.size;
  uint16_t crc = 0;
  while (left) {
    size_t k = static_cast<size_t>(std::min<uint64_t>(buf.size(), left));
    if (!in.ReadExact(buf.data(), k)) return Fail(arc::kErrRead);
    crc = Crc16(crc, buf.data(), k);
    if (!dst_->Write(buf.data(), k)) return Fail(arc::kErrWrite);
    left -= k;
  }
  if (crc != entry_crc_) return Fail(arc::kErrRead);  // the file changed while it was being read
  return true;
}

// The next file's name goes up as soon as one is finished: its first unit may still be in work,
// and the file just finished must not stay up meanwhile (folders and empty files pass at once).
void Writer::ShowNext(size_t u) {
  if (u + 1 >= units_.size()) return;
  const OutEntry& n = out_[units_[u + 1].entry];
  if (n.item && !n.item->info.is_dir && n.item->info.size > 0) host_.SetCurrent(n.item->name);
}

int Writer::Run(const fs::path& archive, const std::vector<arc::SourceItem>& items) {
  if (opt_.method != Method::kLh5 && opt_.method != Method::kLh6 && opt_.method != Method::kLh7)
    return arc::kErrInternal;

  arc::ArchiveLock lock;  // held until the new archive is in place
  if (int rc = lock.Acquire(archive); rc != arc::kOk) return rc;
  if (arc::IsReadOnlyFile(archive)) return arc::kErrWrite;  // refused before any work, untouched
  if (int rc = ReadOld(archive); rc != arc::kOk) return rc;
  if (int rc = PlanMembers(items); rc != arc::kOk) return rc;
  CutUnits();

  arc::AtomicFile af;
  if (!af.Open(archive, arc::AtomicFile::ReadOnlyTarget::kRefuse)) return arc::kErrWrite;
  dst_ = &af.file();
  fs::path spill_path = af.temp_path();
  spill_path += ".part";
  spill_ = std::make_unique<Spill>(spill_path);
  copier_ = std::make_unique<RangeCopier>(old_file_, *dst_);
  reader_ = std::make_unique<arc::PieceReader>(out_.size());

  bool ok = arc::OrderedParallel(
      units_.size(), Plan(), [this](size_t u) { return Produce(u); }, [this](size_t u) { return Consume(u); });
  spill_->Drop();
  if (!ok || error_ != arc::kOk) {
    af.Abandon();
    if (error_ == arc::kOk) error_ = host_.Cancelled() ? arc::kErrCancelled : arc::kErrInternal;
    return error_;
  }
  uint8_t end = 0;
  if (!copier_->Flush() || !dst_->Write(&end, 1)) return arc::kErrWrite;
  old_file_.Close();
  if (!af.Commit()) return arc::kErrWrite;
  return arc::kOk;
}

}  // namespace

int WriteArchive(const fs::path& archive, const std::vector<arc::SourceItem>& items, const WriteOptions& opt,
                 arc::JobHost& host) {
  Writer w(opt, host);
  return w.Run(archive, items);
}

}  // namespace lzh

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
#include "archivers/common/read_window.h"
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

// The old archive seen through one read-ahead window: scanning a run of small members costs one
// large read, not several small ones each.
class WindowSource : public Source {
 public:
  explicit WindowSource(Source& inner) : inner_(inner) {}
  uint64_t Size() override { return inner_.Size(); }
  bool ReadAt(uint64_t offset, void* buf, size_t n) override {
    return window_.ReadAt(inner_.Size(), offset, buf, n,
                          [this](uint64_t o, void* b, size_t k) { return inner_.ReadAt(o, b, k); });
  }

 private:
  Source& inner_;
  arc::ReadWindow window_;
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

}  // namespace

int WriteArchive(const fs::path& archive, const std::vector<arc::SourceItem>& items, const WriteOptions& opt,
                 arc::JobHost& host) {
  if (opt.method != Method::kLh5 && opt.method != Method::kLh6 && opt.method != Method::kLh7)
    return arc::kErrInternal;

  arc::ArchiveLock lock;  // held until the new archive is in place
  if (int rc = lock.Acquire(archive); rc != arc::kOk) return rc;
  if (arc::IsReadOnlyFile(archive)) return arc::kErrWrite;  // refused before any work, untouched

  // The old archive, when entries are to be kept.
  arc::File old_file;
  Archive old;
  bool have_old = false;
  if (opt.mode != WriteMode::kCreate) {
    arc::FileInfo oi = arc::Stat(archive);
    if (oi.exists) {
      if (oi.is_dir) return arc::kErrWrite;
      if (!old_file.OpenRead(archive)) return arc::kErrRead;
      FileSource file_src(&old_file);
      WindowSource src(file_src);
      int rc = ScanArchive(src, &old, /*allow_prefix=*/false);
      if (rc != arc::kOk) return rc;
      have_old = true;
    }
  }

  // Which sources go in, and where: a source replaces the old entry of its name, else one that names
  // the same file (arc::MatchItems). Two sources may not share a name, but for two list lines naming
  // one folder.
  std::vector<OutEntry> out;
  std::vector<std::string_view> entry_names, item_names;
  if (have_old) {
    for (const Entry& e : old.entries) {
      OutEntry o;
      o.old = &e;
      out.push_back(o);
      entry_names.push_back(e.name);
    }
  }
  for (const arc::SourceItem& it : items) item_names.push_back(it.name);
  const std::vector<arc::ItemMatch> match = arc::MatchItems(entry_names, item_names);
  for (size_t i = 0; i < items.size(); ++i) {
    const arc::SourceItem& it = items[i];
    if (match[i].same_as != arc::kNoMatch) {
      if (it.info.is_dir && items[match[i].same_as].info.is_dir) continue;
      return arc::kErrBadCommand;
    }
    if (match[i].entry != arc::kNoMatch) {
      OutEntry& o = out[match[i].entry];
      if (opt.mode == WriteMode::kUpdate) {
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
    out.push_back(o);
  }
  if (out.empty()) return arc::kErrNoFiles;

  std::vector<Unit> units;
  uint64_t total = 0;
  for (size_t j = 0; j < out.size(); j++) {
    OutEntry& o = out[j];
    o.first_unit = units.size();
    o.units = 1;
    if (o.item && !o.item->info.is_dir && o.item->info.size > 0) {
      o.units = static_cast<size_t>((o.item->info.size + kSegmentBytes - 1) / kSegmentBytes);
      total += o.item->info.size;
    }
    if (o.old && !units.empty() && units.back().kept > 0) {
      ++units.back().kept;
      continue;
    }
    for (size_t s = 0; s < o.units; s++) units.push_back({j, s, o.old ? size_t{1} : 0});
  }
  host.SetTotal(total);
  uint64_t file_count = 0;
  for (const OutEntry& o : out) file_count += o.item && !o.item->info.is_dir;
  host.SetFileCount(file_count);

  arc::AtomicFile af;
  if (!af.Open(archive, arc::AtomicFile::ReadOnlyTarget::kRefuse)) return arc::kErrWrite;
  arc::File& dst = af.file();
  fs::path spill_path = af.temp_path();
  spill_path += ".part";
  Spill spill(spill_path);

  unsigned threads = opt.threads ? opt.threads : arc::DefaultThreads();
  std::vector<std::unique_ptr<UnitResult>> results(units.size());
  const size_t history = static_cast<size_t>(1) << DictBits(opt.method);
  int error = arc::kOk;
  arc::PieceReader reader(out.size());
  // Read buffers are handed from one unit to the next, so that the segments of a large file do not
  // each cost a fresh allocation (a new mapping on Windows).
  arc::Mutex buffers_mu;
  std::vector<std::vector<uint8_t>> buffers;
  auto take_buffer = [&] {
    std::lock_guard<arc::Mutex> lock(buffers_mu);
    if (buffers.empty()) return std::vector<uint8_t>();
    std::vector<uint8_t> b = std::move(buffers.back());
    buffers.pop_back();
    return b;
  };
  auto give_buffer = [&](std::vector<uint8_t>&& b) {
    if (b.capacity() < kSegmentBytes) return;  // a small file's: not worth keeping
    std::lock_guard<arc::Mutex> lock(buffers_mu);
    if (buffers.size() < size_t{threads} + 4) buffers.push_back(std::move(b));
  };

  auto produce = [&](size_t u) -> bool {
    const Unit& un = units[u];
    const OutEntry& o = out[un.entry];
    if (!o.item || o.item->info.is_dir || o.item->info.size == 0) return true;
    if (host.Cancelled()) return false;  // heard before the next read, not only when written
    auto r = std::make_unique<UnitResult>();
    uint64_t size = o.item->info.size;
    uint64_t start = static_cast<uint64_t>(un.seg) * kSegmentBytes;
    uint64_t hist_start = start > history ? start - history : 0;
    size_t len = static_cast<size_t>(std::min<uint64_t>(kSegmentBytes, size - start));
    size_t hist = static_cast<size_t>(start - hist_start);
    std::vector<uint8_t> buf;
    if (o.units > 1) buf = take_buffer();
    buf.resize(hist + len);
    if (!reader.Read(un.entry, o.item->full, o.units, hist_start, buf.data(), buf.size())) {
      r->error = arc::kErrRead;
    } else {
      r->crc = Crc16(0, buf.data() + hist, len);
      r->len = len;
      EncodeSegment(opt.method, buf.data(), hist, len, &r->blob);
      if (o.units == 1 && len <= kKeptRawBytes) r->raw = std::move(buf);
    }
    give_buffer(std::move(buf));
    results[u] = std::move(r);
    return true;
  };

  std::unique_ptr<BitConcat> concat;
  uint16_t entry_crc = 0;
  auto write_header = [&](const NewHeader& nh) {
    std::vector<uint8_t> h;
    if (!BuildLevel2Header(nh, &h)) return arc::kErrLimit;  // a name too long for a header
    return dst.Write(h.data(), h.size()) ? arc::kOk : arc::kErrWrite;
  };
  RangeCopier copier(old_file, dst);
  auto consume = [&](size_t u) -> bool {
    const Unit& un = units[u];
    const OutEntry& o = out[un.entry];
    if (un.kept > 0) {
      for (size_t k = 0; k < un.kept; ++k) {
        const Entry& e = *out[un.entry + k].old;
        if (!copier.Add(e.header_offset, e.header_size + e.packed)) {
          error = arc::kErrWrite;
          return false;
        }
      }
      return !host.Cancelled();
    }
    if (!copier.Flush()) {
      error = arc::kErrWrite;
      return false;
    }
    const arc::SourceItem& it = *o.item;
    NewHeader nh;
    nh.name = it.name;
    nh.is_dir = it.info.is_dir;
    nh.times = it.info.times;
    nh.attributes = it.info.attributes;
    if (it.info.is_dir || it.info.size == 0) {
      nh.method = Method::kLh0;
      error = write_header(nh);
      if (!it.info.is_dir) {  // a folder is no file at work: its name would stay up for nothing
        host.SetCurrent(it.name);
        host.FileDone(it.name);
      }
      return error == arc::kOk;
    }
    std::unique_ptr<UnitResult> r = std::move(results[u]);
    if (!r || r->error != arc::kOk) {
      error = r ? r->error : arc::kErrInternal;
      return false;
    }
    if (un.seg == 0) {
      host.SetCurrent(it.name);
      spill.Reset();
      concat = std::make_unique<BitConcat>([&](const uint8_t* d, size_t n) { return spill.Write(d, n); });
      entry_crc = 0;
    }
    if (!concat->Append(r->blob)) {
      error = arc::kErrWrite;
      return false;
    }
    entry_crc = un.seg == 0 ? r->crc : Crc16Combine(entry_crc, r->crc, r->len);
    if (!host.Advance(r->len)) {
      error = arc::kErrCancelled;
      return false;
    }
    if (un.seg + 1 < o.units) return true;
    if (!concat->Finish()) {
      error = arc::kErrWrite;
      return false;
    }
    nh.original = it.info.size;
    nh.crc = entry_crc;
    if (spill.size() < it.info.size) {
      nh.method = opt.method;
      nh.packed = spill.size();
      if ((error = write_header(nh)) != arc::kOk) return false;
      if (!spill.CopyTo(dst)) {
        error = arc::kErrWrite;
        return false;
      }
    } else {
      // Compressing did not help: stored, read again (and checked against the CRC taken before).
      nh.method = Method::kLh0;
      nh.packed = it.info.size;
      if ((error = write_header(nh)) != arc::kOk) return false;
      if (r->raw.size() == it.info.size) {
        if (!dst.Write(r->raw.data(), r->raw.size())) {
          error = arc::kErrWrite;
          return false;
        }
        spill.Reset();
        host.FileDone(it.name);
        return true;
      }
      arc::File in;
      if (!in.OpenRead(it.full)) {
        error = arc::kErrRead;
        return false;
      }
      // Sized to the file: a megabyte per small file is a fresh mapping each time on Windows.
      std::vector<uint8_t> buf(static_cast<size_t>(std::min<uint64_t>(it.info.size, 1 << 20)));
      uint64_t left = it.info.size;
      uint16_t crc = 0;
      while (left) {
        size_t k = static_cast<size_t>(std::min<uint64_t>(buf.size(), left));
        if (!in.ReadExact(buf.data(), k)) {
          error = arc::kErrRead;
          return false;
        }
        crc = Crc16(crc, buf.data(), k);
        if (!dst.Write(buf.data(), k)) {
          error = arc::kErrWrite;
          return false;
        }
        left -= k;
      }
      if (crc != entry_crc) {
        error = arc::kErrRead;  // the file changed while it was being read
        return false;
      }
    }
    spill.Reset();
    host.FileDone(it.name);
    // The next file's name goes up now: its first unit may still be in work, and the file just
    // finished must not stay up meanwhile (folders and empty files pass at once).
    if (u + 1 < units.size()) {
      const OutEntry& n = out[units[u + 1].entry];
      if (n.item && !n.item->info.is_dir && n.item->info.size > 0) host.SetCurrent(n.item->name);
    }
    return true;
  };

  // Reading runs far ahead (many small files, up to 32 MiB of segments), so that the files' opens
  // and reads overlap the encoding of large files before and after them.
  arc::ParallelPlan plan;
  plan.threads = threads;
  plan.waiting_threads = threads > 1 ? 2 : 0;
  plan.window = 4096;
  plan.budget = 32u << 20;
  plan.weight = [&](size_t u) -> uint64_t {
    const OutEntry& o = out[units[u].entry];
    if (units[u].kept > 0 || !o.item || o.item->info.is_dir) return 0;
    const uint64_t start = uint64_t{units[u].seg} * kSegmentBytes;
    return start < o.item->info.size ? std::min<uint64_t>(kSegmentBytes, o.item->info.size - start) : 0;
  };
  bool ok = arc::OrderedParallel(units.size(), plan, produce, consume);
  spill.Drop();
  if (!ok || error != arc::kOk) {
    af.Abandon();
    if (error == arc::kOk) error = host.Cancelled() ? arc::kErrCancelled : arc::kErrInternal;
    return error;
  }
  uint8_t end = 0;
  if (!copier.Flush() || !dst.Write(&end, 1)) return arc::kErrWrite;
  old_file.Close();
  if (!af.Commit()) return arc::kErrWrite;
  return arc::kOk;
}

}  // namespace lzh

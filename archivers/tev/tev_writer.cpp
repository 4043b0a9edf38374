#include "archivers/tev/tev_writer.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "archivers/common/archive_lock.h"
#include "archivers/common/atomic_file.h"
#include "archivers/common/errors.h"
#include "archivers/common/parallel.h"
#include "archivers/common/sync.h"
#include "archivers/common/update_plan.h"
#include "archivers/tev/tev_archive.h"
#include "archivers/tev/tev_policy.h"
#include "archivers/common/bcj_x86.h"
#include "archivers/common/memory_budget.h"
#include "archivers/common/sha256.h"

namespace arc::tev {
namespace {

// Memory the job needs besides its compressing threads: the table, the walk, the program itself.
constexpr uint64_t kBaseMemory = 32u << 20;
// Blocks from this size on may get match finder threads (a start costs about a millisecond).
constexpr size_t kFinderThreadLeast = 1u << 20;

// Entries sorted by name: alike names side by side in the table (a folder still comes before what
// it holds, as its name is a prefix of theirs). Names Windows takes for one file ("t.txt", "T.TXT",
// "t.txt.") sort as one and keep their order, which decides which one extraction asks about last.
std::string SortKey(const std::string& name) {
  std::string key;
  key.reserve(name.size());
  size_t start = 0;
  while (true) {
    size_t slash = name.find('/', start);
    size_t end = slash == std::string::npos ? name.size() : slash;
    size_t trimmed = end;
    while (trimmed > start && (name[trimmed - 1] == '.' || name[trimmed - 1] == ' ')) --trimmed;
    key.append(name, start, trimmed - start);
    if (slash == std::string::npos) break;
    key.push_back('/');
    start = slash + 1;
  }
  return NameKey(key);
}

struct NewFile {
  const SourceItem* item;
  uint64_t start = 0;  // in the new part of the data stream
  uint32_t crc = 0;
};

// A file that is a copy of another (the same size and SHA-256) is stored once: its entry points at
// the other's data (format 4.0). In /usr/include and /usr/share/doc copies make a sixth of the
// bytes, often further apart than a block, and the encoder takes as long over a copy as over the
// first. Only files of kCopyLeast bytes and more whose size another file shares are read for it: the
// smaller copies are 3 % of the copied bytes there and would cost a read each.
constexpr uint64_t kCopyLeast = 4096;

struct Copy {
  const SourceItem* item;
  const SourceItem* original;
  uint32_t crc;  // as read now: the original must still give it when its block is read
};

// Takes the copies out of *files (the first of equal files stays) into *copies, in the order of
// *files. A file that cannot be read now stays a file of its own (its read fails later, as any).
// A cancel stops the reading (then the caller sees host.Cancelled()).
void FindCopies(std::vector<NewFile>* files, unsigned threads, JobHost& host, std::vector<Copy>* copies) {
  std::unordered_map<uint64_t, uint32_t> sizes;
  for (const NewFile& f : *files) {
    if (f.item->info.size >= kCopyLeast) ++sizes[f.item->info.size];
  }
  std::vector<size_t> candidates;
  for (size_t i = 0; i < files->size(); ++i) {
    const uint64_t size = (*files)[i].item->info.size;
    if (size >= kCopyLeast && sizes[size] > 1) candidates.push_back(i);
  }
  if (candidates.empty()) return;
  struct Digest {
    bool read = false;
    uint32_t crc = 0;
    std::array<uint8_t, 32> sha{};
  };
  std::vector<Digest> digests(candidates.size());
  auto produce = [&](size_t k) {
    if (host.Cancelled()) return false;
    const SourceItem& it = *(*files)[candidates[k]].item;
    std::vector<uint8_t> buf(static_cast<size_t>(std::min<uint64_t>(it.info.size, 1u << 20)));
    Sha256 sha;
    uint32_t crc = 0;
    for (uint64_t at = 0; at < it.info.size;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), it.info.size - at));
      if (!ReadRange(it.full, at, buf.data(), n)) return true;
      sha.Update(buf.data(), n);
      crc = Crc32(buf.data(), n, crc);
      at += n;
    }
    digests[k] = Digest{true, crc, sha.Final()};
    return true;
  };
  ParallelFor(candidates.size(), threads, produce);
  std::map<std::pair<uint64_t, std::array<uint8_t, 32>>, size_t> first;  // -> index into *files
  std::vector<char> is_copy(files->size(), 0);
  for (size_t k = 0; k < candidates.size(); ++k) {
    if (!digests[k].read) continue;
    const NewFile& f = (*files)[candidates[k]];
    auto [at, inserted] = first.emplace(std::make_pair(f.item->info.size, digests[k].sha), candidates[k]);
    if (inserted) continue;
    copies->push_back(Copy{f.item, (*files)[at->second].item, digests[k].crc});
    is_copy[candidates[k]] = 1;
  }
  size_t kept = 0;
  for (size_t i = 0; i < files->size(); ++i) {
    if (!is_copy[i]) (*files)[kept++] = (*files)[i];
  }
  files->resize(kept);
}

void SortEntries(std::vector<EntryRecord>* entries) {
  std::vector<std::pair<std::string, size_t>> keys;
  keys.reserve(entries->size());
  for (size_t i = 0; i < entries->size(); ++i) keys.emplace_back(SortKey((*entries)[i].name), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<EntryRecord> sorted;
  sorted.reserve(entries->size());
  for (const auto& k : keys) sorted.push_back(std::move((*entries)[k.second]));
  *entries = std::move(sorted);
}


struct Segment {
  size_t file;  // index into the NewFile list
  uint64_t length;
  uint32_t crc;
};

struct EncodedBlock {
  int error = kOk;
  uint8_t method = kStored;
  uint8_t filter = kNoFilter;
  uint32_t raw_size = 0;
  uint32_t crc = 0;
  std::string stored;
  std::vector<Segment> segments;
  uint64_t reported = 0;  // raw bytes already counted as progress while encoding
  bool decided = false;   // whether it was given finder threads
};

class Writer {
 public:
  Writer(const std::filesystem::path& archive, const WriteOptions& options, JobHost& host)
      : archive_(archive), options_(options), host_(host),
        cores_(options.threads != 0 ? options.threads : DefaultThreads()) {
    if (options_.block_size == 0 && options_.codec.method == kDeflate) options_.block_size = kDeflateBlockSize;
  }

  int Run(const std::vector<SourceItem>& items);

 private:
  int CopyKept(Archive& old, const std::vector<char>& replaced);
  int WriteNew();
  bool NewDataDone(uint64_t bytes);
  void Produce(size_t j, EncodedBlock* out);
  int TakeFinderThreads(size_t n, int most);  // n: the block's bytes, 0 when it is not LZMA
  void ReturnFinderThreads(int n);
  bool Write(const void* data, size_t n) {
    offset_ += n;
    return out_.file().Write(data, n);
  }

  std::filesystem::path archive_;
  WriteOptions options_;
  JobHost& host_;
  AtomicFile out_;
  uint64_t offset_ = 0;
  uint16_t version_ = kVersionMajor;
  Table table_;
  std::vector<EntryRecord> new_entries_;
  std::vector<NewFile> files_;  // in stream order
  // The bar's bytes of the new data and the first file it has not passed yet (NewDataDone).
  Mutex shown_mu_;
  uint64_t new_done_ = 0;
  size_t shown_file_ = 0;
  std::vector<Copy> copies_;    // files stored as their originals' data
  uint64_t new_bytes_ = 0;

  // The threads the job may run (asked for, or the cores). Those of WriteNew: encoders (at most
  // encoders_) and the match finder threads they were given, within cores_ together.
  const unsigned cores_;
  Mutex threads_mu_;
  unsigned encoders_ = 1;
  unsigned encoding_ = 0, undecided_ = 0, finders_ = 0;  // undecided_: encoding, not yet given finders
  size_t blocks_ = 0, started_ = 0;
};

int Writer::Run(const std::vector<SourceItem>& all_items) {
  // One entry per name: the first item wins (a list may name a file and its folder both). Names are
  // compared exactly: two files of a case-sensitive folder that differ only in case are both kept.
  std::vector<const SourceItem*> items;
  std::unordered_set<std::string> names;
  for (const SourceItem& it : all_items) {
    if (!IsWellFormedName(it.name)) return it.name.size() > 0xFFFF ? kErrLimit : kErrBadCommand;
    if (!names.insert(it.name).second) continue;
    items.push_back(&it);
  }

  ArchiveLock lock;  // held until the new archive is in place
  if (int rc = lock.Acquire(archive_); rc != kOk) return rc;
  if (IsReadOnlyFile(archive_)) return kErrWrite;  // refused before any work, untouched
  bool updating = Stat(archive_).exists;
  Archive old;
  if (updating) {
    int rc = old.Open(archive_);
    if (rc != kOk) return rc == kErrNotFound ? kErrRead : rc;
    if (items.empty()) return kOk;  // nothing to add: the archive stays as it is
  }
  // Which old entries the items replace: the entry of its name, else one that names the same file
  // (MatchItems), so that adding A.txt to an archive holding A.txt and a.txt keeps a.txt.
  std::vector<char> replaced(updating ? old.table().entries.size() : 0, 0);
  if (updating) {
    std::vector<std::string_view> entry_names, item_names;
    for (const EntryRecord& e : old.table().entries) entry_names.push_back(e.name);
    for (const SourceItem* it : items) item_names.push_back(it->name);
    for (const ItemMatch& m : MatchItems(entry_names, item_names))
      if (m.entry != kNoMatch) replaced[m.entry] = 1;
  }

  for (const SourceItem* it : items) {
    if (it->info.is_dir || it->info.size == 0) continue;
    files_.push_back(NewFile{it});
  }
  // Copies need 4.0; the layouts of 1.0 and 2.0, written for tests, have none.
  if (options_.codec.method != kDeflate && options_.version >= kFirstCopiesVersion) {
    FindCopies(&files_, cores_, host_, &copies_);
    if (host_.Cancelled()) return kErrCancelled;
  }
  // Kept entries of a 4.0 archive may share their data too.
  bool kept_share = false;
  if (updating) {
    std::unordered_set<uint64_t> offsets;
    for (size_t k = 0; k < old.table().entries.size(); ++k) {
      const EntryRecord& e = old.table().entries[k];
      if (e.type != kFile || e.size == 0 || replaced[k]) continue;
      if (!offsets.insert(e.offset).second) kept_share = true;
    }
  }
  if (options_.group_by_extension) {
    std::vector<std::pair<GroupKey, NewFile>> keyed;
    keyed.reserve(files_.size());
    for (const NewFile& f : files_) keyed.emplace_back(GroupOf(f.item->name), f);
    if (options_.codec.method == kLzma) {
      std::vector<size_t> unnamed;
      for (size_t i = 0; i < keyed.size(); ++i)
        if (MayBeUnnamedCode(keyed[i].first, keyed[i].second.item->info.size)) unnamed.push_back(i);
      auto produce = [&](size_t k) {
        const SourceItem& it = *keyed[unnamed[k]].second.item;
        uint8_t head[kCodeHeadSize];
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kCodeHeadSize, it.info.size));
        if (ReadRange(it.full, 0, head, n) && IsX86Code(head, n)) keyed[unnamed[k]].first.kind = 0;
        return true;
      };
      ParallelFor(unnamed.size(), cores_, produce);
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < keyed.size(); ++i) files_[i] = keyed[i].second;
  }
  for (NewFile& f : files_) {
    f.start = new_bytes_;
    new_bytes_ += f.item->info.size;
  }
  if (options_.block_size == 0) options_.block_size = BlockSizeFor(new_bytes_, files_.size());

  if (!out_.Open(archive_, AtomicFile::ReadOnlyTarget::kRefuse)) return kErrWrite;
  Header h;
  // The version 1.0 layout with deflate, 2.0 when asked for, unless blocks copied from the old
  // archive need a newer one.
  h.version_major = options_.codec.method == kDeflate ? 1 : std::min<uint16_t>(options_.version, kFirstCopiesVersion - 1);
  if (h.version_major < kFirstColumnsVersion) options_.x86_filter = false;
  for (const BlockRecord& b : old.table().blocks) {
    if (b.method == kLzma) h.version_major = std::max<uint16_t>(h.version_major, 2);
    if (b.filter != kNoFilter) h.version_major = std::max<uint16_t>(h.version_major, kFirstColumnsVersion);
  }
  if (!copies_.empty() || kept_share) h.version_major = kFirstCopiesVersion;
  version_ = h.version_major;
  std::string header = EncodeHeader(h);
  if (!Write(header.data(), header.size())) return kErrWrite;

  uint64_t total = new_bytes_;
  if (updating) {
    for (const BlockRecord& b : old.table().blocks) total += b.stored_size;
  }
  host_.SetTotal(total);
  // An empty file is only an entry: done from the start.
  std::vector<const SourceItem*> empty;
  for (const SourceItem* it : items)
    if (!it->info.is_dir && it->info.size == 0) empty.push_back(it);
  host_.SetFileCount(files_.size() + empty.size() + copies_.size());
  for (const SourceItem* it : empty) host_.FileDone(it->name);
  for (const Copy& c : copies_) host_.FileDone(c.item->name);

  if (updating) {
    if (int rc = CopyKept(old, replaced); rc != kOk) return rc;
  }
  if (int rc = WriteNew(); rc != kOk) return rc;

  // Entries of new files, in the order of the items; a copy gets its original's data.
  std::vector<const NewFile*> by_item(items.size(), nullptr);
  std::vector<uint32_t> crc_of(items.size(), 0);
  {
    std::unordered_map<const SourceItem*, const NewFile*> index;
    for (const NewFile& f : files_) index[f.item] = &f;
    std::unordered_map<const SourceItem*, const Copy*> copy_of;
    for (const Copy& c : copies_) {
      // The original was read again for its block: had it changed since, the copy would not get
      // its own bytes back.
      if (index.at(c.original)->crc != c.crc) return kErrRead;
      copy_of[c.item] = &c;
    }
    for (size_t i = 0; i < items.size(); ++i) {
      auto found = index.find(items[i]);
      if (found != index.end()) {
        by_item[i] = found->second;
        crc_of[i] = found->second->crc;
      } else if (auto c = copy_of.find(items[i]); c != copy_of.end()) {
        by_item[i] = index.at(c->second->original);
        crc_of[i] = c->second->crc;
      }
    }
  }
  uint64_t new_start = table_.stream_size - new_bytes_;
  for (size_t i = 0; i < items.size(); ++i) {
    const SourceItem& it = *items[i];
    EntryRecord e;
    e.type = it.info.is_dir ? kDirectory : kFile;
    e.name = it.name;
    e.attributes = it.info.attributes;
    e.times = it.info.times;
    if (!it.info.is_dir) {
      e.size = it.info.size;
      if (by_item[i] != nullptr) {
        e.offset = new_start + by_item[i]->start;
        e.crc = crc_of[i];
      }
    }
    table_.entries.push_back(std::move(e));
  }

  if (table_.blocks.size() > 0xFFFFFFFFu || table_.entries.size() > 0xFFFFFFFFu) return kErrLimit;
  SortEntries(&table_.entries);
  std::string raw_table = EncodeTable(table_, version_);
  if (raw_table.size() > kMaxTableSize) return kErrLimit;
  std::string stored_table;
  Trailer trailer;
  const auto* raw_bytes = reinterpret_cast<const uint8_t*>(raw_table.data());
  if (version_ >= kFirstColumnsVersion) {
    // LZMA, as the data: the table of many small files is a tenth of their archive with deflate.
    bool stopped = false;
    BlockCodec codec;
    // Every block is done: the cores are free.
    codec.lzma.finder_threads = raw_table.size() < kFinderThreadLeast ? 0 : static_cast<int>(std::min(cores_ - 1, 2u));
    trailer.table_method = EncodeDataBlock(raw_bytes, raw_table.size(), codec, {}, &stored_table, &stopped);
  } else {
    trailer.table_method = EncodeBlock(raw_bytes, raw_table.size(), 9, &stored_table);
  }
  trailer.table_offset = offset_;
  trailer.table_raw_size = static_cast<uint32_t>(raw_table.size());
  trailer.table_stored_size = static_cast<uint32_t>(stored_table.size());
  trailer.table_crc = Crc32(stored_table.data(), stored_table.size());
  trailer.archive_size = offset_ + stored_table.size() + kTrailerSize;
  std::string tail = EncodeTrailer(trailer);
  if (!Write(stored_table.data(), stored_table.size()) || !Write(tail.data(), tail.size())) return kErrWrite;
  if (host_.Cancelled()) return kErrCancelled;
  old.Close();
  if (!out_.Commit()) return kErrWrite;
  return kOk;
}

// Keeps the old entries that are not replaced. Every block holding data of a kept file is checked
// as extraction would check it before it is copied byte for byte: its stored CRC, its method's
// properties, that it decodes to exactly its declared raw size, and the CRC of every kept file it
// holds (a damaged archive is refused, kErrDamaged, and stays as it was). The blocks are decoded in
// parallel and written in order; blocks holding only replaced data are dropped.
int Writer::CopyKept(Archive& old, const std::vector<char>& replaced) {
  const Table& t = old.table();
  std::vector<const EntryRecord*> kept;
  for (size_t k = 0; k < t.entries.size(); ++k) {
    if (!replaced[k]) kept.push_back(&t.entries[k]);
  }
  auto block_of = [&t](uint64_t stream_offset) {
    auto it = std::upper_bound(t.blocks.begin(), t.blocks.end(), stream_offset,
                               [](uint64_t v, const BlockRecord& b) { return v < b.stream_start; });
    return static_cast<size_t>(it - t.blocks.begin()) - 1;
  };
  std::vector<char> needed(t.blocks.size(), 0);
  // Kept files with data, in stream order (their ranges do not overlap: the table was checked).
  std::vector<const EntryRecord*> files;
  for (const EntryRecord* e : kept) {
    if (e->type != kFile || e->size == 0) continue;
    files.push_back(e);
    size_t first = block_of(e->offset), last = block_of(e->offset + e->size - 1);
    for (size_t b = first; b <= last; ++b) needed[b] = 1;
  }
  std::sort(files.begin(), files.end(), [](const EntryRecord* a, const EntryRecord* b) { return a->offset < b->offset; });
  // Copies (4.0) share one range: its bytes are checked once, against the CRC they all must have.
  size_t unique = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    if (unique > 0 && files[i]->offset == files[unique - 1]->offset) {
      if (files[i]->crc != files[unique - 1]->crc) return kErrDamaged;
      continue;
    }
    files[unique++] = files[i];
  }
  files.resize(unique);
  std::vector<size_t> copy;  // the needed blocks, ascending
  for (size_t i = 0; i < t.blocks.size(); ++i) {
    if (needed[i]) {
      copy.push_back(i);
    } else if (!host_.Advance(t.blocks[i].stored_size)) {
      return kErrCancelled;
    }
  }

  struct Checked {
    int error = kOk;
    std::string stored;
    std::vector<uint8_t> raw;
  };
  uint64_t largest = 0;
  for (size_t i : copy) largest = std::max<uint64_t>(largest, uint64_t{t.blocks[i].raw_size} + t.blocks[i].stored_size);
  unsigned threads = cores_;
  if (largest > 0) {
    const uint64_t fit = MemoryBudget() / largest;
    threads = static_cast<unsigned>(std::max<uint64_t>(1, std::min<uint64_t>(threads, fit > 3 ? fit - 2 : 1)));
  }
  std::vector<std::unique_ptr<Checked>> slots(copy.size());
  auto produce = [&](size_t k) {
    auto c = std::make_unique<Checked>();
    if (!host_.Cancelled()) {
      c->error = old.ReadRaw(copy[k], &c->stored, &c->raw);
      if (c->error != kOk && c->error != kErrRead) c->error = kErrDamaged;
    }
    slots[k] = std::move(c);
    return true;
  };
  std::vector<uint64_t> new_start(t.blocks.size(), 0);
  size_t fi = 0;          // the first kept file not yet checked to its end
  uint32_t file_crc = 0;  // of the part of files[fi] seen so far
  int error = kOk;
  auto consume = [&](size_t k) {
    std::unique_ptr<Checked> c = std::move(slots[k]);
    if (host_.Cancelled()) error = kErrCancelled;
    if (error == kOk) error = c->error;
    if (error != kOk) return false;
    const size_t i = copy[k];
    BlockRecord b = t.blocks[i];
    const uint64_t bs = b.stream_start, be = bs + b.raw_size;
    for (; fi < files.size() && files[fi]->offset < be; ++fi) {
      const EntryRecord& f = *files[fi];
      const uint64_t from = std::max(bs, f.offset), to = std::min(be, f.offset + f.size);
      const uint32_t part = Crc32(c->raw.data() + (from - bs), static_cast<size_t>(to - from));
      file_crc = from == f.offset ? part : Crc32Combine(file_crc, part, to - from);
      if (to < f.offset + f.size) break;  // goes on in the next block
      if (file_crc != f.crc) {
        error = kErrDamaged;
        return false;
      }
    }
    b.offset = offset_;
    b.stream_start = table_.stream_size;
    new_start[i] = table_.stream_size;
    if (!Write(c->stored.data(), c->stored.size())) {
      error = kErrWrite;
      return false;
    }
    table_.blocks.push_back(b);
    table_.stream_size += b.raw_size;
    if (!host_.Advance(b.stored_size)) {
      error = kErrCancelled;
      return false;
    }
    return true;
  };
  if (!OrderedParallel(copy.size(), threads, threads + 2, produce, consume) && error == kOk) error = kErrInternal;
  if (error != kOk) return error;
  for (const EntryRecord* e : kept) {
    EntryRecord copy_entry = *e;
    if (copy_entry.type == kFile && copy_entry.size > 0) {
      size_t b = block_of(copy_entry.offset);
      copy_entry.offset = copy_entry.offset - t.blocks[b].stream_start + new_start[b];
    } else {
      copy_entry.offset = 0;
    }
    table_.entries.push_back(std::move(copy_entry));
  }
  return kOk;
}

void Writer::Produce(size_t j, EncodedBlock* out) {
  const uint64_t begin = static_cast<uint64_t>(j) * options_.block_size;
  const uint64_t end = std::min(new_bytes_, begin + options_.block_size);
  std::vector<uint8_t> raw(static_cast<size_t>(end - begin));
  // The first file whose data reaches past `begin`.
  auto it = std::upper_bound(files_.begin(), files_.end(), begin,
                             [](uint64_t v, const NewFile& f) { return v < f.start; });
  size_t fi = static_cast<size_t>(it - files_.begin()) - 1;
  uint64_t pos = begin;
  uint64_t code_bytes = 0;  // of files that are x86 machine code
  while (pos < end) {
    const NewFile& f = files_[fi];
    uint64_t in_file = pos - f.start;
    uint64_t n = std::min(end - pos, f.item->info.size - in_file);
    uint8_t* at = raw.data() + (pos - begin);
    if (!ReadRange(f.item->full, in_file, at, static_cast<size_t>(n))) {
      out->error = kErrRead;
      return;
    }
    if (options_.codec.method == kLzma) {
      // What the file is shows in its first bytes, which an earlier block may hold.
      uint8_t head[kCodeHeadSize];
      const size_t head_size = static_cast<size_t>(std::min<uint64_t>(kCodeHeadSize, f.item->info.size));
      const uint8_t* h = at;
      if (in_file != 0 || n < head_size) {
        h = head;
        if (!ReadRange(f.item->full, 0, head, head_size)) {
          out->error = kErrRead;
          return;
        }
      }
      if (IsX86Code(h, head_size)) code_bytes += n;
    }
    out->segments.push_back(Segment{fi, n, Crc32(at, static_cast<size_t>(n))});
    pos += n;
    ++fi;
  }
  out->raw_size = static_cast<uint32_t>(raw.size());
  const BlockPlan plan = PlanBlock(options_.codec, options_.x86_filter, code_bytes, raw.size(), out->segments.size());
  const bool filter = plan.filter;
  if (filter) X86Filter(raw.data(), raw.size(), true);  // undone when the block is stored
  BlockCodec codec = plan.codec;
  // The slow encoder reports its progress and hears a cancel inside the block.
  LzmaProgress progress = [this, out](uint64_t raw_done) {
    if (raw_done > out->reported) {
      NewDataDone(raw_done - out->reported);
      out->reported = raw_done;
    }
    return !host_.Cancelled();
  };
  bool stopped = false;
  codec.lzma.finder_threads = TakeFinderThreads(codec.method == kLzma ? raw.size() : 0, codec.lzma.binary_tree ? 2 : 1);
  out->decided = true;
  struct Release {
    Writer* w;
    int taken;
    ~Release() { w->ReturnFinderThreads(taken); }
  } release{this, codec.lzma.finder_threads};
  out->method = EncodeDataBlock(raw.data(), raw.size(), codec, progress, &out->stored, &stopped);
  if (stopped) {
    out->error = kErrCancelled;
    return;
  }
  if (filter && out->method == kLzma) {
    out->filter = kX86Filter;
  } else if (filter) {
    X86Filter(reinterpret_cast<uint8_t*>(out->stored.data()), out->stored.size(), false);
  }
  out->crc = Crc32(out->stored.data(), out->stored.size());
}

// A block gets match finder threads from the cores left once every encoder running or about to
// start has one: its share of them among itself, the encoders about to start and those running
// that have not had theirs yet, up to `most` (a share of one is made two, below). One block on two
// cores, two blocks on four or six get two each; of many blocks only the last few (as the others end). They take no more than their
// buffers (counted in WriterThreadMemory).
int Writer::TakeFinderThreads(size_t n, int most) {
  std::lock_guard<Mutex> lock(threads_mu_);
  const size_t unstarted = blocks_ - started_;
  const size_t starting = std::min<size_t>(unstarted, encoders_ > encoding_ ? encoders_ - encoding_ : 0);
  const size_t busy = encoding_ + starting + finders_;
  const size_t sharing = undecided_ + starting;  // this block among them
  --undecided_;
  if (n < kFinderThreadLeast || busy >= cores_) return 0;
  int share = static_cast<int>(std::min<size_t>(static_cast<size_t>(most), (cores_ - busy) / sharing));
  // One spare core still takes both: the whole finder on one thread does nine tenths of the block's
  // work, while its hashing apart is light enough to share a core (one 17 MB block on two cores: 4.5 s
  // alone, 3.9 s with one finder thread, 3.1 s with two).
  if (share == 1 && most >= 2) share = 2;
  finders_ += static_cast<unsigned>(share);
  return share;
}

void Writer::ReturnFinderThreads(int n) {
  if (n == 0) return;
  std::lock_guard<Mutex> lock(threads_mu_);
  finders_ -= static_cast<unsigned>(n);
}

// The blocks are encoded side by side, each from its start, so no one file is "the" file at work
// and none is whole before its last block is: the name and the count follow the bar instead, through
// the files in the order of the data stream. The file the bar is in is named, and each file it has
// gone past counts as done (the last ones once all is encoded). Reporting them as the blocks were
// written in order named nothing until the first block was done (41 % of twelve 20 MB files) and
// counted nothing until the last (0 of 2 files at 97 %).
bool Writer::NewDataDone(uint64_t bytes) {
  const bool go_on = host_.Advance(bytes);  // the bar first, then what it has reached
  {
    std::lock_guard<Mutex> lock(shown_mu_);
    new_done_ += bytes;
    const size_t before = shown_file_;
    while (shown_file_ < files_.size() &&
           files_[shown_file_].start + files_[shown_file_].item->info.size <= new_done_) {
      host_.FileDone(files_[shown_file_].item->name);
      ++shown_file_;
    }
    if (shown_file_ != before && shown_file_ < files_.size()) host_.SetCurrent(files_[shown_file_].item->name);
  }
  return go_on;
}

int Writer::WriteNew() {
  if (options_.block_size == 0 || options_.block_size > kMaxBlockSize) return kErrInternal;
  const size_t count = static_cast<size_t>((new_bytes_ + options_.block_size - 1) / options_.block_size);
  const unsigned threads = WriterThreads(options_.threads, options_.codec, options_.block_size);
  encoders_ = threads;
  blocks_ = count;
  shown_file_ = 0;
  new_done_ = 0;
  if (!files_.empty()) host_.SetCurrent(files_.front().item->name);
  std::vector<std::unique_ptr<EncodedBlock>> slots(count);
  int error = kOk;
  auto produce = [&](size_t j) {
    auto block = std::make_unique<EncodedBlock>();
    {
      std::lock_guard<Mutex> lock(threads_mu_);
      ++started_;
      ++encoding_;
      ++undecided_;
    }
    if (!host_.Cancelled()) Produce(j, block.get());
    {
      std::lock_guard<Mutex> lock(threads_mu_);
      --encoding_;
      if (!block->decided) --undecided_;
    }
    slots[j] = std::move(block);
    return true;
  };
  auto consume = [&](size_t j) {
    std::unique_ptr<EncodedBlock> block = std::move(slots[j]);
    if (host_.Cancelled()) {
      error = kErrCancelled;
      return false;
    }
    if (block->error != kOk) {
      error = block->error;
      return false;
    }
    BlockRecord b;
    b.offset = offset_;
    b.stored_size = static_cast<uint32_t>(block->stored.size());
    b.raw_size = block->raw_size;
    b.method = block->method;
    b.filter = block->filter;
    b.crc = block->crc;
    b.stream_start = table_.stream_size;
    if (!Write(block->stored.data(), block->stored.size())) {
      error = kErrWrite;
      return false;
    }
    table_.blocks.push_back(b);
    table_.stream_size += b.raw_size;
    for (const Segment& s : block->segments) {
      NewFile& f = files_[s.file];
      f.crc = Crc32Combine(f.crc, s.crc, s.length);
    }
    if (!NewDataDone(b.raw_size - block->reported)) {
      error = kErrCancelled;
      return false;
    }
    return true;
  };
  if (!OrderedParallel(count, threads, threads + 2, produce, consume) && error == kOk) error = kErrInternal;
  return error;
}

}  // namespace

uint64_t WriterThreadMemory(const BlockCodec& codec, uint32_t block_size) {
  // The block read in, the room for its compressed bytes, the encoder's tables (and the buffers of
  // the match finder threads it may be given).
  uint64_t encoder =
      codec.method == kLzma ? LzmaEncoderMemory(codec.lzma, block_size) + kFinderThreadMemory : (1u << 20);
  return 2ull * block_size + encoder;
}

unsigned WriterThreads(unsigned requested, const BlockCodec& codec, uint32_t block_size) {
  return WriterThreads(requested, codec, block_size, MemoryBudget());
}

unsigned WriterThreads(unsigned requested, const BlockCodec& codec, uint32_t block_size, uint64_t budget) {
  unsigned threads = requested != 0 ? requested : DefaultThreads();
  // Each thread, plus two finished blocks waiting for their turn to be written.
  const uint64_t waiting = 2ull * block_size + kBaseMemory;
  const uint64_t per_thread = WriterThreadMemory(codec, block_size);
  const uint64_t fit = budget > waiting ? (budget - waiting) / per_thread : 0;
  if (threads > fit) threads = static_cast<unsigned>(fit);
  return threads == 0 ? 1 : threads;
}

int WriteArchive(const std::filesystem::path& archive, const std::vector<SourceItem>& items,
                 const WriteOptions& options, JobHost& host) {
  try {
    Writer w(archive, options, host);
    return w.Run(items);
  } catch (const std::bad_alloc&) {
    return kErrInternal;
  }
}

}  // namespace arc::tev

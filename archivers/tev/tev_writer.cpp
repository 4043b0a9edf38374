#include "archivers/tev/tev_writer.h"

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "archivers/common/archive_lock.h"
#include "archivers/common/atomic_file.h"
#include "archivers/common/errors.h"
#include "archivers/common/parallel.h"
#include "archivers/tev/tev_archive.h"
#include "archivers/tev/tev_memory.h"

namespace arc::tev {
namespace {

constexpr int kSharedBlockLevel = 6;  // deflate level of a block shared by several files
// Memory the job needs besides its compressing threads: the table, the walk, the program itself.
constexpr uint64_t kBaseMemory = 32u << 20;

std::string ExtensionKey(const std::string& name) {
  size_t slash = name.rfind('/');
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
  return NameKey(std::string_view(name).substr(dot));
}

struct NewFile {
  const SourceItem* item;
  uint64_t start = 0;  // in the new part of the data stream
  uint32_t crc = 0;
  uint64_t written = 0;  // bytes in blocks written so far
};

struct Segment {
  size_t file;  // index into the NewFile list
  uint64_t length;
  uint32_t crc;
};

struct EncodedBlock {
  int error = kOk;
  uint8_t method = kStored;
  uint32_t raw_size = 0;
  uint32_t crc = 0;
  std::string stored;
  std::vector<Segment> segments;
  uint64_t reported = 0;  // raw bytes already counted as progress while encoding
};

class Writer {
 public:
  Writer(const std::filesystem::path& archive, const WriteOptions& options, JobHost& host)
      : archive_(archive), options_(options), host_(host) {
    if (options_.block_size == 0) {
      options_.block_size = options_.codec.method == kDeflate ? kDeflateBlockSize : kDefaultBlockSize;
    }
  }

  int Run(const std::vector<SourceItem>& items);

 private:
  int CopyKept(Archive& old, const std::unordered_set<std::string>& replaced);
  int WriteNew();
  void Produce(size_t j, EncodedBlock* out);
  bool Write(const void* data, size_t n) {
    offset_ += n;
    return out_.file().Write(data, n);
  }

  std::filesystem::path archive_;
  WriteOptions options_;
  JobHost& host_;
  AtomicFile out_;
  uint64_t offset_ = 0;
  Table table_;
  std::vector<EntryRecord> new_entries_;
  std::vector<NewFile> files_;  // in stream order
  uint64_t new_bytes_ = 0;
};

int Writer::Run(const std::vector<SourceItem>& all_items) {
  // One entry per name: the first item wins (a list may name a file and its folder both). Names are
  // compared exactly: two files of a case-sensitive folder that differ only in case are both kept.
  // `keys` are what the new entries replace in an old archive.
  std::vector<const SourceItem*> items;
  std::unordered_set<std::string> names, keys;
  for (const SourceItem& it : all_items) {
    if (!IsWellFormedName(it.name)) return it.name.size() > 0xFFFF ? kErrLimit : kErrBadCommand;
    if (!names.insert(it.name).second) continue;
    items.push_back(&it);
    keys.insert(FileKey(it.name));
  }

  ArchiveLock lock;  // held until the new archive is in place
  if (int rc = lock.Acquire(archive_); rc != kOk) return rc;
  bool updating = Stat(archive_).exists;
  Archive old;
  if (updating) {
    int rc = old.Open(archive_);
    if (rc != kOk) return rc == kErrNotFound ? kErrRead : rc;
    if (items.empty()) return kOk;  // nothing to add: the archive stays as it is
  }

  for (const SourceItem* it : items) {
    if (it->info.is_dir || it->info.size == 0) continue;
    files_.push_back(NewFile{it});
  }
  if (options_.group_by_extension) {
    std::stable_sort(files_.begin(), files_.end(), [](const NewFile& a, const NewFile& b) {
      return ExtensionKey(a.item->name) < ExtensionKey(b.item->name);
    });
  }
  for (NewFile& f : files_) {
    f.start = new_bytes_;
    new_bytes_ += f.item->info.size;
  }

  if (!out_.Open(archive_)) return kErrWrite;
  Header h;
  if (options_.codec.method == kDeflate) {
    // The version 1.0 layout, unless blocks copied from the old archive need the newer one.
    h.version_major = 1;
    for (const BlockRecord& b : old.table().blocks) {
      if (b.method == kLzma) h.version_major = kVersionMajor;
    }
  }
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
  host_.SetFileCount(files_.size() + empty.size());
  for (const SourceItem* it : empty) host_.FileDone(it->name);

  if (updating) {
    if (int rc = CopyKept(old, keys); rc != kOk) return rc;
  }
  if (int rc = WriteNew(); rc != kOk) return rc;

  // Entries of new files, in the order of the items.
  std::vector<const NewFile*> by_item(items.size(), nullptr);
  {
    std::unordered_map<const SourceItem*, const NewFile*> index;
    for (const NewFile& f : files_) index[f.item] = &f;
    for (size_t i = 0; i < items.size(); ++i) {
      auto found = index.find(items[i]);
      if (found != index.end()) by_item[i] = found->second;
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
        e.crc = by_item[i]->crc;
      }
    }
    table_.entries.push_back(std::move(e));
  }

  if (table_.blocks.size() > 0xFFFFFFFFu || table_.entries.size() > 0xFFFFFFFFu) return kErrLimit;
  std::string raw_table = EncodeTable(table_);
  if (raw_table.size() > kMaxTableSize) return kErrLimit;
  std::string stored_table;
  Trailer trailer;
  trailer.table_method = EncodeBlock(reinterpret_cast<const uint8_t*>(raw_table.data()), raw_table.size(), 9,
                                     &stored_table);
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

// Keeps the old entries that are not replaced. Every block holding data of a kept file is copied
// byte for byte (its CRC checked first); blocks holding only replaced data are dropped.
int Writer::CopyKept(Archive& old, const std::unordered_set<std::string>& replaced) {
  const Table& t = old.table();
  std::vector<const EntryRecord*> kept;
  for (const EntryRecord& e : t.entries) {
    if (replaced.count(FileKey(e.name)) == 0) kept.push_back(&e);
  }
  auto block_of = [&t](uint64_t stream_offset) {
    auto it = std::upper_bound(t.blocks.begin(), t.blocks.end(), stream_offset,
                               [](uint64_t v, const BlockRecord& b) { return v < b.stream_start; });
    return static_cast<size_t>(it - t.blocks.begin()) - 1;
  };
  std::vector<char> needed(t.blocks.size(), 0);
  for (const EntryRecord* e : kept) {
    if (e->type != kFile || e->size == 0) continue;
    size_t first = block_of(e->offset), last = block_of(e->offset + e->size - 1);
    for (size_t b = first; b <= last; ++b) needed[b] = 1;
  }
  std::vector<uint64_t> new_start(t.blocks.size(), 0);
  std::string stored;
  for (size_t i = 0; i < t.blocks.size(); ++i) {
    if (!needed[i]) {
      if (!host_.Advance(t.blocks[i].stored_size)) return kErrCancelled;
      continue;
    }
    if (int rc = old.ReadStored(i, &stored); rc != kOk) return rc;
    BlockRecord b = t.blocks[i];
    b.offset = offset_;
    b.stream_start = table_.stream_size;
    new_start[i] = table_.stream_size;
    if (!Write(stored.data(), stored.size())) return kErrWrite;
    table_.blocks.push_back(b);
    table_.stream_size += b.raw_size;
    if (!host_.Advance(b.stored_size)) return kErrCancelled;
  }
  for (const EntryRecord* e : kept) {
    EntryRecord copy = *e;
    if (copy.type == kFile && copy.size > 0) {
      size_t b = block_of(copy.offset);
      copy.offset = copy.offset - t.blocks[b].stream_start + new_start[b];
    } else {
      copy.offset = 0;
    }
    table_.entries.push_back(std::move(copy));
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
  while (pos < end) {
    const NewFile& f = files_[fi];
    uint64_t in_file = pos - f.start;
    uint64_t n = std::min(end - pos, f.item->info.size - in_file);
    if (!ReadRange(f.item->full, in_file, raw.data() + (pos - begin), static_cast<size_t>(n))) {
      out->error = kErrRead;
      return;
    }
    out->segments.push_back(Segment{fi, n, Crc32(raw.data() + (pos - begin), static_cast<size_t>(n))});
    pos += n;
    ++fi;
  }
  out->raw_size = static_cast<uint32_t>(raw.size());
  // Deflate (version 1.0 archives): a block shared by several files is already helped by their
  // shared window, level 6 gives within half a percent of level 9's size there at half its time.
  BlockCodec codec = options_.codec;
  if (out->segments.size() > 1) codec.deflate_level = std::min(codec.deflate_level, kSharedBlockLevel);
  // The slow encoder reports its progress and hears a cancel inside the block.
  LzmaProgress progress = [this, out](uint64_t raw_done) {
    if (raw_done > out->reported) {
      host_.Advance(raw_done - out->reported);
      out->reported = raw_done;
    }
    return !host_.Cancelled();
  };
  bool stopped = false;
  out->method = EncodeDataBlock(raw.data(), raw.size(), codec, progress, &out->stored, &stopped);
  if (stopped) {
    out->error = kErrCancelled;
    return;
  }
  out->crc = Crc32(out->stored.data(), out->stored.size());
}

int Writer::WriteNew() {
  if (options_.block_size == 0 || options_.block_size > kMaxBlockSize) return kErrInternal;
  const size_t count = static_cast<size_t>((new_bytes_ + options_.block_size - 1) / options_.block_size);
  const unsigned threads = WriterThreads(options_.threads, options_.codec, options_.block_size);
  std::vector<std::unique_ptr<EncodedBlock>> slots(count);
  int error = kOk;
  auto produce = [&](size_t j) {
    auto block = std::make_unique<EncodedBlock>();
    if (!host_.Cancelled()) Produce(j, block.get());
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
    if (!block->segments.empty()) host_.SetCurrent(files_[block->segments.front().file].item->name);
    BlockRecord b;
    b.offset = offset_;
    b.stored_size = static_cast<uint32_t>(block->stored.size());
    b.raw_size = block->raw_size;
    b.method = block->method;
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
      if ((f.written += s.length) == f.item->info.size) host_.FileDone(f.item->name);
    }
    if (!host_.Advance(b.raw_size - block->reported)) {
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
  // The block read in, the room for its compressed bytes, the encoder's tables.
  uint64_t encoder = codec.method == kLzma ? LzmaEncoderMemory(codec.lzma, block_size) : (1u << 20);
  return 2ull * block_size + encoder;
}

unsigned WriterThreads(unsigned requested, const BlockCodec& codec, uint32_t block_size) {
  unsigned threads = requested != 0 ? requested : DefaultThreads();
  // Each thread, plus two finished blocks waiting for their turn to be written.
  const uint64_t budget = MemoryBudget(), waiting = 2ull * block_size + kBaseMemory;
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

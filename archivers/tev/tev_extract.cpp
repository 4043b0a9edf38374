#include "archivers/tev/tev_extract.h"

#include <algorithm>
#include <memory>
#include <system_error>

#include "archivers/common/atomic_file.h"
#include "archivers/common/errors.h"
#include "archivers/common/parallel.h"
#include "archivers/common/safe_path.h"
#include "archivers/tev/tev_archive.h"

namespace arc::tev {
namespace {

namespace fs = std::filesystem;

bool Selected(const std::string& name, const std::vector<std::string>& patterns) {
  if (patterns.empty()) return true;
  std::string key = NameKey(name);
  for (std::string p : patterns) {
    if (p == "*" || p == "*.*") return true;
    std::replace(p.begin(), p.end(), '\\', '/');
    while (!p.empty() && p.back() == '/') p.pop_back();
    p = NameKey(p);
    if (p.empty()) continue;
    if (key == p || (key.size() > p.size() && key.compare(0, p.size(), p) == 0 && key[p.size()] == '/')) return true;
  }
  return false;
}

struct Target {
  const EntryRecord* entry;
  fs::path path;
};

struct Slot {
  int error = kOk;
  std::vector<uint8_t> raw;
};

class Extractor {
 public:
  Extractor(const fs::path& archive, const fs::path& destination, const ExtractOptions& options, JobHost& host)
      : archive_path_(archive), destination_(destination), options_(options), host_(host) {}
  int Run();

 private:
  // Opens the output of a file (asking before it replaces one). False only when the job must stop.
  bool Start(const Target& t);
  void Finish(const Target& t);
  void Note(int error) {
    if (error_ == kOk) error_ = error;
  }

  fs::path archive_path_, destination_;
  ExtractOptions options_;
  JobHost& host_;
  Archive archive_;
  int error_ = kOk;
  bool stop_ = false;
  bool skipped_ = false;
  bool yes_all_ = false, no_all_ = false;
  // The file being written.
  std::unique_ptr<AtomicFile> out_;
  bool skip_ = false, damaged_ = false;
  uint32_t crc_ = 0;
};

bool Extractor::Start(const Target& t) {
  skip_ = false;
  damaged_ = false;
  crc_ = 0;
  out_.reset();
  host_.SetCurrent(t.entry->name);
  if (options_.test_only) return true;
  std::error_code ec;
  fs::file_status st = fs::symlink_status(t.path, ec);
  if (fs::exists(st)) {
    if (fs::is_directory(st)) {
      Note(kErrWrite);
      skip_ = true;
      return true;
    }
    bool overwrite = yes_all_;
    if (!yes_all_ && !no_all_) {
      switch (host_.AskOverwrite(t.path)) {
        case OverwriteAnswer::kYes: overwrite = true; break;
        case OverwriteAnswer::kNo: break;
        case OverwriteAnswer::kYesToAll: overwrite = yes_all_ = true; break;
        case OverwriteAnswer::kNoToAll: no_all_ = true; break;
        case OverwriteAnswer::kCancel:
          Note(kErrCancelled);
          stop_ = true;
          return false;
      }
    }
    if (!overwrite) {
      skipped_ = true;
      skip_ = true;
      return true;
    }
  }
  fs::create_directories(t.path.parent_path(), ec);
  out_ = std::make_unique<AtomicFile>();
  if (!out_->Open(t.path)) {
    out_.reset();
    Note(kErrWrite);
    skip_ = true;
  }
  return true;
}

void Extractor::Finish(const Target& t) {
  if (skip_) return;
  if (damaged_ || crc_ != t.entry->crc) {
    if (out_) out_->Abandon();
    out_.reset();
    Note(damaged_ ? kErrDamaged : kErrCrc);
    return;
  }
  if (out_) {
    if (!out_->Commit()) {
      out_.reset();
      Note(kErrWrite);
      return;
    }
    out_.reset();
    ApplyMetadata(t.path, t.entry->times, t.entry->attributes);
  }
}

int Extractor::Run() {
  if (int rc = archive_.Open(archive_path_); rc != kOk) return rc;
  const Table& table = archive_.table();

  // Every name is checked before anything is written.
  std::vector<Target> dirs, files;
  for (const EntryRecord& e : table.entries) {
    if (!Selected(e.name, options_.patterns)) continue;
    fs::path rel;
    if (!MakeSafeRelativePath(e.name, &rel)) return kErrUnsafeName;
    (e.type == kDirectory ? dirs : files).push_back(Target{&e, destination_ / rel});
  }
  bool everything = options_.patterns.empty();
  for (const std::string& p : options_.patterns) everything |= p == "*" || p == "*.*";
  if (!everything && dirs.empty() && files.empty()) return kErrNoFiles;
  std::stable_sort(files.begin(), files.end(), [](const Target& a, const Target& b) {
    return a.entry->offset < b.entry->offset;
  });
  uint64_t total = 0;
  for (const Target& t : files) total += t.entry->size;
  host_.SetTotal(total);

  std::error_code ec;
  if (!options_.test_only) {
    fs::create_directories(destination_, ec);
    if (!fs::is_directory(destination_, ec)) return kErrWrite;
    for (const Target& d : dirs) {
      fs::create_directories(d.path, ec);
      if (!fs::is_directory(d.path, ec)) Note(kErrWrite);
    }
  }

  // Empty files need no data; then the others in the order of their data.
  std::vector<Target> with_data;
  for (const Target& t : files) {
    if (t.entry->size > 0) {
      with_data.push_back(t);
      continue;
    }
    if (!Start(t)) break;
    Finish(t);
  }

  // The blocks that hold data of the chosen files, in stream order.
  const auto& blocks = table.blocks;
  std::vector<size_t> needed;
  for (const Target& t : with_data) {
    auto first = std::upper_bound(blocks.begin(), blocks.end(), t.entry->offset,
                                  [](uint64_t v, const BlockRecord& b) { return v < b.stream_start; }) - blocks.begin() - 1;
    uint64_t last_byte = t.entry->offset + t.entry->size - 1;
    for (size_t b = static_cast<size_t>(first); b < blocks.size() && blocks[b].stream_start <= last_byte; ++b) {
      if (needed.empty() || needed.back() < b) needed.push_back(b);
    }
  }

  unsigned threads = options_.threads != 0 ? options_.threads : DefaultThreads();
  std::vector<std::unique_ptr<Slot>> slots(needed.size());
  size_t fi = 0;
  bool started = false;
  auto produce = [&](size_t k) {
    auto slot = std::make_unique<Slot>();
    std::string scratch;
    if (!host_.Cancelled()) slot->error = archive_.ReadRaw(needed[k], &scratch, &slot->raw);
    slots[k] = std::move(slot);
    return true;
  };
  auto consume = [&](size_t k) {
    if (stop_) return false;
    std::unique_ptr<Slot> slot = std::move(slots[k]);
    const BlockRecord& b = blocks[needed[k]];
    const uint64_t bs = b.stream_start, be = bs + b.raw_size;
    uint64_t done = 0;
    while (fi < with_data.size() && with_data[fi].entry->offset < be) {
      const Target& t = with_data[fi];
      if (!started) {
        if (!Start(t)) return false;
        started = true;
      }
      const uint64_t from = std::max(bs, t.entry->offset);
      const uint64_t to = std::min(be, t.entry->offset + t.entry->size);
      if (slot->error != kOk || slot->raw.size() != b.raw_size) {
        damaged_ = true;
      } else if (!damaged_) {
        const uint8_t* p = slot->raw.data() + (from - bs);
        crc_ = Crc32(p, static_cast<size_t>(to - from), crc_);
        if (out_ && !skip_ && !out_->file().Write(p, static_cast<size_t>(to - from))) {
          out_->Abandon();
          out_.reset();
          Note(kErrWrite);
          skip_ = true;
        }
      }
      done += to - from;
      if (t.entry->offset + t.entry->size > be) break;
      Finish(t);
      started = false;
      ++fi;
    }
    if (slot->error == kErrRead) Note(kErrRead);
    if (!host_.Advance(done)) {
      Note(kErrCancelled);
      return false;
    }
    return true;
  };
  if (!stop_) OrderedParallel(needed.size(), threads, threads + 2, produce, consume);
  if (out_) {
    out_->Abandon();
    out_.reset();
  }
  if (!options_.test_only) {
    // Folders last (writing into a folder changes its times), the deepest first.
    for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) ApplyMetadata(it->path, it->entry->times, it->entry->attributes);
  }
  if (error_ == kOk && host_.Cancelled()) error_ = kErrCancelled;
  if (error_ != kOk) return error_;
  return skipped_ ? kErrSkipped : kOk;
}

}  // namespace

int ExtractArchive(const fs::path& archive, const fs::path& destination, const ExtractOptions& options,
                   JobHost& host) {
  try {
    Extractor x(archive, destination, options, host);
    return x.Run();
  } catch (const std::bad_alloc&) {
    return kErrInternal;
  } catch (const std::filesystem::filesystem_error&) {
    return kErrWrite;
  }
}

}  // namespace arc::tev

#include "archivers/tev/tev_extract.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <memory>
#include <system_error>
#include <unordered_map>

#include "archivers/common/compose.h"
#include "archivers/common/extract_file.h"
#include "archivers/common/errors.h"
#include "archivers/common/parallel.h"
#include "archivers/common/safe_path.h"
#include "archivers/common/sync.h"
#include "archivers/tev/tev_archive.h"
#include "archivers/common/memory_budget.h"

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
  std::vector<uint8_t> raw;  // kept only when a file that spans blocks needs it
  std::atomic<uint64_t> done{0};  // bytes of the files written by the workers
};

// The files of one block are written on several threads, but their overwrite questions come in the
// files' order: a file that must ask waits until every file before it in the block is done (written,
// skipped or failed), as when one thread wrote them all.
class InOrder {
 public:
  explicit InOrder(size_t n) : passed_(n, 0) {}
  void WaitTurn(size_t i) {
    std::unique_lock<Mutex> lock(mu_);
    ++waiting_;
    cv_.wait(lock, [&] { return frontier_ >= i; });
    --waiting_;
  }
  void Pass(size_t i) {
    std::lock_guard<Mutex> lock(mu_);
    passed_[i] = 1;
    const size_t before = frontier_;
    while (frontier_ < passed_.size() && passed_[frontier_]) ++frontier_;
    if (waiting_ && frontier_ != before) cv_.notify_all();
  }

 private:
  Mutex mu_;
  CondVar cv_;
  std::vector<char> passed_;
  size_t frontier_ = 0;  // every file before it has passed
  int waiting_ = 0;
};

// One file being written.
struct Output {
  std::unique_ptr<ExtractedFile> file;
  bool skip = false, damaged = false;
  uint32_t crc = 0;
};

class Extractor {
 public:
  Extractor(const fs::path& archive, const fs::path& destination, const ExtractOptions& options, JobHost& host)
      : archive_path_(archive), destination_(destination), options_(options), host_(host) {}
  int Run();

 private:
  enum class Answer { kWrite, kSkip, kCancel };
  // Asks before a file is replaced (or answers from an earlier "all"); the caller holds ask_mu_.
  Answer Ask(const fs::path& path, const EntryRecord& incoming, const EntryRecord* earlier = nullptr);
  bool DropDuplicates(std::vector<Target>* files);
  // Opens the output of a file (asking before it replaces one; with `order`, only once the files
  // before `index` are done). False only when the job must stop.
  bool Start(const Target& t, Output* o, InOrder* order = nullptr, size_t index = 0);
  void Write(const uint8_t* p, size_t n, Output* o);
  void Finish(const Target& t, Output* o);
  void Note(int error) {
    std::lock_guard<Mutex> lock(mu_);
    if (error_ == kOk) error_ = error;
  }

  fs::path archive_path_, destination_;
  ExtractOptions options_;
  JobHost& host_;
  Archive archive_;
  Mutex mu_;  // error_, skipped_ and the answers for all files
  Mutex ask_mu_;  // one question at a time
  int error_ = kOk;
  std::atomic<bool> stop_{false};
  FolderMaker folders_;
  bool skipped_ = false;
  bool yes_all_ = false, no_all_ = false;
};

FileFacts Facts(const EntryRecord* e) {
  if (!e) return {};
  return FileFacts{e->size, e->times.modified, true};
}

Extractor::Answer Extractor::Ask(const fs::path& path, const EntryRecord& incoming, const EntryRecord* earlier) {
  bool overwrite = yes_all_;
  if (!yes_all_ && !no_all_) {
    switch (host_.AskOverwrite(path, Facts(&incoming), Facts(earlier))) {
      case OverwriteAnswer::kYes: overwrite = true; break;
      case OverwriteAnswer::kNo: break;
      case OverwriteAnswer::kYesToAll: overwrite = yes_all_ = true; break;
      case OverwriteAnswer::kNoToAll: no_all_ = true; break;
      case OverwriteAnswer::kCancel:
        Note(kErrCancelled);
        stop_ = true;
        return Answer::kCancel;
    }
  }
  if (overwrite) return Answer::kWrite;
  std::lock_guard<Mutex> lock(mu_);
  skipped_ = true;
  return Answer::kSkip;
}

// Entries that land on one file (the same name, or names Windows takes for one) would be written
// over one another by different threads: the user is asked about each later one as about an
// existing file, and only the one chosen is written. False when the user cancelled.
bool Extractor::DropDuplicates(std::vector<Target>* files) {
  std::lock_guard<Mutex> ask(ask_mu_);
  std::unordered_map<std::string, size_t> by_key;  // -> index of the one to write
  std::vector<char> drop(files->size(), 0);
  for (size_t i = 0; i < files->size(); ++i) {
    auto [found, fresh] = by_key.emplace(SameFileKey((*files)[i].path), i);
    if (fresh) continue;
    const Answer a = Ask((*files)[i].path, *(*files)[i].entry, (*files)[found->second].entry);
    if (a == Answer::kCancel) return false;
    if (a == Answer::kWrite) {
      drop[found->second] = 1;
      found->second = i;
    } else {
      drop[i] = 1;
    }
  }
  size_t kept = 0;
  for (size_t i = 0; i < files->size(); ++i)
    if (!drop[i]) (*files)[kept++] = (*files)[i];
  files->resize(kept);
  return true;
}

bool Extractor::Start(const Target& t, Output* o, InOrder* order, size_t index) {
  host_.SetCurrent(t.entry->name);
  if (options_.test_only) return true;
  auto fail = [&] {
    o->file.reset();
    Note(kErrWrite);
    o->skip = true;
    return true;
  };
  if (!folders_.Ensure(t.path.parent_path())) return fail();
  // The create itself tells whether the file is there: no look before it.
  o->file = std::make_unique<ExtractedFile>();
  const ExtractedFile::Opened opened = o->file->Create(t.path);
  if (opened == ExtractedFile::Opened::kOk) return true;
  if (opened == ExtractedFile::Opened::kFailed || LinkStat(t.path).is_dir) return fail();
  if (order) order->WaitTurn(index);
  {
    std::lock_guard<Mutex> ask(ask_mu_);
    if (stop_) return false;
    const Answer a = Ask(t.path, *t.entry);
    if (a == Answer::kCancel) return false;
    if (a == Answer::kSkip) {
      o->file.reset();
      o->skip = true;
      return true;
    }
  }
  if (!o->file->CreateReplacing(t.path)) return fail();
  return true;
}

void Extractor::Write(const uint8_t* p, size_t n, Output* o) {
  if (o->damaged) return;
  o->crc = Crc32(p, n, o->crc);
  if (o->file && !o->skip && !o->file->Write(p, n)) {
    o->file->Abandon();
    o->file.reset();
    Note(kErrWrite);
    o->skip = true;
    stop_ = true;  // a full disk stays full: decoding the rest would only waste time
  }
}

void Extractor::Finish(const Target& t, Output* o) {
  host_.FileDone(t.entry->name);
  if (o->skip) return;
  if (o->damaged || o->crc != t.entry->crc) {
    if (o->file) o->file->Abandon();
    o->file.reset();
    Note(o->damaged ? kErrDamaged : kErrCrc);
    return;
  }
  if (o->file) {
    const bool ok = o->file->Commit(t.entry->times, t.entry->attributes);
    o->file.reset();
    if (!ok) Note(kErrWrite);
  }
}

int Extractor::Run() {
  if (int rc = archive_.Open(archive_path_); rc != kOk) return rc;
  const Table& table = archive_.table();

  // Every name is checked before anything is written.
  std::vector<Target> dirs, files;
  for (const EntryRecord& e : table.entries) {
    if (!Selected(e.name, options_.patterns)) continue;
    if (IsDestinationItself(e.name)) continue;
    fs::path rel;
    if (!MakeSafeRelativePath(options_.keep_names ? e.name : ComposedName(e.name), &rel)) return kErrUnsafeName;
    (e.type == kDirectory ? dirs : files).push_back(Target{&e, destination_ / rel});
  }
  bool everything = options_.patterns.empty();
  for (const std::string& p : options_.patterns) everything |= p == "*" || p == "*.*";
  if (!everything && dirs.empty() && files.empty()) return kErrNoFiles;
  if (!options_.test_only && !DropDuplicates(&files)) return kErrCancelled;
  std::stable_sort(files.begin(), files.end(), [](const Target& a, const Target& b) {
    return a.entry->offset < b.entry->offset;
  });
  uint64_t total = 0;
  for (const Target& t : files) total += t.entry->size;
  host_.SetTotal(total);
  host_.SetFileCount(files.size());

  if (!options_.test_only) {
    if (!folders_.Ensure(destination_)) return kErrWrite;
    // Refuse early when the declared sizes cannot fit: better than filling the disk and failing then.
    if (total > FreeSpace(destination_)) {
      folders_.RemoveEmptyMade();
      return kErrWrite;
    }
    for (const Target& d : dirs)
      if (!folders_.Ensure(d.path)) Note(kErrWrite);
  }

  // Empty files need no data.
  const auto& blocks = table.blocks;
  auto block_of = [&blocks](uint64_t stream_offset) {
    return static_cast<size_t>(std::upper_bound(blocks.begin(), blocks.end(), stream_offset,
                                                [](uint64_t v, const BlockRecord& b) { return v < b.stream_start; }) -
                               blocks.begin()) - 1;
  };
  // The others: a file inside one block is written by the thread that decodes the block; a file
  // across blocks by this thread, block after block in stream order.
  std::vector<size_t> needed;                        // block indexes, ascending
  std::vector<std::vector<const Target*>> inner;     // per needed block
  std::vector<const Target*> spans;                  // in stream order
  for (const Target& t : files) {
    if (t.entry->size == 0) {
      Output o;
      if (!Start(t, &o)) break;
      Finish(t, &o);
      continue;
    }
    size_t first = block_of(t.entry->offset), last = block_of(t.entry->offset + t.entry->size - 1);
    for (size_t b = first; b <= last; ++b) {
      if (needed.empty() || needed.back() < b) {
        needed.push_back(b);
        inner.emplace_back();
      }
    }
    if (first == last) {
      inner.back().push_back(&t);
    } else {
      spans.push_back(&t);
    }
  }

  // Each block in flight (threads + 2 of them) holds its stored and its raw bytes at most.
  uint64_t largest = 0;
  for (size_t b : needed) largest = std::max<uint64_t>(largest, uint64_t{blocks[b].raw_size} + blocks[b].stored_size);
  unsigned threads = options_.threads != 0 ? options_.threads : DefaultThreads();
  if (largest > 0) {
    const uint64_t fit = MemoryBudget() / largest;
    threads = static_cast<unsigned>(std::max<uint64_t>(1, std::min<uint64_t>(threads, fit > 3 ? fit - 2 : 1)));
  }
  // Blocks in hand (decoded or being written): a block's files get a share of `threads` writers by
  // how many blocks are in hand when its writing begins, so the last blocks, alone, get them all.
  std::atomic<unsigned> in_hand{0};
  std::vector<std::unique_ptr<Slot>> slots(needed.size());
  // Which needed blocks hold part of a spanning file (their raw bytes go to the consumer).
  std::vector<char> for_spans(needed.size(), 0);
  {
    size_t k = 0;
    for (const Target* t : spans) {
      const uint64_t end = t->entry->offset + t->entry->size;
      while (k < needed.size() && blocks[needed[k]].stream_start + blocks[needed[k]].raw_size <= t->entry->offset) ++k;
      for (size_t j = k; j < needed.size() && blocks[needed[j]].stream_start < end; ++j) for_spans[j] = 1;
    }
  }
  auto produce = [&](size_t k) {
    auto slot = std::make_unique<Slot>();
    ++in_hand;
    struct Leave {
      std::atomic<unsigned>& n;
      ~Leave() { --n; }
    } leave{in_hand};
    if (!stop_ && !host_.Cancelled()) {
      std::string scratch;
      slot->error = archive_.ReadRaw(needed[k], &scratch, &slot->raw);
      const uint64_t bs = blocks[needed[k]].stream_start;
      const std::vector<const Target*>& mine = inner[k];
      if (slot->error != kOk) {
        // Its files are not made at all.
        if (!mine.empty() && !stop_ && !host_.Cancelled()) Note(slot->error == kErrRead ? kErrRead : kErrDamaged);
      } else {
        // A block's files on several threads: under Wine each create and close waits for the server,
        // and many small files would otherwise wait one after another.
        InOrder order(mine.size());
        const unsigned writers = std::max(1u, threads / std::max(1u, in_hand.load()));
        ParallelFor(mine.size(), writers, [&](size_t j) {
          struct PassOnExit {
            InOrder& order;
            size_t j;
            ~PassOnExit() { order.Pass(j); }
          } pass{order, j};
          const Target* t = mine[j];
          // Heard between the files of a block: after a cancel no further file is begun.
          if (stop_ || host_.Cancelled()) return false;
          Output o;
          if (!Start(*t, &o, &order, j)) return false;
          Write(slot->raw.data() + (t->entry->offset - bs), static_cast<size_t>(t->entry->size), &o);
          Finish(*t, &o);
          slot->done += t->entry->size;
          return true;
        });
      }
      if (!for_spans[k]) std::vector<uint8_t>().swap(slot->raw);
    }
    slots[k] = std::move(slot);
    return true;
  };
  // Spanning copies (one range, several files: 4.0) are written side by side as one.
  size_t si = 0, group_end = 0;
  std::vector<Output> span_outs;
  bool started = false;
  auto consume = [&](size_t k) {
    std::unique_ptr<Slot> slot = std::move(slots[k]);
    if (stop_) return false;
    const BlockRecord& b = blocks[needed[k]];
    const uint64_t bs = b.stream_start, be = bs + b.raw_size;
    uint64_t done = slot->done;
    while (si < spans.size() && spans[si]->entry->offset < be) {
      const Target& t = *spans[si];
      if (!started) {
        group_end = si + 1;
        while (group_end < spans.size() && spans[group_end]->entry->offset == t.entry->offset) ++group_end;
        span_outs.clear();
        span_outs.resize(group_end - si);
        for (size_t j = si; j < group_end; ++j)
          if (!Start(*spans[j], &span_outs[j - si])) return false;
        started = true;
      }
      const uint64_t from = std::max(bs, t.entry->offset);
      const uint64_t to = std::min(be, t.entry->offset + t.entry->size);
      for (Output& o : span_outs) {
        if (slot->error != kOk || slot->raw.size() != b.raw_size) {
          o.damaged = true;
        } else {
          Write(slot->raw.data() + (from - bs), static_cast<size_t>(to - from), &o);
        }
        done += to - from;
      }
      if (t.entry->offset + t.entry->size > be) break;
      for (size_t j = si; j < group_end; ++j) Finish(*spans[j], &span_outs[j - si]);
      started = false;
      si = group_end;
    }
    if (slot->error == kErrRead) Note(kErrRead);
    if (!host_.Advance(done)) {
      Note(kErrCancelled);
      stop_ = true;
      return false;
    }
    return true;
  };
  if (!stop_) OrderedParallel(needed.size(), threads, threads + 2, produce, consume);
  for (Output& o : span_outs)
    if (o.file) o.file->Abandon();
  if (error_ == kOk && host_.Cancelled()) error_ = kErrCancelled;
  if (error_ == kErrCancelled) {
    // A cancelled job takes back the folders it made and left empty; the files it finished stay.
    folders_.RemoveEmptyMade();
    return error_;
  }
  if (!options_.test_only) {
    // Folders last (writing into a folder changes its times), the deepest first.
    for (auto it = dirs.rbegin(); it != dirs.rend(); ++it)
      SetFolderMetadata(it->path, it->entry->times, it->entry->attributes);
  }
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

#include "archivers/tev/tev_extract.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <memory>
#include <system_error>
#include <unordered_map>

#include "archivers/common/archive_read_hold.h"
#include "archivers/common/compose.h"
#include "archivers/common/extract_file.h"
#include "archivers/common/errors.h"
#include "archivers/common/parallel.h"
#include "archivers/common/ready_mark.h"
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

// An entry to extract. Its path is made again where it is needed: a table may hold millions of
// entries, and a path kept for each would take several times the table's own memory.
struct Target {
  const EntryRecord* entry;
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
  // The name an entry is written under (composed unless the names are kept as stored), and its path.
  std::string NameOf(const EntryRecord& e) const;
  fs::path PathOf(const Target& t) const;
  // Writes the copies of a range spanning blocks after the first of them is whole (`leader`, the
  // file written from the blocks), from the leader's bytes on disk, a few files at a time. False
  // only when the job must stop.
  bool WriteCopies(const Target* const* copies, size_t n, const Target& leader, const Output& written, bool whole);
  // Opens the output of a file (asking before it replaces one; with `order`, only once the files
  // before `index` are done). False only when the job must stop.
  bool Start(const Target& t, Output* o, InOrder* order = nullptr, size_t index = 0);
  void Write(const uint8_t* p, size_t n, Output* o);
  // True when the file is whole (written and committed, or tested) and its CRC matched.
  bool Finish(const Target& t, Output* o);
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
  unsigned threads_ = 1;  // of the job
};

FileFacts Facts(const EntryRecord* e) {
  if (!e) return {};
  return FileFacts{e->size, e->times.modified, true};
}

std::string Extractor::NameOf(const EntryRecord& e) const {
  return options_.keep_names ? e.name : ComposedName(e.name);
}

fs::path Extractor::PathOf(const Target& t) const {
  fs::path rel;
  MapEntryName(NameOf(*t.entry), &rel);  // mapped (and its fate noted) before anything was written
  return destination_ / rel;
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
// over one another by different threads. The user is asked once for each such group, at its second
// entry, about its last entry against its first: 上書き writes the last one (as if each had
// overwritten the one before), スキップ keeps the first; すべて上書き / すべてスキップ answer the
// groups after it too. A table of a million entries of one name so asks one question, not a
// million. The groups are found by a hash of each key, sorted (16 bytes an entry, not a map of
// every name), and asked about in the order of their second entries. False when the user cancelled.
bool Extractor::DropDuplicates(std::vector<Target>* files) {
  std::lock_guard<Mutex> ask(ask_mu_);
  auto key_of = [&](size_t i) {
    fs::path rel;
    MapEntryName(NameOf(*(*files)[i].entry), &rel);
    return SameFileKey(rel);
  };
  auto hash = [](const std::string& k) {
    uint64_t h = 0xcbf29ce484222325ULL;  // FNV-1a
    for (unsigned char c : k) h = (h ^ c) * 0x100000001b3ULL;
    return h;
  };
  std::vector<std::pair<uint64_t, size_t>> keyed(files->size());
  for (size_t i = 0; i < files->size(); ++i) keyed[i] = {hash(key_of(i)), i};
  std::sort(keyed.begin(), keyed.end());
  std::vector<std::vector<size_t>> groups;  // each in entry order, two entries or more
  for (size_t run = 0; run < keyed.size();) {
    size_t end = run + 1;
    while (end < keyed.size() && keyed[end].first == keyed[run].first) ++end;
    if (end - run > 1) {
      // Equal hashes: the keys themselves decide (a run is one name but for a collision).
      std::vector<std::pair<std::string, size_t>> keys;
      for (size_t k = run; k < end; ++k) keys.emplace_back(key_of(keyed[k].second), keyed[k].second);
      std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      for (size_t a = 0; a < keys.size();) {
        size_t b = a + 1;
        while (b < keys.size() && keys[b].first == keys[a].first) ++b;
        if (b - a > 1) {
          groups.emplace_back();
          for (size_t k = a; k < b; ++k) groups.back().push_back(keys[k].second);
        }
        a = b;
      }
    }
    run = end;
  }
  std::vector<std::pair<uint64_t, size_t>>().swap(keyed);
  std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a[1] < b[1]; });
  std::vector<char> drop(files->size(), 0);
  for (const std::vector<size_t>& g : groups) {
    const Target& first = (*files)[g.front()];
    const Target& last = (*files)[g.back()];
    const Answer a = Ask(PathOf(last), *last.entry, first.entry);
    if (a == Answer::kCancel) return false;
    const size_t keep = a == Answer::kWrite ? g.back() : g.front();
    for (size_t i : g)
      if (i != keep) drop[i] = 1;
  }
  size_t kept = 0;
  for (size_t i = 0; i < files->size(); ++i)
    if (!drop[i]) (*files)[kept++] = (*files)[i];
  files->resize(kept);
  return true;
}

bool Extractor::Start(const Target& target, Output* o, InOrder* order, size_t index) {
  host_.SetCurrent(target.entry->name);
  if (options_.test_only) return true;
  struct {
    const EntryRecord* entry;
    fs::path path;
  } t{target.entry, PathOf(target)};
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

bool Extractor::Finish(const Target& t, Output* o) {
  host_.FileDone(t.entry->name);
  if (o->skip) return false;
  if (o->damaged || o->crc != t.entry->crc) {
    if (o->file) o->file->Abandon();
    o->file.reset();
    Note(o->damaged ? kErrDamaged : kErrCrc);
    return false;
  }
  if (o->file) {
    const bool ok = o->file->Commit(t.entry->times, t.entry->attributes);
    o->file.reset();
    if (!ok) Note(kErrWrite);
    return ok;
  }
  return options_.test_only;
}

bool Extractor::WriteCopies(const Target* const* copies, size_t n, const Target& leader, const Output& written,
                            bool whole) {
  // On a few threads (under Wine each create and close waits for the server), each copying its run
  // of copies from a handle of its own on the leader's file; questions still in the copies' order.
  const unsigned writers = static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>(threads_, n / 8)));
  const size_t per = (n + writers - 1) / writers;
  InOrder order(n);
  auto copy_one = [&](const Target& t, size_t j, File* source, std::vector<uint8_t>* buf) {
    if (stop_ || host_.Cancelled()) return false;
    // The same bytes as the leader's: a copy fails as they did, or by its own CRC. When the leader
    // could not be written, or failed its CRC (the group's CRCs disagree), no copy is made.
    const bool usable = !written.damaged && written.crc == t.entry->crc &&
                        (options_.test_only || (whole && written.crc == leader.entry->crc));
    if (!usable) {
      host_.SetCurrent(t.entry->name);
      host_.FileDone(t.entry->name);
      Note(written.damaged                                                         ? kErrDamaged
           : written.crc != t.entry->crc || written.crc != leader.entry->crc ? kErrCrc
                                                                               : kErrWrite);
      return host_.Advance(t.entry->size);
    }
    Output o;
    if (!Start(t, &o, &order, j)) return false;
    if (o.skip || !o.file) {
      o.crc = written.crc;  // tested, or skipped
      Finish(t, &o);
      return host_.Advance(t.entry->size);
    }
    bool ok = source->IsOpen() || source->OpenRead(PathOf(leader));
    if (ok && buf->empty()) buf->resize(static_cast<size_t>(std::min<uint64_t>(t.entry->size, 1u << 20)));
    ok = ok && source->Seek(0);
    for (uint64_t left = t.entry->size; ok && left > 0 && !o.skip;) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(left, buf->size()));
      ok = source->ReadExact(buf->data(), want);
      if (!ok) break;
      Write(buf->data(), want, &o);
      left -= want;
      if (!host_.Advance(want)) {
        if (o.file) o.file->Abandon();
        return false;
      }
    }
    if (!ok) {
      if (o.file) o.file->Abandon();
      o.file.reset();
      Note(kErrRead);
      host_.FileDone(t.entry->name);
      return true;
    }
    Finish(t, &o);  // its CRC from the bytes read back: a leader changed meanwhile fails it
    return true;
  };
  ParallelFor(writers, writers, [&](size_t w) {
    const size_t from = w * per, to = std::min(n, from + per);
    size_t j = from;
    struct PassRest {  // a run that stops lets the questions of the later runs go on
      InOrder& order;
      size_t& j;
      size_t to;
      ~PassRest() {
        for (; j < to; ++j) order.Pass(j);
      }
    } rest{order, j, to};
    File source;
    std::vector<uint8_t> buf;
    for (; j < to; ++j) {
      const bool go = copy_one(*copies[j], j, &source, &buf);
      order.Pass(j);
      if (!go) {
        stop_ = true;
        ++j;
        return false;
      }
    }
    return true;
  });
  if (host_.Cancelled()) {
    Note(kErrCancelled);
    stop_ = true;
  }
  return !stop_;
}

int Extractor::Run() {
  if (int rc = archive_.Open(archive_path_, options_.memory_budget); rc != kOk) return rc;
  const Table& table = archive_.table();

  // Every name is checked before anything is written.
  std::vector<Target> dirs, files;
  for (const EntryRecord& e : table.entries) {
    if (!Selected(e.name, options_.patterns)) continue;
    fs::path rel;
    std::string mapped;
    const NameFate fate = MapEntryName(NameOf(e), &rel, &mapped);
    if (fate == NameFate::kItself) continue;
    if (fate != NameFate::kKept) host_.Note(NameNote(fate, e.name, mapped));
    if (fate == NameFate::kOutside) {
      Note(kErrUnsafeName);  // skipped; the others still go
      continue;
    }
    (e.type == kDirectory ? dirs : files).push_back(Target{&e});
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
      if (!folders_.Ensure(PathOf(d))) Note(kErrWrite);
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
  threads_ = threads;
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
      const uint64_t bs = blocks[needed[k]].stream_start;
      const std::vector<const Target*>& mine = inner[k];
      // A block's files on several threads, from the front of the block while the rest of it is
      // decoded (item 0, begun first): under Wine each create and close waits for the server, and
      // the decoding and the creates would otherwise add up.
      ReadyMark front;
      InOrder order(mine.size());
      const unsigned writers = std::max(1u, threads / std::max(1u, in_hand.load()));
      ParallelFor(mine.size() + 1, mine.empty() ? 1 : writers + 1, [&](size_t item) {
        if (item == 0) {
          // Ended also when the decoding throws (no memory): the writers waiting for it then stop.
          struct EndOnExit {
            ReadyMark& front;
            const int& error;
            ~EndOnExit() { front.End(error == kOk); }
          } end{front, slot->error};
          slot->error = kErrInternal;
          slot->error = archive_.ReadRaw(needed[k], &scratch, &slot->raw, [&](size_t n) { front.Advance(n); });
          return true;
        }
        const size_t j = item - 1;
        struct PassOnExit {
          InOrder& order;
          size_t j;
          ~PassOnExit() { order.Pass(j); }
        } pass{order, j};
        const Target* t = mine[j];
        // Its bytes, or the block's error: then it is not made at all.
        if (!front.WaitFor(static_cast<size_t>(t->entry->offset - bs + t->entry->size))) return true;
        // Heard between the files of a block: after a cancel no further file is begun.
        if (stop_ || host_.Cancelled()) return false;
        Output o;
        if (!Start(*t, &o, &order, j)) return false;
        Write(slot->raw.data() + (t->entry->offset - bs), static_cast<size_t>(t->entry->size), &o);
        Finish(*t, &o);
        slot->done += t->entry->size;
        return true;
      });
      // (A cancel or a stop between the files leaves the decoding to end on its own.)
      if (slot->error != kOk && !mine.empty() && !stop_ && !host_.Cancelled())
        Note(slot->error == kErrRead ? kErrRead : kErrDamaged);
      if (!for_spans[k]) std::vector<uint8_t>().swap(slot->raw);
    }
    slots[k] = std::move(slot);
    return true;
  };
  // Spanning copies (one range, several files: 4.0): the first of them not skipped (the leader) is
  // written from the blocks, the others then from its bytes on disk (WriteCopies), so that a group
  // of any size keeps a handful of files open, not one per copy.
  size_t si = 0, group_end = 0, leader = 0;
  Output lead;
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
        for (leader = si; leader < group_end; ++leader) {
          lead = Output();
          if (!Start(*spans[leader], &lead)) return false;
          if (!lead.skip) break;
          Finish(*spans[leader], &lead);
          done += spans[leader]->entry->size;
        }
        started = true;
      }
      const uint64_t from = std::max(bs, t.entry->offset);
      const uint64_t to = std::min(be, t.entry->offset + t.entry->size);
      if (leader < group_end) {
        if (slot->error != kOk || slot->raw.size() != b.raw_size) {
          lead.damaged = true;
        } else {
          Write(slot->raw.data() + (from - bs), static_cast<size_t>(to - from), &lead);
        }
        done += to - from;
      }
      if (t.entry->offset + t.entry->size > be) break;
      started = false;
      const size_t copies_from = leader + 1, copies_end = group_end;
      si = group_end;
      if (leader < copies_end) {
        const Target& first = *spans[leader];
        const bool whole = Finish(first, &lead);
        if (copies_from < copies_end) {
          if (!host_.Advance(done)) {
            Note(kErrCancelled);
            stop_ = true;
            return false;
          }
          done = 0;
          if (!WriteCopies(&spans[copies_from], copies_end - copies_from, first, lead, whole)) return false;
        }
      }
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
  if (lead.file) lead.file->Abandon();
  if (error_ == kOk && host_.Cancelled()) error_ = kErrCancelled;
  if (error_ == kErrCancelled) {
    // A cancelled job takes back the folders it made and left empty; the files it finished stay.
    folders_.RemoveEmptyMade();
    return error_;
  }
  if (!options_.test_only) {
    // Folders last (writing into a folder changes its times), the deepest first.
    for (auto it = dirs.rbegin(); it != dirs.rend(); ++it)
      SetFolderMetadata(PathOf(*it), it->entry->times, it->entry->attributes);
  }
  if (error_ != kOk) return error_;
  return skipped_ ? kErrSkipped : kOk;
}

}  // namespace

int ExtractArchive(const fs::path& archive, const fs::path& destination, const ExtractOptions& options,
                   JobHost& host) {
  try {
    // An update of the archive meanwhile is refused at once.
    const ArchiveReadHold hold(archive);
    Extractor x(archive, destination, options, host);
    return x.Run();
  } catch (const std::bad_alloc&) {
    return kErrInternal;
  } catch (const std::filesystem::filesystem_error&) {
    return kErrWrite;
  }
}

}  // namespace arc::tev

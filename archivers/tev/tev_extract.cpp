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
#include "archivers/common/extract_plan.h"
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
  size_t entry = 0;  // its index in the table
  std::unique_ptr<ExtractedFile> file;
  bool skip = false, damaged = false;
  uint32_t crc = 0;
};

class Extractor {
 public:
  Extractor(const fs::path& archive, const ExtractSwitches& switches, const ExtractOptions& options, JobHost& host)
      : archive_path_(archive), options_(options), host_(host), plan_(switches, host) {}
  int Run();

 private:
  size_t Index(const Target& t) const { return static_cast<size_t>(t.entry - archive_.table().entries.data()); }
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
  void Cancelled() {
    cancelled_ = true;
    stop_ = true;
  }

  fs::path archive_path_;
  ExtractOptions options_;
  JobHost& host_;
  Archive archive_;
  ExtractPlan plan_;  // targets, questions, folders and the job's code
  std::atomic<bool> stop_{false}, cancelled_{false};
  unsigned threads_ = 1;  // of the job
};

bool Extractor::Start(const Target& target, Output* o, InOrder* order, size_t index) {
  host_.SetCurrent(target.entry->name);
  o->entry = Index(target);
  if (options_.test_only) return true;
  const fs::path path = plan_.Target(o->entry);
  auto fail = [&] {
    o->file.reset();
    plan_.Fail(o->entry, kErrWrite);
    o->skip = true;
    return true;
  };
  if (!plan_.Folders().Ensure(path.parent_path())) return fail();
  o->file = std::make_unique<ExtractedFile>();
  // A name several entries share was answered before extraction began.
  if (plan_.Replaces(o->entry)) return o->file->CreateReplacing(path) ? true : fail();
  // The create itself tells whether the file is there: no look before it.
  const ExtractedFile::Opened opened = o->file->Create(path);
  if (opened == ExtractedFile::Opened::kOk) return true;
  if (opened == ExtractedFile::Opened::kFailed || LinkStat(path).is_dir) return fail();
  if (order) order->WaitTurn(index);
  switch (plan_.AskAtCreate(o->entry, &stop_)) {
    case ExtractPlan::Answer::kCancel:
      if (plan_.UserCancelled()) Cancelled();
      return false;
    case ExtractPlan::Answer::kSkip:
      o->file.reset();
      o->skip = true;
      return true;
    case ExtractPlan::Answer::kWrite: break;
  }
  if (!o->file->CreateReplacing(path)) return fail();
  return true;
}

void Extractor::Write(const uint8_t* p, size_t n, Output* o) {
  if (o->damaged) return;
  o->crc = Crc32(p, n, o->crc);
  if (o->file && !o->skip && !o->file->Write(p, n)) {
    o->file->Abandon();
    o->file.reset();
    plan_.Fail(o->entry, kErrWrite);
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
    plan_.Fail(Index(t), o->damaged ? kErrDamaged : kErrCrc);
    return false;
  }
  if (o->file) {
    const bool ok = o->file->Commit(t.entry->times, t.entry->attributes);
    o->file.reset();
    if (!ok) plan_.Fail(Index(t), kErrWrite);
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
      plan_.Fail(Index(t), written.damaged                                                         ? kErrDamaged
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
    bool ok = source->IsOpen() || source->OpenRead(plan_.Target(Index(leader)));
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
      plan_.Fail(Index(t), kErrRead);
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
  if (host_.Cancelled()) Cancelled();
  return !stop_;
}

int Extractor::Run() {
  if (int rc = archive_.Open(archive_path_, options_.memory_budget); rc != kOk) return rc;
  const Table& table = archive_.table();

  // Every name is checked before anything is written.
  std::vector<char> chosen(table.entries.size(), 1);
  if (!options_.patterns.empty())
    for (size_t i = 0; i < chosen.size(); ++i) chosen[i] = Selected(table.entries[i].name, options_.patterns);
  const size_t named = plan_.MapNames(table.entries.size(), [&table, &chosen](size_t i) {
    const EntryRecord& e = table.entries[i];
    ListedEntry l;
    l.name = e.name;
    l.chosen = chosen[i] != 0;
    l.folder = e.type == kDirectory;
    l.size = e.size;
    l.times = e.times;
    l.attributes = e.attributes;
    return l;
  });
  bool everything = options_.patterns.empty();
  for (const std::string& p : options_.patterns) everything |= p == "*" || p == "*.*";
  if (!everything && named == 0) return kErrNoFiles;
  // Names several entries share are asked about now; an existing file of one entry's own name when
  // its create finds it. Then the destination, the free space and the folders.
  if (int rc = plan_.Decide(); rc != kOk) return rc;
  std::vector<Target> files;
  files.reserve(plan_.Files().size());
  for (size_t i : plan_.Files()) files.push_back(Target{&table.entries[i]});
  std::stable_sort(files.begin(), files.end(), [](const Target& a, const Target& b) {
    return a.entry->offset < b.entry->offset;
  });
  host_.SetTotal(plan_.TotalBytes());
  host_.SetFileCount(files.size());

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
      std::vector<char> unmade(mine.size(), 0);  // files the block's error kept from being made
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
        if (!front.WaitFor(static_cast<size_t>(t->entry->offset - bs + t->entry->size))) {
          unmade[j] = 1;
          return true;
        }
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
      if (slot->error != kOk && !stop_ && !host_.Cancelled())
        for (size_t j = 0; j < mine.size(); ++j)
          if (unmade[j]) plan_.Fail(Index(*mine[j]), slot->error == kErrRead ? kErrRead : kErrDamaged);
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
            Cancelled();
            return false;
          }
          done = 0;
          if (!WriteCopies(&spans[copies_from], copies_end - copies_from, first, lead, whole)) return false;
        }
      }
    }
    if (slot->error == kErrRead) plan_.Fail(kErrRead);
    if (!host_.Advance(done)) {
      Cancelled();
      return false;
    }
    return true;
  };
  if (!stop_) OrderedParallel(needed.size(), threads, threads + 2, produce, consume);
  if (lead.file) lead.file->Abandon();
  // A cancelled job takes back the folders it made and left empty; the files it finished stay.
  if (cancelled_ || host_.Cancelled()) return plan_.Cancel();
  return plan_.Finish();  // folders' times last (writing into a folder changes them)
}

}  // namespace

int ExtractArchive(const fs::path& archive, const fs::path& destination, const ExtractOptions& options,
                   JobHost& host) {
  try {
    // An update of the archive meanwhile is refused at once.
    const ArchiveReadHold hold(archive);
    ExtractSwitches switches;
    switches.destination = destination;
    switches.keep_names = options.keep_names;
    switches.look_first = false;  // the create itself tells whether a file is there
    switches.test_only = options.test_only;
    Extractor x(archive, switches, options, host);
    return x.Run();
  } catch (const std::bad_alloc&) {
    return kErrInternal;
  } catch (const std::filesystem::filesystem_error&) {
    return kErrWrite;
  }
}

}  // namespace arc::tev

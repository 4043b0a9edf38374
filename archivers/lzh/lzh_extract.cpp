// Extracting and testing: the archive's headers are all read and every name checked before
// anything is written; then the members are decoded on several threads, each straight into its
// file (removed when the member's CRC is wrong), or, where it replaces a file, into a temporary file
// beside it that takes the existing file's place only once the CRC is right.
#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "archivers/common/archive_read_hold.h"
#include "archivers/common/compose.h"
#include "archivers/common/extract_file.h"
#include "archivers/common/codepage.h"
#include "archivers/common/errors.h"
#include "archivers/common/file_io.h"
#include "archivers/common/parallel.h"
#include "archivers/common/safe_path.h"
#include "archivers/lzh/lzh_archive.h"

namespace fs = std::filesystem;

namespace lzh {

namespace {

int FromDecode(DecodeStatus st) {
  switch (st) {
    case DecodeStatus::kOk: return arc::kOk;
    case DecodeStatus::kDamaged: return arc::kErrDamaged;
    case DecodeStatus::kReadError: return arc::kErrRead;
    case DecodeStatus::kStopped: return arc::kErrWrite;
    case DecodeStatus::kUnsupported: return arc::kErrUnsupported;
  }
  return arc::kErrInternal;
}

// Sequential reads of one member's data through positional reads (several threads share the file).
ReadFn MemberReader(arc::ArchiveSource& src, const Entry& e, uint64_t* cursor) {
  *cursor = e.data_offset;
  uint64_t end = e.data_offset + e.packed;
  return [&src, cursor, end](uint8_t* buf, size_t n) -> int64_t {
    uint64_t left = end - *cursor;
    size_t k = static_cast<size_t>(std::min<uint64_t>(n, left));
    if (k == 0) return 0;
    if (!src.ReadAt(*cursor, buf, k)) return -1;
    *cursor += k;
    return static_cast<int64_t>(k);
  };
}

// Decodes one member into `write`, checking its CRC. `stop` is polled for cancelling.
int DecodeMember(arc::ArchiveSource& src, const Entry& e, const WriteFn& write, arc::JobHost* host, std::atomic<bool>* stop) {
  if (e.method == Method::kUnknown) return arc::kErrUnsupported;
  uint64_t cursor;
  ReadFn read = MemberReader(src, e, &cursor);
  uint16_t crc = 0;
  uint64_t got = 0;
  bool cancelled = false;
  WriteFn sink = [&](const uint8_t* d, size_t n) {
    crc = Crc16(crc, d, n);
    got += n;
    if (!write(d, n)) return false;
    if (host && !host->Advance(n)) {
      cancelled = true;
      return false;
    }
    if (stop && stop->load()) {
      cancelled = true;
      return false;
    }
    return true;
  };
  DecodeStatus st = Decode(e.method, read, e.packed, e.original, sink);
  if (cancelled) return arc::kErrCancelled;
  if (st != DecodeStatus::kOk) return FromDecode(st);
  if (got != e.original) return arc::kErrDamaged;
  if (crc != e.crc && !e.is_dir) return arc::kErrCrc;
  return arc::kOk;
}

bool Selected(const Entry& e, const std::vector<std::string>& patterns) {
  if (patterns.empty()) return true;
  std::string last = e.name.substr(e.name.find_last_of('/') == std::string::npos ? 0 : e.name.find_last_of('/') + 1);
  for (const auto& p : patterns) {
    std::string q = p;
    std::replace(q.begin(), q.end(), '\\', '/');
    if (arc::WildcardMatch(q, e.name) || arc::WildcardMatch(q, last)) return true;
  }
  return false;
}

struct Planned {
  size_t entry;
  fs::path target;
  bool replace = false;  // a file is there, and the user agreed to replace it
};

// No LHA method gives more than 65,535 matches of 256 bytes for a block of a few bytes (a tree of
// one symbol codes it in no bits): 2^22 to one is out of reach, and stored data is its own size.
bool ImpossibleSize(const Entry& e) {
  if (e.method == Method::kLh0 || e.method == Method::kLz4) return e.original > e.packed;
  return e.original / (uint64_t{1} << 22) > e.packed + 64;
}

}  // namespace

int TestArchive(arc::ArchiveSource& src, arc::JobHost* host, uint64_t max_output) {
  Archive a;
  int rc = ScanArchive(src, &a);
  if (rc != arc::kOk) return rc;
  uint64_t budget = max_output;
  int first = arc::kOk;
  for (const Entry& e : a.entries) {
    if (e.is_symlink) {
      if (first == arc::kOk) first = arc::kErrUnsupported;
      continue;
    }
    if (max_output && e.original > budget) return first != arc::kOk ? first : arc::kErrLimit;
    budget -= max_output ? e.original : 0;
    int r = DecodeMember(src, e, [](const uint8_t*, size_t) { return true; }, host, nullptr);
    if (r == arc::kErrCancelled) return r;
    if (r != arc::kOk && first == arc::kOk) first = r;
  }
  return first;
}

int ExtractArchive(const fs::path& archive, const ExtractOptions& opt, arc::JobHost& host) {
  arc::FileInfo ai = arc::Stat(archive);
  if (!ai.exists) return arc::kErrNotFound;
  if (ai.is_dir) return arc::kErrNotArchive;
  const arc::ArchiveReadHold hold(archive);  // an update of it meanwhile is refused at once
  arc::File f;
  if (!f.OpenRead(archive)) return arc::kErrRead;
  arc::FileSource src(f);
  Archive a;
  int rc = ScanArchive(src, &a);
  if (rc != arc::kOk) return rc;

  // Every selected name is checked before anything is written.
  std::vector<fs::path> rel(a.entries.size());
  std::vector<char> chosen(a.entries.size(), 0);
  bool any = false, unsafe = false;
  for (size_t i = 0; i < a.entries.size(); i++) {
    const Entry& e = a.entries[i];
    if (!Selected(e, opt.patterns)) continue;
    std::string mapped;
    const arc::NameFate fate =
        e.is_dir && e.name.empty() ? arc::NameFate::kItself
                                   : arc::MapEntryName(opt.keep_names ? e.name : arc::ComposedName(e.name), &rel[i], &mapped);
    if (fate == arc::NameFate::kItself) {  // "./": the destination itself
      any = true;
      continue;
    }
    if (fate != arc::NameFate::kKept) host.Note(arc::NameNote(fate, e.name, mapped));
    if (fate == arc::NameFate::kOutside) {
      unsafe = true;  // skipped; the others still go
      any = true;
      continue;
    }
    if (!opt.paths && !e.is_dir) rel[i] = rel[i].filename();
    chosen[i] = 1;
    any = true;
  }
  if (!any) return arc::kErrNoFiles;

  fs::path dest = opt.dest;
  {
    // "D:\out\\" and the like: trailing separators beyond a root are dropped.
    std::string d = arc::PathToUtf8(dest);
    while (d.size() > 1 && (d.back() == '\\' || d.back() == '/') &&
           !(d.size() == 3 && d[1] == ':') && !(d.size() == 1))
      d.pop_back();
    dest = arc::PathFromUtf8(d);
  }
  if (dest.empty()) dest = ".";
  arc::FileInfo di = arc::Stat(dest);
  arc::FolderMaker folders;  // those this job made go again when it is cancelled (when empty)
  if (!di.exists) {
    if (!opt.create_dest) return arc::kErrNotFound;
    if (!folders.Ensure(dest)) return arc::kErrWrite;
  } else if (!di.is_dir) {
    return arc::kErrWrite;
  }
  auto cancelled_job = [&folders] {
    folders.RemoveEmptyMade();
    return arc::kErrCancelled;
  };
  // In a folder made just now nothing can be overwritten: no need to look at each target.
  const bool fresh_dest = !di.exists;
  arc::ExistingFiles existing;  // elsewhere one listing per folder

  // Plan: folders to make, files to write, questions asked in the archive's order.
  int first_error = unsafe ? static_cast<int>(arc::kErrUnsafeName) : arc::kOk;
  bool user_skipped = false;
  auto note = [&](int code) {
    if (first_error == arc::kOk) first_error = code;
  };
  bool yes_all = opt.overwrite == OverwritePolicy::kAlways, no_all = opt.overwrite == OverwritePolicy::kNever;
  std::vector<Planned> files;
  std::vector<Planned> dirs;
  std::map<std::string, size_t> planned;  // folded target -> index in files
  // One answer per name: the answer to a name's first question (its existing file, or its earlier
  // member) holds for every later member of that name; a million members of one name ask once.
  std::map<std::string, bool> answered;
  uint64_t total = 0;
  for (size_t i = 0; i < a.entries.size(); i++) {
    if (!chosen[i]) continue;
    const Entry& e = a.entries[i];
    fs::path target = dest / rel[i];
    if (e.is_symlink) {
      // Links are not created: one could point outside the destination.
      note(arc::kErrUnsupported);
      continue;
    }
    if (e.is_dir) {
      if (opt.paths && opt.dirs) dirs.push_back({i, target});
      continue;
    }
    if (e.method == Method::kUnknown) {
      note(arc::kErrUnsupported);
      continue;
    }
    // A size the data cannot reach is damage, known now: it must not count against the free space.
    if (ImpossibleSize(e)) {
      note(arc::kErrDamaged);
      continue;
    }
    std::string key = arc::SameFileKey(target);
    auto it = planned.find(key);
    const arc::FileInfo ti = fresh_dest ? arc::FileInfo{} : existing.Look(target);
    bool exists = ti.exists || it != planned.end();
    if (ti.exists && ti.is_dir) {
      note(arc::kErrWrite);
      continue;
    }
    if (exists) {
      bool write = false;
      if (yes_all) {
        write = true;
      } else if (no_all) {
        write = false;
      } else if (opt.overwrite == OverwritePolicy::kNewer) {
        write = it == planned.end() ? e.times.modified > ti.times.modified : true;
      } else if (auto known = answered.find(key); known != answered.end()) {
        write = known->second;
        user_skipped = user_skipped || !write;
      } else {
        arc::FileFacts earlier;
        if (it != planned.end()) {
          const auto& first = a.entries[files[it->second].entry];
          earlier = {first.original, first.times.modified, true};
        }
        switch (host.AskOverwrite(target, arc::FileFacts{e.original, e.times.modified, true}, earlier)) {
          case arc::OverwriteAnswer::kYes: write = true; break;
          case arc::OverwriteAnswer::kNo: write = false; user_skipped = true; break;
          case arc::OverwriteAnswer::kYesToAll: write = yes_all = true; break;
          case arc::OverwriteAnswer::kNoToAll: no_all = true; user_skipped = true; break;
          case arc::OverwriteAnswer::kCancel: return cancelled_job();
        }
        answered[key] = write;
      }
      if (!write) continue;
      if (it != planned.end()) {
        // A later member of the same name replaces the earlier one.
        files[it->second].entry = i;
        continue;
      }
    }
    planned[key] = files.size();
    files.push_back({i, target, ti.exists});
  }
  for (const Planned& p : files) total += a.entries[p.entry].original;
  // Refuse early when the declared sizes cannot fit: better than filling the disk and failing then.
  if (total > arc::FreeSpace(dest)) {
    folders.RemoveEmptyMade();
    return arc::kErrWrite;
  }
  host.SetTotal(total);
  host.SetFileCount(files.size());

  // The stored folders first; those the files need as the files are written.
  for (const Planned& d : dirs)
    if (!folders.Ensure(d.target)) note(arc::kErrWrite);

  unsigned threads = opt.threads ? opt.threads : arc::DefaultThreads();
  std::vector<int> results(files.size(), arc::kOk);
  std::atomic<bool> stop{false};
  bool ok = arc::ParallelFor(
      files.size(), threads,
      [&](size_t k) {
        const Entry& e = a.entries[files[k].entry];
        host.SetCurrent(e.name);
        arc::ExtractedFile out;
        const bool opened = folders.Ensure(files[k].target.parent_path()) &&
                            (files[k].replace ? out.CreateReplacing(files[k].target)
                                              : out.Create(files[k].target) == arc::ExtractedFile::Opened::kOk);
        if (!opened) {
          results[k] = arc::kErrWrite;
          host.FileDone(e.name);
          return true;
        }
        bool write_failed = false;
        int r = DecodeMember(
            src, e,
            [&](const uint8_t* d, size_t n) {
              if (!out.Write(d, n)) {
                write_failed = true;
                return false;
              }
              return true;
            },
            &host, &stop);
        if (write_failed) r = arc::kErrWrite;
        if (r == arc::kOk) {
          if (!out.Commit(e.times, e.attributes & 0x27)) r = arc::kErrWrite;
        } else {
          out.Abandon();
        }
        results[k] = r;
        host.FileDone(e.name);
        if (r == arc::kErrCancelled) {
          stop = true;
          return false;
        }
        return !stop.load();
      });
  for (int r : results) {
    if (r == arc::kErrCancelled) return cancelled_job();
  }
  if (!ok || host.Cancelled()) return cancelled_job();
  for (size_t k = 0; k < files.size(); k++)
    if (results[k] != arc::kOk) {
      // The first failure in archive order.
      note(results[k]);
      break;
    }
  // Folder times last: writing the files changed them.
  for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) {
    const Entry& e = a.entries[it->entry];
    arc::SetFolderMetadata(it->target, e.times, (e.attributes & 0x27));
  }
  if (first_error != arc::kOk) return first_error;
  if (user_skipped) return arc::kErrSkipped;
  return arc::kOk;
}

}  // namespace lzh

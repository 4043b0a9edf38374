// Extracting and testing: the archive's headers are all read and every name checked before
// anything is written; then the members are decoded on several threads, each straight into its
// file (removed when the member's CRC is wrong), or, where it replaces a file, into a temporary file
// beside it that takes the existing file's place only once the CRC is right.
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <system_error>

#include "archivers/common/archive_read_hold.h"
#include "archivers/common/cmdline.h"
#include "archivers/common/extract_file.h"
#include "archivers/common/extract_plan.h"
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
  std::vector<char> chosen(a.entries.size(), 0);
  bool any = false;
  for (size_t i = 0; i < a.entries.size(); i++) any |= (chosen[i] = Selected(a.entries[i], opt.patterns)) != 0;
  if (!any) return arc::kErrNoFiles;

  arc::ExtractSwitches switches;
  switches.destination = arc::PathFromUtf8(arc::FolderArg(arc::PathToUtf8(opt.dest)));
  if (switches.destination.empty()) switches.destination = ".";
  switches.create_destination = opt.create_dest;
  switches.keep_paths = opt.paths;
  switches.make_folders = opt.dirs;
  switches.keep_names = opt.keep_names;
  switches.overwrite = opt.overwrite == OverwritePolicy::kAlways  ? arc::OverwriteRule::kAlways
                       : opt.overwrite == OverwritePolicy::kNever ? arc::OverwriteRule::kNever
                       : opt.overwrite == OverwritePolicy::kNewer ? arc::OverwriteRule::kNewer
                                                                  : arc::OverwriteRule::kAsk;
  arc::ExtractPlan plan(switches, host);
  plan.MapNames(a.entries.size(), [&a, &chosen](size_t i) {
    const Entry& e = a.entries[i];
    arc::ListedEntry l;
    l.name = e.is_dir && e.name.empty() ? std::string_view(".") : std::string_view(e.name);  // "./": the destination
    l.chosen = chosen[i] != 0;
    l.folder = e.is_dir && !e.is_symlink;
    l.size = e.original;
    l.times = e.times;
    l.attributes = e.attributes & 0x27;
    if (e.is_symlink)
      l.refusal = arc::kErrUnsupported;  // links are not created: one could point outside the destination
    else if (!e.is_dir && e.method == Method::kUnknown)
      l.refusal = arc::kErrUnsupported;
    else if (!e.is_dir && ImpossibleSize(e))  // damage known now: it must not count against the free space
      l.refusal = arc::kErrDamaged;
    return l;
  });
  // Questions in the archive's order, the free space, the stored folders; those the files need are
  // made as the files are written.
  rc = plan.Decide();
  if (rc != arc::kOk) return rc;
  const std::vector<size_t>& files = plan.Files();
  host.SetTotal(plan.TotalBytes());
  host.SetFileCount(files.size());

  unsigned threads = opt.threads ? opt.threads : arc::DefaultThreads();
  std::vector<int> results(files.size(), arc::kOk);
  std::atomic<bool> stop{false};
  bool ok = arc::ParallelFor(
      files.size(), threads,
      [&](size_t k) {
        const Entry& e = a.entries[files[k]];
        const fs::path target = plan.Target(files[k]);
        host.SetCurrent(e.name);
        arc::ExtractedFile out;
        const bool opened = plan.Folders().Ensure(target.parent_path()) &&
                            (plan.Replaces(files[k]) ? out.CreateReplacing(target)
                                                     : out.Create(target) == arc::ExtractedFile::Opened::kOk);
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
  for (int r : results)
    if (r == arc::kErrCancelled) return plan.Cancel();
  if (!ok || host.Cancelled()) return plan.Cancel();
  for (size_t k = 0; k < files.size(); k++) plan.Fail(files[k], results[k]);
  return plan.Finish();
}

}  // namespace lzh

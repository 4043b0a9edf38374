#include "tar_extract.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "archivers/common/codepage.h"
#include "archivers/common/errors.h"
#include "archivers/common/extract_file.h"
#include "archivers/common/file_io.h"
#include "archivers/common/safe_path.h"
#include "archivers/common/scratch.h"
#include "checked_source.h"
#include "file_stream.h"
#include "gzip_source.h"
#include "tar_reader.h"

namespace fs = std::filesystem;

namespace tar {

namespace {

constexpr size_t kChunk = 256 * 1024;
constexpr uint32_t kAttrReadOnly = 0x01, kAttrArchive = 0x20;

// Counts what the reader takes from the decoded stream, so that a file's place in it is known.
class CountingSource : public arc::ByteSource {
 public:
  explicit CountingSource(arc::ByteSource& inner) : inner_(inner) {}
  size_t Read(void* data, size_t size) override {
    size_t n = inner_.Read(data, size);
    count_ += n;
    return n;
  }
  int Error() const override { return inner_.Error(); }
  uint64_t count() const { return count_; }

 private:
  arc::ByteSource& inner_;
  uint64_t count_ = 0;
};

struct Written {
  fs::path path;
  uint64_t end = 0;  // where its data ended in the decoded stream
  bool fresh = false;  // made by this job (not a replaced file)
  bool read_only = false;
};

// Is a stream failure (not a failure of one entry's file)?
bool StreamError(int rc) {
  return rc == arc::kErrDamaged || rc == arc::kErrCrc || rc == arc::kErrRead || rc == arc::kErrCancelled ||
         rc == arc::kErrLimit || rc == arc::kErrUnsupported || rc == arc::kErrNotArchive || rc == arc::kErrInternal;
}

// Writes the current entry's data (or skips it: file == null) through the reader. The archive's
// reads are the progress, but data that compresses well decodes far faster than it is read: the
// cancel is looked at for every chunk written as well.
int CopyData(Reader& reader, arc::ExtractedFile* file, uint64_t size, arc::Scratch& buf, arc::JobHost& host) {
  uint64_t done = 0;
  for (;;) {
    if (host.Cancelled()) return arc::kErrCancelled;
    size_t got;
    int rc = reader.Read(buf.get(), kChunk, &got);
    if (rc != arc::kOk) return rc;
    if (got == 0) break;
    done += got;
    if (file && !file->Write(buf.get(), got)) return arc::kErrWrite;
  }
  return done == size ? arc::kOk : arc::kErrDamaged;
}

const char* KindWord(Kind k) {
  switch (k) {
    case Kind::kSymlink: return "symbolic link";
    case Kind::kHardlink: return "hard link";
    case Kind::kSpecial: return "device or pipe";
    case Kind::kUnsupported: return "sparse or multi-volume part";
    default: return "entry";
  }
}

int Extract(arc::ByteSource& decoded, CheckedSource* checked, const fs::path& output, arc::JobHost& host,
            const ExtractOptions& options) {
  CountingSource counted(decoded);
  Reader reader(counted);
  arc::FolderMaker folders;
  arc::ExistingFiles existing;
  arc::Scratch buf(kChunk);
  const bool fresh_output = !arc::Stat(output).exists;
  if (!folders.Ensure(output)) return arc::kErrWrite;
  uint64_t free_left = arc::FreeSpace(output);

  std::map<std::string, Entry> files;  // by SameFileKey: what was written (for a later entry's question)
  std::set<std::string> dirs;
  std::vector<std::pair<fs::path, arc::FileTimes>> dir_times;
  std::vector<Written> written;
  bool yes_all = false, no_all = false, skipped = false;
  int first_failure = arc::kOk;
  auto note = [&](const std::string& line) {
    if (options.notes) options.notes->push_back(line);
  };
  auto fail_entry = [&](int code) {
    if (first_failure == arc::kOk) first_failure = code;
  };
  // A failed stream: the files whose data a failed check covered are taken back (those this job
  // made; a replaced file's old bytes are gone by then and it stays, named in the notes).
  auto stream_failed = [&](int rc) {
    if (rc == arc::kErrCrc) {
      const uint64_t proven = checked ? checked->Verified() : 0;
      for (const Written& w : written) {
        if (w.end <= proven) continue;
        if (w.fresh) {
          if (w.read_only) arc::ApplyMetadata(w.path, arc::FileTimes{}, kAttrArchive);  // Windows deletes no read-only file
          arc::RemoveFile(w.path);
        }
        else
          note("replaced before the check failed: " + arc::PathToUtf8(w.path));
      }
    }
    // The folders this job made and left empty go as well (a cut-short archive's first header).
    folders.RemoveEmptyMade();
    return rc;
  };

  for (;;) {
    if (host.Cancelled()) return stream_failed(arc::kErrCancelled);
    Entry e;
    bool end;
    int rc = reader.Next(&e, &end);
    if (rc != arc::kOk) return stream_failed(rc);
    if (end) break;
    fs::path rel;
    std::string mapped;
    const arc::NameFate fate = arc::MapEntryName(e.name, &rel, &mapped);
    if (fate == arc::NameFate::kItself) continue;
    if (fate != arc::NameFate::kKept) note(arc::NameNote(fate, e.name, mapped));
    if (fate == arc::NameFate::kOutside) {
      fail_entry(arc::kErrUnsafeName);  // skipped; the others still go
      continue;
    }
    const fs::path target = output / rel;
    const std::string key = arc::SameFileKey(target);
    if (e.kind == Kind::kSymlink || e.kind == Kind::kHardlink || e.kind == Kind::kSpecial) {
      note("skipped " + std::string(KindWord(e.kind)) + ": " + e.name + (e.link.empty() ? "" : " -> " + e.link));
      skipped = true;
      continue;
    }
    if (e.kind == Kind::kUnsupported) {
      note("not read (" + std::string(KindWord(e.kind)) + "): " + e.name);
      fail_entry(arc::kErrUnsupported);
      continue;
    }
    if (e.kind == Kind::kFolder) {
      if (files.count(key) || !folders.Ensure(target)) {
        fail_entry(arc::kErrWrite);
        continue;
      }
      if (dirs.insert(key).second) dir_times.emplace_back(target, e.times);
      continue;
    }

    // A file: is something there already?
    if (dirs.count(key)) {
      fail_entry(arc::kErrWrite);
      continue;
    }
    auto earlier = files.find(key);
    bool exists = earlier != files.end();
    if (!exists && !fresh_output) {
      const arc::FileInfo st = existing.Look(target);
      if (st.is_dir) {
        fail_entry(arc::kErrWrite);
        continue;
      }
      exists = st.exists;
    }
    bool replace = false;
    if (exists) {
      bool yes = yes_all;
      if (!yes_all && !no_all) {
        arc::FileFacts earlier_facts;
        if (earlier != files.end())
          earlier_facts = arc::FileFacts{earlier->second.size, earlier->second.times.modified, true};
        switch (host.AskOverwrite(target, arc::FileFacts{e.size, e.times.modified, true}, earlier_facts)) {
          case arc::OverwriteAnswer::kYes: yes = true; break;
          case arc::OverwriteAnswer::kYesToAll: yes = yes_all = true; break;
          case arc::OverwriteAnswer::kNo: break;
          case arc::OverwriteAnswer::kNoToAll: no_all = true; break;
          case arc::OverwriteAnswer::kCancel: return stream_failed(arc::kErrCancelled);
        }
      }
      if (!yes) {
        skipped = true;
        host.FileDone(e.name);
        continue;
      }
      replace = true;
    }
    // The declared size against the room left: refused before a byte of it is written.
    if (e.size > free_left) {
      note("no room for: " + e.name);
      return stream_failed(arc::kErrWrite);
    }
    host.SetCurrent(e.name);
    arc::ExtractedFile file;
    bool opened = folders.Ensure(target.parent_path()) &&
                  (replace ? file.CreateReplacing(target)
                           : file.Create(target) == arc::ExtractedFile::Opened::kOk);
    rc = CopyData(reader, opened ? &file : nullptr, e.size, buf, host);
    if (rc == arc::kOk && !opened) rc = arc::kErrWrite;
    if (rc == arc::kOk &&
        !file.Commit(e.times, (e.read_only ? kAttrReadOnly : 0) | kAttrArchive))
      rc = arc::kErrWrite;
    host.FileDone(e.name);
    if (rc != arc::kOk) {
      file.Abandon();
      if (StreamError(rc)) return stream_failed(rc);
      fail_entry(rc);
      continue;
    }
    if (free_left != UINT64_MAX) free_left -= e.size;
    files[key] = e;
    written.push_back(Written{target, counted.count(), !replace, e.read_only});
  }

  // Folder times last (writing their files changed them), the deepest first.
  std::sort(dir_times.begin(), dir_times.end(),
            [](const auto& a, const auto& b) { return a.first.native().size() > b.first.native().size(); });
  for (const auto& [dir, times] : dir_times) arc::SetFolderMetadata(dir, times, 0);
  if (first_failure != arc::kOk) return first_failure;
  return skipped ? arc::kErrSkipped : arc::kOk;
}

// The single file of a compressed stream that holds no tar.
std::string SingleFileName(const fs::path& archive, const std::string& stored) {
  std::string name = arc::PathToUtf8(archive.filename());
  std::string lower;
  for (char c : name) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  static const std::pair<const char*, const char*> kEndings[] = {
      {".tgz", ".tar"}, {".taz", ".tar"}, {".tbz", ".tar"}, {".tbz2", ".tar"}, {".tb2", ".tar"}, {".txz", ".tar"},
      {".gz", ""},      {".gzip", ""},    {".bz2", ""},     {".bz", ""},       {".xz", ""},
  };
  for (const auto& [ending, becomes] : kEndings) {
    const size_t n = std::char_traits<char>::length(ending);
    if (lower.size() > n && lower.compare(lower.size() - n, n, ending) == 0)
      return name.substr(0, name.size() - n) + becomes;
  }
  // No such ending: the name the gzip header keeps, when it is one plain safe name.
  if (!stored.empty()) {
    std::string utf8 = arc::IsValidUtf8(stored) ? stored : arc::Cp932ToUtf8(stored);
    fs::path rel;
    if (utf8.find_first_of("/\\") == std::string::npos && arc::MapEntryName(utf8, &rel) == arc::NameFate::kKept)
      return utf8;
  }
  return name + ".out";
}

int ExtractSingle(HeadSource& decoded, CheckedSource* checked, const std::string& name, const fs::path& output,
                  uint64_t archive_time, arc::JobHost& host) {
  (void)checked;  // one file: a failed check removes it whatever was proven before
  arc::FolderMaker folders;
  fs::path rel;
  const arc::NameFate fate = arc::MapEntryName(name, &rel);
  if (fate == arc::NameFate::kOutside || fate == arc::NameFate::kItself) return arc::kErrUnsafeName;
  const fs::path target = output / rel;
  bool replace = false;
  const arc::FileInfo st = arc::LinkStat(target);
  if (st.is_dir) return arc::kErrWrite;
  if (st.exists) {
    switch (host.AskOverwrite(target, arc::FileFacts{}, arc::FileFacts{})) {
      case arc::OverwriteAnswer::kYes:
      case arc::OverwriteAnswer::kYesToAll: replace = true; break;
      case arc::OverwriteAnswer::kNo:
      case arc::OverwriteAnswer::kNoToAll: return arc::kErrSkipped;
      case arc::OverwriteAnswer::kCancel: return arc::kErrCancelled;
    }
  }
  if (!folders.Ensure(output)) return arc::kErrWrite;
  uint64_t free_left = arc::FreeSpace(output);
  host.SetFileCount(1);
  host.SetCurrent(name);
  arc::ExtractedFile file;
  if (!(replace ? file.CreateReplacing(target) : file.Create(target) == arc::ExtractedFile::Opened::kOk)) {
    folders.RemoveEmptyMade();
    return arc::kErrWrite;
  }
  arc::Scratch buf(kChunk);
  int rc = arc::kOk;
  uint64_t total = 0;
  for (;;) {
    if (host.Cancelled()) {
      rc = arc::kErrCancelled;
      break;
    }
    size_t n = decoded.Read(buf.get(), kChunk);
    if (n == 0) {
      rc = decoded.Error();
      break;
    }
    total += n;
    // What decodes has no declared size to hold it to: the room left is its bound.
    if (total > free_left) {
      rc = arc::kErrWrite;
      break;
    }
    if (!file.Write(buf.get(), n)) {
      rc = arc::kErrWrite;
      break;
    }
  }
  // The archive file's time, as gunzip and bunzip2 give it (a gzip header's own time is that of a
  // file once compressed, restored by gunzip only when asked to).
  arc::FileTimes times;
  times.modified = archive_time;
  if (rc == arc::kOk && !file.Commit(times, kAttrArchive)) rc = arc::kErrWrite;
  host.FileDone(name);
  if (rc != arc::kOk) {
    file.Abandon();
    folders.RemoveEmptyMade();
  }
  return rc;
}

}  // namespace

int ExtractTar(arc::ByteSource& source, const fs::path& output, arc::JobHost& host, const ExtractOptions& options) {
  return Extract(source, dynamic_cast<CheckedSource*>(&source), output, host, options);
}

bool Identify(const fs::path& path, Identity* out) {
  *out = Identity();
  if (!arc::IsRegularFile(path)) return false;
  uint8_t head[kBlock];
  const arc::FileInfo info = arc::Stat(path);
  const size_t n = static_cast<size_t>(std::min<uint64_t>(info.size, kBlock));
  if (n == 0 || !arc::ReadRange(path, 0, head, n)) return false;
  out->compression = DetectCompression(head, n);
  if (out->compression == Compression::kNone) {
    out->tar = Reader::LooksLikeTar(head, n);
    return out->tar;
  }
  // A bounded look at the decoded start: at most 1 MiB of the file is read for it.
  class Bounded : public arc::ByteSource {
   public:
    Bounded(arc::ByteSource& in, uint64_t left) : in_(in), left_(left) {}
    size_t Read(void* d, size_t s) override {
      size_t k = in_.Read(d, static_cast<size_t>(std::min<uint64_t>(s, left_)));
      left_ -= k;
      return k;
    }
    int Error() const override { return in_.Error(); }

   private:
    arc::ByteSource& in_;
    uint64_t left_;
  };
  FileStream file(path, nullptr);
  if (!file.ok()) return true;
  Bounded bounded(file, 1u << 20);
  int error;
  std::unique_ptr<arc::ByteSource> decoder = OpenDecoder(out->compression, bounded, &error);
  if (decoder) {
    HeadSource decoded(*decoder, kBlock);
    out->tar = Reader::LooksLikeTar(decoded.head(), decoded.head_size());
  }
  return true;
}

int ExtractAll(const fs::path& archive, const fs::path& output, arc::JobHost& host, const ExtractOptions& options) {
  const arc::FileInfo info = arc::Stat(archive);
  if (!info.exists) return arc::kErrNotFound;
  if (info.is_dir) return arc::kErrNotArchive;
  FileStream file(archive, &host);
  if (!file.ok()) return arc::kErrRead;
  host.SetTotal(file.size());
  HeadSource raw(file, kBlock);
  if (raw.Error()) return raw.Error();
  const Compression kind = DetectCompression(raw.head(), raw.head_size());
  if (kind == Compression::kNone) {
    if (!Reader::LooksLikeTar(raw.head(), raw.head_size())) return arc::kErrNotArchive;
    return Extract(raw, nullptr, output, host, options);
  }
  int error;
  std::unique_ptr<arc::ByteSource> decoder = OpenDecoder(kind, raw, &error);
  if (!decoder) {
    if (options.notes) options.notes->push_back(std::string("not read: ") + CompressionName(kind) + " compression");
    return error;
  }
  CheckedSource* checked = dynamic_cast<CheckedSource*>(decoder.get());
  HeadSource decoded(*decoder, kBlock);
  if (decoder->Error()) {
    if (decoder->Error() == arc::kErrUnsupported && options.notes)
      options.notes->push_back(std::string("not read: ") + CompressionName(kind) + " compression");
    return decoder->Error();
  }
  if (Reader::LooksLikeTar(decoded.head(), decoded.head_size()))
    return Extract(decoded, checked, output, host, options);
  std::string stored;
  if (auto* gz = dynamic_cast<GzipSource*>(decoder.get())) stored = gz->StoredName();
  return ExtractSingle(decoded, checked, SingleFileName(archive, stored), output, info.times.modified, host);
}

}  // namespace tar

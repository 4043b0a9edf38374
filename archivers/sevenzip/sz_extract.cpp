#include "archivers/sevenzip/sz_extract.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "archivers/common/codepage.h"
#include "archivers/common/errors.h"
#include "archivers/common/extract_file.h"
#include "archivers/common/extract_plan.h"
#include "archivers/common/file_io.h"
#include "archivers/common/memory_budget.h"
#include "archivers/common/parallel.h"
#include "archivers/common/safe_path.h"
#include "archivers/common/scratch.h"
#include "archivers/sevenzip/sz_archive.h"
#include "archivers/sevenzip/sz_folder.h"

namespace fs = std::filesystem;

namespace sevenzip {
namespace {

constexpr size_t kChunk = 256 * 1024;
constexpr uint32_t kAttrDirectory = 0x10, kAttrUnixExtension = 0x8000;
constexpr uint32_t kUnixTypeMask = 0170000, kUnixLink = 0120000;

// The password of the archive: asked once, kept while it works, asked again (with the note that
// it was wrong) when a folder it opened turns out damaged before it has opened anything.
class Passwords {
 public:
  explicit Passwords(arc::JobHost& host) : host_(host) {}
  // The password to try; `ask` forces a new question (the last one failed). kOk, kErrCancelled, or
  // kErrPassword when the user gave again one that failed.
  int Get(const std::string& entry, bool ask, std::string* pw) {
    std::lock_guard<std::mutex> lock(mu_);
    if (cancelled_) return arc::kErrCancelled;
    if (current_ && !ask) {
      *pw = *current_;
      return arc::kOk;
    }
    std::optional<std::string> answer = host_.AskPassword(entry, ask && asked_);
    asked_ = true;
    if (!answer) {
      cancelled_ = true;
      return arc::kErrCancelled;
    }
    if (refused_.count(*answer)) return arc::kErrPassword;
    current_ = *answer;
    *pw = *answer;
    return arc::kOk;
  }
  void Prove() {
    std::lock_guard<std::mutex> lock(mu_);
    proven_ = true;
  }
  bool Proven() {
    std::lock_guard<std::mutex> lock(mu_);
    return proven_;
  }
  void Refuse(const std::string& pw) {
    std::lock_guard<std::mutex> lock(mu_);
    refused_.insert(pw);
    current_.reset();
  }
  // The key for a password and the coder's salt and rounds, worked out once.
  int Key(const AesParams& params, const std::string& pw, std::array<uint8_t, 32>* key) {
    const std::string id = std::to_string(params.cycles_power) + ':' + params.salt + ':' + pw;
    {
      std::lock_guard<std::mutex> lock(mu_);
      auto it = keys_.find(id);
      if (it != keys_.end()) {
        *key = it->second;
        return arc::kOk;
      }
    }
    if (!DeriveAesKey(params, pw, key)) return arc::kErrUnsupported;
    std::lock_guard<std::mutex> lock(mu_);
    keys_[id] = *key;
    return arc::kOk;
  }

 private:
  arc::JobHost& host_;
  std::mutex mu_;
  std::optional<std::string> current_;
  std::set<std::string> refused_;
  std::map<std::string, std::array<uint8_t, 32>> keys_;
  bool proven_ = false, cancelled_ = false, asked_ = false;
};

// What became of a file the plan gave: the decoding's part.
struct Item {
  bool wanted = false;  // planned to be written
  int status = arc::kOk;
  bool done = false;  // written and checked (a folder decoded again after a wrong password skips it)
};

// The attributes an extracted file gets: Windows' own, or read-only from a Unix mode without the
// owner's write bit.
uint32_t FileAttributes(const FileEntry& e) {
  if (!e.attributes_defined) return 0;
  uint32_t a = e.attributes & 0x27;
  if ((e.attributes & kAttrUnixExtension) && !((e.attributes >> 16) & 0200)) a |= 0x01;
  return a;
}

bool IsLink(const FileEntry& e) {
  return e.attributes_defined && (e.attributes & kAttrUnixExtension) && ((e.attributes >> 16) & kUnixTypeMask) == kUnixLink;
}

struct Job {
  arc::ArchiveSource& input;
  const Header& header;
  std::vector<Item>& items;
  arc::JobHost& host;
  arc::ExtractPlan& plan;
  Passwords& passwords;
  std::vector<std::vector<size_t>>& folder_files;  // per folder: its files by substream order
  uint64_t memory_limit;
  std::atomic<bool> cancelled{false};
  std::string archive_name;
};

// Writes or drops one substream of `n` bytes from the folder's output. kOk, kErrCrc, kErrDamaged,
// kErrWrite, kErrCancelled.
int CopyOut(Job& job, arc::ByteSource& out, const FileEntry& e, arc::ExtractedFile* file, arc::Scratch& buf) {
  uLong crc = crc32(0, nullptr, 0);
  uint64_t left = e.size;
  while (left > 0) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(left, buf.size()));
    size_t got = 0;
    while (got < want) {
      const size_t n = out.Read(buf.get() + got, want - got);
      if (n == 0) return out.Error() ? out.Error() : arc::kErrDamaged;
      got += n;
    }
    left -= got;
    if (file) {
      crc = crc32(crc, buf.get(), static_cast<uInt>(got));
      if (!file->Write(buf.get(), got)) return arc::kErrWrite;
      if (!job.host.Advance(got)) return arc::kErrCancelled;
    } else if (job.host.Cancelled()) {
      return arc::kErrCancelled;
    }
  }
  if (file && e.crc_defined && static_cast<uint32_t>(crc) != e.crc) return arc::kErrCrc;
  return arc::kOk;
}

// One pass over a folder. Returns kOk, or the code that stopped the pass: the decoder's (every file
// not written yet fails with it), kErrCancelled, or kErrPassword / kErrCancelled from the question.
// *first_failure gets the first file error (a CRC) that did not stop the pass.
int DecodeFolderOnce(Job& job, size_t fi, bool ask, std::string* pw_used, int* first_failure) {
  const Folder& folder = job.header.streams.folders[fi];
  const std::vector<size_t>& files = job.folder_files[fi];
  bool need_ask = ask;
  KeySource keys = [&](const AesParams& params, std::array<uint8_t, 32>* key) {
    std::string pw;
    const std::string& first = job.header.files[files.front()].name;
    int rc = job.passwords.Get(first, need_ask, &pw);
    need_ask = false;
    if (rc != arc::kOk) return rc;
    *pw_used = pw;
    return job.passwords.Key(params, pw, key);
  };
  FolderDecoder dec;
  int rc = dec.Build(&job.input, job.header.streams, fi, keys, job.memory_limit);
  if (rc != arc::kOk) return rc;
  (void)folder;
  arc::Scratch buf(kChunk);
  for (size_t k = 0; k < files.size(); ++k) {
    const size_t i = files[k];
    const FileEntry& e = job.header.files[i];
    Item& it = job.items[i];
    if (job.cancelled.load()) return arc::kErrCancelled;
    const bool wanted = it.wanted && !it.done;
    if (!wanted) {
      rc = CopyOut(job, *dec.output(), e, nullptr, buf);
      if (rc != arc::kOk) return rc;
      continue;
    }
    job.host.SetCurrent(e.name);
    arc::ExtractedFile file;
    const fs::path target = job.plan.Target(i);
    if (!job.plan.Folders().Ensure(target.parent_path())) {
      rc = arc::kErrWrite;
    } else if (job.plan.Replaces(i)) {
      rc = file.CreateReplacing(target) ? arc::kOk : arc::kErrWrite;
    } else {
      // A file that appeared since the questions were asked is not overwritten unasked.
      rc = file.Create(target) == arc::ExtractedFile::Opened::kOk ? arc::kOk : arc::kErrWrite;
    }
    const bool opened = rc == arc::kOk;
    rc = CopyOut(job, *dec.output(), e, opened ? &file : nullptr, buf);
    if (rc == arc::kOk && !opened) rc = arc::kErrWrite;
    if (rc == arc::kOk && !file.Commit(e.times, FileAttributes(e))) rc = arc::kErrWrite;
    if (rc != arc::kOk) file.Abandon();
    job.host.FileDone(e.name);
    if (rc == arc::kOk) {
      it.done = true;
      continue;
    }
    if (rc == arc::kErrCrc || (rc == arc::kErrWrite && !opened)) {
      // The stream is still in step: the next files can be had.
      if (*first_failure == arc::kOk) *first_failure = rc;
      it.status = rc;
      continue;
    }
    return rc;
  }
  return arc::kOk;
}

void DecodeFolder(Job& job, size_t fi) {
  const Folder& folder = job.header.streams.folders[fi];
  const bool encrypted = IsEncrypted(folder);
  bool ask = false;
  for (;;) {
    std::string pw;
    int failure = arc::kOk;
    int rc = DecodeFolderOnce(job, fi, ask, &pw, &failure);
    if (rc == arc::kOk && failure == arc::kOk) {
      if (encrypted) job.passwords.Prove();
      break;
    }
    if (rc == arc::kOk) rc = failure;
    // A wrong password gives bytes that fail to decode or to match their CRC: ask again, unless
    // this password has opened something already (then the data is damaged).
    if (encrypted && !pw.empty() && (rc == arc::kErrDamaged || rc == arc::kErrCrc) && !job.passwords.Proven()) {
      job.passwords.Refuse(pw);
      for (size_t i : job.folder_files[fi]) job.items[i].status = arc::kOk;
      ask = true;
      continue;
    }
    if (rc == arc::kErrCancelled) job.cancelled = true;
    for (size_t i : job.folder_files[fi]) {
      Item& it = job.items[i];
      if (!it.wanted || it.done) continue;
      if (it.status == arc::kOk) it.status = rc;
    }
    break;
  }
}

}  // namespace

int ExtractAll(const fs::path& archive, const fs::path& output, arc::JobHost& host, const ExtractOptions& options,
               std::string* note) {
  const arc::FileInfo info = arc::Stat(archive);
  if (!info.exists) return arc::kErrNotFound;
  if (info.is_dir) return arc::kErrNotArchive;
  arc::FileSource input(archive);
  if (!input.ok()) return arc::kErrRead;
  ExtractOptions named = options;
  if (named.archive_name.empty()) named.archive_name = arc::PathToUtf8(archive.filename());
  return ExtractAll(input, output, host, named, note);
}

int ExtractAll(arc::ArchiveSource& input, const fs::path& output, arc::JobHost& host, const ExtractOptions& options,
               std::string* note) {
  const uint64_t memory_limit = options.memory_limit ? options.memory_limit : arc::MemoryBudget();
  Passwords passwords(host);
  Header header;
  // The header, asking for the password when the names themselves are encrypted.
  {
    const std::string& archive_name = options.archive_name;
    bool ask = false;
    for (;;) {
      std::string pw;
      bool need_ask = ask;
      KeySource keys = [&](const AesParams& params, std::array<uint8_t, 32>* key) {
        int rc = passwords.Get(archive_name, need_ask, &pw);
        need_ask = false;
        if (rc != arc::kOk) return rc;
        return passwords.Key(params, pw, key);
      };
      OpenResult res = OpenArchive(input, keys, memory_limit, &header);
      if (res.rc == arc::kOk) {
        if (res.header_encrypted) passwords.Prove();
        break;
      }
      if (res.header_encrypted && !pw.empty() && (res.rc == arc::kErrDamaged || res.rc == arc::kErrCrc)) {
        passwords.Refuse(pw);
        ask = true;
        continue;
      }
      if (note && !res.method.empty()) *note = res.method;
      return res.rc;
    }
  }
  const size_t n = header.files.size();
  const StreamsInfo& streams = header.streams;
  std::vector<std::vector<size_t>> folder_files(streams.folders.size());
  for (size_t i = 0; i < n; ++i)
    if (header.files[i].has_stream) folder_files[header.files[i].folder].push_back(i);

  // 1. Names, methods and overwrite questions, in archive order, before anything is written.
  // Folders that cannot be decoded here: a method not read, or dictionaries larger than the memory
  // the job may take (refused before anything is allocated).
  std::vector<int> refusal(streams.folders.size(), arc::kOk);
  std::vector<std::string> refusal_note(streams.folders.size());
  for (size_t f = 0; f < streams.folders.size(); ++f) {
    refusal[f] = CheckSupported(streams.folders[f], &refusal_note[f]);
    if (refusal[f] == arc::kOk && FolderMemory(streams.folders[f]) > memory_limit) refusal[f] = arc::kErrLimit;
  }
  arc::ExtractSwitches switches;
  switches.destination = output;
  switches.keep_names = true;
  arc::ExtractPlan plan(switches, host);
  plan.MapNames(n, [&header, &refusal](size_t i) {
    const FileEntry& e = header.files[i];
    arc::ListedEntry l;
    l.name = e.name;
    l.chosen = !e.is_anti;
    l.folder = e.is_dir;
    l.size = e.size;
    l.times = e.times;
    l.attributes = e.is_dir ? FileAttributes(e) | kAttrDirectory : FileAttributes(e);
    if (e.is_dir) return l;
    if (IsLink(e))
      l.refusal = arc::kErrSkipped;  // links are not made: they could point anywhere
    else if (e.has_stream)
      l.refusal = refusal[e.folder];
    return l;
  });
  // 2. The output folder, the free-space check on the declared sizes, the progress totals.
  if (int rc = plan.Decide(); rc != arc::kOk) return rc;
  std::vector<Item> items(n);
  for (size_t i : plan.Files()) items[i].wanted = true;
  host.SetTotal(plan.TotalBytes());
  host.SetFileCount(plan.Files().size());

  // 3. Empty files, then the folders of data: each decoded once, front to back; independent
  // folders side by side as far as the cores and the memory allow.
  for (size_t i : plan.Files()) {
    const FileEntry& e = header.files[i];
    if (e.has_stream) continue;
    if (host.Cancelled()) return plan.Cancel();
    arc::ExtractedFile file;
    const fs::path target = plan.Target(i);
    bool ok = plan.Folders().Ensure(target.parent_path());
    ok = ok && (plan.Replaces(i) ? file.CreateReplacing(target) : file.Create(target) == arc::ExtractedFile::Opened::kOk);
    ok = ok && file.Commit(e.times, FileAttributes(e));
    if (!ok) {
      file.Abandon();
      items[i].status = arc::kErrWrite;
    }
    host.FileDone(e.name);
  }
  std::vector<size_t> work;
  uint64_t largest = 1, work_bytes = 0;
  bool encrypted = false;
  for (size_t f = 0; f < streams.folders.size(); ++f) {
    bool wanted = false;
    for (size_t i : folder_files[f]) wanted |= items[i].wanted;
    if (!wanted) continue;
    work.push_back(f);
    largest = std::max(largest, FolderMemory(streams.folders[f]));
    work_bytes += streams.folders[f].UnpackSize();
    encrypted |= IsEncrypted(streams.folders[f]);
  }
  unsigned threads = options.threads ? options.threads : arc::DefaultThreads();
  threads = static_cast<unsigned>(std::min<uint64_t>(threads, std::max<uint64_t>(1, memory_limit / largest)));
  if (work.size() < 2 || work_bytes < (1u << 20) || encrypted) threads = 1;  // one password question at a time
  Job job{input, header, items, host, plan, passwords, folder_files, memory_limit, {false}, {}};
  arc::ParallelFor(work.size(), threads, [&](size_t k) {
    if (job.cancelled.load()) return false;
    DecodeFolder(job, work[k]);
    return !job.cancelled.load();
  });
  if (job.cancelled.load() || host.Cancelled()) return plan.Cancel();

  // 4. The folders' times last (writing the files changed them).
  for (size_t i = 0; i < n; ++i) plan.Fail(i, items[i].status);
  size_t failed = SIZE_MAX;
  const int rc = plan.Finish(&failed);
  if (note && failed < n) {
    const FileEntry& e = header.files[failed];
    const bool refused = e.has_stream && refusal[e.folder] != arc::kOk && rc == refusal[e.folder];
    *note = refused && !refusal_note[e.folder].empty() ? refusal_note[e.folder] : e.name;
  }
  return rc;
}

bool IsSevenZipArchive(const fs::path& path) {
  if (!arc::IsRegularFile(path)) return false;
  uint8_t head[sizeof kSignature];
  return arc::ReadRange(path, 0, head, sizeof head) && std::memcmp(head, kSignature, sizeof head) == 0;
}

}  // namespace sevenzip

#include "zip_extract.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>

#include "archivers/common/archive_read_hold.h"
#include "archivers/common/codepage.h"
#include "archivers/common/errors.h"
#include "archivers/common/extract_file.h"
#include "archivers/common/extract_plan.h"
#include "archivers/common/file_io.h"
#include "archivers/common/long_path.h"
#include "archivers/common/parallel.h"
#include "archivers/common/scratch.h"
#include "zip_aes.h"
#include "zip_crypto.h"
#include "zip_format.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace zip {

// ---- Passwords ------------------------------------------------------------------------------

int PasswordBroker::Find(const std::string& entry_utf8, const std::function<bool(const std::string&)>& check,
                         bool retry, const std::set<std::string>& refused, std::string* out) {
  std::vector<std::string> tried;
  auto try_known = [&]() -> bool {
    std::vector<std::string> snapshot;
    {
      std::lock_guard<std::mutex> lock(mu_);
      snapshot = known_;
    }
    for (const std::string& c : snapshot) {
      if (refused.count(c) || std::find(tried.begin(), tried.end(), c) != tried.end()) continue;
      tried.push_back(c);
      if (check(c)) {
        *out = c;
        return true;
      }
    }
    return false;
  };
  if (!retry && try_known()) return arc::kOk;
  std::lock_guard<std::mutex> ask(ask_mu_);
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (cancelled_) return arc::kErrCancelled;
  }
  // Another thread may have learnt a password while this one waited.
  if (!retry && try_known()) return arc::kOk;
  bool again = retry;
  for (;;) {
    std::optional<std::string> answer = host_ ? host_->AskPassword(entry_utf8, again) : std::nullopt;
    if (!answer) {
      std::lock_guard<std::mutex> lock(mu_);
      cancelled_ = true;
      return arc::kErrCancelled;
    }
    std::vector<std::string> variants{*answer};
    bool lossless = true;
    std::string cp = arc::Utf8ToCp932(*answer, &lossless);
    if (lossless && cp != *answer) variants.push_back(cp);
    bool insisted = false;
    for (const std::string& v : variants) {
      if (refused.count(v)) {
        insisted = true;
        continue;
      }
      if (check(v)) {
        std::lock_guard<std::mutex> lock(mu_);
        if (std::find(known_.begin(), known_.end(), v) == known_.end()) known_.insert(known_.begin(), v);
        *out = v;
        return arc::kOk;
      }
    }
    if (insisted) return arc::kErrPassword;
    again = true;
  }
}

void PasswordBroker::Proven(const std::string& password) {
  std::lock_guard<std::mutex> lock(mu_);
  proven_.insert(password);
}

bool PasswordBroker::IsProven(const std::string& password) {
  std::lock_guard<std::mutex> lock(mu_);
  return proven_.count(password) != 0;
}

void PasswordBroker::Forget(const std::string& password) {
  std::lock_guard<std::mutex> lock(mu_);
  if (proven_.count(password)) return;
  known_.erase(std::remove(known_.begin(), known_.end(), password), known_.end());
}

// ---- Decoding one entry ---------------------------------------------------------------------

namespace {

constexpr size_t kChunk = 256 * 1024;
// Deflate cannot expand more than 1032 times (258 bytes from 2 bits); a declared size beyond that
// is a lie, whatever the data.
constexpr uint64_t kMaxDeflateRatio = 1032;

bool SupportedMethod(uint16_t m) { return m == kMethodStored || m == kMethodDeflate; }

// Whether the central directory's sizes already show a lie: more out than a stored or deflated
// entry can give from its data (the encryption headers only make the data smaller).
bool ImpossibleSize(const Entry& e) {
  if (e.data_method == kMethodStored) return e.uncompressed_size > e.compressed_size;
  return e.uncompressed_size / kMaxDeflateRatio > e.compressed_size + 64;
}

struct Decryptor {
  Encryption kind = Encryption::kNone;
  TraditionalCipher traditional;
  AesCipher aes;
  void Decrypt(uint8_t* p, size_t n) {
    if (kind == Encryption::kTraditional)
      traditional.Decrypt(p, n);
    else if (kind == Encryption::kAes)
      aes.Decrypt(p, n);
  }
};

// One pass over the data with a ready decryptor. kOk, kErrDamaged, kErrCrc, kErrRead, kErrCancelled
// or the sink's error.
int RunData(arc::ArchiveSource& src, const Entry& e, uint64_t offset, uint64_t size, Decryptor* dec, const uint8_t* auth_code,
            Sink& sink, arc::JobHost* progress) {
  int rc = sink.Begin();
  if (rc != arc::kOk) return rc;
  arc::Scratch in(kChunk), outbuf;
  z_stream zs{};
  bool deflate = e.data_method == kMethodDeflate;
  struct ZEnd {
    z_stream* z;
    bool on = false;
    ~ZEnd() {
      if (on) inflateEnd(z);
    }
  } zend{&zs};
  if (deflate) {
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return arc::kErrInternal;
    zend.on = true;
    outbuf.Reset(kChunk);
  }
  uLong crc = crc32(0, nullptr, 0);
  uint64_t written = 0;
  // An empty entry marked deflate with no data at all is taken as empty (some writers do that).
  bool stream_end = !deflate || (size == 0 && e.uncompressed_size == 0);
  auto emit = [&](const uint8_t* p, size_t n) -> int {
    if (n > e.uncompressed_size - written) return arc::kErrDamaged;  // more than declared
    written += n;
    crc = crc32(crc, p, static_cast<uInt>(n));
    int r = sink.Write(p, n);
    if (r != arc::kOk) return r;
    if (progress && !progress->Advance(n)) return arc::kErrCancelled;
    return arc::kOk;
  };
  uint64_t pos = offset, left = size;
  while (left > 0 && !(deflate && stream_end)) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(left, kChunk));
    if (!src.ReadAt(pos, in.get(), n)) return arc::kErrRead;
    pos += n;
    left -= n;
    dec->Decrypt(in.get(), n);
    if (!deflate) {
      rc = emit(in.get(), n);
      if (rc != arc::kOk) return rc;
      continue;
    }
    zs.next_in = in.get();
    zs.avail_in = static_cast<uInt>(n);
    while (zs.avail_in > 0 && !stream_end) {
      zs.next_out = outbuf.get();
      zs.avail_out = static_cast<uInt>(kChunk);
      int z = inflate(&zs, Z_NO_FLUSH);
      if (z == Z_STREAM_END) {
        stream_end = true;
      } else if (z != Z_OK) {
        return arc::kErrDamaged;  // Z_DATA_ERROR, Z_BUF_ERROR without progress, Z_MEM_ERROR
      }
      size_t got = kChunk - zs.avail_out;
      if (got) {
        rc = emit(outbuf.get(), got);
        if (rc != arc::kOk) return rc;
      }
    }
    // Inflate may hold output back until more room: drain it while the input is spent.
    while (!stream_end && zs.avail_in == 0 && left == 0) {
      zs.next_out = outbuf.get();
      zs.avail_out = static_cast<uInt>(kChunk);
      int z = inflate(&zs, Z_NO_FLUSH);
      size_t got = kChunk - zs.avail_out;
      if (got) {
        rc = emit(outbuf.get(), got);
        if (rc != arc::kOk) return rc;
      }
      if (z == Z_STREAM_END) stream_end = true;
      else if (z != Z_OK || got == 0) break;
    }
  }
  if (!stream_end || written != e.uncompressed_size) return arc::kErrDamaged;
  if (dec->kind == Encryption::kAes) {
    uint8_t code[kAesAuthCodeSize];
    if (deflate && left > 0) {
      // Data after the end of the deflate stream still counts for the authentication code.
      while (left > 0) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(left, kChunk));
        if (!src.ReadAt(pos, in.get(), n)) return arc::kErrRead;
        dec->Decrypt(in.get(), n);
        pos += n;
        left -= n;
      }
    }
    dec->aes.Final(code);
    if (dec->aes.failed()) return arc::kErrInternal;
    if (std::memcmp(code, auth_code, kAesAuthCodeSize) != 0) return arc::kErrCrc;
    if (e.aes_version == kAesVersionAe2) return arc::kOk;  // AE-2 stores no CRC
  }
  return static_cast<uint32_t>(crc) == e.crc ? arc::kOk : arc::kErrCrc;
}

}  // namespace

int DecodeEntry(arc::ArchiveSource& src, const Entry& e, PasswordBroker& passwords, Sink& sink, arc::JobHost* progress) {
  if (e.encryption == Encryption::kUnsupported || !SupportedMethod(e.data_method)) return arc::kErrUnsupported;
  LocalRecord rec;
  int rc = ReadLocalRecord(src, e, &rec);
  if (rc != arc::kOk) return rc;

  uint64_t offset = rec.data_offset, size = rec.data_size;
  Decryptor dec;
  dec.kind = e.encryption;
  uint8_t header[kTraditionalHeaderSize];
  uint8_t salt[16], verifier[2], auth[kAesAuthCodeSize];
  size_t salt_len = 0;
  if (e.encryption == Encryption::kTraditional) {
    if (size < kTraditionalHeaderSize) return arc::kErrDamaged;
    if (!src.ReadAt(offset, header, sizeof header)) return arc::kErrRead;
    offset += kTraditionalHeaderSize;
    size -= kTraditionalHeaderSize;
  } else if (e.encryption == Encryption::kAes) {
    salt_len = AesSaltBytes(e.aes_strength);
    if (size < salt_len + 2 + kAesAuthCodeSize) return arc::kErrDamaged;
    if (!src.ReadAt(offset, salt, salt_len) || !src.ReadAt(offset + salt_len, verifier, 2) ||
        !src.ReadAt(offset + size - kAesAuthCodeSize, auth, kAesAuthCodeSize))
      return arc::kErrRead;
    offset += salt_len + 2;
    size -= salt_len + 2 + kAesAuthCodeSize;
  }
  // The declared size must be reachable from the data: exact for stored, within deflate's limit.
  if (e.data_method == kMethodStored && size != e.uncompressed_size) return arc::kErrDamaged;
  if (e.data_method == kMethodDeflate && e.uncompressed_size / kMaxDeflateRatio > size + 64) return arc::kErrDamaged;

  if (e.encryption == Encryption::kNone) return RunData(src, e, offset, size, &dec, auth, sink, progress);

  const uint16_t flags = e.flags | rec.flags;
  auto check = [&](const std::string& pw) -> bool {
    if (e.encryption == Encryption::kTraditional) {
      dec.traditional.Init(pw);
      uint8_t last = DecryptTraditionalHeader(&dec.traditional, header);
      if (last == static_cast<uint8_t>(e.crc >> 24)) return true;
      return (flags & kFlagDataDescriptor) && last == static_cast<uint8_t>(rec.dos_time >> 8);
    }
    uint8_t v[2];
    if (!dec.aes.Init(pw, salt, e.aes_strength, v)) return false;
    return std::memcmp(v, verifier, 2) == 0;
  };
  std::set<std::string> refused;
  int last_error = arc::kOk;
  bool retry = false;
  for (;;) {
    std::string pw;
    rc = passwords.Find(e.name, check, retry, refused, &pw);
    if (rc == arc::kErrPassword && last_error != arc::kOk) return last_error;
    if (rc != arc::kOk) return rc;
    rc = RunData(src, e, offset, size, &dec, auth, sink, progress);
    if (rc == arc::kOk) {
      passwords.Proven(pw);
      return rc;
    }
    // A wrong password passes the quick check now and then (1 in 256 for the traditional header,
    // 1 in 65536 for AES): when the data then fails and this password has not opened anything yet,
    // ask again. A password that already worked means the data is damaged.
    if ((rc == arc::kErrCrc || rc == arc::kErrDamaged) && !passwords.IsProven(pw)) {
      passwords.Forget(pw);
      refused.insert(pw);
      last_error = rc;
      retry = true;
      continue;
    }
    return rc;
  }
}

// ---- The whole archive ----------------------------------------------------------------------

namespace {

// Writes an entry's file: straight under its name when no file is there, else to a temporary file
// that replaces the existing one at Commit. Its folder is made on the first write, so an entry that
// never gets its data (a cancelled password question) makes nothing. Destruction without Commit
// removes what was written.
class FileSink : public Sink {
 public:
  FileSink(fs::path target, bool replace, arc::FolderMaker* folders)
      : target_(std::move(target)), replace_(replace), folders_(folders) {}
  int Begin() override {
    file_.Abandon();
    if (!folders_->Ensure(target_.parent_path())) return arc::kErrWrite;
    if (replace_) return file_.CreateReplacing(target_) ? arc::kOk : arc::kErrWrite;
    // A file that appeared since the questions were asked is not overwritten unasked.
    return file_.Create(target_) == arc::ExtractedFile::Opened::kOk ? arc::kOk : arc::kErrWrite;
  }
  int Write(const uint8_t* data, size_t n) override { return file_.Write(data, n) ? arc::kOk : arc::kErrWrite; }
  int Commit(const arc::FileTimes& times, uint32_t attributes) {
    return file_.Commit(times, attributes) ? arc::kOk : arc::kErrWrite;
  }

 private:
  fs::path target_;
  bool replace_;
  arc::FolderMaker* folders_;
  arc::ExtractedFile file_;
};

}  // namespace

int ExtractAll(const fs::path& archive, const fs::path& output, arc::JobHost& host, const ExtractOptions& options) {
  const arc::FileInfo info = arc::Stat(archive);
  if (!info.exists) return arc::kErrNotFound;
  if (info.is_dir) return arc::kErrNotArchive;
  const arc::ArchiveReadHold hold(archive);  // an update of it meanwhile is refused at once
  arc::FileSource src(archive);
  if (!src.ok()) return arc::kErrRead;
  return ExtractAll(src, output, host, options);
}

int ExtractAll(arc::ArchiveSource& src, const fs::path& output, arc::JobHost& host, const ExtractOptions& options) {
  Archive ar;
  ReadLimits limits;
  limits.disks = options.disks;
  int rc = ReadCentralDirectory(src, &ar, limits);
  if (rc != arc::kOk) return rc;

  // 1. Names, methods, existing files and questions, in archive order, before anything is written.
  arc::ExtractSwitches switches;
  switches.destination = output;
  switches.keep_names = options.keep_names;
  arc::ExtractPlan plan(switches, host);
  plan.MapNames(ar.entries.size(), [&ar](size_t i) {
    const Entry& e = ar.entries[i];
    arc::ListedEntry l;
    l.name = e.name;
    l.folder = e.is_dir;
    l.size = e.uncompressed_size;
    l.times = e.times;
    l.attributes = e.is_dir ? e.dos_attributes : e.dos_attributes & ~kDosDirectory;
    if (!e.is_dir) {
      if (e.encryption == Encryption::kUnsupported || !SupportedMethod(e.data_method))
        l.refusal = arc::kErrUnsupported;
      else if (ImpossibleSize(e))  // damage known now: it must not count against the free space
        l.refusal = arc::kErrDamaged;
    }
    return l;
  });
  // 2. The output folder, the free space and the folder entries; the folders inside it are made as
  // their files are written.
  rc = plan.Decide();
  if (rc != arc::kOk) return rc;
  const uint64_t total = plan.TotalBytes();
  host.SetTotal(total);

  // 3. Files, in parallel when there is enough work; results are taken in archive order.
  PasswordBroker passwords(&host);
  const std::vector<size_t>& files = plan.Files();
  host.SetFileCount(files.size());
  unsigned threads = options.threads ? options.threads : arc::DefaultThreads();
  if (files.size() < 2 || total < (1u << 20)) threads = 1;
  threads = static_cast<unsigned>(std::min<size_t>(threads, std::max<size_t>(files.size(), 1)));
  std::atomic<bool> cancelled{false};
  auto produce = [&](size_t k) -> bool {
    if (cancelled.load()) return false;
    const size_t i = files[k];
    const Entry& e = ar.entries[i];
    host.SetCurrent(e.name);
    FileSink sink(plan.Target(i), plan.Replaces(i), &plan.Folders());
    int r = DecodeEntry(src, e, passwords, sink, &host);
    if (r == arc::kOk) r = sink.Commit(e.times, e.dos_attributes & ~kDosDirectory);
    host.FileDone(e.name);
    if (r == arc::kErrCancelled) {
      cancelled = true;
      return false;
    }
    plan.Fail(i, r);
    return true;
  };
  arc::ParallelFor(files.size(), threads, produce);
  if (cancelled.load() || host.Cancelled()) return plan.Cancel();
  // 4. The folders' times last (writing the files changed them).
  return plan.Finish();
}

}  // namespace zip

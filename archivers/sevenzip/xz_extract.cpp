/*
 * Extracts a single xz file by pulling decoded bytes from an XzSource, which itself pulls packed
 * bytes from the archive through FileByteSource, and writing them to an ExtractedFile. Before
 * decoding, the indexes at the end of the archive are read for the total size, which serves the
 * overwrite question, the free-space check, the progress total and a bound on the output. A size
 * of 0 means unknown and lifts that bound. The output is committed only after the decoder ends
 * without error; otherwise it is abandoned.
 */
#include "archivers/sevenzip/xz_extract.h"

#include <cstring>
#include <vector>

#include "archivers/common/byte_order.h"
#include "archivers/common/codepage.h"
#include "archivers/common/errors.h"
#include "archivers/common/extract_file.h"
#include "archivers/common/file_io.h"
#include "archivers/common/memory_budget.h"
#include "archivers/common/parallel.h"
#include "archivers/common/safe_path.h"
#include "archivers/common/scratch.h"
#include "archivers/sevenzip/xz_source.h"

namespace fs = std::filesystem;

namespace sevenzip {
namespace {

// Adapts an open arc::File, which it does not own, to ByteSource. Read returns 0 both at the end
// and on failure, so the caller must ask Error() to tell them apart; after a failure the file is
// not read again.
class FileByteSource : public arc::ByteSource {
 public:
  explicit FileByteSource(arc::File* f) : f_(f) {}
  size_t Read(void* data, size_t size) override {
    if (error_) return 0;
    const int64_t n = f_->Read(data, size);
    if (n < 0) {
      error_ = arc::kErrRead;
      return 0;
    }
    return static_cast<size_t>(n);
  }
  int Error() const override { return error_; }

 private:
  arc::File* f_;
  int error_ = 0;
};

// The uncompressed size the indexes of the file declare, walking back from its end over every
// stream; 0 when they cannot be read (the decoding then tells what is wrong).
uint64_t DeclaredSize(const fs::path& path, uint64_t file_size) {
  uint64_t end = file_size, total = 0;
  // A stream needs at least its 12-byte header and 12-byte footer.
  while (end >= 24) {
    uint8_t f[12];
    if (!arc::ReadRange(path, end - 12, f, 12)) return 0;
    // A real footer ends in "YZ", so zeros there mean padding, which comes in fours.
    if (arc::Get32(f + 4) == 0 && arc::Get32(f) == 0 && f[10] == 0 && f[11] == 0) {  // stream padding
      end -= 4;
      continue;
    }
    if (f[10] != 'Y' || f[11] != 'Z') return 0;
    // The footer stores the index size in fours, less one: a stored 1 means 8 bytes.
    const uint64_t index_size = (static_cast<uint64_t>(arc::Get32(f + 4)) + 1) * 4;
    // Checked before the allocation, so a damaged size field cannot ask for a huge buffer or a
    // read before the file's start.
    if (index_size + 12 + 12 > end || index_size > (64u << 20)) return 0;
    std::vector<uint8_t> idx(static_cast<size_t>(index_size));
    if (!arc::ReadRange(path, end - 12 - index_size, idx.data(), idx.size())) return 0;
    size_t pos = 1;
    // Seven bits per byte, lowest first, with the top bit set while more follow: AC 02 is 0x2C +
    // (2 << 7) = 300.
    auto vli = [&](uint64_t* v) {
      *v = 0;
      for (int i = 0; i < 9 && pos < idx.size(); ++i) {
        const uint8_t b = idx[pos++];
        *v |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
        if (!(b & 0x80)) return true;
      }
      return false;
    };
    uint64_t count, unpadded_total = 0;
    // A record takes at least two bytes, so a count above the index's own size cannot be true.
    if (idx[0] != 0 || !vli(&count) || count > idx.size()) return 0;
    for (uint64_t k = 0; k < count; ++k) {
      uint64_t unpadded, size;
      if (!vli(&unpadded) || !vli(&size)) return 0;
      total += size;
      // The index records sizes without the padding that blocks have in the file: 61 takes up 64.
      unpadded_total += (unpadded + 3) & ~3ull;
    }
    // With one such 64-byte block and an 8-byte index, the stream is 12 + 64 + 8 + 12 = 96 bytes.
    const uint64_t stream = 12 + unpadded_total + index_size + 12;
    if (stream > end) return 0;
    end -= stream;
  }
  // Leftover bytes too few for a stream make the total unreliable.
  return end == 0 ? total : 0;
}

}  // namespace

bool IsXzFile(const fs::path& path) {
  if (!arc::IsRegularFile(path)) return false;
  uint8_t head[sizeof kXzMagic];
  return arc::ReadRange(path, 0, head, sizeof head) && std::memcmp(head, kXzMagic, sizeof head) == 0;
}

fs::path XzOutputName(const fs::path& archive) {
  const fs::path name = archive.filename();
  const std::string ext = arc::PathToUtf8(name.extension());
  std::string lower;
  for (char c : ext) lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
  // A file named just ".xz" has no extension for std::filesystem, so it becomes ".xz.out".
  if (lower == ".xz" && !name.stem().empty()) return name.stem();
  if (lower == ".txz") return fs::path(name.stem()).concat(".tar");
  return fs::path(name).concat(".out");
}

int ExtractXz(const fs::path& archive, const fs::path& output, arc::JobHost& host, std::string* note,
              uint64_t memory_limit) {
  const arc::FileInfo info = arc::Stat(archive);
  if (!info.exists) return arc::kErrNotFound;
  if (info.is_dir) return arc::kErrNotArchive;
  arc::File file;
  if (!file.OpenRead(archive)) return arc::kErrRead;
  const fs::path target = output / XzOutputName(archive);
  const std::string name = arc::PathToUtf8(XzOutputName(archive));
  const uint64_t declared = DeclaredSize(archive, info.size);

  bool replace = false;
  const arc::FileInfo there = arc::Stat(target);
  if (there.is_dir) return arc::kErrWrite;
  if (there.exists) {
    switch (host.AskOverwrite(target, arc::FileFacts{declared, info.times.modified, declared != 0}, arc::FileFacts{})) {
      case arc::OverwriteAnswer::kYes:
      case arc::OverwriteAnswer::kYesToAll: replace = true; break;
      case arc::OverwriteAnswer::kNo:
      case arc::OverwriteAnswer::kNoToAll: return arc::kErrSkipped;
      case arc::OverwriteAnswer::kCancel: return arc::kErrCancelled;
    }
  }
  arc::FolderMaker folders;
  if (!folders.Ensure(output)) return arc::kErrWrite;
  // An unknown size (0) passes here, and a full disk then shows up as a failed Write.
  if (declared > arc::FreeSpace(output)) {
    folders.RemoveEmptyMade();
    return arc::kErrWrite;
  }
  host.SetTotal(declared);
  host.SetFileCount(1);
  host.SetCurrent(name);

  FileByteSource raw(&file);
  XzSource xz(&raw, memory_limit ? memory_limit : arc::MemoryBudget());
  xz.SetThreads(arc::DefaultThreads());
  arc::ExtractedFile out;
  const bool opened = replace ? out.CreateReplacing(target) : out.Create(target) == arc::ExtractedFile::Opened::kOk;
  if (!opened) {
    folders.RemoveEmptyMade();
    return arc::kErrWrite;
  }
  arc::Scratch buf(256 * 1024);
  int rc = arc::kOk;
  uint64_t written = 0;
  for (;;) {
    const size_t n = xz.Read(buf.get(), buf.size());
    if (n == 0) {
      rc = xz.Error();
      break;
    }
    // Counted before the write, so a piece that goes over the declared size never reaches the
    // file.
    written += n;
    // What decodes must stay within what the index declares (a lying index is damage).
    if (declared && written > declared) {
      rc = arc::kErrDamaged;
      break;
    }
    if (!out.Write(buf.get(), n)) {
      rc = arc::kErrWrite;
      break;
    }
    if (!host.Advance(n)) {
      rc = arc::kErrCancelled;
      break;
    }
  }
  arc::FileTimes times;
  times.modified = info.times.modified;
  // A failed commit sets rc and so goes through the cleanup below.
  if (rc == arc::kOk && !out.Commit(times, 0)) rc = arc::kErrWrite;
  if (rc != arc::kOk) {
    out.Abandon();
    if (rc == arc::kErrCancelled) folders.RemoveEmptyMade();
    if (rc == arc::kErrNotArchive) rc = arc::kErrDamaged;  // the magic was there when it was recognised
    if (note && rc == arc::kErrUnsupported) *note = xz.method();
  }
  // Reached on failure and cancel too, once decoding has begun; the early returns above skip it.
  host.FileDone(name);
  return rc;
}

}  // namespace sevenzip

/*
 * Reads pieces of files from several threads over one shared handle per file. The first piece of a
 * file makes its slot and opens it, while other pieces of that file wait on the condition
 * variable. Each read counts the slot down, and the last one closes the handle and frees the slot.
 * The mutex guards the slots and counts, not the opening or reading.
 */
#include "archivers/common/piece_reader.h"

#include <cerrno>

#include "archivers/common/file_io.h"
#include "archivers/common/long_path.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace arc {

namespace {

#ifdef _WIN32
using Handle = HANDLE;
const Handle kNone = INVALID_HANDLE_VALUE;
Handle OpenFor(const std::filesystem::path& path) {
  return CreateFileW(Win32Path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}
void CloseOf(Handle h) { CloseHandle(h); }
// A positioned read: safe from several threads on one handle (the offset is the call's own).
bool ReadOf(Handle h, uint64_t offset, char* p, size_t n) {
  while (n > 0) {
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(offset);
    ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
    // ReadFile takes a 32-bit length, so a longer read goes in steps: 2.5 GiB becomes 1, 1 and 0.5
    // GiB.
    DWORD chunk = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
    DWORD got = 0;
    if (!ReadFile(h, p, chunk, &got, &ov) || got == 0) return false;
    p += got;
    n -= got;
    offset += got;
  }
  return true;
}
#else
using Handle = int;
const Handle kNone = -1;
Handle OpenFor(const std::filesystem::path& path) { return open(path.c_str(), O_RDONLY | O_CLOEXEC); }
void CloseOf(Handle h) { close(h); }
bool ReadOf(Handle h, uint64_t offset, char* p, size_t n) {
  while (n > 0) {
    ssize_t got = pread(h, p, n, static_cast<off_t>(offset));
    // A signal can interrupt pread before any byte arrives, which is retried; 0 means the file
    // ended before n bytes and fails.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}
#endif

}  // namespace

struct PieceReader::Open {
  Handle handle = kNone;
  bool opening = false, failed = false;
  size_t left = 0;  // reads still to come
};

PieceReader::PieceReader(size_t files) : open_(files) {}

PieceReader::~PieceReader() {
  for (auto& o : open_)
    if (o && o->handle != kNone) CloseOf(o->handle);
}

bool PieceReader::Read(size_t file, const std::filesystem::path& path, size_t reads, uint64_t offset, void* buf,
                       size_t n) {
  if (reads <= 1 || file >= open_.size()) return ReadRange(path, offset, buf, n);
  Handle h;
  {
    std::unique_lock<Mutex> lock(mu_);
    std::unique_ptr<Open>& o = open_[file];
    if (!o) {
      o = std::make_unique<Open>();
      o->left = reads;
    }
    Open& f = *o;
    if (f.handle == kNone && !f.opening && !f.failed) {
      // Opened outside the lock, so that other files' pieces go on meanwhile.
      f.opening = true;
      lock.unlock();
      const Handle got = OpenFor(path);
      lock.lock();
      f.opening = false;
      f.handle = got;
      f.failed = got == kNone;
      opened_.notify_all();
    }
    opened_.wait(lock, [&] { return !f.opening; });  // another piece of it is opening it
    h = f.handle;
    // After a failed open the other pieces fail without trying again, but each still counts down
    // so that the slot is freed.
    if (f.failed) {
      if (--f.left == 0) o.reset();
      return false;
    }
  }
  // Read without the lock: this piece is still counted in left, so no other piece can close the
  // handle meanwhile.
  const bool ok = ReadOf(h, offset, static_cast<char*>(buf), n);
  std::lock_guard<Mutex> lock(mu_);
  std::unique_ptr<Open>& o = open_[file];
  if (--o->left == 0) {
    CloseOf(o->handle);
    o.reset();
  }
  return ok;
}

}  // namespace arc

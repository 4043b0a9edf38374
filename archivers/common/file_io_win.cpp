// The Windows half of file_io.h: wide paths through Win32Path (\\?\ for long ones), handles
// under buffered streams.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <utility>

#include "archivers/common/file_io.h"
#include "archivers/common/file_io_os.h"
#include "archivers/common/long_path.h"

namespace arc {

namespace {

// The open handle as a buffered stream in `mode`. It belongs to the stream from then on; on failure
// it is closed and the answer is null.
std::FILE* BufferedStream(HANDLE h, int flags, const char* mode) {
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return nullptr;
  }
  std::FILE* f = _fdopen(fd, mode);
  if (!f) {
    _close(fd);
    return nullptr;
  }
  setvbuf(f, nullptr, _IOFBF, kStdioBuffer);
  return f;
}

uint64_t FromFT(const FILETIME& ft) {
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
FILETIME ToFT(uint64_t v) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(v);
  ft.dwHighDateTime = static_cast<DWORD>(v >> 32);
  return ft;
}

}  // namespace

FileInfo Stat(const std::filesystem::path& path) {
  FileInfo info;
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!GetFileAttributesExW(Win32Path(path).c_str(), GetFileExInfoStandard, &d)) return info;
  info.exists = true;
  info.attributes = d.dwFileAttributes;
  info.is_dir = (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.size = info.is_dir ? 0 : ((static_cast<uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow);
  info.times.modified = FromFT(d.ftLastWriteTime);
  info.times.created = FromFT(d.ftCreationTime);
  info.times.accessed = FromFT(d.ftLastAccessTime);
  return info;
}

void ApplyMetadata(const std::filesystem::path& path, const FileTimes& times, uint32_t attributes) {
  if (times.modified || times.created || times.accessed) {
    HANDLE h = CreateFileW(Win32Path(path).c_str(), FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      FILETIME c = ToFT(times.created), a = ToFT(times.accessed), m = ToFT(times.modified);
      SetFileTime(h, times.created ? &c : nullptr, times.accessed ? &a : nullptr,
                  times.modified ? &m : nullptr);
      CloseHandle(h);
    }
  }
  const DWORD kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                     FILE_ATTRIBUTE_ARCHIVE;
  if (attributes & kept) {
    DWORD cur = GetFileAttributesW(Win32Path(path).c_str());
    if (cur != INVALID_FILE_ATTRIBUTES) {
      DWORD want = (cur & ~kept) | (attributes & kept);
      want &= ~(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_COMPRESSED |
                FILE_ATTRIBUTE_ENCRYPTED | FILE_ATTRIBUTE_SPARSE_FILE);
      if (want == 0) want = FILE_ATTRIBUTE_NORMAL;
      SetFileAttributesW(Win32Path(path).c_str(), want);
    }
  }
}

FileInfo LinkStat(const std::filesystem::path& path) { return Stat(path); }

bool IsDirectory(const std::filesystem::path& path) { return Stat(path).is_dir; }

bool IsRegularFile(const std::filesystem::path& path) {
  FileInfo info = Stat(path);
  return info.exists && !info.is_dir;
}

bool CreateDirectories(const std::filesystem::path& path) {
  if (IsDirectory(path)) return true;
  const std::filesystem::path parent = path.parent_path();
  if (!parent.empty() && parent != path) CreateDirectories(parent);
  CreateDirectoryW(Win32Path(path).c_str(), nullptr);
  return IsDirectory(path);  // also when another thread made it meanwhile
}

bool RemoveFile(const std::filesystem::path& path) { return DeleteFileW(Win32Path(path).c_str()) != 0; }

bool RenameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
  return MoveFileExW(Win32Path(from).c_str(), Win32Path(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

uint64_t FreeSpace(const std::filesystem::path& path) {
  // GetDiskFreeSpaceExW wants a folder; a long one in its \\?\ form with the separator at the end.
  std::wstring dir = Win32Path(path);
  if (!dir.empty() && dir.back() != L'\\') dir += L'\\';
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExW(dir.c_str(), &available, nullptr, nullptr)) return UINT64_MAX;
  return available.QuadPart;
}

bool ToLocalTime(uint64_t filetime, LocalTime* out) {
  SYSTEMTIME utc, local;
  FILETIME ft = ToFT(filetime);
  if (!filetime || !FileTimeToSystemTime(&ft, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
    return false;
  *out = {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
  return true;
}

uint64_t FromLocalTime(const LocalTime& t) {
  SYSTEMTIME local{};
  local.wYear = static_cast<WORD>(t.year);
  local.wMonth = static_cast<WORD>(t.month);
  local.wDay = static_cast<WORD>(t.day);
  local.wHour = static_cast<WORD>(t.hour);
  local.wMinute = static_cast<WORD>(t.minute);
  local.wSecond = static_cast<WORD>(t.second);
  SYSTEMTIME utc;
  FILETIME ft;
  if (!TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) || !SystemTimeToFileTime(&utc, &ft)) return 0;
  return FromFT(ft);
}

bool ReadRange(const std::filesystem::path& path, uint64_t offset, void* buf, size_t n) {
  char* p = static_cast<char*>(buf);
  HANDLE h = CreateFileW(Win32Path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // The handle is this call's alone: a seek (none from the start) and plain reads, not reads at an
  // OVERLAPPED offset, which cost a round trip to the server each under Wine.
  bool ok = true;
  if (offset != 0) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    ok = SetFilePointerEx(h, at, nullptr, FILE_BEGIN) != 0;
  }
  while (ok && n > 0) {
    DWORD chunk = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
    DWORD got = 0;
    ok = ReadFile(h, p, chunk, &got, nullptr) && got > 0;
    p += got;
    n -= got;
  }
  CloseHandle(h);
  return ok;
}

bool File::OpenRead(const std::filesystem::path& path) {
  Close();
  HANDLE h = CreateFileW(Win32Path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;  // also for a folder (no FILE_FLAG_BACKUP_SEMANTICS)
  f_ = BufferedStream(h, _O_RDONLY, "rb");
  if (!f_) return false;
  path_ = path;
  failed_ = false;
  return true;
}

bool File::OpenHandle(void* os_handle_or_fd) {
  f_ = BufferedStream(static_cast<HANDLE>(os_handle_or_fd), _O_RDWR, "w+b");
  if (!f_) return false;
  failed_ = false;
  writing_ = true;
  return true;
}

bool File::CreateWritable(const std::filesystem::path& path, bool replace) {
  Close();
  HANDLE h = CreateFileW(Win32Path(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                         nullptr, replace ? CREATE_ALWAYS : CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  return OpenHandle(h);
}

bool File::ReadAt(uint64_t offset, void* buf, size_t n) {
  if (!f_) return false;
  char* p = static_cast<char*>(buf);
  HANDLE h = static_cast<HANDLE>(handle_.load(std::memory_order_acquire));
  uint64_t restore = UINT64_MAX;
  if (!h && !writing_) {
    // A new handle on the same file (not a new look-up of the name, which may meanwhile name another).
    HANDLE stream = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f_)));
    HANDLE mine = ReOpenFile(stream, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             FILE_FLAG_RANDOM_ACCESS);
    if (mine == INVALID_HANDLE_VALUE) {
      // No ReOpenFile: open the name again.
      mine = CreateFileW(Win32Path(path_).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS, nullptr);
      if (mine == INVALID_HANDLE_VALUE) return false;
    }
    // Wine's ReOpenFile, like the fallback, looks the name up again: make sure it is the same file.
    BY_HANDLE_FILE_INFORMATION a, b;
    if (!GetFileInformationByHandle(stream, &a) || !GetFileInformationByHandle(mine, &b) ||
        a.dwVolumeSerialNumber != b.dwVolumeSerialNumber || a.nFileIndexHigh != b.nFileIndexHigh ||
        a.nFileIndexLow != b.nFileIndexLow) {
      CloseHandle(mine);
      return false;
    }
    void* expected = nullptr;
    if (handle_.compare_exchange_strong(expected, mine, std::memory_order_acq_rel)) {
      h = mine;
    } else {  // another thread was first
      CloseHandle(mine);
      h = static_cast<HANDLE>(expected);
    }
  }
  if (!h) {
    // A file opened for writing has no second handle: a positioned ReadFile moves the stream's own
    // handle, so put the stream back where it was afterwards (writers use one thread).
    restore = Tell();
    std::fflush(f_);
    h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f_)));
  }
  struct Restore {
    File* f;
    uint64_t pos;
    ~Restore() {
      if (pos != UINT64_MAX) f->Seek(pos);
    }
  } restore_guard{this, restore};
  // A seek and a plain read under a lock, not a read at an OVERLAPPED offset: under Wine each of
  // those costs a round trip to the server (about 30 microseconds, 20 times the seek and the read),
  // and an extraction reads each small member's data, and each header, on its own.
  std::lock_guard<Mutex> lock(read_mu_);
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(h, at, nullptr, FILE_BEGIN)) return false;
  while (n > 0) {
    DWORD chunk = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
    DWORD got = 0;
    if (!ReadFile(h, p, chunk, &got, nullptr) || got == 0) return false;
    p += got;
    n -= got;
  }
  return true;
}

bool File::Seek(uint64_t offset) {
  if (!f_) return false;
  return _fseeki64(f_, static_cast<int64_t>(offset), SEEK_SET) == 0;
}

uint64_t File::Tell() {
  if (!f_) return 0;
  int64_t p = _ftelli64(f_);
  return p < 0 ? 0 : static_cast<uint64_t>(p);
}

uint64_t File::Size() {
  if (!f_) return 0;
  if (writing_) std::fflush(f_);  // a file being written: count what is still buffered
  LARGE_INTEGER li;
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f_)));
  if (!GetFileSizeEx(h, &li)) return 0;
  return static_cast<uint64_t>(li.QuadPart);
}

bool File::Sync() {
  if (!Flush()) return false;
  return FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f_)))) != 0;
}

bool File::Truncate(uint64_t size) {
  if (!Flush()) return false;
  return _chsize_s(_fileno(f_), static_cast<__int64>(size)) == 0;
}

bool File::Close() {
  bool ok = !failed_;
  if (f_) {
    if (std::fclose(f_) != 0) ok = false;
    f_ = nullptr;
  }
  if (void* h = handle_.exchange(nullptr)) CloseHandle(static_cast<HANDLE>(h));
  path_.clear();
  failed_ = false;
  writing_ = false;
  return ok;
}

}  // namespace arc

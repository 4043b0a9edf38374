#include "archivers/common/file_io.h"

#include <cerrno>
#include <ctime>
#include <system_error>
#include <utility>

#include "archivers/common/long_path.h"

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace arc {

namespace {
constexpr uint64_t kTicksPerSecond = 10000000ULL;
constexpr size_t kStdioBuffer = 1 << 16;

// The open handle (Windows) or descriptor as a buffered stream in `mode`. It belongs to the stream
// from then on; on failure it is closed and the answer is null.
#ifdef _WIN32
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
#else
std::FILE* BufferedStream(int fd, const char* mode) {
  std::FILE* f = fdopen(fd, mode);
  if (!f) {
    close(fd);
    return nullptr;
  }
#endif
  setvbuf(f, nullptr, _IOFBF, kStdioBuffer);
  return f;
}

}  // namespace

uint64_t UnixToFileTime(int64_t unix_seconds, uint32_t nanoseconds) {
  if (unix_seconds < -11644473600LL) return 0;
  return static_cast<uint64_t>(unix_seconds + 11644473600LL) * kTicksPerSecond + nanoseconds / 100;
}

int64_t FileTimeToUnix(uint64_t filetime) {
  return static_cast<int64_t>(filetime / kTicksPerSecond) - 11644473600LL;
}

#ifdef _WIN32

static uint64_t FromFT(const FILETIME& ft) {
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
static FILETIME ToFT(uint64_t v) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(v);
  ft.dwHighDateTime = static_cast<DWORD>(v >> 32);
  return ft;
}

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

uint64_t DosToFileTime(uint16_t dos_date, uint16_t dos_time) {
  SYSTEMTIME local{};
  local.wYear = static_cast<WORD>(1980 + (dos_date >> 9));
  local.wMonth = (dos_date >> 5) & 15;
  local.wDay = dos_date & 31;
  local.wHour = dos_time >> 11;
  local.wMinute = (dos_time >> 5) & 63;
  local.wSecond = static_cast<WORD>((dos_time & 31) * 2);
  if (local.wMonth < 1 || local.wMonth > 12 || local.wDay < 1 || local.wHour > 23 || local.wMinute > 59 ||
      local.wSecond > 59)
    return 0;
  SYSTEMTIME utc;
  FILETIME ft;
  if (!TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) || !SystemTimeToFileTime(&utc, &ft)) return 0;
  return FromFT(ft);
}

void FileTimeToDos(uint64_t filetime, uint16_t* dos_date, uint16_t* dos_time) {
  SYSTEMTIME utc, local;
  FILETIME ft = ToFT(filetime);
  int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  if (filetime && FileTimeToSystemTime(&ft, &utc) && SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
    year = local.wYear; month = local.wMonth; day = local.wDay;
    hour = local.wHour; minute = local.wMinute; second = local.wSecond;
  }
#else

FileInfo Stat(const std::filesystem::path& path) {
  FileInfo info;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return info;
  info.exists = true;
  info.is_dir = S_ISDIR(st.st_mode);
  info.size = (info.is_dir || !S_ISREG(st.st_mode)) ? 0 : static_cast<uint64_t>(st.st_size);
  info.attributes = info.is_dir ? 0x10 : 0x20;
  if (!(st.st_mode & S_IWUSR)) info.attributes |= 0x01;
  info.times.modified = UnixToFileTime(st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec));
  info.times.accessed = UnixToFileTime(st.st_atim.tv_sec, static_cast<uint32_t>(st.st_atim.tv_nsec));
  info.times.created = 0;  // not kept by every Linux file system; unknown
  return info;
}

FileInfo LinkStat(const std::filesystem::path& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return FileInfo{};
  FileInfo info;
  info.exists = true;
  info.is_dir = S_ISDIR(st.st_mode);
  info.size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  info.attributes = info.is_dir ? 0x10 : 0x20;
  return info;
}

bool IsDirectory(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

bool IsRegularFile(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

bool CreateDirectories(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return std::filesystem::is_directory(path, ec);
}

bool RemoveFile(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::remove(path, ec);
}

bool RenameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

uint64_t FreeSpace(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::space_info space = std::filesystem::space(path, ec);
  if (ec || space.available == static_cast<uintmax_t>(-1)) return UINT64_MAX;
  return space.available;
}

void ToTimespecs(const FileTimes& times, struct timespec ts[2]) {
  auto set = [](struct timespec* t, uint64_t ft) {
    if (!ft) {
      t->tv_sec = 0;
      t->tv_nsec = UTIME_OMIT;
    } else {
      t->tv_sec = FileTimeToUnix(ft);
      t->tv_nsec = static_cast<long>((ft % kTicksPerSecond) * 100);
    }
  };
  set(&ts[0], times.accessed);
  set(&ts[1], times.modified);
}

void ApplyMetadata(const std::filesystem::path& path, const FileTimes& times, uint32_t) {
  if (!times.modified && !times.accessed) return;
  struct timespec ts[2];
  ToTimespecs(times, ts);
  utimensat(AT_FDCWD, path.c_str(), ts, 0);
}

uint64_t DosToFileTime(uint16_t dos_date, uint16_t dos_time) {
  struct tm tm{};
  tm.tm_year = 80 + (dos_date >> 9);
  tm.tm_mon = ((dos_date >> 5) & 15) - 1;
  tm.tm_mday = dos_date & 31;
  tm.tm_hour = dos_time >> 11;
  tm.tm_min = (dos_time >> 5) & 63;
  tm.tm_sec = (dos_time & 31) * 2;
  if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 59)
    return 0;
  tm.tm_isdst = -1;
  time_t t = mktime(&tm);
  if (t == static_cast<time_t>(-1)) return 0;
  return UnixToFileTime(t);
}

void FileTimeToDos(uint64_t filetime, uint16_t* dos_date, uint16_t* dos_time) {
  int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  struct tm tm{};
  time_t t = static_cast<time_t>(FileTimeToUnix(filetime));
  if (filetime && localtime_r(&t, &tm)) {
    year = tm.tm_year + 1900; month = tm.tm_mon + 1; day = tm.tm_mday;
    hour = tm.tm_hour; minute = tm.tm_min; second = tm.tm_sec;
  }
#endif
  // DOS times cover 1980..2107; earlier times become the first moment, later ones the last.
  if (year < 1980) {
    year = 1980; month = 1; day = 1; hour = 0; minute = 0; second = 0;
  } else if (year > 2107) {
    year = 2107; month = 12; day = 31; hour = 23; minute = 59; second = 58;
  }
  *dos_date = static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
  *dos_time = static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

bool ReadRange(const std::filesystem::path& path, uint64_t offset, void* buf, size_t n) {
  char* p = static_cast<char*>(buf);
#ifdef _WIN32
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
#else
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = true;
  while (ok && n > 0) {
    ssize_t got = pread(fd, p, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    ok = got > 0;
    if (!ok) break;
    p += got;
    n -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  close(fd);
  return ok;
#endif
}

// ---- File ----

File::~File() { Close(); }

File::File(File&& other) noexcept
    : f_(std::exchange(other.f_, nullptr)), handle_(other.handle_.exchange(nullptr)),
      path_(std::move(other.path_)), failed_(std::exchange(other.failed_, false)), writing_(std::exchange(other.writing_, false)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    f_ = std::exchange(other.f_, nullptr);
    handle_.store(other.handle_.exchange(nullptr));
    path_ = std::move(other.path_);
    failed_ = std::exchange(other.failed_, false);
    writing_ = std::exchange(other.writing_, false);
  }
  return *this;
}

bool File::OpenRead(const std::filesystem::path& path) {
  Close();
#ifdef _WIN32
  HANDLE h = CreateFileW(Win32Path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;  // also for a folder (no FILE_FLAG_BACKUP_SEMANTICS)
  f_ = BufferedStream(h, _O_RDONLY, "rb");
  if (!f_) return false;
  path_ = path;
#else
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return false;
  }
  f_ = BufferedStream(fd, "rb");
  if (!f_) return false;
#endif
  failed_ = false;
  return true;
}

bool File::OpenHandle(void* os_handle_or_fd) {
#ifdef _WIN32
  f_ = BufferedStream(static_cast<HANDLE>(os_handle_or_fd), _O_RDWR, "w+b");
#else
  f_ = BufferedStream(static_cast<int>(reinterpret_cast<intptr_t>(os_handle_or_fd)), "w+b");
#endif
  if (!f_) return false;
  failed_ = false;
  writing_ = true;
  return true;
}

bool File::Create(const std::filesystem::path& path) { return CreateWritable(path, true); }

bool File::CreateNew(const std::filesystem::path& path) { return CreateWritable(path, false); }

bool File::CreateWritable(const std::filesystem::path& path, bool replace) {
  Close();
#ifdef _WIN32
  HANDLE h = CreateFileW(Win32Path(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                         nullptr, replace ? CREATE_ALWAYS : CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  return OpenHandle(h);
#else
  int fd = open(path.c_str(), O_RDWR | O_CREAT | (replace ? O_TRUNC : O_EXCL) | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  return OpenHandle(reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
#endif
}

int64_t File::Read(void* buf, size_t n) {
  if (!f_) return -1;
  size_t got = std::fread(buf, 1, n, f_);
  if (got < n && std::ferror(f_)) return -1;
  return static_cast<int64_t>(got);
}

bool File::ReadExact(void* buf, size_t n) {
  if (!f_) return false;
  return std::fread(buf, 1, n, f_) == n;
}

bool File::ReadAt(uint64_t offset, void* buf, size_t n) {
  if (!f_) return false;
  char* p = static_cast<char*>(buf);
#ifdef _WIN32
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
#else
  if (writing_) std::fflush(f_);
  int fd = fileno(f_);
  while (n > 0) {
    ssize_t got = pread(fd, p, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
#endif
  return true;
}

bool File::Write(const void* buf, size_t n) {
  if (!f_) return false;
  if (std::fwrite(buf, 1, n, f_) != n) {
    failed_ = true;
    return false;
  }
  return true;
}

bool File::Seek(uint64_t offset) {
  if (!f_) return false;
#ifdef _WIN32
  return _fseeki64(f_, static_cast<int64_t>(offset), SEEK_SET) == 0;
#else
  return fseeko(f_, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

uint64_t File::Tell() {
  if (!f_) return 0;
#ifdef _WIN32
  int64_t p = _ftelli64(f_);
#else
  int64_t p = ftello(f_);
#endif
  return p < 0 ? 0 : static_cast<uint64_t>(p);
}

uint64_t File::Size() {
  if (!f_) return 0;
#ifdef _WIN32
  if (writing_) std::fflush(f_);  // a file being written: count what is still buffered
  LARGE_INTEGER li;
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f_)));
  if (!GetFileSizeEx(h, &li)) return 0;
  return static_cast<uint64_t>(li.QuadPart);
#else
  std::fflush(f_);
  struct stat st;
  if (fstat(fileno(f_), &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_size);
#endif
}

bool File::Flush() {
  if (!f_) return false;
  if (std::fflush(f_) != 0) {
    failed_ = true;
    return false;
  }
  return !failed_;
}

bool File::Sync() {
  if (!Flush()) return false;
#ifdef _WIN32
  return FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f_)))) != 0;
#else
  return fsync(fileno(f_)) == 0;
#endif
}

bool File::Truncate(uint64_t size) {
  if (!Flush()) return false;
#ifdef _WIN32
  return _chsize_s(_fileno(f_), static_cast<__int64>(size)) == 0;
#else
  return ftruncate(fileno(f_), static_cast<off_t>(size)) == 0;
#endif
}

bool File::Close() {
  bool ok = !failed_;
  if (f_) {
    if (std::fclose(f_) != 0) ok = false;
    f_ = nullptr;
  }
#ifdef _WIN32
  if (void* h = handle_.exchange(nullptr)) CloseHandle(static_cast<HANDLE>(h));
  path_.clear();
#endif
  failed_ = false;
  writing_ = false;
  return ok;
}

}  // namespace arc

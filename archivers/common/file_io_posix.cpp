// The POSIX half of file_io.h (the native builds: tests, tools, benchmarks): descriptors under
// buffered streams, pread for positioned reads.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <system_error>
#include <utility>

#include "archivers/common/file_io.h"
#include "archivers/common/file_io_os.h"

namespace arc {

namespace {

// The descriptor as a buffered stream in `mode`. It belongs to the stream from then on; on failure
// it is closed and the answer is null.
std::FILE* BufferedStream(int fd, const char* mode) {
  // From here fclose also closes fd, so callers never close it themselves. When fdopen fails it
  // has not taken fd over, hence the close below.
  std::FILE* f = fdopen(fd, mode);
  if (!f) {
    close(fd);
    return nullptr;
  }
  // The buffer has to be set before the first read or write on the stream.
  setvbuf(f, nullptr, _IOFBF, kStdioBuffer);
  return f;
}

}  // namespace

// Follows links, so a link reports what it points to. When stat fails, a dangling link included,
// the defaults go back with exists false.
FileInfo Stat(const std::filesystem::path& path) {
  FileInfo info;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return info;
  info.exists = true;
  info.is_dir = S_ISDIR(st.st_mode);
  // Only a regular file has a size here; folders, devices and pipes give 0.
  info.size = (info.is_dir || !S_ISREG(st.st_mode)) ? 0 : static_cast<uint64_t>(st.st_size);
  info.attributes = info.is_dir ? 0x10 : 0x20;
  // Read-only is judged by the owner's write bit alone, whoever is running: a file of mode 0444
  // gets 0x20 | 0x01 = 0x21.
  if (!(st.st_mode & S_IWUSR)) info.attributes |= 0x01;
  info.times.modified = UnixToFileTime(st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec));
  info.times.accessed = UnixToFileTime(st.st_atim.tv_sec, static_cast<uint32_t>(st.st_atim.tv_nsec));
  info.times.created = 0;  // not kept by every Linux file system; unknown
  return info;
}

// Unlike Stat, leaves the times at 0 and never sets the read-only bit. A link itself comes back as
// existing, not a folder, size 0, attributes 0x20.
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
  // The second call overwrites ec, so the answer rests on what is there now: a folder that already
  // existed counts as success.
  return std::filesystem::is_directory(path, ec);
}

// Also removes an empty folder. False when nothing was there to remove, as well as on an error.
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
  // The library marks a figure it cannot determine with -1, which must not be taken for a real
  // amount.
  if (ec || space.available == static_cast<uintmax_t>(-1)) return UINT64_MAX;
  return space.available;
}

void ToTimespecs(const FileTimes& times, struct timespec ts[2]) {
  auto set = [](struct timespec* t, uint64_t ft) {
    if (!ft) {
      t->tv_sec = 0;
      // With UTIME_OMIT the system ignores tv_sec and keeps the file's present time; a plain 0
      // would set 1970.
      t->tv_nsec = UTIME_OMIT;
    } else {
      t->tv_sec = FileTimeToUnix(ft);
      // The part below a second, from 100-ns ticks to nanoseconds: a remainder of 1234567 ticks
      // gives 123456700.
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
  // Flag 0 means a link is followed and its target gets the times. The result is dropped, since
  // failures here are ignored.
  utimensat(AT_FDCWD, path.c_str(), ts, 0);
}

bool ToLocalTime(uint64_t filetime, LocalTime* out) {
  struct tm tm{};
  time_t t = static_cast<time_t>(FileTimeToUnix(filetime));
  if (!filetime || !localtime_r(&t, &tm)) return false;
  *out = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  return true;
}

uint64_t FromLocalTime(const LocalTime& l) {
  struct tm tm{};
  // struct tm counts years from 1900 and months from 0: March 2024 is stored as 124 and 2.
  // ToLocalTime adds the same offsets back.
  tm.tm_year = l.year - 1900;
  tm.tm_mon = l.month - 1;
  tm.tm_mday = l.day;
  tm.tm_hour = l.hour;
  tm.tm_min = l.minute;
  tm.tm_sec = l.second;
  // A negative value lets mktime work out whether daylight saving applied at that moment; 0 would
  // shift summer times by the saving.
  tm.tm_isdst = -1;
  time_t t = mktime(&tm);
  if (t == static_cast<time_t>(-1)) return 0;
  return UnixToFileTime(t);
}

bool ReadRange(const std::filesystem::path& path, uint64_t offset, void* buf, size_t n) {
  char* p = static_cast<char*>(buf);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = true;
  while (ok && n > 0) {
    ssize_t got = pread(fd, p, n, static_cast<off_t>(offset));
    // A signal arrived before any byte was read: repeat the same read, with nothing advanced.
    if (got < 0 && errno == EINTR) continue;
    // Zero is the end of the file before n bytes were found, and counts as failure. A request for
    // 0 bytes never gets here and succeeds once the file opens.
    ok = got > 0;
    if (!ok) break;
    p += got;
    n -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  close(fd);
  return ok;
}

bool File::OpenRead(const std::filesystem::path& path) {
  // Lets go of an earlier file and resets writing_, which nothing below sets for a file opened for
  // reading.
  Close();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // POSIX open accepts a folder for O_RDONLY, so it has to be turned away here.
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return false;
  }
  f_ = BufferedStream(fd, "rb");
  if (!f_) return false;
  failed_ = false;
  return true;
}

bool File::OpenHandle(void* os_handle_or_fd) {
  // The descriptor travels as a pointer's value, not as an address. With fdopen, "w+b" does not
  // truncate; whether old content goes was settled by the flags of open.
  f_ = BufferedStream(static_cast<int>(reinterpret_cast<intptr_t>(os_handle_or_fd)), "w+b");
  if (!f_) return false;
  failed_ = false;
  writing_ = true;
  return true;
}

bool File::CreateWritable(const std::filesystem::path& path, bool replace) {
  Close();
  // O_EXCL makes open fail on an existing name in one step, with no gap between check and
  // creation. The umask narrows 0666.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | (replace ? O_TRUNC : O_EXCL) | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  return OpenHandle(reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
}

bool File::ReadAt(uint64_t offset, void* buf, size_t n) {
  if (!f_) return false;
  char* p = static_cast<char*>(buf);
  // pread goes past the stream's buffer, so bytes still held there must reach the descriptor
  // first.
  if (writing_) std::fflush(f_);
  int fd = fileno(f_);
  while (n > 0) {
    ssize_t got = pread(fd, p, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    // Reaching the end early is a failure too; buf may then be partly filled.
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

bool File::Seek(uint64_t offset) {
  if (!f_) return false;
  return fseeko(f_, static_cast<off_t>(offset), SEEK_SET) == 0;
}

uint64_t File::Tell() {
  if (!f_) return 0;
  int64_t p = ftello(f_);
  return p < 0 ? 0 : static_cast<uint64_t>(p);
}

uint64_t File::Size() {
  if (!f_) return 0;
  // fstat sees only what the descriptor has received, so buffered writes are pushed out before the
  // size is taken.
  std::fflush(f_);
  struct stat st;
  if (fstat(fileno(f_), &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

bool File::Sync() {
  if (!Flush()) return false;
  return fsync(fileno(f_)) == 0;
}

bool File::Truncate(uint64_t size) {
  if (!Flush()) return false;
  return ftruncate(fileno(f_), static_cast<off_t>(size)) == 0;
}

bool File::Close() {
  // Taken before the reset below, so that an earlier failed write still shows in the result. With
  // no file open the answer is true.
  bool ok = !failed_;
  if (f_) {
    // fclose writes out what is still buffered, so a full disk may show only here. The stream is
    // gone even when it fails, hence f_ is cleared either way.
    if (std::fclose(f_) != 0) ok = false;
    f_ = nullptr;
  }
  failed_ = false;
  writing_ = false;
  return ok;
}

}  // namespace arc

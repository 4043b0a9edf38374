// What file_io.h does alike on every system; the system's own calls are in file_io_win.cpp and
// file_io_posix.cpp (the build takes one).
#include "archivers/common/file_io.h"

#include <cstdio>
#include <utility>

#include "archivers/common/file_io_os.h"

namespace arc {

// Counts 100 ns ticks from 1601, which lies 11644473600 seconds before 1970, so Unix time 0 gives
// 11644473600 * kTicksPerSecond. A time before 1601 gives 0, which also stands for "no time".
uint64_t UnixToFileTime(int64_t unix_seconds, uint32_t nanoseconds) {
  if (unix_seconds < -11644473600LL) return 0;
  return static_cast<uint64_t>(unix_seconds + 11644473600LL) * kTicksPerSecond + nanoseconds / 100;
}

int64_t FileTimeToUnix(uint64_t filetime) {
  // Dividing before the shift to 1970 drops the fraction towards the earlier second, for times
  // before 1970 too.
  return static_cast<int64_t>(filetime / kTicksPerSecond) - 11644473600LL;
}

uint64_t DosToFileTime(uint16_t dos_date, uint16_t dos_time) {
  // The date packs year, month and day in 7, 4 and 5 bits: 0x5A21 is 45, 1, 1, so 2025-01-01.
  // Seconds are stored halved.
  const LocalTime t{1980 + (dos_date >> 9), (dos_date >> 5) & 15, dos_date & 31,
                    dos_time >> 11,         (dos_time >> 5) & 63, (dos_time & 31) * 2};
  // The masks still let through month 0 or 13 to 15, day 0, and stored seconds of 30 or 31 (60 or
  // 62); those give 0.
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.hour > 23 || t.minute > 59 || t.second > 59) return 0;
  return FromLocalTime(t);
}

void FileTimeToDos(uint64_t filetime, uint16_t* dos_date, uint16_t* dos_time) {
  // These values are what gets packed if ToLocalTime leaves `t` unfilled.
  LocalTime t{1980, 1, 1, 0, 0, 0};
  ToLocalTime(filetime, &t);
  int year = t.year, month = t.month, day = t.day, hour = t.hour, minute = t.minute, second = t.second;
  // DOS times cover 1980..2107; earlier times become the first moment, later ones the last.
  if (year < 1980) {
    year = 1980; month = 1; day = 1; hour = 0; minute = 0; second = 0;
  } else if (year > 2107) {
    // 58 is the last second the two-second steps can hold.
    year = 2107; month = 12; day = 31; hour = 23; minute = 59; second = 58;
  }
  *dos_date = static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
  *dos_time = static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

// ---- File ----

File::~File() { Close(); }

File::File(File&& other) noexcept
    : f_(std::exchange(other.f_, nullptr)), handle_(other.handle_.exchange(nullptr)),
      path_(std::move(other.path_)), failed_(std::exchange(other.failed_, false)), writing_(std::exchange(other.writing_, false)) {}

File& File::operator=(File&& other) noexcept {
  // Without this test a self-move would close the very stream it is meant to keep.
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

bool File::Create(const std::filesystem::path& path) { return CreateWritable(path, true); }

bool File::CreateNew(const std::filesystem::path& path) { return CreateWritable(path, false); }

int64_t File::Read(void* buf, size_t n) {
  if (!f_) return -1;
  size_t got = std::fread(buf, 1, n, f_);
  // A short count without a stream error is the end of the file, and is returned as it is.
  if (got < n && std::ferror(f_)) return -1;
  return static_cast<int64_t>(got);
}

bool File::ReadExact(void* buf, size_t n) {
  if (!f_) return false;
  return std::fread(buf, 1, n, f_) == n;
}

bool File::Write(const void* buf, size_t n) {
  if (!f_) return false;
  if (std::fwrite(buf, 1, n, f_) != n) {
    failed_ = true;
    return false;
  }
  return true;
}

bool File::Flush() {
  if (!f_) return false;
  if (std::fflush(f_) != 0) {
    failed_ = true;
    return false;
  }
  // An earlier failed write keeps this false even when fflush itself succeeds.
  return !failed_;
}

}  // namespace arc

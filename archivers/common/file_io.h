// Files with wide paths on Windows, 64-bit offsets everywhere, and the metadata the archives keep.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#ifndef _WIN32
#include <time.h>  // struct timespec
#endif

#include "archivers/common/sync.h"

namespace arc {

// Times as 100-ns intervals since 1601-01-01 UTC (Windows FILETIME); 0 = unknown.
struct FileTimes {
  uint64_t modified = 0;
  uint64_t created = 0;
  uint64_t accessed = 0;
};

// DOS/Windows attribute bits (read-only 0x01, hidden 0x02, system 0x04, directory 0x10, archive 0x20).
struct FileInfo {
  bool exists = false;
  bool is_dir = false;
  uint64_t size = 0;
  uint32_t attributes = 0;
  FileTimes times;
};

FileInfo Stat(const std::filesystem::path& path);
// The engines' folder and name operations, with long paths on Windows (std::filesystem checks a path
// with msvcrt's _wstat64 there, which does not take the "\\?\" form).
// Stat of the path itself: a link at the end of it is not followed (Windows never follows it here).
FileInfo LinkStat(const std::filesystem::path& path);
bool IsDirectory(const std::filesystem::path& path);
bool IsRegularFile(const std::filesystem::path& path);
// Makes the folder and the missing folders above it; true when `path` is a folder afterwards.
bool CreateDirectories(const std::filesystem::path& path);
bool RemoveFile(const std::filesystem::path& path);
// Renames `from` to `to`, replacing a file `to`.
bool RenameOver(const std::filesystem::path& from, const std::filesystem::path& to);
// Bytes the current user may still write on the volume of the folder `path`; UINT64_MAX when it
// cannot be told (then no check is made on it).
uint64_t FreeSpace(const std::filesystem::path& path);
// Sets the times (those that are not 0) and, on Windows, the attributes (read-only, hidden, system,
// archive) of an extracted file or folder. Failures are ignored: the data is what matters.
void ApplyMetadata(const std::filesystem::path& path, const FileTimes& times, uint32_t attributes);

// Reads exactly n bytes at `offset` of the file: one open, one read, one close, no buffering (a
// block gathering thousands of small files pays for nothing else).
bool ReadRange(const std::filesystem::path& path, uint64_t offset, void* buf, size_t n);

uint64_t UnixToFileTime(int64_t unix_seconds, uint32_t nanoseconds = 0);
int64_t FileTimeToUnix(uint64_t filetime);
#ifndef _WIN32
// The access and modification times as utimensat and futimens take them (a time of 0 is left as it is).
void ToTimespecs(const FileTimes& times, struct timespec ts[2]);
#endif
// DOS date/time (local time, 2-second steps) <-> FILETIME.
uint64_t DosToFileTime(uint16_t dos_date, uint16_t dos_time);
void FileTimeToDos(uint64_t filetime, uint16_t* dos_date, uint16_t* dos_time);

// A file opened for reading or writing; errors are reported by the return values.
class File {
 public:
  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;

  bool OpenRead(const std::filesystem::path& path);
  bool Create(const std::filesystem::path& path);  // create or truncate (opened for reading too)
  bool CreateNew(const std::filesystem::path& path);  // create; fails when the file exists
  bool IsOpen() const { return f_ != nullptr; }
  // Reads up to n bytes; returns the count read (0 at the end), or -1 on an error.
  int64_t Read(void* buf, size_t n);
  bool ReadExact(void* buf, size_t n);
  // Positional read that does not move the file position (thread-safe on a file opened by OpenRead;
  // on a file being written it first flushes, and must not race with writes).
  bool ReadAt(uint64_t offset, void* buf, size_t n);
  bool Write(const void* buf, size_t n);
  bool Seek(uint64_t offset);
  uint64_t Tell();
  uint64_t Size();
  bool Flush();  // false when this or an earlier write failed
  bool Sync();   // Flush, then ask the system to put the data on the disk
  bool Truncate(uint64_t size);  // Flush, then cut the file to `size` bytes (the position stays)
  bool Close();  // false when a buffered write failed

 private:
  bool OpenHandle(void* os_handle_or_fd);  // takes ownership (a HANDLE on Windows, an fd otherwise)
  bool CreateWritable(const std::filesystem::path& path, bool replace);  // Create (replace) or CreateNew

  std::FILE* f_ = nullptr;
  // Windows: a second HANDLE of a file opened for reading, opened by the first ReadAt (a positioned
  // ReadFile moves its handle's file pointer, which must not be the stream's).
  std::atomic<void*> handle_{nullptr};
  std::filesystem::path path_;  // Windows: the file opened for reading, for that second handle
  bool failed_ = false;     // a write failed since the file was opened
  bool writing_ = false;    // opened by Create/CreateNew
#ifdef _WIN32
  Mutex read_mu_;           // ReadAt seeks the handle and reads: one at a time
#endif
};

}  // namespace arc

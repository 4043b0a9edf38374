/*
 * Writes extracted files one at a time, makes the folders they go into and tells what already
 * stands at a path. Create opens the target itself; CreateReplacing opens a temporary file that
 * Commit moves over the target, so the old file stays until the new one is complete. Write gathers
 * small pieces, and a file ends either in Commit, which flushes, sets the metadata and closes, or
 * in Abandon, which removes it. FolderMaker remembers the outcome for each folder under a mutex
 * and can take back the ones it made. ExistingFiles trades single lookups for one folder listing
 * on Windows.
 */
#include "archivers/common/extract_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "archivers/common/long_path.h"
#include "archivers/common/safe_path.h"
#include "archivers/common/temp_names.h"
#include "archivers/common/temp_records.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace arc {

namespace fs = std::filesystem;

namespace {

constexpr size_t kGather = 256 * 1024;  // writes smaller than this are gathered
constexpr uint32_t kKeptAttributes = 0x01 | 0x02 | 0x04 | 0x20;  // read-only, hidden, system, archive
[[maybe_unused]] constexpr uint32_t kReadOnly = 0x01;  // used by the Windows calls only

#ifdef _WIN32
LARGE_INTEGER Ticks(uint64_t v) {
  LARGE_INTEGER li;
  li.QuadPart = static_cast<LONGLONG>(v);
  return li;
}

// Times and attributes of an open handle in one call (0 leaves a time or the attributes as they are).
bool SetBasicInfo(HANDLE h, const FileTimes& times, uint32_t attributes) {
  FILE_BASIC_INFO bi{};
  bi.CreationTime = Ticks(times.created);
  bi.LastAccessTime = Ticks(times.accessed);
  bi.LastWriteTime = Ticks(times.modified);
  bi.FileAttributes = attributes;
  // With nothing to set, the call is spared and counts as success, so CommitOpen does not turn to
  // its SetFileTime fallback.
  if (!times.created && !times.accessed && !times.modified && !attributes) return true;
  return SetFileInformationByHandle(h, FileBasicInfo, &bi, sizeof bi) != 0;
}
#endif

}  // namespace

bool ExtractedFile::IsOpen() const {
#ifdef _WIN32
  return h_ != nullptr;
#else
  return fd_ >= 0;
#endif
}

bool ExtractedFile::Open(const fs::path& path) {
#ifdef _WIN32
  // No sharing: nobody reads a half-written file, and no cleaner removes a temporary file in use.
  const std::wstring w = Win32Path(path);
  // CREATE_NEW fails on a name that exists, which Create reports as kExists. DELETE is the right
  // that Abandon needs to remove the file through the handle.
  HANDLE h = CreateFileW(w.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  // A folder that lets files be made but not deleted: without the handle's delete right a failed
  // file is removed by name instead.
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
    h = CreateFileW(w.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                    nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  h_ = h;
#else
  // O_EXCL refuses any existing name, even a symbolic link that leads nowhere, so the data never
  // goes through a link to another place.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  fd_ = fd;
#endif
  path_ = path;
  used_ = 0;
  return true;
}

ExtractedFile::Opened ExtractedFile::Create(const fs::path& target) {
  // A file still open from an earlier Create or CreateReplacing was never committed, so it is
  // removed before the members are set for the new one.
  Abandon();
  target_ = target;
  replacing_ = false;
  if (Open(target)) return Opened::kOk;
#ifdef _WIN32
  const DWORD err = GetLastError();
  if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) return Opened::kExists;
  // A folder of that name refuses the create with "access denied".
  if (err == ERROR_ACCESS_DENIED && GetFileAttributesW(Win32Path(target).c_str()) != INVALID_FILE_ATTRIBUTES)
    return Opened::kExists;
#else
  if (errno == EEXIST) return Opened::kExists;
#endif
  return Opened::kFailed;
}

bool ExtractedFile::CreateReplacing(const fs::path& target) {
  Abandon();
  target_ = target;
  replacing_ = true;
  RemoveEndedJobsTemps();
  // Each try asks for a new name. Open's reason for failing is not looked at, so a folder that
  // cannot be written to uses up all eight tries before the result is false.
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (!Open(NewTempPathFor(target))) continue;
#ifdef _WIN32
    RecordTemp(path_, FileIdOfHandle(h_));
#else
    RecordTemp(path_, {});
#endif
    return true;
  }
  return false;
}

bool ExtractedFile::Flush() {
  if (used_ == 0) return true;
  const size_t n = used_;
  // Emptied before the write, so a block that fails is not tried again. Its bytes are gone, and
  // after a false the file is only fit for Abandon.
  used_ = 0;
  const uint8_t* p = buf_.get();
#ifdef _WIN32
  DWORD done = 0;
  return WriteFile(static_cast<HANDLE>(h_), p, static_cast<DWORD>(n), &done, nullptr) && done == n;
#else
  size_t left = n;
  while (left) {
    ssize_t w = ::write(fd_, p, left);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    left -= static_cast<size_t>(w);
  }
  return true;
#endif
}

bool ExtractedFile::Write(const void* data, size_t n) {
  if (!IsOpen()) return false;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (n < kGather) {
    if (!buf_) buf_.Reset(kGather);
    // A piece is never split: with 200 KiB gathered and 100 KiB coming, 300 exceeds 256, so the
    // 200 are written and the 100 start the buffer anew.
    if (used_ + n > kGather && !Flush()) return false;
    std::memcpy(buf_.get() + used_, p, n);
    used_ += n;
    return true;
  }
  // A piece of 256 KiB or more skips the buffer, so what was gathered before it has to go out
  // first to keep the bytes in order.
  if (!Flush()) return false;
  while (n) {
#ifdef _WIN32
    // WriteFile takes a 32-bit count, so large pieces go out in steps of at most 1 GiB: 2.5 GiB
    // takes three calls.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(n, size_t{1} << 30));
    DWORD done = 0;
    if (!WriteFile(static_cast<HANDLE>(h_), p, chunk, &done, nullptr) || done != chunk) return false;
#else
    ssize_t done = ::write(fd_, p, std::min<size_t>(n, size_t{1} << 30));
    if (done < 0 && errno == EINTR) continue;
    // Zero counts as a failure too, since n would not shrink and the loop would not end.
    if (done <= 0) return false;
#endif
    p += done;
    n -= static_cast<size_t>(done);
  }
  return true;
}

void ExtractedFile::Close() {
#ifdef _WIN32
  if (h_) CloseHandle(static_cast<HANDLE>(h_));
  h_ = nullptr;
#else
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
#endif
  // Bytes still gathered are dropped here, not written; a file that is to be kept goes through
  // Commit, which flushes.
  used_ = 0;
  buf_.Release();
}

bool ExtractedFile::Commit(const FileTimes& times, uint32_t attributes) {
  if (!IsOpen()) return false;
  // Copied beforehand because CommitOpen clears path_ on success. The record made in
  // CreateReplacing is dropped whether the commit succeeds or not, as the failure paths remove the
  // temporary file themselves.
  const fs::path temp = replacing_ ? path_ : fs::path();
  const bool ok = CommitOpen(times, attributes);
  if (!temp.empty()) ForgetTemp(temp);
  return ok;
}

bool ExtractedFile::CommitOpen(const FileTimes& times, uint32_t attributes) {
  if (!Flush()) {
    Abandon();
    return false;
  }
  attributes &= kKeptAttributes;
#ifdef _WIN32
  HANDLE h = static_cast<HANDLE>(h_);
  // A replacing file stays writable until it is in place: a read-only file is not renamed everywhere.
  const uint32_t now = replacing_ ? (attributes & ~kReadOnly) : attributes;
  bool attributes_by_name = false;
  if (!SetBasicInfo(h, times, now)) {
    auto ft = [](uint64_t v) {
      FILETIME f;
      f.dwLowDateTime = static_cast<DWORD>(v);
      f.dwHighDateTime = static_cast<DWORD>(v >> 32);
      return f;
    };
    const FILETIME c = ft(times.created), a = ft(times.accessed), m = ft(times.modified);
    // This carries the times only, so attributes wait until the handle is closed and are then set
    // by path.
    SetFileTime(h, times.created ? &c : nullptr, times.accessed ? &a : nullptr, times.modified ? &m : nullptr);
    attributes_by_name = attributes != 0;
  }
  // A failed close counts as a failed write, and the file is removed by name because the handle is
  // no longer usable.
  if (!CloseHandle(h)) {
    h_ = nullptr;
    RemoveFile(path_);
    return false;
  }
  h_ = nullptr;
  if (replacing_) {
    const std::wstring from = Win32Path(path_), to = Win32Path(target_);
    // Without MOVEFILE_COPY_ALLOWED the move stays within one volume, so the temporary file has to
    // be on the target's volume.
    bool moved = MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    if (!moved && GetLastError() == ERROR_ACCESS_DENIED) {
      // The user agreed to replace a read-only file.
      const DWORD old = GetFileAttributesW(to.c_str());
      if (old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY) &&
          SetFileAttributesW(to.c_str(), old & ~FILE_ATTRIBUTE_READONLY))
        moved = MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    }
    if (!moved) {
      DeleteFileW(from.c_str());
      return false;
    }
    // Brings back the read-only bit held back above: attributes 0x21 were set as 0x20 on the
    // temporary file and become 0x21 here, once the file has its final name.
    if ((attributes & kReadOnly) || attributes_by_name) SetFileAttributesW(to.c_str(), attributes);
  } else if (attributes_by_name) {
    SetFileAttributesW(Win32Path(target_).c_str(), attributes);
  }
#else
  (void)attributes;
  struct timespec ts[2];
  ToTimespecs(times, ts);
  // Set after the flush, since a later write would change the modification time again. A creation
  // time has no place in this call and does not trigger it on its own.
  if (times.accessed || times.modified) futimens(fd_, ts);
  const bool closed = close(fd_) == 0;
  fd_ = -1;
  if (!closed) {
    RemoveFile(path_);
    return false;
  }
  // The rename replaces an existing target in one step, but only within one file system, so the
  // temporary file must be on the target's.
  if (replacing_ && std::rename(path_.c_str(), target_.c_str()) != 0) {
    RemoveFile(path_);
    return false;
  }
#endif
  path_.clear();
  return true;
}

void ExtractedFile::Abandon() {
  if (!IsOpen()) return;
  used_ = 0;
  const fs::path temp = replacing_ ? path_ : fs::path();
#ifdef _WIN32
  // Deleted through the handle: the name is not looked up again.
  FILE_DISPOSITION_INFO di{};
  di.DeleteFile = TRUE;
  // The mark takes effect when the handle closes. It fails on a handle opened without the DELETE
  // right, and removal by name then has to wait for Close because the handle shares nothing.
  const bool marked = SetFileInformationByHandle(static_cast<HANDLE>(h_), FileDispositionInfo, &di, sizeof di) != 0;
  Close();
  if (!marked) RemoveFile(path_);
#else
  Close();
  RemoveFile(path_);
#endif
  if (!temp.empty()) ForgetTemp(temp);
  path_.clear();
}

// Call this after the folder's contents are written: making or renaming a file inside changes the
// folder's modification time again.
void SetFolderMetadata(const fs::path& dir, const FileTimes& times, uint32_t attributes) {
  attributes &= kKeptAttributes;
#ifdef _WIN32
  if (!times.created && !times.accessed && !times.modified && !attributes) return;
  // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS.
  HANDLE h = CreateFileW(Win32Path(dir).c_str(), FILE_WRITE_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  // A folder keeps its directory bit; FILE_BASIC_INFO wants it given back with the others.
  const bool ok = SetBasicInfo(h, times, attributes ? (attributes | FILE_ATTRIBUTE_DIRECTORY) : 0);
  CloseHandle(h);
  if (!ok) ApplyMetadata(dir, times, attributes);
#else
  ApplyMetadata(dir, times, attributes);
#endif
}

bool FolderMaker::Ensure(const fs::path& dir) {
  // Locked once here, as EnsureLocked calls itself for the folders above and expects the lock to
  // be held.
  std::lock_guard<Mutex> lock(mu_);
  return EnsureLocked(dir, 0);
}

// Tries the folder itself first and climbs only when the path above is missing. With only a
// present, a/b/c fails, a/b is made, then a/b/c is tried again, leaving made_ as a/b, a/b/c. The
// climb ends at an empty parent or at a root, which is its own parent.
bool FolderMaker::EnsureLocked(const fs::path& dir, int depth) {
  if (dir.empty()) return true;
  auto found = known_.find(dir.native());
  if (found != known_.end()) return found->second;
  bool ok = false, made = false;
#ifdef _WIN32
  const std::wstring w = Win32Path(dir);
  if (CreateDirectoryW(w.c_str(), nullptr)) {
    ok = made = true;
  } else {
    DWORD err = GetLastError();
    const fs::path parent = dir.parent_path();
    if (err == ERROR_PATH_NOT_FOUND && depth < 4096 && !parent.empty() && parent != dir &&
        EnsureLocked(parent, depth + 1)) {
      if (CreateDirectoryW(w.c_str(), nullptr)) ok = made = true;
      else err = GetLastError();
    }
    if (!ok) {
      // There already (or a root, which refuses to be made): a folder, or something else in the way.
      const DWORD a = GetFileAttributesW(w.c_str());
      ok = a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
    }
  }
#else
  if (mkdir(dir.c_str(), 0777) == 0) {
    ok = made = true;
  } else {
    int err = errno;
    const fs::path parent = dir.parent_path();
    if (err == ENOENT && depth < 4096 && !parent.empty() && parent != dir && EnsureLocked(parent, depth + 1)) {
      if (mkdir(dir.c_str(), 0777) == 0) ok = made = true;
    }
    // Also reached when the second mkdir fails, so a folder that another process made in between
    // still counts.
    if (!ok) ok = IsDirectory(dir);
  }
#endif
  // Only folders created here are listed; those found in place are never candidates for
  // RemoveEmptyMade.
  if (made) made_.push_back(dir);
  // Failures are remembered as well, so a folder that could not be made is not tried again until
  // RemoveEmptyMade clears the map.
  known_[dir.native()] = ok;
  return ok;
}

void FolderMaker::RemoveEmptyMade() {
  std::lock_guard<Mutex> lock(mu_);
  // A folder is made after the folders above it: the reverse order has the deepest first.
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
#ifdef _WIN32
    RemoveDirectoryW(Win32Path(*it).c_str());  // fails, and keeps the folder, when anything is in it
#else
    rmdir(it->c_str());
#endif
  }
  made_.clear();
  // Answers kept from before would still report the removed folders as present, and Ensure would
  // not make them again.
  known_.clear();
}

// On Windows the first two looks into a folder each query one file; the third lists the whole
// folder, and later ones are answered from that listing. It is a snapshot: files made or removed
// afterwards do not show in it.
FileInfo ExistingFiles::Look(const fs::path& path) {
#ifdef _WIN32
  const fs::path dir = path.parent_path();
  Folder& f = folders_[dir.native()];
  if (!f.tried && ++f.looks <= 2) return LinkStat(path);
  if (!f.tried) {
    f.tried = true;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileExW(Win32Path(dir / L"*").c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                                FIND_FIRST_EX_LARGE_FETCH);
    if (h != INVALID_HANDLE_VALUE) {
      f.listed = true;
      do {
        if (!wcscmp(fd.cFileName, L".") || !wcscmp(fd.cFileName, L"..")) continue;
        FileInfo info;
        info.exists = true;
        info.attributes = fd.dwFileAttributes;
        info.is_dir = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        auto ticks = [](const FILETIME& t) { return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
        info.size = info.is_dir ? 0 : ((static_cast<uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow);
        info.times.modified = ticks(fd.ftLastWriteTime);
        info.times.created = ticks(fd.ftCreationTime);
        info.times.accessed = ticks(fd.ftLastAccessTime);
        // Keyed through SameFileKey, as the lookup below is, so both sides compare names by the
        // same rule.
        f.names.emplace(SameFileKey(fs::path(fd.cFileName)), info);
      } while (FindNextFileW(h, &fd));
      FindClose(h);
    } else {
      const DWORD err = GetLastError();
      // A folder that is not there holds nothing; one that cannot be listed is looked at file by file.
      f.listed = err == ERROR_PATH_NOT_FOUND || err == ERROR_FILE_NOT_FOUND || err == ERROR_DIRECTORY;
    }
  }
  // A listing that failed for another reason is not tried again, as tried stays set; each look
  // then queries its own file.
  if (!f.listed) return LinkStat(path);
  auto found = f.names.find(SameFileKey(path.filename()));
  return found == f.names.end() ? FileInfo{} : found->second;
#else
  return LinkStat(path);
#endif
}

}  // namespace arc

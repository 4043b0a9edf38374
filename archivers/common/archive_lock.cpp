#include "archivers/common/archive_lock.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>

#include "archivers/common/atomic_file.h"
#include "archivers/common/codepage.h"
#include "archivers/common/errors.h"
#include "archivers/common/long_path.h"
#include "archivers/common/safe_path.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace arc {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSuffix = ".tebroku-lock";

#ifdef _WIN32
// How long a lock name in "delete pending" is waited for before it counts as held.
constexpr ULONGLONG kPendingWaitMs = 500;
#endif

// FNV-1a, 64 bits: a stable short name for an archive whose own name is too long to extend.
uint64_t Fnv1a(const std::string& s) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

}  // namespace

fs::path ArchiveLock::LockPathOf(const fs::path& archive) {
  fs::path abs = AbsolutePath(archive);
#ifdef _WIN32
  // A "\\?\" path is taken literally, and lexically_normal would take its prefix apart.
  const bool literal = WithoutLongPrefix(abs.native()) != abs.native();
#else
  const bool literal = false;
#endif
  if (!literal) abs = abs.lexically_normal();
#ifdef _WIN32
  // A short 8.3 spelling of an existing archive names the same lock as its long name.
  std::wstring buf(32768, L'\0');
  DWORD n = GetLongPathNameW(abs.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
  if (n > 0 && n < buf.size()) abs = fs::path(buf.substr(0, n));
  std::wstring name = abs.filename().native();
  while (!name.empty() && (name.back() == L'.' || name.back() == L' ')) name.pop_back();
  const std::string key = WindowsNameKey(PathToUtf8(fs::path(name)));
#else
  std::string name = abs.filename().native();
  const std::string key = name;
#endif
  const fs::path dir = abs.parent_path();
  if (PathToUtf8(fs::path(name)).size() + 16 > 200) {
    char hex[32];
    snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(Fnv1a(key)));
    return dir / (std::string("tebroku-") + hex + kSuffix);
  }
  fs::path p = dir / name;
  p += kSuffix;
  return p;
}

int ArchiveLock::Acquire(const fs::path& archive) {
  Release();
  path_ = LockPathOf(archive);
#ifdef _WIN32
  // Opened for writing and shared for reading only: a second writer's open fails with a sharing
  // violation while this handle is open. The file goes with the last handle (also after a crash).
  const std::wstring lock = Win32Path(path_);
  const ULONGLONG deadline = GetTickCount64() + kPendingWaitMs;
  bool gone_once = false;
  for (;;) {
    HANDLE h = CreateFileW(lock.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      handle_ = h;
      held_ = true;
      RegisterJobFile(path_);
      return kOk;
    }
    const DWORD err = GetLastError();
    if (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION) return kErrInUse;
    if (err != ERROR_ACCESS_DENIED) return kErrWrite;  // no folder, a bad name, a full disk
    // Access denied: a read-only folder (nothing of that name), a folder or a read-only file of that
    // name (never ours), or our lock file whose last handle is closing or is held by a scanner
    // ("delete pending", which can last): waited for briefly, then taken for held.
    const DWORD attr = GetFileAttributesW(lock.c_str());
    if (attr == INVALID_FILE_ATTRIBUTES) {
      const DWORD why = GetLastError();
      // Nothing of that name: a read-only folder, or the last job's lock gone between our create
      // and this look (its holder ended right then): the create is tried once more before the
      // folder counts as read-only.
      if ((why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND) && gone_once) return kErrWrite;
      if (why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND) {
        gone_once = true;
        continue;
      }
    } else if (attr & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) {
      return kErrWrite;
    }
    if (GetTickCount64() >= deadline) return kErrInUse;
    Sleep(10);
  }
#else
  for (int attempt = 0; attempt < 20; ++attempt) {
    int fd = open(path_.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return kErrWrite;  // no lock can be made here, so nothing is written
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      close(fd);
      return err == EWOULDBLOCK ? kErrInUse : kErrWrite;
    }
    // The holder before us may have removed the file between our open and our lock: then this
    // lock is on a file nobody else can find, and a fresh one is made.
    struct stat held, named;
    if (fstat(fd, &held) == 0 && stat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      fd_ = fd;
      held_ = true;
      RegisterJobFile(path_);
      return kOk;
    }
    close(fd);
  }
  return kErrInUse;
#endif
}

void ArchiveLock::Release() {
  if (!held_) return;
#ifdef _WIN32
  CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
#else
  // Removed while still locked, so that no other job locks the old file after we let go of it.
  unlink(path_.c_str());
  close(fd_);
  fd_ = -1;
#endif
  UnregisterJobFile(path_);
  held_ = false;
}

}  // namespace arc

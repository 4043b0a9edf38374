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
  std::error_code ec;
  fs::path abs = fs::absolute(archive, ec);
  if (ec) abs = archive;
  abs = abs.lexically_normal();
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
  for (int attempt = 0; attempt < 20; ++attempt) {
    HANDLE h = CreateFileW(Win32Path(path_).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      handle_ = h;
      held_ = true;
      RegisterJobFile(path_);
      return kOk;
    }
    const DWORD err = GetLastError();
    if (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION) return kErrInUse;
    // A lock file whose last handle is closing is refused for a moment ("delete pending").
    if (err != ERROR_ACCESS_DENIED || GetFileAttributesW(Win32Path(path_).c_str()) == INVALID_FILE_ATTRIBUTES) break;
    Sleep(5);
  }
  return kOk;  // no lock can be made here: see the header
#else
  for (int attempt = 0; attempt < 20; ++attempt) {
    int fd = open(path_.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return kOk;  // no lock can be made here: see the header
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      close(fd);
      return err == EWOULDBLOCK ? kErrInUse : kOk;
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

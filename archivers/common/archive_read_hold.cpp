#include "archivers/common/archive_read_hold.h"

#include "archivers/common/archive_lock.h"
#include "archivers/common/long_path.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace arc {

ArchiveReadHold::ArchiveReadHold(const std::filesystem::path& archive) {
  path_ = ArchiveLock::LockPathOf(archive);
#ifdef _WIN32
  // Shared for reading and deleting only: a writer's open for writing fails with a sharing
  // violation while any reader's handle is open, and a reader's open fails while a writer holds
  // it. The file goes with the last handle, also after a crash.
  HANDLE h = CreateFileW(Win32Path(path_).c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h != INVALID_HANDLE_VALUE) handle_ = h;
#else
  for (int attempt = 0; attempt < 4; ++attempt) {
    int fd = open(path_.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
      close(fd);
      return;
    }
    // A writer that let go removed the name between our open and our lock: a fresh one then.
    struct stat held, named;
    if (fstat(fd, &held) == 0 && stat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      fd_ = fd;
      return;
    }
    close(fd);
  }
#endif
}

ArchiveReadHold::~ArchiveReadHold() {
#ifdef _WIN32
  if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
#else
  if (fd_ < 0) return;
  // The last reader removes the name (while it still holds the file, as a writer does).
  if (flock(fd_, LOCK_EX | LOCK_NB) == 0) unlink(path_.c_str());
  close(fd_);
#endif
}

bool ArchiveReadHold::held() const {
#ifdef _WIN32
  return handle_ != nullptr;
#else
  return fd_ >= 0;
#endif
}

}  // namespace arc

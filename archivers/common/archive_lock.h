// One writer per archive: a job that writes an archive holds a lock file beside it from before it
// reads the old archive until its new one has been renamed into place, so that a second job writing
// the same archive at the same time fails at once (kErrInUse) instead of losing the first job's
// update. Readers take no lock. The lock is held by an open handle, so the system lets go of it when
// the process ends, also by a crash: a lock can never outlive its job.
#pragma once

#include <filesystem>

namespace arc {

class ArchiveLock {
 public:
  ArchiveLock() = default;
  ~ArchiveLock() { Release(); }
  ArchiveLock(const ArchiveLock&) = delete;
  ArchiveLock& operator=(const ArchiveLock&) = delete;

  // kOk; kErrInUse when another job (of this or another process) holds the archive, or when the
  // lock's name stays "delete pending" (a handle of a scanner on the last job's lock) for longer
  // than a moment; kErrWrite when no lock file can be made (a read-only or missing folder, a folder
  // or a read-only file of the lock's name). A job never writes without the lock.
  int Acquire(const std::filesystem::path& archive);
  void Release();
  bool held() const { return held_; }

  // The lock file of an archive: "<name>.tebroku-lock" beside it, the name spelled as the folder
  // holds it (on Windows without trailing dots and blanks, and its long form), or a hash of the
  // name when that would be too long for one name.
  static std::filesystem::path LockPathOf(const std::filesystem::path& archive);

 private:
  std::filesystem::path path_;
  bool held_ = false;
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

}  // namespace arc

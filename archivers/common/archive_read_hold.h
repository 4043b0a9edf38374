// A job that reads an archive through (an extraction, a test) holds the archive's lock file shared
// while it reads, so that a job that would replace the archive meanwhile (ZIP -u, LZH a/u, TEV a)
// ends at once with kErrInUse, as for a second writer, instead of doing its whole work and then
// failing to put the new archive in place (Windows does not replace a file that is open). Readers
// hold it side by side and never wait for it: where no hold can be had (a writer holds the lock, a
// read-only folder, a disc) the job reads without one.
#pragma once

#include <filesystem>

namespace arc {

class ArchiveReadHold {
 public:
  explicit ArchiveReadHold(const std::filesystem::path& archive);
  ~ArchiveReadHold();
  ArchiveReadHold(const ArchiveReadHold&) = delete;
  ArchiveReadHold& operator=(const ArchiveReadHold&) = delete;
  bool held() const;

 private:
  std::filesystem::path path_;
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

}  // namespace arc

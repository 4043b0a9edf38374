// An archive is written to a temporary file beside its target and renamed over it only when the
// whole job succeeded; a job that fails or is cancelled leaves the target as it was.
#pragma once

#include <filesystem>
#include <vector>

#include "file_io.h"

namespace arc {

class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();  // removes the temporary file unless Commit succeeded
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Creates the temporary file in the target's folder (the folder must exist).
  bool Open(const std::filesystem::path& target);
  File& file() { return file_; }
  const std::filesystem::path& temp_path() const { return temp_; }
  // Flushes, closes and renames the temporary file over the target (replacing it).
  bool Commit();
  void Abandon();  // closes and removes the temporary file

 private:
  File file_;
  std::filesystem::path target_, temp_;
  bool done_ = false;
};

// The temporary files of every AtomicFile of this process that is open now (CollectSources never
// emits them, so an archive being written inside the folder being compressed is not read).
std::vector<std::filesystem::path> OpenTempFiles();
// Other files a job keeps beside its archive while it runs (its lock file): listed by OpenTempFiles
// from Register until Unregister.
void RegisterJobFile(const std::filesystem::path& p);
void UnregisterJobFile(const std::filesystem::path& p);

}  // namespace arc

// An archive is written to a temporary file beside its target and renamed over it only when the
// whole job succeeded; a job that fails or is cancelled leaves the target as it was.
#pragma once

#include <filesystem>
#include <vector>

#include "file_io.h"

namespace arc {

// True for an existing file with the read-only attribute (elsewhere: without write permission for
// anyone). An archive such as this is refused, never replaced.
bool IsReadOnlyFile(const std::filesystem::path& path);

class AtomicFile {
 public:
  // What Commit does with a target that is read-only: an extracted file the user agreed to replace
  // is replaced; an archive is refused (Windows refuses the rename only sometimes, Wine never).
  enum class ReadOnlyTarget { kReplace, kRefuse };

  AtomicFile() = default;
  ~AtomicFile();  // removes the temporary file unless Commit succeeded
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Creates the temporary file in the target's folder (the folder must exist). With kRefuse, fails
  // when the target is read-only now, and Commit fails when it is read-only then.
  bool Open(const std::filesystem::path& target, ReadOnlyTarget read_only = ReadOnlyTarget::kReplace);
  File& file() { return file_; }
  const std::filesystem::path& temp_path() const { return temp_; }
  // Flushes, closes and renames the temporary file over the target (replacing it).
  bool Commit();
  void Abandon();  // closes and removes the temporary file

 private:
  File file_;
  std::filesystem::path target_, temp_;
  bool done_ = false;
  bool refuse_read_only_ = false;
};

// The temporary files of every AtomicFile of this process that is open now (CollectSources never
// emits them, so an archive being written inside the folder being compressed is not read).
std::vector<std::filesystem::path> OpenTempFiles();
// Other files a job keeps beside its archive while it runs (its lock file): listed by OpenTempFiles
// from Register until Unregister.
void RegisterJobFile(const std::filesystem::path& p);
void UnregisterJobFile(const std::filesystem::path& p);

}  // namespace arc

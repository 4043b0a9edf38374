// Writing extracted files and folders with as few file-system calls as the job allows (each call is
// dear on Windows, and a round trip to the server under Wine): one create per file, large writes,
// times and attributes set on the open handle, and a temporary file only where a file is replaced.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "archivers/common/file_io.h"
#include "archivers/common/scratch.h"
#include "archivers/common/sync.h"

namespace arc {

class ExtractedFile {
 public:
  enum class Opened { kOk, kExists, kFailed };

  ExtractedFile() = default;
  ~ExtractedFile() { Abandon(); }
  ExtractedFile(const ExtractedFile&) = delete;
  ExtractedFile& operator=(const ExtractedFile&) = delete;

  // Creates `target` itself, which must not exist: kExists (and nothing touched) when it does, or
  // when something else of that name is there.
  Opened Create(const std::filesystem::path& target);
  // Writes to a temporary file beside `target` that Commit puts in its place (the existing file stays
  // as it was until then). Ended jobs' temporary files are removed first.
  bool CreateReplacing(const std::filesystem::path& target);
  bool Write(const void* data, size_t n);
  // Sets the times (those not 0) and attributes (read-only, hidden, system, archive) and closes; a
  // replacing file then takes the target's place. False when anything of that failed: what was
  // written is removed then.
  bool Commit(const FileTimes& times, uint32_t attributes);
  // Removes what was written (the created target or the temporary file); safe to call at any time.
  void Abandon();
  bool IsOpen() const;

 private:
  bool Open(const std::filesystem::path& path);
  bool CommitOpen(const FileTimes& times, uint32_t attributes);
  bool Flush();
  void Close();

  std::filesystem::path target_, path_;  // path_: where the bytes go (the target or the temporary)
  bool replacing_ = false;
#ifdef _WIN32
  void* h_ = nullptr;
#else
  int fd_ = -1;
#endif
  Scratch buf_;  // small writes are gathered into one (given back at the close)
  size_t used_ = 0;
};

// Sets a folder's times and attributes in one open (the folder stays; failures are ignored).
void SetFolderMetadata(const std::filesystem::path& dir, const FileTimes& times, uint32_t attributes);

// The folders of one extraction: each is made, or found to exist, once, and those this job made are
// remembered, so that a cancelled job takes back the ones it left empty (and only those).
class FolderMaker {
 public:
  // True when `dir` is a folder afterwards (made with the missing folders above it). Thread-safe.
  bool Ensure(const std::filesystem::path& dir);
  // Removes the folders this job made that are empty now, the deepest first.
  void RemoveEmptyMade();

 private:
  bool EnsureLocked(const std::filesystem::path& dir, int depth);
  Mutex mu_;
  std::map<std::filesystem::path::string_type, bool> known_;
  std::vector<std::filesystem::path> made_;
};

// Whether the targets of an extraction exist, from one listing per folder instead of a look at each
// file (Windows; elsewhere, and where a folder cannot be listed, each path is looked at). Not
// thread-safe: the questions are planned on one thread.
class ExistingFiles {
 public:
  // As LinkStat(path) says (exists, is_dir, attributes, times; the size of a file too).
  FileInfo Look(const std::filesystem::path& path);

 private:
  struct Folder {
    int looks = 0;        // a folder is listed from its third look on: a few files into a big
    bool tried = false;   // folder are cheaper looked at one by one
    bool listed = false;
    std::unordered_map<std::string, FileInfo> names;  // by SameFileKey of the name
  };
  std::map<std::filesystem::path::string_type, Folder> folders_;
};

}  // namespace arc

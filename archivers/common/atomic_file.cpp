/*
 * Writes new content under a temporary name in the target's folder and moves it over the target on
 * Commit. Open enters that name in a process-wide set guarded by one mutex and passes it to
 * RecordTemp; Commit and Abandon take both back. done_ marks an attempt as finished, so that the
 * destructor and a repeated Open abandon only a pending one.
 */
#include "archivers/common/atomic_file.h"

#include <mutex>
#include <set>
#include <string>
#include <system_error>

#include "archivers/common/long_path.h"
#include "archivers/common/temp_names.h"
#include "archivers/common/temp_records.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace arc {

namespace {

std::mutex g_temps_mu;
// Callers hold g_temps_mu for as long as they use the returned set.
std::set<std::filesystem::path>& Temps() {
  static std::set<std::filesystem::path> temps;
  return temps;
}

}  // namespace

bool IsReadOnlyFile(const std::filesystem::path& path) {
#ifdef _WIN32
  const DWORD attr = GetFileAttributesW(Win32Path(path).c_str());
  return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY) && (attr & FILE_ATTRIBUTE_READONLY);
#else
  struct stat st;
  // One write bit is enough to count as writable: 0444 is read-only, 0464 is not.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
#endif
}

std::vector<std::filesystem::path> OpenTempFiles() {
  std::lock_guard<std::mutex> lock(g_temps_mu);
  return std::vector<std::filesystem::path>(Temps().begin(), Temps().end());
}

void RegisterJobFile(const std::filesystem::path& p) {
  std::lock_guard<std::mutex> lock(g_temps_mu);
  Temps().insert(p);
}

void UnregisterJobFile(const std::filesystem::path& p) {
  std::lock_guard<std::mutex> lock(g_temps_mu);
  Temps().erase(p);
}

AtomicFile::~AtomicFile() {
  if (!done_ && !temp_.empty()) Abandon();
}

bool AtomicFile::Open(const std::filesystem::path& target, ReadOnlyTarget read_only) {
  if (!temp_.empty() && !done_) Abandon();
  done_ = false;
  refuse_read_only_ = read_only == ReadOnlyTarget::kRefuse;
  target_ = target;
  // Cleared before the early returns, so that after a failed Open Commit returns false and the
  // destructor has nothing to remove.
  temp_.clear();
  if (refuse_read_only_ && IsReadOnlyFile(target)) return false;
  const std::filesystem::path abs = AbsolutePath(target);
  const std::filesystem::path dir = abs.parent_path();
  if (abs.filename().empty()) return false;
  RemoveEndedJobsTempsNow();
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::filesystem::path candidate = NewTempPathFor(abs);
    if (file_.CreateNew(candidate)) {
      temp_ = candidate;
      RegisterJobFile(temp_);
      RecordTemp(temp_, {});
#ifndef _WIN32
      // Keep the permissions of an archive being replaced.
      struct stat st;
      if (stat(abs.c_str(), &st) == 0) chmod(temp_.c_str(), st.st_mode & 07777);
#endif
      return true;
    }
    // Another name cannot help when the folder itself is missing; otherwise up to 16 names are
    // tried.
    if (!IsDirectory(dir.empty() ? std::filesystem::path(".") : dir)) return false;
  }
  return false;
}

bool AtomicFile::Commit() {
  if (temp_.empty() || done_) return false;
  bool ok = file_.Flush();
  // Close stands left of && so that the file is closed even when the flush failed.
  ok = file_.Close() && ok;
  // Looked at again because the attribute may have been set since Open.
  if (!ok || (refuse_read_only_ && IsReadOnlyFile(target_))) {
    Abandon();
    return false;
  }
#ifdef _WIN32
  ok = MoveFileExW(Win32Path(temp_).c_str(), Win32Path(target_).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
  ok = std::rename(temp_.c_str(), target_.c_str()) == 0;
#endif
  if (!ok) {
    Abandon();
    return false;
  }
  UnregisterJobFile(temp_);
  ForgetTemp(temp_);
  done_ = true;
  return true;
}

void AtomicFile::Abandon() {
  file_.Close();
  if (!temp_.empty()) {
    RemoveFile(temp_);
    UnregisterJobFile(temp_);
    ForgetTemp(temp_);
  }
  // temp_ keeps its name here; done_ is what makes a later Commit fail and the destructor skip a
  // second removal.
  done_ = true;
}

}  // namespace arc

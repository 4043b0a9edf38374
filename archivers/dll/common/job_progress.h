// How far a job is, written by the engine's threads and read by the progress window: bytes and
// files done of their totals, the cancel flag, and the name to show. The name is the file most
// recently begun that is not finished yet, so that a large file's name comes back once the small
// files worked on beside it are done.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "archivers/common/sync.h"

namespace arc::dll {

class JobProgress {
 public:
  std::atomic<uint64_t> total{0}, done{0};
  std::atomic<uint64_t> file_count{0}, files_done{0};
  std::atomic<bool> files_known{false};
  std::atomic<bool> cancel{false};

  void Begin(const std::string& name_utf8);
  void End(const std::string& name_utf8);
  // The name to show (UTF-8), when it changed since the last call.
  bool TakeName(std::string* out);

 private:
  arc::Mutex mu_;  // taken by every thread for every file
  std::vector<std::string> open_;  // begun and not ended, oldest first
  std::string shown_;
  bool changed_ = false;
};

}  // namespace arc::dll

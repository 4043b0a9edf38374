#include "archivers/dll/common/job_progress.h"

#include <algorithm>

namespace arc::dll {

namespace {
// Engines that never end a name (or end it under another spelling) must not grow the list.
constexpr size_t kMaxOpen = 64;
}  // namespace

void JobProgress::Begin(const std::string& name) {
  std::lock_guard<arc::Mutex> lock(mu_);
  if (!open_.empty() && open_.back() == name) return;  // the same file, block after block
  auto it = std::find(open_.begin(), open_.end(), name);
  if (it != open_.end()) open_.erase(it);
  if (open_.size() >= kMaxOpen) open_.erase(open_.begin());
  open_.push_back(name);
  if (shown_ != name) {
    shown_ = name;
    changed_ = true;
  }
}

void JobProgress::End(const std::string& name) {
  ++files_done;
  std::lock_guard<arc::Mutex> lock(mu_);
  auto it = std::find(open_.begin(), open_.end(), name);
  if (it == open_.end()) return;
  open_.erase(it);
  // The last name stays up until another begins; a file still at work takes its place at once.
  if (!open_.empty() && shown_ != open_.back()) {
    shown_ = open_.back();
    changed_ = true;
  }
}

bool JobProgress::TakeName(std::string* out) {
  std::lock_guard<arc::Mutex> lock(mu_);
  if (!changed_) return false;
  changed_ = false;
  *out = shown_;
  return true;
}

}  // namespace arc::dll

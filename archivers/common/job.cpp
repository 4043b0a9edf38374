/*
 * Answers an engine's questions from prepared lists and records what the engine reports, with no
 * user involved. Each method takes the same mutex, except SetCurrent, which does nothing, so calls
 * may come from several threads. The public fields are not guarded: fill them before the job and
 * read them after it.
 */
#include "archivers/common/job.h"

#include "archivers/common/codepage.h"

namespace arc {

void ScriptedJobHost::SetTotal(uint64_t bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  total = bytes;
}

void ScriptedJobHost::SetCurrent(const std::string&) {}

void ScriptedJobHost::Note(const std::string& line_utf8) {
  std::lock_guard<std::mutex> lock(mu_);
  notes.push_back(line_utf8);
}

void ScriptedJobHost::SetFileCount(uint64_t files) {
  std::lock_guard<std::mutex> lock(mu_);
  file_count = files;
}

void ScriptedJobHost::FileDone(const std::string&) {
  std::lock_guard<std::mutex> lock(mu_);
  ++files_done;
}

bool ScriptedJobHost::Advance(uint64_t bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  done += bytes;
  // The bytes are counted even when the answer is to stop.
  return !cancel;
}

bool ScriptedJobHost::Cancelled() const {
  std::lock_guard<std::mutex> lock(mu_);
  return cancel;
}

OverwriteAnswer ScriptedJobHost::AskOverwrite(const std::filesystem::path& existing) {
  std::lock_guard<std::mutex> lock(mu_);
  asked.push_back("overwrite " + PathToUtf8(existing));
  // The question is recorded first, so asked also shows those that found no answer left.
  if (next_overwrite_ < overwrite_answers.size()) return overwrite_answers[next_overwrite_++];
  return OverwriteAnswer::kCancel;
}

std::optional<std::string> ScriptedJobHost::AskPassword(const std::string& entry_utf8, bool retry) {
  std::lock_guard<std::mutex> lock(mu_);
  asked.push_back(std::string(retry ? "password-retry " : "password ") + entry_utf8);
  if (next_password_ < passwords.size()) return passwords[next_password_++];
  return std::nullopt;
}

}  // namespace arc

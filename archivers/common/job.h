// What an archiver engine needs from whoever runs it: progress, cancel and the two questions it may
// ask the user. The Win32 DLL layer implements it with a progress window and dialogs owned by the
// caller's window; tests use ScriptedJobHost. Engines may call every member from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace arc {

enum class OverwriteAnswer { kYes, kNo, kYesToAll, kNoToAll, kCancel };

// What the overwrite question shows of the file in the archive (and, for a second entry of the same
// name, of the first one): its size and modification time (FILETIME units, 0 = unknown).
struct FileFacts {
  uint64_t size = 0;
  uint64_t modified = 0;
  bool known = false;  // false: nothing is known, the question shows no figures for it
};

class JobHost {
 public:
  virtual ~JobHost() = default;
  // The amount of work in bytes, when known (may be called again as it becomes known).
  virtual void SetTotal(uint64_t bytes) = 0;
  // The entry or file being worked on, UTF-8.
  virtual void SetCurrent(const std::string& name_utf8) = 0;
  // How many files the job works on, when known, and each one finished (written, tested, skipped
  // or failed): the progress window counts them. Cheap enough to call once per file.
  virtual void SetFileCount(uint64_t files) { (void)files; }
  virtual void FileDone(const std::string& name_utf8) { (void)name_utf8; }
  // Work done since the last call; returns false once the user has asked to cancel.
  virtual bool Advance(uint64_t bytes) = 0;
  virtual bool Cancelled() const = 0;
  // An existing file is about to be overwritten by extraction.
  virtual OverwriteAnswer AskOverwrite(const std::filesystem::path& existing) = 0;
  // The same with what the archive holds for it, so that the user can compare the two. `earlier`
  // stands for the existing file when that is an entry of the same name not written yet (unknown
  // facts: the file on disk is read). Hosts that show no figures keep the one above.
  virtual OverwriteAnswer AskOverwrite(const std::filesystem::path& existing, const FileFacts& incoming,
                                       const FileFacts& earlier) {
    (void)incoming;
    (void)earlier;
    return AskOverwrite(existing);
  }
  // An entry needs a password (or the last one given was wrong: `retry`). nullopt = the user cancelled.
  // The password is returned in the encoding the archive format expects (the DLL layer converts).
  virtual std::optional<std::string> AskPassword(const std::string& entry_utf8, bool retry) = 0;
  // One line for the caller about the job (an entry renamed or skipped on extraction), UTF-8 without
  // its line end. The DLL entries with an output buffer put these lines in it.
  virtual void Note(const std::string& line_utf8) { (void)line_utf8; }
};

// A host with no user: never cancels, answers the questions from scripts (tests, native tools).
class ScriptedJobHost : public JobHost {
 public:
  std::vector<OverwriteAnswer> overwrite_answers;  // taken in order; kCancel when they run out
  std::vector<std::optional<std::string>> passwords;  // taken in order; nullopt when they run out
  // A record of every question, for assertions: "overwrite <path, UTF-8>", "password <entry>" or
  // "password-retry <entry>".
  std::vector<std::string> asked;
  std::vector<std::string> notes;  // every Note, in order
  uint64_t total = 0, done = 0;
  uint64_t file_count = 0, files_done = 0;
  bool cancel = false;                             // set to make Advance report a cancel

  void SetTotal(uint64_t bytes) override;
  void SetCurrent(const std::string& name_utf8) override;
  void SetFileCount(uint64_t files) override;
  void FileDone(const std::string& name_utf8) override;
  bool Advance(uint64_t bytes) override;
  bool Cancelled() const override;
  using JobHost::AskOverwrite;
  OverwriteAnswer AskOverwrite(const std::filesystem::path& existing) override;
  std::optional<std::string> AskPassword(const std::string& entry_utf8, bool retry) override;
  void Note(const std::string& line_utf8) override;

 private:
  mutable std::mutex mu_;
  size_t next_overwrite_ = 0, next_password_ = 0;
};

}  // namespace arc

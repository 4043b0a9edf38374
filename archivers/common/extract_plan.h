// Planning an extraction from an archive's listing, before any data is read: where each entry goes,
// which entries land on one file, what is there already, the questions and their "all" answers, the
// free space, the folders, and what a cancel takes back. Every reader asks it the same way; each
// keeps only its listing and its decoding.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "archivers/common/extract_file.h"
#include "archivers/common/file_io.h"
#include "archivers/common/job.h"
#include "archivers/common/sync.h"

namespace arc {

// One entry of a listing as the plan sees it. The name is read again whenever it is needed (a table
// of millions of entries keeps no path per entry), so the listing outlives the plan.
struct ListedEntry {
  std::string_view name;  // as stored, UTF-8, "/" or "\"
  bool folder = false;
  bool chosen = true;     // false: left out by the caller's patterns, without a word
  uint64_t size = 0;      // declared
  FileTimes times;
  uint32_t attributes = 0;  // what the file or folder gets
  // What the reader knows already that keeps the entry from being written: kErrUnsupported (a
  // method or kind it does not read), kErrDamaged (a declared size the data cannot reach; it does not
  // count against the free space), kErrSkipped (passed over on purpose, a link: no failure, the job
  // ends with kErrSkipped when nothing failed). kOk otherwise.
  int refusal = 0;
};

enum class OverwriteRule {
  kAsk,     // ask the host (an "all" answer holds for the later questions)
  kAlways,  // replace without asking
  kNever,   // keep every existing file (not an error)
  kNewer,   // replace a file only with a newer entry, keep the rest (not an error)
};

struct ExtractSwitches {
  std::filesystem::path destination;
  bool create_destination = true;  // false: a missing destination is kErrNotFound
  bool keep_paths = true;          // false: every file straight into the destination
  bool make_folders = true;        // make the folder entries (with keep_paths), their times last
  bool keep_names = false;         // names as stored; otherwise composed (compose.h)
  OverwriteRule overwrite = OverwriteRule::kAsk;
  // true: whether targets exist is learnt before anything is written (one listing per folder) and
  // every question is asked then, in archive order. false: only the names several entries share are
  // looked at first; the engine learns the rest from its create and calls AskAtCreate.
  bool look_first = true;
  bool test_only = false;  // nothing is written: no question, no folder, no free space
  // The free space of a folder; null: arc::FreeSpace.
  std::function<uint64_t(const std::filesystem::path&)> free_space;
};

class ExtractPlan {
 public:
  using Listing = std::function<ListedEntry(size_t)>;
  enum class Answer { kWrite, kSkip, kCancel };

  ExtractPlan(ExtractSwitches switches, JobHost& host);

  // 1. Every chosen name through MapEntryName, in archive order; the renamed and skipped ones are
  // noted to the host. Returns how many entries keep a name below the destination.
  size_t MapNames(size_t count, Listing listing);
  // 2. The destination (kErrNotFound, kErrWrite), the entries that land on one file, the existing
  // files and the questions (kErrCancelled: nothing made), then the destination is made and the
  // declared sizes are held against its free space (kErrWrite: nothing written, what was made gone),
  // and the folder entries are made. kOk when the files may be written.
  int Decide();

  // The entries to write (or test), in archive order, with the sum of their declared sizes.
  const std::vector<size_t>& Files() const { return files_; }
  uint64_t TotalBytes() const { return total_; }
  std::filesystem::path Target(size_t i) const;
  // A file is there and the answer was to replace it: write beside it, rename over it.
  bool Replaces(size_t i) const;
  // The folders of the job: files' folders are made through it, as their data begins.
  FolderMaker& Folders() { return folders_; }

  // The engine found the target of entry `i` there at its create (look_first false): the answer
  // from an earlier "all" or from the entry's name group, else the host's. After a cancel, or once
  // `*stop` is set (the engine stops for another reason), it answers kCancel without asking.
  // Thread-safe; questions go one at a time.
  Answer AskAtCreate(size_t i, const std::atomic<bool>* stop = nullptr);
  // Whether the user cancelled in a question.
  bool UserCancelled();
  // Entry `i` was not written whole (thread-safe). The job's code is the first failure in archive
  // order.
  void Fail(size_t i, int code);
  // A failure of no single entry; it counts after the entries' failures.
  void Fail(int code);

  // The job was cancelled: the folders it made and left empty go. Returns kErrCancelled.
  int Cancel();
  // The folder entries get their times (the deepest first); returns the job's code, and in *failed
  // (when given) the entry whose failure it is (SIZE_MAX: none).
  int Finish(size_t* failed = nullptr);

 private:
  enum State : uint8_t {
    kLeftOut,   // not chosen, the destination itself, or a folder not made
    kFolder,    // a folder entry to make
    kFile,      // to write (a new file, or one asked about at its create)
    kReplace,   // to write over the file that is there, as answered
    kSkipped,   // an answer or the overwrite rule kept what is there
    kDropped,   // another entry of its name is written in its place
    kFailed,
  };
  struct Group {
    std::vector<size_t> members;  // archive order, two or more files
    FileInfo disk;
  };
  ListedEntry At(size_t i) const { return listing_(i); }
  bool Relative(size_t i, std::filesystem::path* rel) const;
  void FindGroups(std::vector<Group>* groups);
  // Decides one name (a group, or one file found on the disk): false when the user cancelled. The
  // caller holds ask_mu_.
  bool Settle(const std::vector<size_t>& members, const FileInfo& disk);
  // The overwrite rule, the "all" answers, else the host; the caller holds ask_mu_.
  Answer Rule(const ListedEntry& incoming, bool newer, const FileFacts& earlier, const std::filesystem::path& target);
  void SetFailed(size_t i, int code);

  ExtractSwitches sw_;
  JobHost& host_;
  Listing listing_;
  std::vector<uint8_t> state_;
  std::vector<uint8_t> code_;    // a failed entry's code less 0x8000
  std::vector<uint8_t> answer_;  // the name group's answer for its written entry: 0 none, 1 write, 2 skip
  std::vector<size_t> files_;
  uint64_t total_ = 0;
  bool fresh_ = false;           // the destination did not exist: nothing in it to look at
  FolderMaker folders_;
  Mutex ask_mu_;                 // one question at a time, and the answers that follow
  bool yes_all_ = false, no_all_ = false, cancelled_ = false;
  bool skipped_ = false;  // at the user's word, or passed over on purpose: kErrSkipped when nothing failed
  Mutex mu_;
  int job_error_ = 0;
};

}  // namespace arc

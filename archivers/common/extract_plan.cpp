#include "archivers/common/extract_plan.h"

#include <algorithm>
#include <string>
#include <utility>

#include "archivers/common/compose.h"
#include "archivers/common/errors.h"
#include "archivers/common/safe_path.h"

namespace arc {

namespace fs = std::filesystem;

ExtractPlan::ExtractPlan(ExtractSwitches switches, JobHost& host) : sw_(std::move(switches)), host_(host) {
  if (!sw_.free_space) sw_.free_space = [](const fs::path& p) { return FreeSpace(p); };
}

bool ExtractPlan::Relative(size_t i, fs::path* rel) const {
  const ListedEntry e = At(i);
  const std::string composed = sw_.keep_names ? std::string() : ComposedName(e.name);
  const NameFate fate = MapEntryName(sw_.keep_names ? e.name : std::string_view(composed), rel);
  if (fate != NameFate::kKept && fate != NameFate::kChanged) return false;
  if (!sw_.keep_paths && !e.folder) *rel = rel->filename();
  return true;
}

fs::path ExtractPlan::Target(size_t i) const {
  fs::path rel;
  Relative(i, &rel);
  return sw_.destination / rel;
}

bool ExtractPlan::Replaces(size_t i) const { return state_[i] == kReplace; }

void ExtractPlan::SetFailed(size_t i, int code) {
  state_[i] = kFailed;
  code_[i] = static_cast<uint8_t>(code - 0x8000);
}

void ExtractPlan::Fail(size_t i, int code) {
  if (code != kOk) SetFailed(i, code);  // entries are distinct bytes: no lock
}

void ExtractPlan::Fail(int code) {
  std::lock_guard<Mutex> lock(mu_);
  if (job_error_ == kOk) job_error_ = code;
}

size_t ExtractPlan::MapNames(size_t count, Listing listing) {
  listing_ = std::move(listing);
  state_.assign(count, kLeftOut);
  code_.assign(count, 0);
  size_t named = 0;
  for (size_t i = 0; i < count; ++i) {
    const ListedEntry e = At(i);
    if (!e.chosen) continue;
    fs::path rel;
    std::string mapped;
    const std::string composed = sw_.keep_names ? std::string() : ComposedName(e.name);
    const NameFate fate = MapEntryName(sw_.keep_names ? e.name : std::string_view(composed), &rel, &mapped);
    if (fate == NameFate::kItself) continue;
    if (fate != NameFate::kKept) host_.Note(NameNote(fate, e.name, mapped));
    if (fate == NameFate::kOutside) {
      SetFailed(i, kErrUnsafeName);  // skipped; the others still go
      continue;
    }
    ++named;
    if (e.refusal == kErrSkipped) {
      state_[i] = kSkipped;
      std::lock_guard<Mutex> lock(ask_mu_);
      skipped_ = true;
    } else if (e.refusal != kOk) {
      SetFailed(i, e.refusal);
    } else if (!e.folder) {
      state_[i] = kFile;
    } else if (sw_.keep_paths && sw_.make_folders) {
      state_[i] = kFolder;
    }
  }
  return named;
}

// Entries whose targets Windows takes for one file are found by a hash of each key, sorted (16 bytes
// an entry, not a map of every name); equal hashes are told apart by the keys themselves. Where a
// folder and a file share a name, the first of them in archive order is made and the others fail.
void ExtractPlan::FindGroups(std::vector<Group>* groups) {
  auto key_of = [&](size_t i) {
    fs::path rel;
    Relative(i, &rel);
    return SameFileKey(rel);
  };
  auto hash = [](const std::string& k) {
    uint64_t h = 0xcbf29ce484222325ULL;  // FNV-1a
    for (unsigned char c : k) h = (h ^ c) * 0x100000001b3ULL;
    return h;
  };
  std::vector<std::pair<uint64_t, size_t>> keyed;
  for (size_t i = 0; i < state_.size(); ++i)
    if (state_[i] == kFile || state_[i] == kFolder) keyed.emplace_back(hash(key_of(i)), i);
  std::sort(keyed.begin(), keyed.end());
  for (size_t run = 0; run < keyed.size();) {
    size_t end = run + 1;
    while (end < keyed.size() && keyed[end].first == keyed[run].first) ++end;
    if (end - run > 1) {
      std::vector<std::pair<std::string, size_t>> keys;
      for (size_t k = run; k < end; ++k) keys.emplace_back(key_of(keyed[k].second), keyed[k].second);
      std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      for (size_t a = 0; a < keys.size();) {
        size_t b = a + 1;
        while (b < keys.size() && keys[b].first == keys[a].first) ++b;
        if (b - a > 1) {
          const bool folder_first = state_[keys[a].second] == kFolder;
          Group g;
          for (size_t k = a; k < b; ++k) {
            const size_t i = keys[k].second;
            if ((state_[i] == kFolder) != folder_first) {
              SetFailed(i, kErrWrite);
            } else if (!folder_first) {
              g.members.push_back(i);
            }
          }
          if (g.members.size() > 1) groups->push_back(std::move(g));
        }
        a = b;
      }
    }
    run = end;
  }
}

ExtractPlan::Answer ExtractPlan::Rule(const ListedEntry& incoming, bool newer, const FileFacts& earlier,
                                      const fs::path& target) {
  switch (sw_.overwrite) {
    case OverwriteRule::kAlways: return Answer::kWrite;
    case OverwriteRule::kNever: return Answer::kSkip;
    case OverwriteRule::kNewer: return newer ? Answer::kWrite : Answer::kSkip;
    case OverwriteRule::kAsk: break;
  }
  if (yes_all_) return Answer::kWrite;
  if (no_all_) {
    skipped_ = true;
    return Answer::kSkip;
  }
  switch (host_.AskOverwrite(target, FileFacts{incoming.size, incoming.times.modified, true}, earlier)) {
    case OverwriteAnswer::kYes: return Answer::kWrite;
    case OverwriteAnswer::kYesToAll: yes_all_ = true; return Answer::kWrite;
    case OverwriteAnswer::kNo: skipped_ = true; return Answer::kSkip;
    case OverwriteAnswer::kNoToAll: no_all_ = skipped_ = true; return Answer::kSkip;
    case OverwriteAnswer::kCancel: break;
  }
  cancelled_ = true;
  return Answer::kCancel;
}

// One question for a name, however many entries land on it: about its last entry (the one 上書き
// writes, as if each had overwritten the one before) against the file there, or against its first
// entry when there is none (which スキップ keeps).
bool ExtractPlan::Settle(const std::vector<size_t>& members, const FileInfo& disk) {
  const size_t first = members.front(), last = members.back();
  const ListedEntry incoming = At(last);
  FileFacts earlier;
  if (!disk.exists) {
    const ListedEntry e = At(first);
    earlier = FileFacts{e.size, e.times.modified, true};
  }
  // Newer: each entry newer than the file there replaces it, and every later one the one before.
  bool newer = !disk.exists;
  if (sw_.overwrite == OverwriteRule::kNewer && !newer) {
    uint64_t there = disk.times.modified;
    if (there == 0) there = Stat(Target(last)).times.modified;  // a look that gave no times
    for (size_t i : members) newer = newer || At(i).times.modified > there;
  }
  const Answer a = Rule(incoming, newer, earlier, Target(last));
  if (a == Answer::kCancel) return false;
  for (size_t i : members) state_[i] = a == Answer::kWrite ? kDropped : kSkipped;
  if (a == Answer::kWrite) {
    state_[last] = disk.exists ? kReplace : kFile;
    answer_[last] = 1;
  } else if (!disk.exists) {
    state_[first] = kFile;
    answer_[first] = 2;
  }
  return true;
}

int ExtractPlan::Decide() {
  const size_t n = state_.size();
  if (!sw_.test_only) {
    const FileInfo dest = Stat(sw_.destination);
    if (!dest.exists && !sw_.create_destination) return kErrNotFound;
    if (dest.exists && !dest.is_dir) return kErrWrite;
    // Into a folder that is not there yet nothing can be overwritten: no need to look.
    fresh_ = !dest.exists;
    answer_.assign(n, 0);
    std::vector<Group> groups;
    FindGroups(&groups);
    ExistingFiles existing;  // one listing per folder
    // The names to settle, by the entry at which their question comes: the first when its file is
    // there, else the second of a group; then settled in archive order.
    struct Point {
      size_t at;
      size_t group;  // SIZE_MAX: the file of entry `at` alone
      FileInfo disk;
    };
    std::vector<Point> points;
    std::vector<uint8_t> grouped(sw_.look_first ? n : 0, 0);
    for (size_t g = 0; g < groups.size(); ++g) {
      const std::vector<size_t>& m = groups[g].members;
      const FileInfo disk = fresh_ ? FileInfo{} : existing.Look(Target(m.front()));
      if (sw_.look_first)
        for (size_t i : m) grouped[i] = 1;
      if (disk.is_dir) {
        for (size_t i : m) SetFailed(i, kErrWrite);
        continue;
      }
      points.push_back({disk.exists ? m[0] : m[1], g, disk});
    }
    if (sw_.look_first && !fresh_) {
      for (size_t i = 0; i < n; ++i) {
        if (state_[i] != kFile || grouped[i]) continue;
        const FileInfo disk = existing.Look(Target(i));
        if (disk.is_dir) {
          SetFailed(i, kErrWrite);
        } else if (disk.exists) {
          points.push_back({i, SIZE_MAX, disk});
        }
      }
    }
    std::vector<uint8_t>().swap(grouped);
    std::sort(points.begin(), points.end(), [](const Point& a, const Point& b) { return a.at < b.at; });
    std::lock_guard<Mutex> lock(ask_mu_);
    for (const Point& p : points) {
      const bool settled = p.group == SIZE_MAX ? Settle({p.at}, p.disk) : Settle(groups[p.group].members, p.disk);
      if (!settled) return kErrCancelled;
    }
  }
  files_.clear();
  total_ = 0;
  for (size_t i = 0; i < n; ++i) {
    if (state_[i] != kFile && state_[i] != kReplace) continue;
    files_.push_back(i);
    total_ += At(i).size;
  }
  if (sw_.test_only) return kOk;
  // Refuse early when the declared sizes cannot fit: better than filling the disk and failing then.
  if (!folders_.Ensure(sw_.destination)) return kErrWrite;
  if (total_ > sw_.free_space(sw_.destination)) {
    folders_.RemoveEmptyMade();
    return kErrWrite;
  }
  for (size_t i = 0; i < n; ++i)
    if (state_[i] == kFolder && !folders_.Ensure(Target(i))) SetFailed(i, kErrWrite);
  return kOk;
}

ExtractPlan::Answer ExtractPlan::AskAtCreate(size_t i, const std::atomic<bool>* stop) {
  std::lock_guard<Mutex> lock(ask_mu_);
  if (cancelled_ || (stop && stop->load())) return Answer::kCancel;
  // The name's group was answered already: 上書き replaces, スキップ keeps what is there.
  if (!answer_.empty() && answer_[i] != 0) return answer_[i] == 1 ? Answer::kWrite : Answer::kSkip;
  const ListedEntry e = At(i);
  const fs::path target = Target(i);
  const bool newer = sw_.overwrite == OverwriteRule::kNewer && e.times.modified > Stat(target).times.modified;
  const Answer a = Rule(e, newer, FileFacts{}, target);
  if (a == Answer::kSkip) state_[i] = kSkipped;
  return a;
}

bool ExtractPlan::UserCancelled() {
  std::lock_guard<Mutex> lock(ask_mu_);
  return cancelled_;
}

int ExtractPlan::Cancel() {
  folders_.RemoveEmptyMade();
  return kErrCancelled;
}

int ExtractPlan::Finish(size_t* failed) {
  if (failed) *failed = SIZE_MAX;
  if (!sw_.test_only) {
    // Folder times last (writing the files changed them), the deepest first.
    std::vector<std::pair<fs::path, size_t>> dirs;
    for (size_t i = 0; i < state_.size(); ++i)
      if (state_[i] == kFolder) dirs.emplace_back(Target(i), i);
    std::sort(dirs.begin(), dirs.end(), [](const auto& a, const auto& b) {
      return a.first.native().size() > b.first.native().size();
    });
    for (const auto& d : dirs) {
      const ListedEntry e = At(d.second);
      SetFolderMetadata(d.first, e.times, e.attributes);
    }
  }
  for (size_t i = 0; i < state_.size(); ++i) {
    if (state_[i] != kFailed) continue;
    if (failed) *failed = i;
    return 0x8000 + code_[i];
  }
  {
    std::lock_guard<Mutex> lock(mu_);
    if (job_error_ != kOk) return job_error_;
  }
  std::lock_guard<Mutex> lock(ask_mu_);
  return skipped_ ? kErrSkipped : kOk;
}

}  // namespace arc

// Collecting the sources of a compress job: a file, a folder tree, or wildcard matches in a folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "file_io.h"
#include "job.h"

namespace arc {

struct SourceItem {
  std::filesystem::path full;  // where it is on disk
  std::string name;            // the name it gets in the archive: UTF-8, "/" separators, relative
  FileInfo info;
};

// Windows-style wildcard match of one name component: "*" any run, "?" one character, case-insensitive
// for ASCII; "*.*" matches every name, also one without a dot.
bool WildcardMatch(std::string_view pattern_utf8, std::string_view name_utf8);

struct WalkOptions {
  bool recurse = true;          // descend into folders
  bool include_dirs = true;     // emit folder entries (so that empty folders survive)
  std::filesystem::path exclude;  // never emit this file (the archive being written)
  // Folders that could not be listed are added here (CollectSources then returns false).
  std::vector<std::filesystem::path>* errors = nullptr;
  // Asked between entries: once it says cancelled, the walk stops and CollectSources returns false
  // (the caller tells a cancel from a failure by asking the host again).
  const JobHost* host = nullptr;
};

// Adds to *out the items under `base` that `pattern` names. `pattern` is relative to `base` and may
// name a file, a folder (its whole tree when recurse), or end in a wildcard component ("*.*",
// "sub\*.txt"). Names are relative to `base`. Items come in a fixed order (folder before its contents,
// names sorted byte-wise) so that the same tree always gives the same archive.
// Only the last component may hold wildcards; without `recurse` a wildcard picks files only. Names of
// folders carry no trailing "/". Besides `exclude`, the temporary files of open AtomicFiles are never
// emitted. Links (and junctions) to folders are emitted as folder entries but not followed, except a
// folder named by the pattern itself; pipes and devices are skipped.
// Everything the items carry comes from the folder listings (one per folder), not from a look at each
// file; two names that differ only in case (a case-sensitive folder) are two items.
// Returns false when nothing exists for a pattern without wildcards, when the pattern is absolute or
// holds "..", when a folder could not be listed (see WalkOptions::errors), and on a cancel.
bool CollectSources(const std::filesystem::path& base, std::string_view pattern_utf8,
                    const WalkOptions& options, std::vector<SourceItem>* out);

// True when a and b name the same file (also through different spellings of the path).
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace arc

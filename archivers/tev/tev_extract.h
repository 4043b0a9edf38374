// Extracting (or testing) the entries of a TEV archive.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "archivers/common/job.h"

namespace arc::tev {

struct ExtractOptions {
  unsigned threads = 0;               // 0: every core
  // Empty, "*" or "*.*": every entry. Otherwise an entry is taken when its name, or one of the
  // folders above it, equals a pattern ("\" and "/" alike, ASCII case folded).
  std::vector<std::string> patterns;
  bool test_only = false;             // check every CRC, write nothing
  bool keep_names = false;            // names as stored; otherwise composed (common/compose.h)
  uint64_t memory_budget = 0;         // what the table may take (0: MemoryBudget())
};

// Extracts into `destination` (created with its parents). Every name is checked before anything is
// written; an existing file is replaced only when host.AskOverwrite allows it. A new file is written
// under its own name and removed when its CRC fails; one that replaces a file is written to a
// temporary name and renamed into place only when its CRC matched: a damaged file is never left
// behind as if whole. A cancel is heard between files (also inside a block); the files finished
// before it stay, and the folders the job made and left empty are removed. Returns an arc::Error: kErrSkipped when all was well but the user chose
// to skip existing files.
int ExtractArchive(const std::filesystem::path& archive, const std::filesystem::path& destination,
                   const ExtractOptions& options, JobHost& host);

}  // namespace arc::tev

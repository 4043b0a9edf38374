// Extracting 7z archives: every file and folder into an output folder with the checks a user who
// extracts somebody else's file relies on (safe names, CRCs, declared sizes held to, no damaged
// file left as if whole, no silent overwrite), solid folders decoded once front to back and
// independent folders side by side.
#pragma once

#include <filesystem>
#include <string>

#include "archivers/common/job.h"
#include "archivers/sevenzip/sz_input.h"

namespace sevenzip {

struct ExtractOptions {
  unsigned threads = 0;          // 0 = one per core; folders are decoded in parallel when it pays
  uint64_t memory_limit = 0;     // 0 = arc::MemoryBudget(); the dictionaries of the folders at work
  std::string archive_name;      // what the password question names for an encrypted header
};

// Extracts everything of `archive` into `output` (made with its parents when missing). Returns
// arc::kOk when every file was written and checked. Otherwise:
//  - the header cannot be read (kErrNotFound, kErrRead, kErrNotArchive, kErrDamaged, kErrCrc,
//    kErrUnsupported, kErrLimit, kErrPassword, kErrCancelled): nothing is written;
//  - a file fails (kErrUnsafeName, kErrUnsupported, kErrDamaged, kErrCrc, kErrWrite, kErrLimit):
//    it leaves nothing, the others are still extracted, and the first failure's code (in archive
//    order) is returned;
//  - the user cancels: kErrCancelled at once; files finished stay, the one at work leaves nothing,
//    the folders the job made and left empty are removed;
//  - nothing failed but the user chose to skip existing files: kErrSkipped.
// *note (may be null) gets what the result code alone does not say: the method that is not read
// ("PPMD"), or the file that failed.
int ExtractAll(const std::filesystem::path& archive, const std::filesystem::path& output, arc::JobHost& host,
               const ExtractOptions& options = {}, std::string* note = nullptr);
int ExtractAll(arc::ArchiveSource& input, const std::filesystem::path& output, arc::JobHost& host,
               const ExtractOptions& options = {}, std::string* note = nullptr);

// True when `path` starts with the 7z signature (one read of its first bytes): damaged or not, it
// is a 7z archive, and extracting it names the damage.
bool IsSevenZipArchive(const std::filesystem::path& path);

}  // namespace sevenzip

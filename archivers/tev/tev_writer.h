// Writing a TEV archive, or adding to one that exists.
#pragma once

#include <filesystem>
#include <vector>

#include "archivers/common/job.h"
#include "archivers/common/tree_walk.h"
#include "archivers/tev/tev_format.h"

namespace arc::tev {

struct WriteOptions {
  unsigned threads = 0;  // 0: every core
  uint32_t block_size = kDefaultBlockSize;
  int level = 9;         // deflate level, 0 stores
  // Lay the data of files with the same extension side by side in the data stream (the entries keep
  // their order): similar files then share deflate's window.
  bool group_by_extension = true;
};

// Writes `items` (names relative, UTF-8, "/"; folders and files) into `archive`.
// When `archive` exists it must be a readable TEV archive: its entries whose names (as FileKey
// compares them) are not among the items are kept, their blocks copied as they are, and the others are
// replaced. The result is written to a temporary file renamed over `archive` only when everything
// succeeded, so on any failure or cancel the archive stays as it was. The output does not depend on
// `threads`. Returns an arc::Error.
int WriteArchive(const std::filesystem::path& archive, const std::vector<SourceItem>& items,
                 const WriteOptions& options, JobHost& host);

}  // namespace arc::tev

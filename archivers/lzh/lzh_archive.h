// The LZH engine's jobs: extracting an archive, testing it, and writing or updating one.
// Every function returns an arc::Error code (0 = success).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "archivers/common/job.h"
#include "archivers/common/tree_walk.h"
#include "archivers/lzh/lzh_header.h"

namespace lzh {

enum class OverwritePolicy {
  kAsk,     // ask for every existing file (JobHost::AskOverwrite)
  kAlways,  // overwrite without asking
  kNever,   // keep every existing file (not an error)
  kNewer,   // overwrite only files older than their entry, keep the rest (not an error)
};

struct ExtractOptions {
  std::filesystem::path dest;
  bool create_dest = false;  // create the destination (and its missing parents) when it is missing
  bool paths = true;         // restore the stored folders; false: every file into dest itself
  bool dirs = true;          // also create the stored folder entries (empty folders) with their times
  OverwritePolicy overwrite = OverwritePolicy::kAsk;
  std::vector<std::string> patterns;  // UTF-8 wildcards against the name or its last component; empty = all
  unsigned threads = 0;               // 0 = all cores
  bool keep_names = false;            // names as stored; otherwise composed (common/compose.h)
};

int ExtractArchive(const std::filesystem::path& archive, const ExtractOptions& options, arc::JobHost& host);

// Decodes every member of an archive held by `src` and checks its CRC without writing anything;
// `max_output` bounds the bytes decoded (0 = no bound). Used by `t` and by the fuzzer.
int TestArchive(arc::ArchiveSource& src, arc::JobHost* host, uint64_t max_output = 0);

enum class WriteMode {
  kCreate,  // a new archive (an existing one is replaced)
  kAdd,     // keep the entries of an existing archive; sources replace entries of the same name
  kUpdate,  // as kAdd, but a source replaces its entry only when it is newer
};

struct WriteOptions {
  Method method = Method::kLh7;
  WriteMode mode = WriteMode::kCreate;
  unsigned threads = 0;  // 0 = all cores
};

// Writes `items` (names relative, UTF-8, "/") into `archive` through a temporary file that replaces
// the archive only when everything succeeded.
int WriteArchive(const std::filesystem::path& archive, const std::vector<arc::SourceItem>& items,
                 const WriteOptions& options, arc::JobHost& host);

// The size of the pieces that big files are cut into for compressing them on several threads.
constexpr size_t kSegmentBytes = 1 << 20;

}  // namespace lzh

// Writing a TEV archive, or adding to one that exists.
#pragma once

#include <filesystem>
#include <vector>

#include "archivers/common/job.h"
#include "archivers/common/tree_walk.h"
#include "archivers/tev/tev_format.h"
#include "archivers/tev/tev_policy.h"  // BlockSizeFor

namespace arc::tev {

struct WriteOptions {
  unsigned threads = 0;     // 0: as many as the cores and the memory allow (WriterThreads)
  uint32_t block_size = 0;  // 0: BlockSizeFor the new data (kDeflateBlockSize with deflate)
  // LZMA blocks (a version 2.0 archive). kDeflate writes a version 1.0 archive as earlier versions
  // of this writer did (for tests of the old format), unless an archive added to holds LZMA blocks.
  BlockCodec codec;
  // Lay the data of files with the same extension side by side in the data stream (the entries keep
  // their order): similar files then share the encoder's window.
  bool group_by_extension = true;
  // The x86 filter on blocks mostly made of PE and ELF executables and libraries.
  bool x86_filter = true;
  // The major version to write: 3, or 2 (no filters, the table in records) for tests of archives
  // written before 3.0. Blocks copied from an archive added to may need a higher one.
  uint16_t version = kVersionMajor;
};

// Writes `items` (names relative, UTF-8, "/"; folders and files) into `archive`.
// When `archive` exists it must be a readable TEV archive: each item replaces one of its entries
// (arc::MatchItems), the others are kept, their blocks copied as they are. The result is written to
// a temporary file renamed over `archive` only when everything succeeded, so on any failure or
// cancel the archive stays as it was. The output does not depend on
// `threads`. Returns an arc::Error.
// The threads to compress with: `requested` (0: every core), fewer when their encoders and blocks
// would not fit in `budget` (MemoryBudget: a share of the machine's memory within the process's
// address space). At least 1.
unsigned WriterThreads(unsigned requested, const BlockCodec& codec, uint32_t block_size, uint64_t budget);
unsigned WriterThreads(unsigned requested, const BlockCodec& codec, uint32_t block_size);
// The memory one compressing thread needs, and the budget they share.
uint64_t WriterThreadMemory(const BlockCodec& codec, uint32_t block_size);

int WriteArchive(const std::filesystem::path& archive, const std::vector<SourceItem>& items,
                 const WriteOptions& options, JobHost& host);

}  // namespace arc::tev

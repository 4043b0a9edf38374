// A plain .xz file extracted to its one file, named by the archive's name without ".xz".
#pragma once

#include <filesystem>
#include <string>

#include "archivers/common/job.h"

namespace sevenzip {

// True when the file starts with the xz magic (one read of its first bytes).
bool IsXzFile(const std::filesystem::path& path);

// The name the decoded file gets: "a.txt.xz" -> "a.txt", "a.txz" -> "a.tar", else the name + ".out".
std::filesystem::path XzOutputName(const std::filesystem::path& archive);

// Decodes `archive` into output/XzOutputName(archive), with the overwrite question, the free-space
// check (on the sizes the index declares when it can be read), progress and cancel. The codes are
// those of ExtractAll (sz_extract.h); *note names a filter that is not read. memory_limit bounds
// the dictionary (0: arc::MemoryBudget()).
int ExtractXz(const std::filesystem::path& archive, const std::filesystem::path& output, arc::JobHost& host,
              std::string* note = nullptr, uint64_t memory_limit = 0);

}  // namespace sevenzip

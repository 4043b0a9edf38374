// The LZH engine as its callers use it: run a command of UNLHA32.DLL, check an archive, list one.
// Each engine has a header of this shape (zip/zip.h, tev/tev.h); the rest of this folder is inside.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "archivers/common/job.h"
#include "archivers/common/listfile.h"
#include "archivers/common/listing.h"

namespace lzh {

struct CommandOptions {
  unsigned threads = 0;                            // 0: every core
  arc::ListText list_text = arc::ListText::kAnsi;  // how list files are read (listfile.h)
};

// Runs one command (UTF-8, already converted from the caller's code page; README.md beside this
// file describes them). Returns an arc::Error.
int RunCommand(std::string_view command_utf8, arc::JobHost& host, const CommandOptions& options = {});

// True for a readable LZH archive: a first header found (after a self-extractor stub or other
// prefix), every header's checksum or CRC right and every member inside the file.
bool CheckArchive(const std::filesystem::path& path);

// The members in archive order. kOk, kErrNotFound, kErrNotArchive, kErrRead, kErrDamaged, kErrLimit.
int ListArchive(const std::filesystem::path& path, std::vector<arc::ListedEntry>* entries);

}  // namespace lzh

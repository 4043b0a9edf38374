// The TEV engine as its callers use it: run a command of TEV.DLL, check an archive, list one.
// Each engine has a header of this shape (zip/zip.h, lzh/lzh.h); the rest of this folder is inside.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "archivers/common/job.h"
#include "archivers/common/listfile.h"
#include "archivers/common/listing.h"
#include "archivers/tev/tev_codec.h"
#include "archivers/tev/tev_format.h"

namespace arc::tev {

struct CommandOptions {
  unsigned threads = 0;     // 0: every core
  uint32_t block_size = 0;  // 0: the writer's default (benchmarks try others)
  BlockCodec codec;
  bool x86_filter = true;                // benchmarks try without
  uint16_t version = kVersionMajor;      // benchmarks compare with 2.0
  ListText list_text = ListText::kAnsi;  // how list files are read (listfile.h)
};

// Runs one command (UTF-8; README.md beside this file describes them). Returns an arc::Error.
int RunCommand(std::string_view command_utf8, JobHost& host, const CommandOptions& options = {});

// True only for a readable TEV archive: magic, version, header, trailer and table checksums, and a
// table that decodes and is consistent. Reads the header, the trailer and the table only.
bool CheckArchive(const std::filesystem::path& path);

// The entries in table order. The codes of Archive::Open (tev_archive.h).
int ListArchive(const std::filesystem::path& path, std::vector<ListedEntry>* entries);

}  // namespace arc::tev

// Callers name this engine tev::, as they name the others zip:: and lzh:: (an engine's namespace is
// its folder's name; arc is the floor under them). Its inner files are still in arc::tev.
namespace tev = arc::tev;

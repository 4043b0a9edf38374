// The commands of TEV.DLL, portable: the DLL entry converts the ANSI command to UTF-8, runs this on
// its worker thread and maps the result to its own 0 / non-zero. README.md describes the commands.
#pragma once

#include <cstdint>
#include <string_view>

#include "archivers/common/job.h"
#include "archivers/common/listfile.h"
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

// Runs one command (UTF-8). Returns an arc::Error.
int RunCommand(std::string_view command_utf8, JobHost& host, const CommandOptions& options = {});

}  // namespace arc::tev

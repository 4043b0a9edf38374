// The command language of UNLHA32.DLL (see README.md beside this file): `a`, `u`, `e`, `x`, `t`, their
// switches, list files. Portable, so that the native tests and tools run the same commands.
#pragma once

#include <filesystem>
#include <string>

#include "archivers/common/job.h"
#include "archivers/common/listfile.h"

namespace lzh {

// Runs one command (UTF-8, already converted from the caller's code page). Returns an arc::Error.
// `threads` 0 = all cores.
// `list_text`: how its list files are read (listfile.h).
int RunCommand(const std::string& command_utf8, arc::JobHost& host, unsigned threads = 0,
               arc::ListText list_text = arc::ListText::kAnsi);

// True for a readable LZH archive: a first header found (after a self-extractor stub or other
// prefix), every header's checksum or CRC right and every member inside the file.
bool IsLzhArchive(const std::filesystem::path& path);

}  // namespace lzh

// The ZIP engine as its callers use it: run a command of ZIP32J.DLL, check an archive, list one.
// Each engine has a header of this shape (lzh/lzh.h, tev/tev.h); the rest of this folder is inside.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "archivers/common/job.h"
#include "archivers/common/listfile.h"
#include "archivers/common/listing.h"
#include "archivers/zip/zip_command.h"  // ZipJob, ParseZipCommand, RunZipJob: ZIP32J.DLL and its engine
#include "archivers/zip/zip_extract.h"  // ExtractAll: 7-ZIP32.DLL's x of a ZIP archive

namespace zip {

struct CommandOptions {
  unsigned threads = 0;                       // 0: every core
  arc::ListText list_text = arc::ListText::kAnsi;  // how list files are read (listfile.h)
};

// Runs one command of the Zip entry (UTF-8; zip_command.h describes it): parse, then write the
// archive. Returns an arc::Error.
int RunCommand(std::string_view command_utf8, arc::JobHost& host, const CommandOptions& options = {});

// True when `path` is a ZIP archive: a well-formed one (the end record is found and the central
// directory parses), or a file that starts as one (StartsLikeZip), whose extraction then reports
// the damage. Reads only the head, the tail and the directory.
bool CheckArchive(const std::filesystem::path& path);

// The entries in directory order. kOk, or the codes of ReadCentralDirectory (kErrNotFound when
// the file is missing, kErrNotArchive for a folder).
int ListArchive(const std::filesystem::path& path, std::vector<arc::ListedEntry>* entries);

}  // namespace zip

// The command strings of ZIP32J.DLL's Zip entry, and the job they describe.
//
//   [switches] "<archive>" "<base folder>" <source>...
//
// Arguments are split as archivers/common/cmdline.h says (blanks outside double quotes separate
// them; "" inside a quoted part is one "; a backslash is literal). An argument is a switch when its
// first character, as written, is "-" (a quoted "-x" is a name); switches may stand anywhere:
//   -r         recurse: a folder named or matched by a wildcard brings its whole tree (without -r
//              a named folder gives its own entry only and a wildcard matches files only)
//   -u         update: keep the existing archive's entries, add new files and replace the entries of
//              files that are newer (the archive is created when it does not exist)
//   -0 .. -9   deflate level; -0 stores (default -6)
//   -P <pw>    traditional PKWARE encryption with the password that is the next argument (the tool
//              sends it quoted, a " in it doubled: -P "a ""b"" c" is the password a "b" c); an empty
//              password, and an unquoted next argument that starts with "-", are refused
// The first two other arguments are the archive and the base folder (names in the archive are
// relative to it). Each further argument is a source, relative to the base folder: a file, a folder,
// a wildcard in the last component ("*.*" is everything), or @<list file> (unquoted "@" then the
// path, as in @"C:\PROGRA~1\rp.lst"): a text file in the ANSI code page whose every line holds
// sources written as in a command, such as "memo.txt" and "Photos\" (a trailing "\" is allowed on
// a folder).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archivers/common/job.h"
#include "archivers/common/listfile.h"

namespace zip {

struct ZipJob {
  std::string archive;                 // UTF-8 paths and names
  std::string base;
  std::vector<std::string> sources;    // list files already expanded
  int level = 6;
  bool recurse = false;
  bool update = false;
  std::optional<std::string> password;  // UTF-8 (written into the archive as code page 932)
  unsigned threads = 0;                 // 0: every core
};

// Parses a command (already converted to UTF-8) and reads its list files. arc::kOk, or
// kErrBadCommand (bad quoting, no archive or no base folder), kErrUnknownSwitch (also -P without a
// password), kErrNoFiles (no source, an empty list file), kErrNotFound / kErrRead (a list file).
int ParseZipCommand(std::string_view command_utf8, ZipJob* job,
                    arc::ListText list_text = arc::ListText::kAnsi);

// Collects the sources (never the archive itself) and writes the archive. kErrNotFound when the base
// folder or a named source does not exist, kErrRead when a folder cannot be listed or a file read,
// and the codes of zip::WriteArchive.
int RunZipJob(const ZipJob& job, arc::JobHost& host);

}  // namespace zip

// The command line 7-ZIP32.DLL's SevenZip entry accepts, for every kind it reads (described in
// archivers/zip/README.md, "Command"); the DLL runs it through dll/sevenzip32/archive_kinds.h:
//   x "<archive>" ["-o<output folder>"] [-y] ["-p<password>"] [*.* | *]
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sevenzip {

struct Command {
  std::string archive;   // UTF-8
  std::string output;    // UTF-8; empty = the current folder
  bool yes_to_all = false;  // -y: replace existing files without asking
  bool keep_names = false;  // -kn: names as stored (else decomposed names are composed)
  std::optional<std::string> password;  // -p: UTF-8
};

// Parses a command already converted to UTF-8. Returns arc::kOk or kErrBadCommand (no command,
// unterminated quote, no archive, a second archive, a name pattern other than *.* or *) or
// kErrUnknownSwitch (any other switch or command).
int ParseCommand(std::string_view command_utf8, Command* out);

}  // namespace sevenzip

/*
 * Turns one command string into a ZipJob. A single pass applies switches where they stand and sets
 * the other arguments aside, so archive, base folder and sources are told apart by position
 * afterwards. List files are expanded in place, which keeps the sources in command order. The
 * first fault ends the parse, and the job may then be partly filled.
 */
#include "archivers/zip/zip_command.h"

#include <system_error>

#include "archivers/common/cmdline.h"
#include "archivers/common/codepage.h"
#include "archivers/common/errors.h"
#include "archivers/common/file_io.h"
#include "archivers/common/listfile.h"

namespace zip {

namespace {

int AddListFile(const std::string& path_utf8, arc::ListText text, std::vector<std::string>* sources) {
  const std::filesystem::path path = arc::PathFromUtf8(path_utf8);
  if (path_utf8.empty() || !arc::IsRegularFile(path)) return arc::kErrNotFound;
  std::vector<std::string> lines;
  if (!arc::ReadListFile(path, &lines, text)) return arc::kErrRead;
  size_t before = sources->size();
  for (const std::string& line : lines) {
    for (const arc::Arg& a : arc::SplitArgs(line)) {
      if (a.unterminated) return arc::kErrBadCommand;
      if (!a.text.empty()) sources->push_back(a.text);
    }
  }
  // Counts only what this file added, so a list of blank lines fails even when other sources were
  // named.
  return sources->size() > before ? arc::kOk : arc::kErrNoFiles;
}

}  // namespace

int ParseZipCommand(std::string_view command, ZipJob* job, arc::ListText list_text) {
  *job = ZipJob{};
  std::vector<arc::Arg> args = arc::SplitArgs(command);
  // These point into args, which must not change size from here on.
  std::vector<const arc::Arg*> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const arc::Arg& a = args[i];
    if (a.unterminated) return arc::kErrBadCommand;
    // Looks at the raw command because a.text has lost its quotes.
    if (command[a.begin] != '-') {
      positional.push_back(&a);
      continue;
    }
    const std::string& s = a.text;
    if (s == "-r") {
      job->recurse = true;
    } else if (s == "-u") {
      job->update = true;
    } else if (s.size() == 2 && s[1] >= '0' && s[1] <= '9') {
      // "-9" gives 9; "-10" has three characters and is refused; the last level given wins.
      job->level = s[1] - '0';
    } else if (s == "-P") {
      // The password is the next argument; one that starts with an unquoted "-" is a switch, so
      // the password is missing.
      if (i + 1 >= args.size() || args[i + 1].unterminated || args[i + 1].text.empty() ||
          command[args[i + 1].begin] == '-')
        return arc::kErrUnknownSwitch;
      // Stepping i keeps the password from being taken for a positional argument.
      job->password = args[++i].text;
    } else {
      return arc::kErrUnknownSwitch;
    }
  }
  if (positional.size() < 2 || positional[0]->text.empty() || positional[1]->text.empty())
    return arc::kErrBadCommand;
  job->archive = positional[0]->text;
  job->base = positional[1]->text;
  for (size_t k = 2; k < positional.size(); ++k) {
    const arc::Arg& a = *positional[k];
    // A quoted "@x" begins with the quote here, so it stays a plain source.
    if (command[a.begin] == '@') {
      int rc = AddListFile(a.text.substr(1), list_text, &job->sources);
      if (rc != arc::kOk) return rc;
    } else if (!a.text.empty()) {
      job->sources.push_back(a.text);
    }
  }
  if (job->sources.empty()) return arc::kErrNoFiles;
  return arc::kOk;
}

}  // namespace zip

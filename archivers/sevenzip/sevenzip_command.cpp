/*
 * Splits the command into arguments and walks them once, left to right, so switches may stand
 * before or after the archive name and a repeated -o or -p replaces the earlier one.
 */
#include "archivers/sevenzip/sevenzip_command.h"

#include "archivers/common/cmdline.h"
#include "archivers/common/errors.h"

namespace sevenzip {

int ParseCommand(std::string_view command_utf8, Command* out) {
  *out = Command();
  std::vector<arc::Arg> args = arc::SplitArgs(command_utf8);
  if (args.empty()) return arc::kErrBadCommand;
  for (const arc::Arg& a : args)
    if (a.unterminated) return arc::kErrBadCommand;
  const std::string& verb = args[0].text;
  if (verb != "x" && verb != "X") return arc::kErrUnknownSwitch;
  bool have_archive = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& t = args[i].text;
    // The size test sends a lone "-" to the branch below, which refuses it instead of taking it as
    // the archive name.
    if (t.size() >= 2 && t[0] == '-') {
      char s = t[1];
      if (s == 'o' || s == 'O') {
        out->output = arc::FolderArg(t.substr(2));
      } else if (s == 'p' || s == 'P') {
        // A bare -p sets an empty password, which differs from no password given.
        out->password = t.substr(2);
      } else if ((s == 'y' || s == 'Y') && t.size() == 2) {
        out->yes_to_all = true;
      } else if ((s == 'k' || s == 'K') && t.size() == 3 && (t[2] == 'n' || t[2] == 'N')) {
        out->keep_names = true;
      } else {
        return arc::kErrUnknownSwitch;
      }
    } else if (t == "-") {
      return arc::kErrUnknownSwitch;
    } else if (!have_archive) {
      if (t.empty()) return arc::kErrBadCommand;
      out->archive = t;
      have_archive = true;
    } else if (t == "*.*" || t == "*") {
      // every entry (the only selection this DLL knows)
    } else {
      return arc::kErrBadCommand;
    }
  }
  return have_archive ? arc::kOk : arc::kErrBadCommand;
}

}  // namespace sevenzip

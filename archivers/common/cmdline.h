// Splitting the command strings the tool sends to the archiver DLLs.
//
// Rules (the same for every DLL of this project):
//  - arguments are separated by blanks (space or tab) outside double quotes;
//  - a double quote starts or ends a quoted part; quoted and unquoted parts next to each other form
//    one argument (-o"C:\a b" is one argument, as is "-oC:\a b");
//  - inside a quoted part, two double quotes in a row stand for one literal double quote;
//  - a backslash is always literal ("C:\data\" is the text C:\data\ , the quote after it closes);
//  - an unterminated quoted part runs to the end of the line (the argument is still returned, with
//    `unterminated` set, so that a DLL can refuse it).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace arc {

struct Arg {
  std::string text;    // the argument with quotes removed, in the command's own encoding
  size_t begin = 0;    // offset of its first character in the command string
  size_t end = 0;      // offset one past its last character
  bool quoted = false; // some part of it was in double quotes
  bool unterminated = false;
};

std::vector<Arg> SplitArgs(std::string_view command);

// Quotes one argument so that SplitArgs gives it back unchanged (used by tests and by callers that
// build commands).
std::string QuoteArg(std::string_view text);

// A destination folder as a command gives it: the trailing separators a caller may double
// ("D:\out\\") dropped, a root kept ("D:\", "\"), a bare drive ("D:") taken as its root.
std::string FolderArg(std::string folder);

}  // namespace arc

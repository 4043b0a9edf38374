// Files given on the command line are a drop: Explorer starts the program with the paths of the
// items dropped on its icon or sent to it through the 送る menu as arguments. After start-up they
// go through the drop action exactly as if they had been dropped on the window.
#pragma once

#include <string>
#include <vector>

// The arguments after the program's own name, each made a full path against the current folder
// in the form a window drop gives (long names, no trailing separator but on a drive's root);
// empty ones are left out. Blanks and tabs separate them; a double quote opens or closes a quoted
// part (a path holds none), and a backslash is always itself, so "D:\" is the drive's root as
// Explorer means it. The program's name is the line's first argument, or programPath itself when
// the line starts with it unquoted (blanks and all).
std::vector<std::wstring> CommandLinePaths(const std::wstring& commandLine,
                                           const std::wstring& programPath);
// The same for this process's own program.
std::vector<std::wstring> CommandLinePaths(const std::wstring& commandLine);

// Hands the paths to the window's drop handling; no paths: nothing happens.
void DropCommandLine(const std::vector<std::wstring>& paths);

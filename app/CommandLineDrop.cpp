#include "app/CommandLineDrop.h"

#include <windows.h>

#include "form/Main.h"

namespace {

// The arguments after the program's name, which ends at its closing quote when it starts with
// one, else at the first blank or tab, as Windows reads it.
std::vector<std::wstring> ArgumentsAfterName(const std::wstring& commandLine) {
  size_t start = 0;
  if (!commandLine.empty() && commandLine[0] == L'"') {
    size_t close = commandLine.find(L'"', 1);
    start = close == std::wstring::npos ? commandLine.size() : close + 1;
  } else {
    start = commandLine.find_first_of(L" \t");
    if (start == std::wstring::npos) start = commandLine.size();
  }
  std::vector<std::wstring> args;
  std::wstring arg;
  bool inArg = false, quoted = false;
  for (wchar_t c : commandLine.substr(start)) {
    if (c == L'"') {
      quoted = !quoted;
      inArg = true;  // "" is an argument of its own, empty
    } else if (!quoted && (c == L' ' || c == L'\t')) {
      if (inArg) args.push_back(arg);
      arg.clear();
      inArg = false;
    } else {
      arg += c;
      inArg = true;
    }
  }
  if (inArg) args.push_back(arg);
  return args;
}

std::wstring FullPath(const std::wstring& path) {
  DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
  if (n == 0 || n >= full.size()) return path;
  full.resize(n);
  return full;
}

}  // namespace

std::vector<std::wstring> CommandLinePaths(const std::wstring& commandLine) {
  std::vector<std::wstring> paths;
  for (const std::wstring& arg : ArgumentsAfterName(commandLine))
    if (!arg.empty()) paths.push_back(FullPath(arg));
  return paths;
}

void DropCommandLine(const std::vector<std::wstring>& paths) {
  if (!paths.empty()) Main.DropFiles(paths);
}

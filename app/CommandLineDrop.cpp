#include "app/CommandLineDrop.h"

#include <windows.h>

#include "form/Main.h"

namespace {

bool StartsWithName(const std::wstring& commandLine, const std::wstring& name) {
  if (name.empty() || commandLine.size() < name.size()) return false;
  if (CompareStringOrdinal(commandLine.c_str(), static_cast<int>(name.size()), name.c_str(),
                           static_cast<int>(name.size()), TRUE) != CSTR_EQUAL)
    return false;
  return commandLine.size() == name.size() || commandLine[name.size()] == L' ' ||
         commandLine[name.size()] == L'\t';
}

// Where an unquoted program path with blanks in it ends ("C:\Program Files\…\tebroku.exe a.txt",
// as a hand-made shortcut or a script may start it): the program's own path in its long or short
// form, with or without ".exe"; 0 when the line starts otherwise.
size_t UnquotedProgramEnd(const std::wstring& commandLine, const std::wstring& programPath) {
  std::vector<std::wstring> forms = {programPath};
  wchar_t shortPath[MAX_PATH + 1];
  const DWORD n = GetShortPathNameW(programPath.c_str(), shortPath, MAX_PATH + 1);
  if (n > 0 && n <= MAX_PATH) forms.push_back(shortPath);
  for (size_t i = 0, count = forms.size(); i < count; ++i) {
    const std::wstring& form = forms[i];
    if (form.size() > 4 && CompareStringOrdinal(form.c_str() + form.size() - 4, 4, L".exe", 4,
                                                TRUE) == CSTR_EQUAL)
      forms.push_back(form.substr(0, form.size() - 4));
  }
  for (const std::wstring& form : forms)
    if (form.find_first_of(L" \t") != std::wstring::npos && StartsWithName(commandLine, form))
      return form.size();
  return 0;
}

// The arguments after the program's name, which ends at its closing quote when it starts with
// one, else at the first blank or tab, as Windows reads it (unless it is the program's own path
// unquoted).
std::vector<std::wstring> ArgumentsAfterName(const std::wstring& commandLine,
                                             const std::wstring& programPath) {
  size_t start = 0;
  if (size_t end = UnquotedProgramEnd(commandLine, programPath)) {
    start = end;
  } else if (!commandLine.empty() && commandLine[0] == L'"') {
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

// The path as a window drop gives it: its short (8.3) names in their long form, and no separator
// at its end but on a drive's root ("D:\", where "D:" would name the drive's current folder).
std::wstring DropForm(const std::wstring& path) {
  std::wstring form = path;
  DWORD n = GetLongPathNameW(path.c_str(), nullptr, 0);
  if (n > 0) {
    std::wstring buffer(n, L'\0');
    n = GetLongPathNameW(path.c_str(), buffer.data(), n);
    if (n > 0 && n < buffer.size()) form.assign(buffer.c_str(), n);
  }
  const bool driveRoot = form.size() == 3 && form[1] == L':';
  while (!driveRoot && form.size() > 1 && (form.back() == L'\\' || form.back() == L'/'))
    form.pop_back();
  return form;
}

std::wstring ProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return L"";
    if (n < path.size()) return path.substr(0, n);
    path.resize(path.size() * 2);
  }
}

}  // namespace

std::vector<std::wstring> CommandLinePaths(const std::wstring& commandLine,
                                           const std::wstring& programPath) {
  std::vector<std::wstring> paths;
  for (const std::wstring& arg : ArgumentsAfterName(commandLine, programPath))
    if (!arg.empty()) paths.push_back(DropForm(FullPath(arg)));
  return paths;
}

std::vector<std::wstring> CommandLinePaths(const std::wstring& commandLine) {
  return CommandLinePaths(commandLine, ProgramPath());
}

void DropCommandLine(const std::vector<std::wstring>& paths) {
  if (!paths.empty()) Main.DropFiles(paths);
}

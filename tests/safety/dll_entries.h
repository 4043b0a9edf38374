// The four DLLs as the tool finds them (the build's bin folder), loaded once for the whole test
// program, and the calls the tool makes of them.
#pragma once

#include <windows.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archivers/common/codepage.h"
#include "archivers/common/errors.h"
#include "archivers/common/file_io.h"
#include "archivers/common/listing.h"
#include "archivers/lzh/lzh.h"
#include "archivers/tev/tev.h"
#include "archivers/zip/zip.h"
#include "tests/common/test_files.h"

namespace safety_test {

using CommandFn = int(WINAPI*)(HWND, LPCSTR, LPSTR, DWORD);
using CheckFn = BOOL(WINAPI*)(LPCSTR, int);
using TevmainFn = int(WINAPI*)(LPCSTR, HWND);
using TevCheckFn = BOOL(WINAPI*)(LPCSTR);
using LastFn = int(WINAPI*)();

template <typename F>
F Entry(HMODULE m, const char* name) {
  return m ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name))) : nullptr;
}

struct Dlls {
  Dlls() {
    for (const wchar_t* n : {L"ZIP32J.DLL", L"7-ZIP32.DLL", L"UNLHA32.DLL", L"TEV.DLL"})
      modules.push_back(LoadLibraryW((arc_test::BinDir() / n).c_str()));
    zip = Entry<CommandFn>(modules[0], "Zip");
    sevenzip = Entry<CommandFn>(modules[1], "SevenZip");
    sevenzip_check = Entry<CheckFn>(modules[1], "SevenZipCheckArchive");
    unlha = Entry<CommandFn>(modules[2], "Unlha");
    unlha_check = Entry<CheckFn>(modules[2], "UnlhaCheckArchive");
    tevmain = Entry<TevmainFn>(modules[3], "Tevmain");
    tev_check = Entry<TevCheckFn>(modules[3], "TevCheckArchive");
    tev_last = Entry<LastFn>(modules[3], "TevGetLastResult");
  }
  bool ok() const { return zip && sevenzip && sevenzip_check && unlha && unlha_check && tevmain && tev_check && tev_last; }

  std::vector<HMODULE> modules;  // kept loaded until the program ends
  CommandFn zip = nullptr, sevenzip = nullptr, unlha = nullptr;
  CheckFn sevenzip_check = nullptr, unlha_check = nullptr;
  TevmainFn tevmain = nullptr;
  TevCheckFn tev_check = nullptr;
  LastFn tev_last = nullptr;
};

inline Dlls& D() {
  static Dlls dlls;
  return dlls;
}

// A command entry called as the tool calls it; `owner` stands for the tool's main window.
inline int Call(CommandFn f, const std::string& command_utf8, HWND owner = nullptr) {
  std::string cmd = arc::Utf8ToAnsi(command_utf8);
  std::string buf(1024, '\0');
  return f(owner, cmd.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
}

// TEV.DLL's own code for the job (Tevmain itself says only 0 or 1), read on the calling thread.
inline int CallTev(const std::string& command_utf8, HWND owner = nullptr) {
  D().tevmain(arc::Utf8ToAnsi(command_utf8).c_str(), owner);
  return D().tev_last();
}

// A path as the commands spell it.
inline std::string U(const std::filesystem::path& p) { return arc::PathToUtf8(p.lexically_normal().make_preferred()); }

// The entries an archive holds, listed by the engines themselves (none when it cannot be read).
using ListFn = int (*)(const std::filesystem::path&, std::vector<arc::ListedEntry>*);
inline std::vector<arc::ListedEntry> Listed(ListFn list, const std::filesystem::path& a) {
  std::vector<arc::ListedEntry> entries;
  if (list(a, &entries) != arc::kOk) entries.clear();
  return entries;
}

// Their names, a folder's with "/" after it.
inline std::set<std::string> Names(ListFn list, const std::filesystem::path& a) {
  std::set<std::string> s;
  for (const arc::ListedEntry& e : Listed(list, a)) s.insert(e.name + (e.is_dir ? "/" : ""));
  return s;
}
// Their names in archive order, as listed.
inline std::vector<std::string> EntryNames(ListFn list, const std::filesystem::path& a) {
  std::vector<std::string> s;
  for (const arc::ListedEntry& e : Listed(list, a)) s.push_back(e.name);
  return s;
}
// Name ("/" after a folder's) -> size.
inline std::map<std::string, uint64_t> Sizes(ListFn list, const std::filesystem::path& a) {
  std::map<std::string, uint64_t> m;
  for (const arc::ListedEntry& e : Listed(list, a)) m[e.name + (e.is_dir ? "/" : "")] = e.size;
  return m;
}
inline std::set<std::string> ZipNames(const std::filesystem::path& a) { return Names(zip::ListArchive, a); }
inline std::set<std::string> LzhNames(const std::filesystem::path& a) { return Names(lzh::ListArchive, a); }
inline std::set<std::string> TevNames(const std::filesystem::path& a) { return Names(tev::ListArchive, a); }

}  // namespace safety_test

// A small program of its own that calls an archiver DLL as any other program would: it loads the
// DLL with LoadLibrary, looks the entry up by its plain name and calls it through a WINAPI pointer
// with a command in the ANSI code page. Built for x86 it stands for the 32-bit programs that call
// such DLLs.
//
//   dll_host DLL ENTRY [ARG]
//     Zip, Unlha, SevenZip  ARG is the command            prints "result N" and the output text
//     Tevmain               ARG is the command            prints "result N"
//     *CheckArchive         ARG is the archive's path     prints "result N"
//     *GetVersion           (no ARG)                      prints "result N"
//     ZipW, UnlhaW, SevenZipW, TevmainW, *CheckArchiveW: the same through the UTF-16 twin, ARG
//     passed as it came (UTF-16), the output text printed in UTF-8
// The exit code is 0 when the entry was called, 2 when the DLL or the entry is missing.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using CommandEntry = int(WINAPI*)(HWND, LPCSTR, LPSTR, DWORD);
using TevEntry = int(WINAPI*)(LPCSTR, HWND);
using CheckEntry = BOOL(WINAPI*)(LPCSTR, int);
using TevCheckEntry = BOOL(WINAPI*)(LPCSTR);
using VersionEntry = int(WINAPI*)();
using CommandEntryW = int(WINAPI*)(HWND, LPCWSTR, LPWSTR, DWORD);
using TevEntryW = int(WINAPI*)(LPCWSTR, HWND);
using CheckEntryW = BOOL(WINAPI*)(LPCWSTR, int);
using TevCheckEntryW = BOOL(WINAPI*)(LPCWSTR);

std::string Utf8(const wchar_t* w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}

std::string Ansi(const std::wstring& w) {
  int n = WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string s(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, s.data(), n, nullptr, nullptr);
  return s;
}

bool EndsWith(const std::wstring& s, const wchar_t* tail) {
  size_t n = wcslen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

template <typename F>
F Entry(HMODULE dll, const std::wstring& name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll, Ansi(name).c_str())));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: dll_host DLL ENTRY [ARG]\n");
    return 2;
  }
  const std::wstring entry = argv[2];
  const std::string arg = argc > 3 ? Ansi(argv[3]) : std::string();
  const std::wstring wide_arg = argc > 3 ? argv[3] : L"";
  HMODULE dll = LoadLibraryW(argv[1]);
  if (!dll) {
    std::fprintf(stderr, "LoadLibrary failed: %lu\n", GetLastError());
    return 2;
  }
  if (!GetProcAddress(dll, Ansi(entry).c_str())) {
    std::fprintf(stderr, "no entry %s\n", Ansi(entry).c_str());
    return 2;
  }
  int result = 0;
  std::string output;
  if (entry == L"TevmainW") {
    result = Entry<TevEntryW>(dll, entry)(wide_arg.c_str(), nullptr);
  } else if (entry == L"TevCheckArchiveW") {
    result = Entry<TevCheckEntryW>(dll, entry)(wide_arg.c_str());
  } else if (EndsWith(entry, L"CheckArchiveW")) {
    result = Entry<CheckEntryW>(dll, entry)(wide_arg.c_str(), 0);
  } else if (EndsWith(entry, L"W")) {
    std::vector<wchar_t> buffer(65536, L'\0');
    result = Entry<CommandEntryW>(dll, entry)(nullptr, wide_arg.c_str(), buffer.data(),
                                              static_cast<DWORD>(buffer.size()));
    output = Utf8(buffer.data());
  } else if (entry == L"Tevmain") {
    result = Entry<TevEntry>(dll, entry)(arg.c_str(), nullptr);
  } else if (entry == L"TevCheckArchive") {
    result = Entry<TevCheckEntry>(dll, entry)(arg.c_str());
  } else if (EndsWith(entry, L"CheckArchive")) {
    result = Entry<CheckEntry>(dll, entry)(arg.c_str(), 0);
  } else if (EndsWith(entry, L"GetVersion")) {
    result = Entry<VersionEntry>(dll, entry)();
  } else {
    std::vector<char> buffer(65536, '\0');
    result = Entry<CommandEntry>(dll, entry)(nullptr, arg.c_str(), buffer.data(),
                                             static_cast<DWORD>(buffer.size()));
    output = buffer.data();
  }
  std::printf("result %d\n%s", result, output.c_str());
  FreeLibrary(dll);
  return 0;
}

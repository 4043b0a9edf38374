// The least a Win32 program can spend on a tree's files, for the bench to set beside the DLLs:
//   file_floor read FOLDER          one listing per folder (FindFirstFileExW, large fetch), and per file
//                                   one open, one read of the whole file, one close
//   file_floor write FOLDER DEST    the same walk, and per file one create, one write of its bytes,
//                                   its time set on the open handle, one close (what an extraction
//                                   must at least do)
// Prints the files and bytes seen. Built by bench/wine/bench.sh with the x86 mingw compiler.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

unsigned long long files = 0, bytes = 0;
std::vector<char> buffer(1 << 20);

bool Copy(const std::wstring& from, const std::wstring& to, const WIN32_FIND_DATAW& fd) {
  HANDLE in = CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                          nullptr);
  if (in == INVALID_HANDLE_VALUE) return false;
  HANDLE out = INVALID_HANDLE_VALUE;
  if (!to.empty()) {
    out = CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
      CloseHandle(in);
      return false;
    }
  }
  DWORD got = 0;
  bool ok = true;
  while (ok && ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) && got > 0) {
    bytes += got;
    DWORD put = 0;
    if (out != INVALID_HANDLE_VALUE) ok = WriteFile(out, buffer.data(), got, &put, nullptr) && put == got;
  }
  CloseHandle(in);
  if (out != INVALID_HANDLE_VALUE) {
    SetFileTime(out, nullptr, nullptr, &fd.ftLastWriteTime);
    CloseHandle(out);
  }
  ++files;
  return ok;
}

bool Walk(const std::wstring& dir, const std::wstring& dest) {
  if (!dest.empty()) CreateDirectoryW(dest.c_str(), nullptr);
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileExW((dir + L"\\*").c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                              FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  do {
    const wchar_t* n = fd.cFileName;
    if (n[0] == L'.' && (n[1] == 0 || (n[1] == L'.' && n[2] == 0))) continue;
    const std::wstring from = dir + L"\\" + n, to = dest.empty() ? std::wstring() : dest + L"\\" + n;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      ok = Walk(from, to) && ok;
    else
      ok = Copy(from, to, fd) && ok;
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3 || (std::wstring(argv[1]) == L"write" && argc < 4)) {
    std::fprintf(stderr, "usage: file_floor read FOLDER | write FOLDER DEST\n");
    return 2;
  }
  const bool ok = Walk(argv[2], argc > 3 ? argv[3] : L"");
  std::printf("%llu files, %llu bytes\n", files, bytes);
  return ok ? 0 : 1;
}

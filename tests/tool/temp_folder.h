// A temporary folder of the tool's tests.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

namespace tool_test {

// A fresh folder under the temporary folder, removed with its content afterwards (read-only
// files too). Paths end without "\".
class TempFolder {
 public:
  // The name ("tt" and six hex digits) is its own 8.3 name: Wine makes a long name's short one
  // from its first letters and a hash, and among the many test folders in Temp two can be equal,
  // so that a short path leads into the other folder. A name taken already is passed over.
  TempFolder() {
    static std::atomic<unsigned> counter{0};
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    unsigned long long seed = GetTickCount64() ^ (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) ^
                              (static_cast<unsigned long long>(counter++) << 48);
    for (;; ++seed) {
      unsigned long long x = Mix(seed);
      std::wstring name = L"tt000000";
      for (int i = 7; i >= 2; --i, x >>= 4) name[i] = L"0123456789abcdef"[x & 15];
      path_ = std::wstring(base) + name;
      if (CreateDirectoryW(path_.c_str(), nullptr) || GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
  }
  ~TempFolder() { RemoveTree(path_); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::wstring& path() const { return path_; }
  std::wstring operator/(const std::wstring& rel) const { return path_ + L"\\" + rel; }

  // Replaces an existing file. The parent folder must already exist, and empty data leaves an
  // empty file.
  std::wstring Write(const std::wstring& rel, const std::string& data) const {
    const std::wstring p = *this / rel;
    HANDLE h = CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    if (h != INVALID_HANDLE_VALUE) {
      if (!data.empty()) WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
      CloseHandle(h);
    }
    return p;
  }
  std::wstring Mkdir(const std::wstring& rel) const {
    const std::wstring p = *this / rel;
    CreateDirectoryW(p.c_str(), nullptr);
    return p;
  }

 private:
  static unsigned long long Mix(unsigned long long x) {  // splitmix64's finaliser
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
  }
  static void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring p = folder + L"\\" + name;
        SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          RemoveTree(p);
        } else {
          DeleteFileW(p.c_str());
        }
      } while (FindNextFileW(h, &fd));
      FindClose(h);
    }
    RemoveDirectoryW(folder.c_str());
  }

  std::wstring path_;
};

}  // namespace tool_test

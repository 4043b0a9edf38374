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
  // The process id keeps parallel runs apart, and the counter separates folders made by one
  // process within the same clock tick. GetTempPathW returns a path that already ends in a
  // backslash, so the name follows directly.
  TempFolder() {
    static std::atomic<int> counter{0};
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    path_ = std::wstring(base) + L"tebroku-tool-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(counter++);
    CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~TempFolder() { RemoveTree(path_); }
  // A copy would remove the same folder a second time, while the other object still uses it.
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
  // Works depth first, because RemoveDirectoryW only removes empty folders.
  static void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = fd.cFileName;
        // Following these two entries would recurse into the folder itself or its parent. In a
        // do-while loop, continue still runs FindNextFileW.
        if (name == L"." || name == L"..") continue;
        const std::wstring p = folder + L"\\" + name;
        // DeleteFileW refuses read-only files. The directory test below still sees the original
        // attributes held in fd.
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

// The base of the tool's tests: a fresh program state, a temporary program folder, and the
// scripted Ui, recording DLL binding and fake DLL search installed. Other tests of the tool derive
// from ToolTest too.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "app/Main.h"
#include "app/Program.h"
#include "app/ScriptedUi.h"
#include "drivers/ArchiverDlls.h"
#include "drivers/RecordingDlls.h"

namespace tool_test {

// A fresh folder under the temporary folder, removed with its content afterwards.
class TempFolder {
 public:
  TempFolder() {
    static std::atomic<int> counter{0};
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    path_ = std::wstring(base) + L"tebroku-tool-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(counter++);
    CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(path_), ec);
  }
  // The folder, without a trailing "\".
  const std::wstring& path() const { return path_; }
  std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

 private:
  std::wstring path_;
};

inline std::string ReadBytes(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::wstring& path, const std::string& bytes) {
  std::ofstream(std::filesystem::path(path), std::ios::binary) << bytes;
}

inline std::string Narrow(const std::wstring& ascii) { return std::string(ascii.begin(), ascii.end()); }

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProgram();
    SetProgramFolder(folder.path());
    AppState.AppPath = folder.path();  // as start-up sets it, so that no settings file lands elsewhere
    InstallUi(&ui);
    InstallDlls(&dlls);
    InstallDllSearch(&search);
  }
  void TearDown() override { ResetProgram(); }

  // Start-up with the DLLs of these names found.
  void StartWith(const std::vector<std::string>& names) {
    for (const std::string& n : names) search.Add(n);
    MainLoad();
  }
  // The names of all archiver DLLs (ZIP32J with ZIP32, UNLHA32, TEV, 7-ZIP32).
  static std::vector<std::string> AllDlls() {
    return {"ZIP32J.DLL", "ZIP32.DLL", "UNLHA32.DLL", "TEV.DLL", "7-ZIP32.DLL"};
  }

  TempFolder folder;
  ScriptedUi ui;
  RecordingDlls dlls;
  FakeDllSearch search;
};

}  // namespace tool_test

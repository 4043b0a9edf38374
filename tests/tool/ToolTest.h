// The base of the tool's tests: a fresh program state, a temporary program folder, and the
// scripted Ui, recording DLL binding and fake DLL search installed. Other tests of the tool derive
// from ToolTest too.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/Program.h"
#include "drivers/ArchiverDlls.h"
#include "drivers/RecordingDlls.h"
#include "form/AppState.h"
#include "form/Main.h"
#include "form/ScriptedUi.h"
#include "tests/tool/temp_folder.h"

namespace tool_test {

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

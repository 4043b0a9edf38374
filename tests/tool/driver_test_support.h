// What the driver tests share: a fresh program with a recording binding and a scripted Ui, the
// window's destination fields set in one call, and a real temporary folder.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/Program.h"
#include "drivers/RecordingDlls.h"
#include "form/Ansi.h"
#include "form/AppState.h"
#include "form/Main.h"
#include "form/ScriptedUi.h"
#include "tests/tool/temp_folder.h"

namespace driver_test {

using tool_test::TempFolder;

// The options the drivers read from the window.
struct Fields {
  int16_t sameName = 1;      // chkAftFilePath
  std::wstring typedName;    // txtAftFilePath
  int16_t samePlace = 1;     // chkAftFolderPath
  std::wstring typedFolder;  // txtAftFolderPath
  int16_t makeFolder = 0;    // chkMakeFolder
  int16_t password = 0;      // chkZipPassWord
};

inline void SetFields(const Fields& f) {
  Main.chkAftFilePath.SetValue(f.sameName);
  Main.txtAftFilePath.SetText(f.typedName);
  Main.chkAftFolderPath.SetValue(f.samePlace);
  Main.txtAftFolderPath.SetText(f.typedFolder);
  Main.chkMakeFolder.SetValue(f.makeFolder);
  Main.chkZipPassWord.SetValue(f.password);
}

// One row of a driver's command table: the job run on `path` with the window's fields and
// DoubleFlag set, the exact command the DLL gets, and DoubleFlag afterwards.
struct CommandRow {
  const char* what;
  std::function<void(std::wstring&)> run;
  std::wstring path;
  Fields fields;
  int16_t doubleIn;
  std::wstring command;
  int16_t doubleOut;
};

// UTF-16 to the ANSI code page, for comparing with what a DLL got.
inline std::string A(const std::wstring& text) { return ToAnsi(text); }

// A file's bytes, "<unreadable>" when it cannot be opened.
inline std::string ReadAll(const std::wstring& path) {
  std::string out;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<unreadable>";
  char buf[65536];
  DWORD got = 0;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
  CloseHandle(h);
  return out;
}

inline bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A fresh program: design-time window, zeroed state, every DLL loaded in a recording binding,
// answers from a scripted Ui.
class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProgram();
    for (ArchiverDll d : {ArchiverDll::Tev, ArchiverDll::Zip, ArchiverDll::Unlha, ArchiverDll::SevenZip})
      dlls.MarkLoaded(d);
    InstallDlls(&dlls);
    InstallUi(&ui);
    AppState.HasTevDll = AppState.HasZipDll = AppState.Has7ZipDll = AppState.HasLhaDll = true;
  }
  void TearDown() override {
    InstallUi(nullptr);
    InstallDlls(nullptr);
    ResetProgram();
  }

  // The one call of the entry, checked to be the only call made.
  const RecordingDlls::Call& OnlyCall(const char* entry) {
    EXPECT_EQ(binding->calls.size(), 1u);
    static RecordingDlls::Call none;
    if (binding->calls.size() != 1 || binding->calls[0].entry != entry) {
      ADD_FAILURE() << "expected one call of " << entry;
      return none;
    }
    return binding->calls[0];
  }

  // Runs a row of a command table and checks the one call of the entry it makes (its command
  // and window) and DoubleFlag afterwards; returns that call for the driver's own checks.
  const RecordingDlls::Call& RunRow(const CommandRow& r, const char* entry) {
    binding->calls.clear();
    SetFields(r.fields);
    AppState.DoubleFlag = r.doubleIn;
    std::wstring path = r.path;
    r.run(path);
    EXPECT_EQ(AppState.DoubleFlag, r.doubleOut);
    const RecordingDlls::Call& c = OnlyCall(entry);
    EXPECT_EQ(c.text, A(r.command));
    EXPECT_EQ(c.window, Main.hWnd());
    return c;
  }

  RecordingDlls dlls;
  RecordingDlls* binding = &dlls;  // the binding installed: dlls, or a test's own
  ScriptedUi ui;
};

}  // namespace driver_test

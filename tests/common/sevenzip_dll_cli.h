// The Windows half of the interop scripts' extraction programs (zip_read_cli, sz_read_cli): loads
// 7-ZIP32.DLL from the folder given and calls SevenZip with the tool's command string
//   x "<archive>" "-o<output>\\" *.*
// typing the password into the DLL's password dialog when it appears (and cancelling it when no
// password was given, or when the one given was refused). Returns the result code.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "archivers/common/codepage.h"
#include "archivers/common/errors.h"
#include "archivers/dll/common/job_runner.h"
#include "tests/common/dialog_clicker.h"

namespace arc_test {

inline int RunSevenZipDllCli(const char* program) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <dll folder> <archive> <output> [password]\n", program);
    return 2;
  }
  std::wstring dll_path = std::wstring(argv[1]) + L"\\7-ZIP32.DLL";
  HMODULE dll = LoadLibraryW(dll_path.c_str());
  if (!dll) {
    std::fprintf(stderr, "cannot load 7-ZIP32.DLL\n");
    return 3;
  }
  using SevenZipFn = int(WINAPI*)(HWND, LPCSTR, LPSTR, DWORD);
  auto sevenzip = reinterpret_cast<SevenZipFn>(reinterpret_cast<void*>(GetProcAddress(dll, "SevenZip")));
  const std::string archive = arc::PathToUtf8(argv[2]);
  const std::string output = arc::PathToUtf8(argv[3]);
  const bool have_password = argc > 4;
  const std::wstring password = have_password ? argv[4] : L"";
  HWND owner = CreateWindowExW(0, L"STATIC", L"interop", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                               nullptr, nullptr, nullptr, nullptr);
  int asked = 0;
  bool done = false;
  DialogClicker clicker([&] {
    while (!done) {
      HWND dlg = WaitForDialog(arc::dll::kPasswordTitle, 200);
      if (!dlg) continue;
      if (!have_password || ++asked > 1) {
        ClickButton(dlg, arc::dll::kIdPasswordCancel);  // no password, or it was refused
      } else {
        SetControlText(dlg, arc::dll::kIdPasswordEdit, password);
        ClickButton(dlg, arc::dll::kIdPasswordOk);
      }
      WaitUntilClosed(dlg);
    }
  });
  std::string command = "x \"" + archive + "\" \"-o" + output + "\\\\\" *.*";
  std::string ansi = arc::Utf8ToAnsi(command);
  std::string buffer(32768, ' ');
  int rc = sevenzip(owner, ansi.c_str(), buffer.data(), 32767);
  done = true;
  clicker.Join();
  if (rc) std::fprintf(stderr, "SevenZip: 0x%X %s\n", static_cast<unsigned>(rc), arc::ErrorName(rc));
  return rc;
}

}  // namespace arc_test

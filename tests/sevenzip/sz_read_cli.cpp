// A small program for the interop script: extracts one 7z or xz archive into a folder.
//   sz_read_cli <archive> <output folder> [password]
// Natively it runs the engine; the Windows build loads 7-ZIP32.DLL from the program folder and calls
// SevenZip with the tool's command string  x "<archive>" "-o<output>\\" *.*  , typing the password
// into the DLL's password dialog when it appears (and cancelling it when no password was given).
// Exit status: the result code (0 = success).
#include <cstdio>
#include <string>

#include "archivers/common/codepage.h"
#include "archivers/common/errors.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "archivers/dll/common/job_runner.h"
#include "tests/common/dialog_clicker.h"

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc < 4) {
    std::fprintf(stderr, "usage: sz_read_cli <dll folder> <archive> <output> [password]\n");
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
  arc_test::DialogClicker clicker([&] {
    while (!done) {
      HWND dlg = arc_test::WaitForDialog(arc::dll::kPasswordTitle, 200);
      if (!dlg) continue;
      if (!have_password || ++asked > 1) {
        arc_test::ClickButton(dlg, arc::dll::kIdPasswordCancel);  // no password, or it was refused
      } else {
        arc_test::SetControlText(dlg, arc::dll::kIdPasswordEdit, password);
        arc_test::ClickButton(dlg, arc::dll::kIdPasswordOk);
      }
      arc_test::WaitUntilClosed(dlg);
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

#else
#include "archivers/common/job.h"
#include "archivers/sevenzip/sz_extract.h"
#include "archivers/sevenzip/xz_extract.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: sz_read_cli <archive> <output> [password]\n");
    return 2;
  }
  arc::ScriptedJobHost host;
  if (argc > 3) host.passwords.push_back(std::string(argv[3]));
  const auto archive = arc::PathFromUtf8(argv[1]);
  std::string note;
  int rc = sevenzip::IsSevenZipArchive(archive)
               ? sevenzip::ExtractAll(archive, arc::PathFromUtf8(argv[2]), host, {}, &note)
               : sevenzip::ExtractXz(archive, arc::PathFromUtf8(argv[2]), host, &note);
  if (rc) std::fprintf(stderr, "ExtractAll: 0x%X %s %s\n", static_cast<unsigned>(rc), arc::ErrorName(rc), note.c_str());
  return rc;
}
#endif

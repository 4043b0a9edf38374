// TEV.DLL: writes and extracts TEV archives for the tool.
//   int  WINAPI Tevmain(LPCSTR command, HWND owner)   non-zero on success, 0 on any failure
//   BOOL WINAPI TevCheckArchive(LPCSTR path)          non-zero only for a readable TEV archive
//   int WINAPI TevGetVersion(void)                    100 for 1.00
//   int  WINAPI TevmainW(LPCWSTR command, HWND owner), BOOL WINAPI TevCheckArchiveW(LPCWSTR path)
// Strings are in the system's ANSI code page, UTF-16 for the ...W twins. archivers/tev/README.md
// describes the commands.
#include <windows.h>

#include <string>

#include "archivers/common/codepage.h"
#include "archivers/common/errors.h"
#include "archivers/dll/common/job_runner.h"
#include "archivers/tev/tev.h"

namespace {

constexpr int kVersion = 100;  // 1.00

// The result code of the last Tevmain call made on this thread, for debugging (the tool only sees
// 0 / non-zero). Per thread, so that two threads running jobs at once each read their own.
thread_local int g_last_result = arc::kOk;

int RunTev(const std::string& cmd, HWND owner, arc::ListText list_text) {
  int rc;
  try {
    const bool extracting = !cmd.empty() && (cmd[0] == 'x' || cmd[0] == 'X');
    tev::CommandOptions options;
    options.list_text = list_text;
    rc = arc::dll::RunJob(owner, extracting ? L"TEV.DLL - 解凍" : L"TEV.DLL - 圧縮",
                          [&](arc::JobHost& host) { return tev::RunCommand(cmd, host, options); });
  } catch (...) {
    rc = arc::kErrInternal;
  }
  g_last_result = rc;
  // Skipping existing files was the user's choice: the job itself succeeded.
  return rc == arc::kOk || rc == arc::kErrSkipped ? 1 : 0;
}

}  // namespace

extern "C" {

int WINAPI Tevmain(LPCSTR command, HWND owner) {
  if (!command) return 0;
  std::string cmd;
  try {
    cmd = arc::dll::CommandToUtf8(command);
  } catch (...) {
    g_last_result = arc::kErrInternal;
    return 0;
  }
  return RunTev(cmd, owner, arc::ListText::kAnsi);
}

int WINAPI TevmainW(LPCWSTR command, HWND owner) {
  if (!command) return 0;
  std::string cmd;
  try {
    cmd = arc::dll::WideCommandToUtf8(command);
  } catch (...) {
    g_last_result = arc::kErrInternal;
    return 0;
  }
  return RunTev(cmd, owner, arc::ListText::kUnicode);
}

BOOL WINAPI TevCheckArchive(LPCSTR path) {
  return arc::dll::CheckArchivePath(path, tev::CheckArchive);
}

BOOL WINAPI TevCheckArchiveW(LPCWSTR path) {
  return arc::dll::CheckArchivePathW(path, tev::CheckArchive);
}

int WINAPI TevGetVersion(void) { return kVersion; }

// Not called by the tool: the arc::Error of the last Tevmain call of the calling thread, for tests
// and diagnostics.
int WINAPI TevGetLastResult(void) { return g_last_result; }

}  // extern "C"

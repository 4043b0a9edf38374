// UNLHA32.DLL: the Unlha command entry, the archive check and the version query over the LZH engine.
// The command language is described in archivers/lzh/README.md.
#include <windows.h>

#include <string>

#include "archivers/common/codepage.h"
#include "archivers/common/errors.h"
#include "archivers/dll/common/job_runner.h"
#include "archivers/lzh/lzh_command.h"

namespace {

int RunUnlha(HWND window, LPCSTR command) {
  if (!command) return arc::kErrBadCommand;
  const std::string cmd = arc::dll::CommandToUtf8(command);
  const size_t first = cmd.find_first_not_of(" \t");
  const char verb = first == std::string::npos ? '\0' : static_cast<char>(cmd[first] | 0x20);
  const bool extracting = verb != 'a' && verb != 'u';
  return arc::dll::RunJob(window, extracting ? L"UNLHA32.DLL - 解凍" : L"UNLHA32.DLL - 圧縮",
                          [&](arc::JobHost& host) { return lzh::RunCommand(cmd, host); });
}

}  // namespace

extern "C" int WINAPI Unlha(HWND window, LPCSTR command, LPSTR output, DWORD size) {
  int rc;
  try {
    rc = RunUnlha(window, command);
  } catch (...) {
    rc = arc::kErrInternal;
  }
  // The output buffer gets the error's name, or nothing after a success.
  arc::dll::WriteOutput(output, size, rc == arc::kOk ? "" : arc::ErrorName(rc));
  // Existing files the user chose to skip are the user's choice, not a failure of the job.
  return rc == arc::kErrSkipped ? static_cast<int>(arc::kOk) : rc;
}

extern "C" BOOL WINAPI UnlhaCheckArchive(LPCSTR path, int mode) {
  (void)mode;
  if (path && !*path) return FALSE;
  return arc::dll::CheckArchivePath(path, lzh::IsLzhArchive);
}

extern "C" int WINAPI UnlhaGetVersion(void) { return 100; }

// UNLHA32.DLL: the Unlha command entry, the archive check and the version query over the LZH engine,
// with UnlhaW and UnlhaCheckArchiveW, their UTF-16 twins.
// The command language is described in archivers/lzh/README.md.
#include <windows.h>

#include <string>
#include <vector>

#include "archivers/common/codepage.h"
#include "archivers/common/errors.h"
#include "archivers/dll/common/job_runner.h"
#include "archivers/lzh/lzh.h"

namespace {

int RunUnlha(HWND window, const std::string& cmd, arc::ListText list_text, std::vector<std::string>* notes) {
  const size_t first = cmd.find_first_not_of(" \t");
  const char verb = first == std::string::npos ? '\0' : static_cast<char>(cmd[first] | 0x20);
  const bool extracting = verb != 'a' && verb != 'u';
  return arc::dll::RunJob(window, extracting ? L"UNLHA32.DLL - 解凍" : L"UNLHA32.DLL - 圧縮",
                          [&](arc::JobHost& host) { return lzh::RunCommand(cmd, host, {0, list_text}); }, notes);
}

// The output buffer's text: a line for each entry renamed or skipped, then the error's name (nothing
// more after a success).
std::string OutputText(int rc, const std::vector<std::string>& notes) {
  std::string text;
  for (const std::string& n : notes) text += n + "\r\n";
  return text + (rc == arc::kOk ? "" : arc::ErrorName(rc));
}

// Existing files the user chose to skip are the user's choice, not a failure of the job.
int Result(int rc) { return rc == arc::kErrSkipped ? static_cast<int>(arc::kOk) : rc; }

}  // namespace

extern "C" int WINAPI Unlha(HWND window, LPCSTR command, LPSTR output, DWORD size) {
  int rc;
  std::vector<std::string> notes;
  try {
    rc = command ? RunUnlha(window, arc::dll::CommandToUtf8(command), arc::ListText::kAnsi, &notes)
                 : arc::kErrBadCommand;
  } catch (...) {
    rc = arc::kErrInternal;
  }
  arc::dll::WriteOutput(output, size, arc::Utf8ToAnsi(OutputText(rc, notes)).c_str());
  return Result(rc);
}

extern "C" int WINAPI UnlhaW(HWND window, LPCWSTR command, LPWSTR output, DWORD size) {
  int rc;
  std::vector<std::string> notes;
  try {
    rc = command ? RunUnlha(window, arc::dll::WideCommandToUtf8(command), arc::ListText::kUnicode, &notes)
                 : arc::kErrBadCommand;
  } catch (...) {
    rc = arc::kErrInternal;
  }
  arc::dll::WriteOutputW(output, size, OutputText(rc, notes).c_str());
  return Result(rc);
}

extern "C" BOOL WINAPI UnlhaCheckArchive(LPCSTR path, int mode) {
  (void)mode;
  if (path && !*path) return FALSE;
  return arc::dll::CheckArchivePath(path, lzh::CheckArchive);
}

extern "C" BOOL WINAPI UnlhaCheckArchiveW(LPCWSTR path, int mode) {
  (void)mode;
  if (path && !*path) return FALSE;
  return arc::dll::CheckArchivePathW(path, lzh::CheckArchive);
}

extern "C" int WINAPI UnlhaGetVersion(void) { return 100; }

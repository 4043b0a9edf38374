// Starting a Windows program from a test or from the e2e driver (header-only, Windows only).
// Under Wine a new process now and then ends before it runs: CreateProcess then fails with
// ERROR_INTERNAL_ERROR (1359) and no program ran. Such a start is made once more and noted in the
// log of retried starts that scripts/test reports ($TEBROKU_START_LOG, as tebroku_wine in
// scripts/wine-env notes its own). Any other failure, and a program that ran and failed, is the
// test's: never started again.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <cwchar>
#include <string>

namespace arc_test {

inline std::wstring StartEnv(const wchar_t* name) {
  wchar_t buf[4096];
  const DWORD n = GetEnvironmentVariableW(name, buf, 4096);
  return n > 0 && n < 4096 ? std::wstring(buf, n) : std::wstring();
}

inline std::string StartUtf8(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

// One line of the log of retried starts: the test, the program, why.
inline void NoteRetriedStart(const std::wstring& program, const std::string& why) {
  std::wstring log = StartEnv(L"TEBROKU_START_LOG");
  if (log.empty()) return;
  if (log[0] == L'/') log = L"Z:" + log;  // the scripts' Unix path: Wine's Z: is the root
  std::wstring test = StartEnv(L"TEBROKU_TEST");
  const std::string line = StartUtf8(test.empty() ? L"?" : test) + "\t" + StartUtf8(program) + "\t" + why + "\n";
  HANDLE f = CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD done = 0;
  WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &done, nullptr);
  CloseHandle(f);
}

// For the test of this rule only: TEBROKU_FAIL_STARTS=N makes the first N starts of this process
// fail as Wine's do (error 1359, nothing started), since Wine's own failure cannot be had at will.
inline bool StartFailsAsWineDoes() {
  static long left = [] {
    const std::wstring n = StartEnv(L"TEBROKU_FAIL_STARTS");
    return n.empty() ? 0L : std::wcstol(n.c_str(), nullptr, 10);
  }();
  if (left <= 0) return false;
  --left;
  return true;
}

// CreateProcessW with these arguments, made once more when Wine failed to start the program.
// `program` names it in the log; `retried` tells whether it was made once more. On failure
// GetLastError() is the last start's error.
inline BOOL StartProgram(const wchar_t* application, wchar_t* commandLine, DWORD flags, STARTUPINFOW& si,
                         PROCESS_INFORMATION& pi, const std::wstring& program, bool* retried = nullptr) {
  const auto create = [&]() -> BOOL {
    if (StartFailsAsWineDoes()) {
      SetLastError(ERROR_INTERNAL_ERROR);
      return FALSE;
    }
    return CreateProcessW(application, commandLine, nullptr, nullptr, FALSE, flags, nullptr, nullptr, &si, &pi);
  };
  if (create()) return TRUE;
  if (GetLastError() != ERROR_INTERNAL_ERROR) return FALSE;
  NoteRetriedStart(program, "CreateProcess error 1359");
  if (retried) *retried = true;
  return create();
}

// The file name of a program path, for the log.
inline std::wstring ProgramName(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace arc_test
#endif

// The pid of a process that has ended: what a killed job's temporary file names (header-only).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include "program_start.h"
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace arc_test {

// Runs this test program once more with no test chosen, and waits for it to end.
inline uint32_t EndedPid() {
#ifdef _WIN32
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring cmd = L"\"" + std::wstring(self) + L"\" --gtest_filter=-*";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!StartProgram(nullptr, cmd.data(), 0, si, pi, ProgramName(self))) return 0;
  WaitForSingleObject(pi.hProcess, INFINITE);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return pi.dwProcessId;
#else
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  int status = 0;
  waitpid(pid, &status, 0);
  return static_cast<uint32_t>(pid);
#endif
}

inline std::string Hex(uint32_t v) {
  char b[16];
  snprintf(b, sizeof b, "%x", static_cast<unsigned>(v));
  return b;
}

}  // namespace arc_test

// What the e2e driver and the agent inside the tool share (header-only): a block of shared memory
// and two events, named after the tool's process id. The driver writes a request into the block and
// sets the request event; the agent's thread writes the reply (UTF-16, zero-terminated) and its
// status there and sets the reply event. The agent sets the reply event once when it has started.
#pragma once

#include <windows.h>

#include <string>

namespace e2e_agent {

constexpr size_t kTextChars = 32768;

struct Block {
  volatile LONG status;  // 0: the request was carried out
  wchar_t text[kTextChars];
};

inline std::wstring ObjectName(DWORD pid, const wchar_t* what) {
  return L"Local\\TebrokuE2EAgent-" + std::to_wstring(pid) + L"-" + what;
}

}  // namespace e2e_agent

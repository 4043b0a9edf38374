// The base of the mode-switch, decompress-settings and start-action tests: ToolTest's fresh
// program, started with every archiver DLL found (or the ones named), and the settings files'
// paths in its program folder.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "form/Ansi.h"
#include "tests/tool/ToolTest.h"

namespace mode_test {

using tool_test::ReadBytes;
using tool_test::WriteBytes;

inline bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Text as a settings file or a DLL gets it: the ANSI code page.
inline std::string Ansi(const std::wstring& text) { return ToAnsi(text); }

class ModeTest : public tool_test::ToolTest {
 protected:
  // Start-up as the program runs it; the version probes it made are forgotten.
  void Start(const std::vector<std::string>& names = AllDlls()) {
    StartWith(names);
    dlls.calls.clear();
  }
  std::wstring EmodeFile() const { return folder.path() + L"\\TevEmodeInit.ini"; }
  std::wstring DmodeFile() const { return folder.path() + L"\\TevDmodeInit.ini"; }
};

}  // namespace mode_test

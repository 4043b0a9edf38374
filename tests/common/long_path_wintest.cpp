// Win32Path against the system's own resolution of long paths: the "\\?\" form it makes must name
// what GetFullPathNameW makes of the same path, from the process's real current folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "archivers/common/codepage.h"
#include "archivers/common/long_path.h"
#include "tests/common/temp_dir.h"

namespace {

std::wstring FullPathName(const std::wstring& p) {
  DWORD n = GetFullPathNameW(p.c_str(), 0, nullptr, nullptr);
  std::wstring out(n, L'\0');
  n = GetFullPathNameW(p.c_str(), n, out.data(), nullptr);
  out.resize(n);
  return out;
}

TEST(Win32Path, NamesWhatWindowsMakesOfTheSamePath) {
  arc_test::TempDir t;
  std::wstring deep;
  for (int i = 0; i < 12; ++i) deep += L"\\フォルダの名前-" + std::to_wstring(i) + L"-abcdefghij";
  const std::wstring cwd = t.path().native() + L"\\cur";
  ASSERT_TRUE(CreateDirectoryW(cwd.c_str(), nullptr));
  struct Restore {
    wchar_t saved[MAX_PATH] = {};
    Restore() { GetCurrentDirectoryW(MAX_PATH, saved); }
    ~Restore() { SetCurrentDirectoryW(saved); }
  } restore;
  ASSERT_TRUE(SetCurrentDirectoryW(cwd.c_str()));
  const std::wstring drive = cwd.substr(0, 2);
  const std::wstring cases[] = {
      cwd + deep + L"\\f.txt",
      cwd + deep + L"\\.\\a\\..\\f.txt",
      cwd + deep + L"/x//y/",
      cwd + deep + L"\\name. .",
      L"sub" + deep + L"\\f.txt",
      L"..\\sub" + deep,
      L".\\" + deep.substr(1) + L"\\..\\z",
      drive + L"sub" + deep,  // "C:x" on the current drive
      cwd.substr(2) + deep,   // rooted
  };
  for (const std::wstring& c : cases) {
    SCOPED_TRACE(arc::PathToUtf8(c));
    const std::wstring got = arc::Win32Path(c);
    EXPECT_EQ(got.rfind(L"\\\\?\\", 0), 0u);
    std::wstring want = FullPathName(c);
    if (want.back() == L'\\') want.pop_back();  // the same folder
    EXPECT_EQ(arc::PathToUtf8(arc::WithoutLongPrefix(got)), arc::PathToUtf8(want));
  }
  // A short full path goes as it is.
  EXPECT_EQ(arc::PathToUtf8(arc::Win32Path(cwd + L"\\f.txt")), arc::PathToUtf8(cwd + L"\\f.txt"));
}

}  // namespace

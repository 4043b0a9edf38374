// The command line's paths, split as Explorer quotes them and made full, and handed to the
// window's drop handling.
#include <windows.h>

#include "app/CommandLineDrop.h"
#include "tests/tool/ToolTest.h"

namespace tool_test {
namespace {

class CommandLineTest : public ToolTest {};

TEST_F(CommandLineTest, PathsAsExplorerQuotesThem) {
  struct Case {
    const wchar_t* commandLine;
    std::vector<std::wstring> paths;
  };
  const Case cases[] = {
      {L"\"C:\\Program Files\\tebroku\\tebroku.exe\"", {}},
      {L"C:\\tebroku\\tebroku.exe   ", {}},
      {L"\"C:\\tebroku\\tebroku.exe\" C:\\data\\a.txt", {L"C:\\data\\a.txt"}},
      {L"\"C:\\tebroku\\tebroku.exe\" \"C:\\書類 2026\\報告書 一.txt\"\tC:\\data",
       {L"C:\\書類 2026\\報告書 一.txt", L"C:\\data"}},
      // A backslash before the closing quote is the path's own: a drive's root, a folder.
      {L"tebroku.exe \"D:\\\" \"C:\\my folder\\\" C:\\x", {L"D:\\", L"C:\\my folder\\", L"C:\\x"}},
      // Quotes around a part only, and an empty argument, which names nothing.
      {L"tebroku.exe C:\\\"my folder\"\\a.txt \"\"", {L"C:\\my folder\\a.txt"}},
      // The program's own name ends at its closing quote, as Windows reads it.
      {L"\"C:\\my tools\\tebroku.exe\"C:\\a.txt", {L"C:\\a.txt"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CommandLinePaths(c.commandLine), c.paths) << c.commandLine;
}

TEST_F(CommandLineTest, RelativePathsAreTakenInTheCurrentFolder) {
  wchar_t before[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, before);
  ASSERT_TRUE(SetCurrentDirectoryW(folder.path().c_str()));
  std::vector<std::wstring> paths = CommandLinePaths(L"tebroku.exe a.txt ..\\b \"sub dir\\c.txt\"");
  SetCurrentDirectoryW(before);
  std::wstring parent = folder.path().substr(0, folder.path().find_last_of(L'\\'));
  EXPECT_EQ(paths, (std::vector<std::wstring>{folder.path() + L"\\a.txt", parent + L"\\b",
                                              folder.path() + L"\\sub dir\\c.txt"}));
}

TEST_F(CommandLineTest, PathsGoToTheDropHandlingAndNoneDoNothing) {
  std::vector<std::vector<std::wstring>> drops;
  Main.DragDrop = [&](const std::vector<std::wstring>& items) { drops.push_back(items); };
  DropCommandLine({});
  EXPECT_TRUE(drops.empty());
  DropCommandLine({L"C:\\a.txt", L"C:\\b"});
  EXPECT_EQ(drops, (std::vector<std::vector<std::wstring>>{{L"C:\\a.txt", L"C:\\b"}}));
}

}  // namespace
}  // namespace tool_test

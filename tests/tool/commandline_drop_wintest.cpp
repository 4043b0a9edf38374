// The command line's paths, split as Explorer quotes them and made full, and handed to the
// window's drop handling.
#include <windows.h>

#include "app/CommandLineDrop.h"
#include "tests/tool/ToolTest.h"

namespace tool_test {
namespace {

class CommandLineTest : public ToolTest {};

std::wstring FullPath(const wchar_t* path) {
  wchar_t full[MAX_PATH];
  GetFullPathNameW(path, MAX_PATH, full, nullptr);
  return full;
}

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
      {L"tebroku.exe \"D:\\\" \"C:\\my folder\\\" C:\\x", {L"D:\\", L"C:\\my folder", L"C:\\x"}},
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

// What a window drop would give for the same items: long names for short ones, no separator at
// the end but on a drive's root, and the program's own path recognised when it came unquoted.
TEST_F(CommandLineTest, PathsTakeTheFormAWindowDropGives) {
  const std::wstring longFolder = folder / L"長い名前のフォルダ long folder";
  ASSERT_TRUE(CreateDirectoryW(longFolder.c_str(), nullptr));
  WriteBytes(longFolder + L"\\report for the week.txt", "x");
  wchar_t shortBuffer[MAX_PATH];
  ASSERT_NE(GetShortPathNameW((longFolder + L"\\report for the week.txt").c_str(), shortBuffer,
                              MAX_PATH), 0u);
  const std::wstring shortFile = shortBuffer;
  ASSERT_NE(shortFile, longFolder + L"\\report for the week.txt") << "no short names here";
  const std::wstring shortFolder = shortFile.substr(0, shortFile.rfind(L'\\'));
  const std::wstring program = L"C:\\Program Files\\てぶろ～く\\tebroku.exe";
  struct Case {
    std::wstring commandLine;
    std::vector<std::wstring> paths;
  };
  const Case cases[] = {
      {L"tebroku.exe " + shortFile, {longFolder + L"\\report for the week.txt"}},
      {L"tebroku.exe \"" + shortFolder + L"\\\"", {longFolder}},
      {L"tebroku.exe \"" + longFolder + L"\\\\\"", {longFolder}},
      {L"tebroku.exe C:\\ \"D:\\\" C:\\\\", {L"C:\\", L"D:\\", L"C:\\"}},
      // A path that is not there keeps its form but its trailing separator.
      {L"tebroku.exe \"C:\\no such folder\\\"", {L"C:\\no such folder"}},
      // The program unquoted, blanks and all, with or without ".exe", in any case.
      {program + L" C:\\a.txt", {L"C:\\a.txt"}},
      {L"c:\\program files\\てぶろ～く\\TEBROKU C:\\a.txt \"C:\\b c\"", {L"C:\\a.txt", L"C:\\b c"}},
      {program, {}},
      // Another program of the same start is not this one: Windows' own rule holds.
      {L"C:\\Program Files\\other.exe C:\\a.txt", {FullPath(L"Files\\other.exe"), L"C:\\a.txt"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CommandLinePaths(c.commandLine, program), c.paths) << Narrow(c.commandLine);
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

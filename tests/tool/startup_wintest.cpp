// Start-up with each set of DLLs found, the program folder rules, EnterAppFolder, and the two
// ways of shutting down.
#include <filesystem>

#include "app/Shutdown.h"
#include "form/AppFolder.h"
#include "form/Fso.h"
#include "settings/SRWemodeInit.h"
#include "tests/tool/ToolTest.h"

namespace tool_test {
namespace {

// Runs the tool's start-up and shut-down against recorded DLL searches, DLL loads and message
// boxes, then compares the shared AppState and Main with what is expected. StartWith performs
// start-up with the given DLL names found, so anything that steers it, such as failLoad or the
// program folder, has to be set before that call, and anything start-up resets has to be set after
// it. The DLL combinations come from a table that feeds one parameterized test. The other tests
// cover search order, folder handling and which settings file is written on closing.
struct DllCase {
  const char* name;
  std::vector<std::string> found;
  // These DLLs are found by the search but refuse to load. The expected result is the same as if
  // they were absent: flag and menu off, and no version call.
  std::set<ArchiverDll> failLoad;
  bool zip, lha, sevenZip, tev;             // the four flags
  bool tevMenu, lzhMenu, zipMenu;           // enabled
  std::vector<std::string> versionEntries;  // called, in order
  // In the rows below this is 3 when TEV is usable, otherwise 1 when the ZIP menu is enabled,
  // otherwise 2 when UNLHA is there, otherwise 0.
  int arcType;
};

// The zip flag needs ZIP32J.DLL together with either ZIP32.DLL or IZIP32J.DLL. The ZIP menu also
// needs 7-ZIP32.DLL, so ZipWriterWithout7Zip has the flag set but the menu disabled and type 0.
const DllCase kDllCases[] = {
    {"All", {"ZIP32J.DLL", "ZIP32.DLL", "unlha32.dll", "TEV.DLL", "7-ZIP32.DLL"}, {},
     true, true, true, true, true, true, true,
     {"ZipGetVersion", "SevenZipGetVersion", "UnlhaGetVersion", "TevGetVersion"}, 3},
    {"Izip32jInPlaceOfZip32", {"ZIP32J.DLL", "IZIP32J.DLL", "7-ZIP32.DLL"}, {},
     true, false, true, false, false, false, true, {"ZipGetVersion", "SevenZipGetVersion"}, 1},
    {"Zip32AndIzip32jWithoutZip32j", {"ZIP32.DLL", "IZIP32J.DLL", "7-ZIP32.DLL"}, {},
     false, false, true, false, false, false, false, {"SevenZipGetVersion"}, 0},
    {"ZipWriterWithout7Zip", {"ZIP32J.DLL", "ZIP32.DLL"}, {},
     true, false, false, false, false, false, false, {"ZipGetVersion"}, 0},
    {"Zip32jAlone", {"ZIP32J.DLL", "7-ZIP32.DLL", "TEV.DLL"}, {},
     false, false, true, true, true, false, false, {"SevenZipGetVersion", "TevGetVersion"}, 3},
    {"None", {}, {}, false, false, false, false, false, false, false, {}, 0},
    {"OnlyUnlha", {"UNLHA32.DLL"}, {}, false, true, false, false, false, true, false,
     {"UnlhaGetVersion"}, 2},
    {"TevFoundButNotLoadable", {"ZIP32J.DLL", "ZIP32.DLL", "unlha32.dll", "TEV.DLL", "7-ZIP32.DLL"},
     {ArchiverDll::Tev}, true, true, true, false, false, true, true,
     {"ZipGetVersion", "SevenZipGetVersion", "UnlhaGetVersion"}, 1},
    {"SevenZipNotLoadable", {"ZIP32J.DLL", "ZIP32.DLL", "7-ZIP32.DLL"}, {ArchiverDll::SevenZip},
     true, false, false, false, false, false, false, {"ZipGetVersion"}, 0},
};

class StartupDllTest : public ToolTest, public ::testing::WithParamInterface<DllCase> {};

TEST_P(StartupDllTest, FlagsMenusVersionsAndType) {
  const DllCase& c = GetParam();
  // Must come before StartWith, because start-up is what loads the DLLs.
  dlls.failLoad = c.failLoad;
  StartWith(c.found);
  EXPECT_EQ(AppState.HasZipDll, c.zip);
  EXPECT_EQ(AppState.HasLhaDll, c.lha);
  EXPECT_EQ(AppState.Has7ZipDll, c.sevenZip);
  EXPECT_EQ(AppState.HasTevDll, c.tev);
  EXPECT_EQ(Main.mnuTev.Enabled(), c.tevMenu);
  EXPECT_EQ(Main.mnuLzh.Enabled(), c.lzhMenu);
  EXPECT_EQ(Main.mnuZip.Enabled(), c.zipMenu);
  // The whole list is compared in order, so a version call to a DLL that is not usable fails the
  // test too.
  EXPECT_EQ(dlls.Entries(), c.versionEntries);
  EXPECT_EQ(AppState.ArcType, c.arcType);
  EXPECT_TRUE(ui.boxes.empty());  // nothing is reported for a missing DLL
}

// The row's name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, StartupDllTest, ::testing::ValuesIn(kDllCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToolTest, SearchesInOrderAndLoadsFromTheFoundPath) {
  // ZIP32.DLL is left out on purpose: its absence is what makes start-up look for IZIP32J.DLL at
  // the end.
  StartWith({"ZIP32J.DLL", "unlha32.dll", "TEV.DLL", "7-ZIP32.DLL", "IZIP32J.DLL"});
  EXPECT_EQ(search.searched, (std::vector<std::string>{"ZIP32J.DLL", "ZIP32.DLL", "unlha32.dll",
                                                       "TEV.DLL", "7-ZIP32.DLL", "IZIP32J.DLL"}));
  // Five names are found but only four are loaded, since IZIP32J.DLL is only looked for. The
  // assertion also guards the indexing below.
  ASSERT_EQ(dlls.loads.size(), 4u);
  EXPECT_EQ(dlls.loads[0], std::make_pair(ArchiverDll::Zip, std::string("C:\\dlls\\ZIP32J.DLL")));
  EXPECT_EQ(dlls.loads[3].second, "C:\\dlls\\7-ZIP32.DLL");
}

TEST_F(ToolTest, NoIzip32jSearchWhenZip32IsThere) {
  StartWith(AllDlls());
  // The six names of the full search less IZIP32J.DLL.
  EXPECT_EQ(search.searched.size(), 5u);
}

TEST_F(ToolTest, StartUpClearsTheTextBoxesAndSetsTheFolder) {
  EXPECT_EQ(Main.txtBefFilePath.Text(), L"FilePath");  // the design's text
  StartWith(AllDlls());
  EXPECT_EQ(Main.txtBefFilePath.Text(), L"");
  EXPECT_EQ(Main.txtBefFolderPath.Text(), L"");
  EXPECT_EQ(Main.txtAftFolderPath.Text(), L"");
  EXPECT_EQ(Main.txtAftFilePath.Text(), L"");
  EXPECT_EQ(AppState.AppPath, folder.path());
  EXPECT_EQ(Main.AppPathSep, L"\\");
  EXPECT_EQ(AppState.EmodeCommondialogPath, folder.path());
  EXPECT_EQ(Main.EmodeCommonDialog.InitDir, folder.path());
  EXPECT_TRUE(Main.mnuEmode.Checked());
  EXPECT_FALSE(Main.mnuDmode.Checked());
  EXPECT_EQ(AppState.Mode, 0);
  // The compress-mode shape: file row enabled, folder row and destination fields disabled.
  EXPECT_TRUE(Main.txtBefFilePath.Enabled());
  EXPECT_FALSE(Main.txtBefFolderPath.Enabled());
  EXPECT_FALSE(Main.cmdBefFolderPath.Enabled());
  EXPECT_FALSE(Main.txtAftFolderPath.Enabled());
  EXPECT_FALSE(Main.cmdAftFolderPath.Enabled());
  EXPECT_FALSE(Main.txtAftFilePath.Enabled());
}

TEST_F(ToolTest, ProgramInADriveRootDoublesTheSeparator) {
  SetProgramFolder(L"C:\\");
  StartWith({});
  EXPECT_EQ(AppState.AppPath, L"C:\\");
  EXPECT_EQ(Main.AppPathSep, L"");
  // The root already ends in a backslash and one more is put before the file name, which gives
  // two.
  EXPECT_EQ(EmodeFilePath(), L"C:\\\\TevEmodeInit.ini");
}

TEST_F(ToolTest, RealProgramFolderHasNoTrailingSeparator) {
  SetProgramFolder(L"");
  std::wstring f = ProgramFolder();
  // Stops here on an empty string, because back() on one is undefined.
  ASSERT_FALSE(f.empty());
  EXPECT_NE(f.back(), L'\\');
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(f)));
}

TEST_F(ToolTest, EnterAppFolderMakesTheProgramFolderCurrent) {
  StartWith({});
  wchar_t before[MAX_PATH];
  // The current directory belongs to the whole process, so it is saved here and put back at the
  // end. Windows also refuses to remove a folder that is still some process's current directory.
  GetCurrentDirectoryW(MAX_PATH, before);
  EnterAppFolder();
  wchar_t now[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, now);
  EXPECT_EQ(std::wstring(now), folder.path());
  EXPECT_TRUE(ui.boxes.empty());
  SetCurrentDirectoryW(before);
}

TEST_F(ToolTest, EnterAppFolderTellsWhenTheFolderIsGone) {
  StartWith({});
  // Set after start-up, which fills in AppPath itself. The folder is never created, so making it
  // current has to fail.
  AppState.AppPath = folder / L"moved away";
  wchar_t before[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, before);
  EnterAppFolder();
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text,
            L"本ソフト実行中に実行ファイルをを移動しないで下さい！！\r\n今すぐ元の場所へ戻してください！！");
  EXPECT_EQ(ui.boxes[0].title, L"てぶろ～く");
  EXPECT_EQ(ui.boxes[0].buttons(), static_cast<UINT>(MB_OK));
  EXPECT_EQ(ui.boxes[0].icon(), static_cast<UINT>(MB_ICONERROR));
  wchar_t now[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, now);
  // The failed change leaves the current directory as it was, so there is nothing to restore.
  EXPECT_EQ(std::wstring(now), std::wstring(before));
}

TEST_F(ToolTest, ClosingWritesTheCompressModeFile) {
  StartWith(AllDlls());
  // Typed after start-up, which would otherwise have cleared it.
  Main.txtBefFilePath.SetText(L"C:\\a.txt");
  FormUnload();
  std::string bytes = ReadBytes(folder / L"TevEmodeInit.ini");
  EXPECT_NE(bytes.find("[File path] = C:\\a.txt\r\n"), std::string::npos);
  EXPECT_FALSE(FileExists(folder / L"TevDmodeInit.ini"));
}

TEST_F(ToolTest, EndWritesOnceAndTheUnloadDoesNotWriteAgain) {
  StartWith(AllDlls());
  mnuEnd_Click();
  EXPECT_TRUE(Main.Ended());
  EXPECT_TRUE(FileExists(folder / L"TevEmodeInit.ini"));
  // With the first file deleted, a second write by FormUnload would show up as a new file.
  DeleteFileW((folder / L"TevEmodeInit.ini").c_str());
  FormUnload();
  EXPECT_FALSE(FileExists(folder / L"TevEmodeInit.ini"));
}

TEST_F(ToolTest, EndInDecompressModeLeavesTheCompressModeFileAlone) {
  StartWith(AllDlls());
  AppState.Mode = 1;
  Main.mnuEnd.DoClick();
  EXPECT_TRUE(Main.Ended());
  EXPECT_FALSE(FileExists(folder / L"TevEmodeInit.ini"));
}

}  // namespace
}  // namespace tool_test

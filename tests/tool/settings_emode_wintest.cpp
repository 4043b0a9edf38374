// The compress-mode settings file: what the save writes, byte for byte, and what a load of each
// kind of line does to the window and the state.
#include <functional>

#include "settings/SRWemodeInit.h"
#include "tests/tool/ToolTest.h"

namespace tool_test {
namespace {

// The DLL list given at start-up decides the archive type the window begins with. TEV.DLL gives
// type 3 even beside the ZIP DLLs, the ZIP DLLs alone give 1, and an empty list gives 0 with no
// type checked in the menu.
const std::vector<std::string> kTevOnly = {"TEV.DLL"};
const std::vector<std::string> kZipOnly = {"ZIP32J.DLL", "ZIP32.DLL", "7-ZIP32.DLL"};
const std::vector<std::string> kTevZip = {"TEV.DLL", "ZIP32J.DLL", "ZIP32.DLL", "7-ZIP32.DLL"};
const std::vector<std::string> kNone = {};

class EmodeFileTest : public ToolTest {
 protected:
  // The reload test sets this same folder as the program folder, so the tests can plant or read
  // the file's bytes directly, past the code under test.
  std::wstring File() const { return folder / L"TevEmodeInit.ini"; }
  // The type is a parameter because it follows the DLLs present. The common dialog path is the
  // test's own folder, so the text can only be put together at run time.
  std::string Defaults(const std::string& type) const {
    return "[Type] = " + type +
           "\r\n"
           "[File folder type] = 0\r\n"
           "[File path] = \r\n"
           "[Folder path] = \r\n"
           "[Folder dialogbox path] = \r\n"
           "[File filter] = 1\r\n"
           "[After folder path] = \r\n"
           "[After folder dialogbox path] = \r\n"
           "[After check box] = 1\r\n"
           "[After file name] = \r\n"
           "[After file name check box] = 1\r\n"
           "[ZIP password check box] = 0\r\n"
           "[Commondialog file path] = " +
           Narrow(folder.path()) +
           "\r\n"
           "[Double encode chk box] = 0\r\n";
  }
};

TEST_F(EmodeFileTest, SaveAfterTheDefaultsWritesTheFourteenLines) {
  StartWith(kTevOnly);
  EmodeSave();
  // "[Folder dialogbox path]" comes from the empty source-folder box, not "C:\My Documents".
  EXPECT_EQ(ReadBytes(File()), Defaults("3"));
  // The save changes the state as well as the file: the start value "C:\My Documents" has given
  // way to the box's empty text.
  EXPECT_EQ(AppState.EmodeFolderDialogboxPath, L"");
}

TEST_F(EmodeFileTest, SaveWritesEveryFieldInCodePage932) {
  // Start-up picks type 3 with these DLLs, so a written 1 can only come from the choice made next.
  StartWith(kTevZip);
  ChooseArcType(1);
  // The option only sets "[File folder type]"; both source paths are written whichever is
  // selected.
  Main.optSelectFolder.SetValue(true);
  Main.txtBefFilePath.SetText(L"C:\\データ\\報告.txt");
  // This text goes out twice, as "[Folder path]" and as "[Folder dialogbox path]". The destination
  // folder below is doubled in the same way.
  Main.txtBefFolderPath.SetText(L"C:\\てぶろ～く");
  AppState.EmodeFileFilter = 3;
  Main.txtAftFolderPath.SetText(L"D:\\out");
  Main.chkAftFolderPath.SetValue(0);
  Main.txtAftFilePath.SetText(L"week 12");
  Main.chkAftFilePath.SetValue(2);  // anything but 0 is written "1"
  Main.chkZipPassWord.SetValue(1);
  AppState.EmodeCommondialogPath = L"C:\\x";
  Main.chkDouble.SetValue(1);
  EmodeSave();
  // A hex escape takes in every hex digit that follows it, so a new value with a letter from a to
  // f or a digit right after an escape needs the literal split there.
  EXPECT_EQ(ReadBytes(File()),
            "[Type] = 1\r\n"
            "[File folder type] = 1\r\n"
            "[File path] = C:\\\x83\x66\x81\x5B\x83\x5E\\\x95\xF1\x8D\x90.txt\r\n"
            "[Folder path] = C:\\\x82\xC4\x82\xD4\x82\xEB\x81\x60\x82\xAD\r\n"
            "[Folder dialogbox path] = C:\\\x82\xC4\x82\xD4\x82\xEB\x81\x60\x82\xAD\r\n"
            "[File filter] = 3\r\n"
            "[After folder path] = D:\\out\r\n"
            "[After folder dialogbox path] = D:\\out\r\n"
            "[After check box] = 0\r\n"
            "[After file name] = week 12\r\n"
            "[After file name check box] = 1\r\n"
            "[ZIP password check box] = 1\r\n"
            "[Commondialog file path] = C:\\x\r\n"
            "[Double encode chk box] = 1\r\n");
  EXPECT_EQ(AppState.ArcTypeText, L"1");
}

// The file stays in code page 932: a path it cannot hold keeps the value the file had, and a line
// the file did not have is left out (the next start takes its default), never "?" in its place.
TEST_F(EmodeFileTest, APathTheCodePageCannotHoldKeepsThePreviousValue) {
  // The first save uses a path that code page 932 can hold, which gives the second save a previous
  // value to keep.
  StartWith(kTevOnly);
  Main.txtBefFilePath.SetText(L"C:\\データ\\報告.txt");
  EmodeSave();
  const std::string before = ReadBytes(File());
  Main.txtBefFilePath.SetText(L"C:\\♡\\😀.txt");
  // The file already has this key with an empty value, so the empty value is what stays; a present
  // but empty line is not the same as a missing one.
  Main.txtAftFilePath.SetText(L"Café");
  EmodeSave();
  EXPECT_EQ(ReadBytes(File()), before);
  // Without a file before, such a line is left out.
  DeleteFileW(File().c_str());
  EmodeSave();
  std::string want = before;
  for (const char* line : {"[File path] = ", "[After file name] = "}) {
    const size_t at = want.find(line);
    // Cuts from the key through its line end. For "[After file name] = " with nothing after it
    // that is 20 characters plus 2 for "\r\n".
    want.erase(at, want.find("\r\n", at) + 2 - at);
  }
  EXPECT_EQ(ReadBytes(File()), want);
}

TEST_F(EmodeFileTest, SaveWithNoTypeCheckedWritesTwo) {
  // With no DLLs the type in the state is 0, yet the file gets 2, the value written when neither
  // type 3 nor type 1 is chosen.
  StartWith(kNone);
  EmodeSave();
  EXPECT_EQ(ReadBytes(File()), Defaults("2"));
  EXPECT_EQ(AppState.ArcTypeText, L"2");
}

TEST_F(EmodeFileTest, SaveThatCannotWriteRunsTheDefaults) {
  // Start-up has to come before the folder is made, because it loads the file by this same name.
  StartWith(kTevOnly);
  CreateDirectoryW(File().c_str(), nullptr);  // a folder where the file should be
  Main.txtBefFilePath.SetText(L"C:\\a.txt");
  // Clearing the check box moves it off its default, so the value 1 and the disabled folder box
  // below show that the defaults and their handler really ran.
  Main.chkAftFolderPath.SetValue(0);
  EmodeSave();
  EXPECT_EQ(Main.txtBefFilePath.Text(), L"");
  EXPECT_EQ(Main.chkAftFolderPath.Value(), 1);
  EXPECT_FALSE(Main.txtAftFolderPath.Enabled());
  // The failed save is silent: the entries are reset and no message box appears.
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(EmodeFileTest, SaveThenLoadBringsTheWindowBack) {
  StartWith(kTevZip);
  ChooseArcType(1);
  Main.optSelectFolder.SetValue(true);
  Main.txtBefFolderPath.SetText(L"C:\\写真");
  Main.txtAftFolderPath.SetText(L"D:\\出力");
  Main.chkAftFolderPath.SetValue(0);
  Main.txtAftFilePath.SetText(L"名前");
  Main.chkAftFilePath.SetValue(0);
  Main.chkDouble.SetValue(1);
  AppState.EmodeFileFilter = 2;
  EmodeSave();

  // A second program start within one test. The fakes and the program folder must be in place
  // again before MainLoad, which reads the file just saved.
  ResetProgram();
  InstallDlls(&dlls);
  InstallDllSearch(&search);
  InstallUi(&ui);
  SetProgramFolder(folder.path());
  MainLoad();
  // The saved 1 wins over the 3 that these DLLs would give by default.
  EXPECT_EQ(AppState.ArcType, 1);
  EXPECT_TRUE(Main.mnuZip.Checked());
  EXPECT_FALSE(Main.mnuTev.Checked());
  EXPECT_TRUE(Main.chkZipPassWord.Visible());
  EXPECT_TRUE(Main.optSelectFolder.Value());
  EXPECT_FALSE(Main.optSelectFile.Value());
  EXPECT_TRUE(Main.txtBefFolderPath.Enabled());
  EXPECT_FALSE(Main.txtBefFilePath.Enabled());
  EXPECT_EQ(Main.txtBefFolderPath.Text(), L"C:\\写真");
  EXPECT_EQ(AppState.EmodeFolderDialogboxPath, L"C:\\写真");
  EXPECT_EQ(Main.txtAftFolderPath.Text(), L"D:\\出力");
  // The check box was saved as 0, and 0 is the state in which the folder can be typed in.
  EXPECT_TRUE(Main.txtAftFolderPath.Enabled());
  EXPECT_EQ(Main.txtAftFilePath.Text(), L"名前");
  EXPECT_TRUE(Main.txtAftFilePath.Enabled());
  EXPECT_EQ(Main.chkDouble.Value(), 1);
  EXPECT_EQ(AppState.EmodeFileFilter, 2);
}

// One load case: which DLLs are there, the file's bytes, and what must hold afterwards.
struct LoadCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  std::vector<std::string> dlls;
  std::string file;
  // Runs after start-up has loaded the file. The lambdas capture nothing and look at the global
  // window and state.
  std::function<void()> check;
};

// What holds after an empty file or a load that failed as a whole. The archive type is left out
// because it depends on the DLLs.
void ExpectDefaults() {
  EXPECT_EQ(Main.txtBefFilePath.Text(), L"");
  EXPECT_EQ(Main.txtBefFolderPath.Text(), L"");
  EXPECT_EQ(Main.txtAftFolderPath.Text(), L"");
  EXPECT_EQ(Main.txtAftFilePath.Text(), L"");
  EXPECT_EQ(Main.chkAftFolderPath.Value(), 1);
  EXPECT_EQ(Main.chkAftFilePath.Value(), 1);
  EXPECT_EQ(Main.chkDouble.Value(), 0);
  EXPECT_EQ(Main.chkZipPassWord.Value(), 0);
  EXPECT_TRUE(Main.optSelectFile.Value());
  EXPECT_EQ(AppState.EmodeFileFilter, 1);
  EXPECT_EQ(AppState.EmodeFolderDialogboxPath, L"C:\\My Documents");
  EXPECT_EQ(AppState.Mode, 0);
  EXPECT_TRUE(Main.mnuEmode.Checked());
}

// The cases copy the DLL lists while the program's globals are being built, in order of
// definition, so those lists must stay above this table.
const LoadCase kLoadCases[] = {
    {"EmptyFileKeepsTheDefaults", kTevOnly, "",
     [] {
       ExpectDefaults();
       EXPECT_EQ(AppState.ArcType, 3);
       EXPECT_TRUE(Main.mnuTev.Checked());
     }},
    {"ZipAskedForWithoutZipDllsGivesTev", kTevOnly, "[Type] = 1\r\n",
     [] {
       // A type whose DLLs are absent is replaced by one that is available, and the text form of
       // the type follows.
       EXPECT_EQ(AppState.ArcType, 3);
       EXPECT_EQ(AppState.ArcTypeText, L"3");
       EXPECT_TRUE(Main.mnuTev.Checked());
       EXPECT_FALSE(Main.mnuZip.Checked());
       EXPECT_FALSE(Main.chkZipPassWord.Visible());
     }},
    {"LzhAskedForWithOnlyZipDllsGivesZip", kZipOnly, "[Type] = 2\r\n",
     [] {
       EXPECT_EQ(AppState.ArcType, 1);
       EXPECT_EQ(AppState.ArcTypeText, L"1");
       EXPECT_TRUE(Main.mnuZip.Checked());
       EXPECT_TRUE(Main.chkZipPassWord.Visible());
     }},
    {"TevAskedForWithNoDllsChoosesNothing", kNone, "[Type] = 3\r\n",
     [] {
       EXPECT_EQ(AppState.ArcType, 0);
       EXPECT_FALSE(Main.mnuTev.Checked());
       EXPECT_FALSE(Main.mnuZip.Checked());
       EXPECT_FALSE(Main.mnuLzh.Checked());
     }},
    {"LzhAskedForWithTevAndZipGivesTev", kTevZip, "[Type] = 2\r\n",
     [] { EXPECT_EQ(AppState.ArcType, 3); }},
    {"UnknownTypeValueChangesNothing", kTevZip, "[Type] = 4\r\n[Type] = 01\r\n",
     [] { EXPECT_EQ(AppState.ArcType, 3); }},
    {"BadValuesAreIgnoredLineByLine", kTevOnly,
     "[After check box] = 2\r\n[File folder type] = 2\r\n[File filter] = 0\r\n"
     "[File path] = C:\\a.txt\r\n[File filter] = 7\r\n[After file name check box] = 0\r\n",
     [] {
       EXPECT_EQ(Main.chkAftFolderPath.Value(), 1);
       EXPECT_TRUE(Main.optSelectFile.Value());
       // Both 0 and 7 are refused, so the filter stays at 1, while the good path between those two
       // lines is still taken.
       EXPECT_EQ(AppState.EmodeFileFilter, 1);
       EXPECT_EQ(Main.txtBefFilePath.Text(), L"C:\\a.txt");
       EXPECT_EQ(Main.chkAftFilePath.Value(), 0);
       EXPECT_TRUE(Main.txtAftFilePath.Enabled());
     }},
    {"LineEndingAtTheEqualsSignFailsTheWholeLoad", kTevOnly,
     "[After file name] = x\r\n[After check box] = 0\r\n[File path] =\r\n[Folder path] = y\r\n",
     [] {
       // The first two lines were valid, but their values are gone too: one line without a blank
       // after its equals sign undoes everything loaded.
       ExpectDefaults();
       EXPECT_FALSE(Main.txtAftFolderPath.Enabled());  // the handler ran with the defaults again
     }},
    {"LineStartingWithTheEqualsSignFailsTheWholeLoad", kTevOnly, "[File path] = a\r\n= b\r\n",
     [] { ExpectDefaults(); }},
    {"BlankAfterTheEqualsSignGivesAnEmptyValue", kTevOnly,
     "[After file name] = x\r\n[After file name] = \r\n",
     [] { EXPECT_EQ(Main.txtAftFilePath.Text(), L""); }},
    {"TypeWithoutBlanksOrWithTwoBlanksIsSkipped", kTevZip, "[Type]=1\r\n[Type]  = 1\r\n",
     [] { EXPECT_EQ(AppState.ArcType, 3); }},
    {"EqualsSignInsideAValueStays", kTevOnly, "[File path] = C:\\a=b.txt\r\n",
     [] { EXPECT_EQ(Main.txtBefFilePath.Text(), L"C:\\a=b.txt"); }},
    {"TrailingBlankIsNotACheckValue", kTevOnly, "[After check box] = 0 \r\n[Double encode chk box] = 1 \r\n",
     [] {
       // Values are compared whole, so "0 " is not "0" and the default 1 stays.
       EXPECT_EQ(Main.chkAftFolderPath.Value(), 1);
       EXPECT_EQ(Main.chkDouble.Value(), 0);
     }},
    {"KeyTwiceTheLaterWins", kTevOnly, "[Folder path] = A\r\n[Folder path] = B\r\n",
     [] { EXPECT_EQ(Main.txtBefFolderPath.Text(), L"B"); }},
    {"KeysAreExact", kTevOnly, "[file path] = A\r\n[File path]  = B\r\nnonsense\r\n",
     [] { EXPECT_EQ(Main.txtBefFilePath.Text(), L""); }},
    {"FolderOptionRunsItsHandler", kTevOnly, "[File folder type] = 1\r\n",
     [] {
       EXPECT_TRUE(Main.optSelectFolder.Value());
       EXPECT_FALSE(Main.optSelectFile.Value());
       EXPECT_TRUE(Main.txtBefFolderPath.Enabled());
       EXPECT_TRUE(Main.cmdBefFolderPath.Enabled());
       EXPECT_FALSE(Main.txtBefFilePath.Enabled());
       EXPECT_FALSE(Main.cmdBefFilePath.Enabled());
     }},
    {"CheckBoxesRunTheirHandlers", kTevOnly,
     "[After check box] = 0\r\n[After file name check box] = 0\r\n",
     [] {
       EXPECT_TRUE(Main.txtAftFolderPath.Enabled());
       EXPECT_TRUE(Main.cmdAftFolderPath.Enabled());
       EXPECT_TRUE(Main.txtAftFilePath.Enabled());
     }},
    {"PasswordBoxValueButNotItsVisibility", kTevOnly, "[ZIP password check box] = 1\r\n",
     [] {
       EXPECT_EQ(Main.chkZipPassWord.Value(), 1);
       // Visibility follows the archive type, here TEV, and not the saved value.
       EXPECT_FALSE(Main.chkZipPassWord.Visible());
     }},
    {"DialogFieldsGoToTheStateNotTheDialog", kTevOnly,
     "[Commondialog file path] = D:\\docs\r\n[File filter] = 3\r\n"
     "[Folder dialogbox path] = E:\\src\r\n[After folder dialogbox path] = F:\\dst\r\n",
     [] {
       EXPECT_EQ(AppState.EmodeCommondialogPath, L"D:\\docs");
       EXPECT_EQ(AppState.EmodeFileFilter, 3);
       EXPECT_EQ(AppState.EmodeFolderDialogboxPath, L"E:\\src");
       EXPECT_EQ(AppState.EmodeAfterFolderDialogboxPath, L"F:\\dst");
       EXPECT_EQ(Main.EmodeCommonDialog.InitDir, AppState.AppPath);
     }},
    {"Cp932ValuesAndBareLineEnds", kTevOnly,
     "[File path] = C:\\\x83\x66\x81\x5B\x83\x5E\\\x95\xF1\x8D\x90.txt\n[After file name] = \x82\xC4\r"
     "[Folder path] = last line without an end",
     [] {
       // The three lines end in a bare LF, a bare CR and the end of the file; each still counts as
       // a complete line.
       EXPECT_EQ(Main.txtBefFilePath.Text(), L"C:\\データ\\報告.txt");
       EXPECT_EQ(Main.txtAftFilePath.Text(), L"て");
       EXPECT_EQ(Main.txtBefFolderPath.Text(), L"last line without an end");
     }},
};

class EmodeLoadTest : public EmodeFileTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(EmodeLoadTest, Load) {
  // The file must be there before start-up, since the load happens inside it.
  WriteBytes(File(), GetParam().file);
  StartWith(GetParam().dlls);  // start-up loads the file
  GetParam().check();
  // These hold for every case, the failed loads included: compress mode stays on and no message
  // box is shown.
  EXPECT_EQ(AppState.Mode, 0);
  EXPECT_TRUE(Main.mnuEmode.Checked());
  EXPECT_TRUE(ui.boxes.empty());
}

// Names each test after its case instead of its index, as in
// "Cases/EmodeLoadTest.Load/KeysAreExact", so reordering the table renames nothing.
INSTANTIATE_TEST_SUITE_P(Cases, EmodeLoadTest, ::testing::ValuesIn(kLoadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EmodeFileTest, TypeThreeWithNoDllsSavesTwo) {
  WriteBytes(File(), "[Type] = 3\r\n");
  StartWith(kNone);
  EmodeSave();
  // The first 12 characters are the whole type line with its line end. The 3 that was in the file
  // is not carried over, because without DLLs no type is chosen.
  EXPECT_EQ(ReadBytes(File()).substr(0, 12), "[Type] = 2\r\n");
}

// LZH is the default only when neither TEV nor ZIP DLLs are there; with those present, even a file
// asking for type 2 gets 3 or 1.
TEST_F(EmodeFileTest, DefaultsWithOnlyUnlhaChooseLzh) {
  StartWith({"UNLHA32.DLL"});
  EXPECT_EQ(AppState.ArcType, 2);
  EXPECT_EQ(AppState.ArcTypeText, L"2");
  EXPECT_TRUE(Main.mnuLzh.Checked());
  EXPECT_FALSE(Main.chkZipPassWord.Visible());
}

}  // namespace
}  // namespace tool_test

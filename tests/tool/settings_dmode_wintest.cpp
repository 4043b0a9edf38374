// The decompress-mode settings file: what a load takes and skips, what makes it fail, and the
// exact bytes a save writes.
#include <gtest/gtest.h>

#include <string>

#include "settings/SRWdmodeInit.h"
#include "tests/tool/modeswitch_env.h"

namespace {

using mode_test::Ansi;
using mode_test::ModeTest;
using mode_test::ReadBytes;
using mode_test::WriteBytes;

// The decompress-mode state as one comparable text.
std::string DmodeState() {
  // Joins window controls and AppState fields into one text, so a single comparison covers them
  // and a failure prints both states in full. Mode, the menu marks and the dialog's InitDir are
  // not part of it; tests that care check those on their own.
  return Ansi(L"file=" + Main.txtBefFilePath.Text() +
              L" filter=" + std::to_wstring(AppState.DmodeFileFilter) +
              L" after=" + Main.txtAftFolderPath.Text() +
              L" picker=" + AppState.DmodeAfterFolderDialogboxPath +
              L" beside=" + std::to_wstring(Main.chkAftFolderPath.Value()) +
              L" afterEnabled=" + (Main.txtAftFolderPath.Enabled() ? L"1" : L"0") +
              L" make=" + std::to_wstring(Main.chkMakeFolder.Value()) +
              L" dialog=" + AppState.DmodeCommondialogPath);
}

struct LoadCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold just
  // letters, digits and underscores.
  const char* name;
  std::string file;      // bytes of the file
  // The empty string is free to mean "the defaults" because a real state text starts with "file="
  // and so is not empty.
  std::string expected;  // DmodeState() after defaults and load; "" = the defaults
};

class DmodeLoadTable : public ModeTest, public testing::WithParamInterface<LoadCase> {};

// A failed load must end in the same state as no load, which is why the failing cases can share
// the expectation "the defaults".
TEST_P(DmodeLoadTable, LoadsOverTheDefaults) {
  Start();
  DmodeDefaults();
  // Taken at run time because the default dialog path is the test's own folder, which no literal
  // could name.
  std::string defaults = DmodeState();
  WriteBytes(DmodeFile(), GetParam().file);

  // Puts the base state back right before the load, so whatever differs from the defaults
  // afterwards came from the file.
  DmodeDefaults();
  DmodeLoad();
  std::string want = GetParam().expected.empty() ? defaults : GetParam().expected;
  // The program folder stands for itself in the expectations.
  size_t at = want.find("<app>");
  // The 5 is the length of "<app>". One replacement is enough, since the mark stands once, after
  // "dialog=". A text taken from the defaults holds the real path already and is left as it is.
  if (at != std::string::npos) want.replace(at, 5, Ansi(folder.path()));
  EXPECT_EQ(DmodeState(), want);
  // From here on the checks hold for failing files too: a load that gives up still leaves the
  // program in decompress mode with its menu item checked.
  EXPECT_EQ(AppState.Mode, 1);
  EXPECT_TRUE(Main.mnuDmode.Checked());
  EXPECT_TRUE(Main.optSelectFile.Value());
  EXPECT_EQ(Main.DmodeCommonDialog.InitDir, folder.path());  // the load leaves the dialog alone
}

// Each value differs from its default (filter 3 against 1, after check box 0 against 1, make 1
// against 0, paths against empty or the program folder), so a line that was not taken shows up. As
// the start of a failing file it also shows that values already read are undone.
const std::string kFull =
    "[File path] = C:\\in\\x.lzh\r\n"
    "[File filter] = 3\r\n"
    "[After folder path] = D:\\out\r\n"
    "[After folder dialogbox path] = D:\\picked\r\n"
    "[After check box] = 0\r\n"
    "[Folder make check box] = 1\r\n"
    "[Commondialog file path] = C:\\in\r\n";
// afterEnabled=1 has no line of its own in the file; it follows from "[After check box] = 0", as
// the folder box is open while that check box is 0.
const std::string kFullState =
    "file=C:\\in\\x.lzh filter=3 after=D:\\out picker=D:\\picked beside=0 afterEnabled=1 make=1 "
    "dialog=C:\\in";

// Values are matched whole and line by line: after "[File filter] = 2" the lines with 0, 5 and 22
// change nothing, so the filter stays 2. A bad value or unknown key costs just its own line, but
// an equals sign as the first or last character of a line throws away the whole load. The blank
// after the sign makes the difference: "[File path] = " empties the path, "[File path] =" fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, DmodeLoadTable,
    testing::Values(
        LoadCase{"AllSevenKeys", kFull, kFullState},
        LoadCase{"JapaneseInTheCodePage",
                 Ansi(L"[File path] = C:\\受信\\資料.zip\r\n"),
                 Ansi(L"file=C:\\受信\\資料.zip filter=1 after= picker= beside=1 afterEnabled=0 "
                      L"make=0 dialog=<app>")},
        LoadCase{"FilterFourIsTaken", "[File filter] = 4\r\n",
                 "file= filter=4 after= picker= beside=1 afterEnabled=0 make=0 dialog=<app>"},
        LoadCase{"FilterZeroAndFiveAreIgnored",
                 "[File filter] = 2\r\n[File filter] = 0\r\n[File filter] = 5\r\n"
                 "[File filter] = 22\r\n",
                 "file= filter=2 after= picker= beside=1 afterEnabled=0 make=0 dialog=<app>"},
        LoadCase{"CompressModeKeysAreSkipped",
                 "[Type] = 1\r\n[Double encode chk box] = 1\r\n[Folder path] = C:\\f\r\n" + kFull,
                 kFullState},
        LoadCase{"CheckBoxValueTwoIsIgnoredLineByLine",
                 "[Folder make check box] = 1\r\n[Folder make check box] = 2\r\n"
                 "[After check box] = 1 \r\n[File path] = C:\\a.tev\r\n",
                 "file=C:\\a.tev filter=1 after= picker= beside=1 afterEnabled=0 make=1 "
                 "dialog=<app>"},
        LoadCase{"LaterLineWins", kFull + "[File path] = C:\\second.tev\r\n[After check box] = 1\r\n",
                 "file=C:\\second.tev filter=3 after=D:\\out picker=D:\\picked beside=1 "
                 "afterEnabled=0 make=1 dialog=C:\\in"},
        LoadCase{"ValueWithEqualsStaysWhole", "[File path] = C:\\a=b.zip\n",
                 "file=C:\\a=b.zip filter=1 after= picker= beside=1 afterEnabled=0 make=0 "
                 "dialog=<app>"},
        LoadCase{"LinesWithoutEqualsAndUnknownKeysAreSkipped",
                 "junk\r\n\r\n[file path] = C:\\lower.zip\r\n[File path]=C:\\tight.zip\r\n",
                 ""},
        LoadCase{"EmptyFileKeepsTheDefaults", "", ""},
        LoadCase{"EqualsAtTheEndFailsTheWholeLoad", kFull + "[File path] =\r\n", ""},
        LoadCase{"EqualsFirstFailsTheWholeLoad", "=x\r\n" + kFull, ""},
        LoadCase{"BlankAfterEqualsIsAnEmptyValue", kFull + "[File path] = \r\n",
                 "file= filter=3 after=D:\\out picker=D:\\picked beside=0 afterEnabled=1 make=1 "
                 "dialog=C:\\in"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModeTest, DefaultsSetTheDecompressModeState) {
  Start();
  // This and the next lines move the controls away from their defaults first, so that the checks
  // below can fail if DmodeDefaults() leaves one of them out.
  Main.optSelectFolder.UserClick();
  Main.chkAftFolderPath.SetValue(0);
  Main.chkMakeFolder.SetValue(1);
  Main.txtBefFilePath.SetText(L"x");
  Main.txtAftFolderPath.SetText(L"y");
  Main.mnuEmode.SetChecked(true);
  // Read before the call, because the archive type belongs to compress mode and must come through
  // unchanged, whatever start-up chose.
  int16_t type = AppState.ArcType;

  DmodeDefaults();
  EXPECT_EQ(DmodeState(), "file= filter=1 after= picker= beside=1 afterEnabled=0 make=0 dialog=" +
                              Ansi(folder.path()));
  EXPECT_EQ(Main.DmodeCommonDialog.InitDir, folder.path());
  EXPECT_TRUE(Main.optSelectFile.Value());
  EXPECT_TRUE(Main.txtBefFilePath.Enabled());  // the option's click ran
  EXPECT_EQ(AppState.Mode, 1);
  EXPECT_TRUE(Main.mnuDmode.Checked());
  EXPECT_EQ(AppState.ArcType, type);  // no type, no compress-only control
}

TEST_F(ModeTest, SaveWritesTheSevenLinesByteForByte) {
  Start();
  DmodeDefaults();
  Main.txtBefFilePath.SetText(L"C:\\受信\\資料.zip");
  AppState.DmodeFileFilter = 4;
  Main.chkAftFolderPath.SetValue(0);
  Main.txtAftFolderPath.SetText(L"D:\\展開");
  AppState.DmodeAfterFolderDialogboxPath = L"D:\\stale";  // the save takes the text box
  Main.chkMakeFolder.SetValue(7);                          // anything but 0 is written "1"
  AppState.DmodeCommondialogPath = L"C:\\受信";

  DmodeSave();
  // The folder text box fills two lines, "[After folder path]" and "[After folder dialogbox
  // path]", so D:\stale appears in neither. Order, blanks and line ends count as well, since the
  // bytes are compared as a whole.
  EXPECT_EQ(ReadBytes(DmodeFile()), Ansi(L"[File path] = C:\\受信\\資料.zip\r\n"
                                         L"[File filter] = 4\r\n"
                                         L"[After folder path] = D:\\展開\r\n"
                                         L"[After folder dialogbox path] = D:\\展開\r\n"
                                         L"[After check box] = 0\r\n"
                                         L"[Folder make check box] = 1\r\n"
                                         L"[Commondialog file path] = C:\\受信\r\n"));
  // The save also changes the state in memory: the picker's path now equals the text box, just as
  // it would after a load of this file.
  EXPECT_EQ(AppState.DmodeAfterFolderDialogboxPath, L"D:\\展開");

  // And it reads back as it was.
  DmodeDefaults();
  // The defaults just before have emptied the window, so the values checked below can come from
  // nowhere but the file.
  DmodeLoad();
  EXPECT_EQ(Main.txtBefFilePath.Text(), L"C:\\受信\\資料.zip");
  // The 7 set above was written as "1" and comes back as 1. The round trip keeps whether the box
  // is on, not its exact number.
  EXPECT_EQ(Main.chkMakeFolder.Value(), 1);
  EXPECT_EQ(AppState.DmodeFileFilter, 4);
}

// The blank behind each equals sign has to be written even when the value is empty. Without it the
// line would end at the sign, and the next load would fail as a whole.
TEST_F(ModeTest, SaveRightAfterTheDefaultsWritesEmptyValuesWithTheirBlank) {
  Start();
  DmodeDefaults();
  DmodeSave();
  EXPECT_EQ(ReadBytes(DmodeFile()), "[File path] = \r\n"
                                    "[File filter] = 1\r\n"
                                    "[After folder path] = \r\n"
                                    "[After folder dialogbox path] = \r\n"
                                    "[After check box] = 1\r\n"
                                    "[Folder make check box] = 0\r\n"
                                    "[Commondialog file path] = " +
                                        Ansi(folder.path()) + "\r\n");
}

TEST_F(ModeTest, ASaveThatCannotWriteRunsTheDefaults) {
  Start();
  DmodeDefaults();
  // A folder where the file should be: it cannot be created.
  ASSERT_TRUE(CreateDirectoryW(DmodeFile().c_str(), nullptr));
  // Values other than the defaults, so that the reset after the failed save can be seen.
  Main.txtBefFilePath.SetText(L"C:\\a.zip");
  Main.chkMakeFolder.SetValue(1);
  DmodeSave();
  // What was typed is gone after the failed save, and no message box tells of it; the empty list
  // of boxes below pins that down.
  EXPECT_EQ(Main.txtBefFilePath.Text(), L"");
  EXPECT_EQ(Main.chkMakeFolder.Value(), 0);
  EXPECT_EQ(ui.boxes.size(), 0u);
}

}  // namespace

// The archive-type and version menus and the three browse buttons, with the scripted Ui.
#include "app/ModeSwitch.h"
#include "form/Fso.h"
#include "settings/SRWdmodeInit.h"
#include "settings/SRWemodeInit.h"
#include "tests/tool/ToolTest.h"

namespace tool_test {
namespace {

// The current folder belongs to the whole process, so the tests read it to see whether a handler
// has moved it.
std::wstring CurrentFolder() {
  wchar_t buffer[MAX_PATH];
  DWORD n = GetCurrentDirectoryW(MAX_PATH, buffer);
  return std::wstring(buffer, n);
}

// Pairs of description and pattern, split by bars. A filter index counts the pairs from 1, so 2 is
// *.txt and 3 is *.bmp here.
const wchar_t kEmodeFilter[] =
    L"すべてのファイル (*.*)|*.*|テキスト ファイル (*.txt)|*.txt|ビットマップファイル "
    L"(*.bmp)|*.bmp";
// Four pairs: index 3 is *.zip and 4 is *.lzh.
const wchar_t kDmodeFilter[] =
    L"すべてのファイル (*.*)|*.*|TEVファイル (*.tev)|*.tev|ZIPファイル (*.zip)|*.zip|"
    L"LZHファイル (*.lzh)|*.lzh";

// The three items act as one choice: a click marks the clicked item, clears the other two, shows
// the password check box for zip alone, and stores the type both as text and as a number.
TEST_F(ToolTest, TypeMenuItemsSetTheMarkThePasswordBoxAndTheType) {
  StartWith(AllDlls());
  struct Case {
    MenuItem* item;
    bool password;
    const wchar_t* text;
    int16_t type;
  };
  // Each item twice: the second click sets the same values again.
  const Case cases[] = {{&Main.mnuZip, true, L"1", 1},  {&Main.mnuZip, true, L"1", 1},
                        {&Main.mnuLzh, false, L"2", 2}, {&Main.mnuTev, false, L"3", 3},
                        {&Main.mnuTev, false, L"3", 3}, {&Main.mnuZip, true, L"1", 1},
                        {&Main.mnuLzh, false, L"2", 2}};
  for (const Case& c : cases) {
    c.item->DoClick();
    // Comparing addresses expects exactly one mark per click, on the clicked item.
    for (MenuItem* m : {&Main.mnuTev, &Main.mnuLzh, &Main.mnuZip})
      EXPECT_EQ(m->Checked(), m == c.item) << c.item->Name() << " clicked, " << m->Name();
    EXPECT_EQ(Main.chkZipPassWord.Visible(), c.password) << c.item->Name();
    EXPECT_EQ(AppState.ArcTypeText, c.text);
    EXPECT_EQ(AppState.ArcType, c.type);
  }
  EXPECT_EQ(ui.boxes.size(), 0u);
}

// Clicking the item of the mode already active must neither save settings nor refill the fields.
// It is tried in compress mode (0) and then in decompress mode (1), with a real switch between
// them.
TEST_F(ToolTest, TheCurrentModesMenuItemDoesNothing) {
  StartWith(AllDlls());
  // Typed text acts as a marker: it would be lost if the click loaded settings or defaults.
  Main.txtBefFilePath.SetText(L"C:\\typed.txt");
  Main.mnuEmode.DoClick();
  EXPECT_FALSE(FileExists(EmodeFilePath())) << "compress mode's settings were saved";
  EXPECT_EQ(Main.txtBefFilePath.Text(), L"C:\\typed.txt") << "defaults or settings reloaded";
  EXPECT_EQ(AppState.Mode, 0);
  // A real switch does write the file of the mode being left, which shows that its absence above
  // meant something.
  Main.mnuDmode.DoClick();
  EXPECT_TRUE(FileExists(EmodeFilePath()));
  // Removed first, so that a file found after the next click could only come from that click.
  DeleteFileW(DmodeFilePath().c_str());
  Main.txtBefFilePath.SetText(L"C:\\a.tev");
  Main.mnuDmode.DoClick();
  EXPECT_FALSE(FileExists(DmodeFilePath()));
  EXPECT_EQ(Main.txtBefFilePath.Text(), L"C:\\a.tev");
  EXPECT_EQ(AppState.Mode, 1);
}

TEST_F(ToolTest, VersionMenuShowsTheVersionDialog) {
  Main.mnuVersion.DoClick();
  EXPECT_EQ(ui.versionShown, 1);
}

TEST_F(ToolTest, FileDialogCancelledChangesNothing) {
  StartWith(AllDlls());
  TempFolder elsewhere;
  // Moved away from the program folder so that a handler returning there would be noticed; after a
  // cancel it must not.
  SetCurrentDirectoryW(elsewhere.path().c_str());
  Main.txtBefFilePath.SetText(L"C:\\typed.txt");
  // Filter 3 and C:\start are checked twice: they must reach the dialog and still be there after
  // the cancel.
  AppState.EmodeFileFilter = 3;
  AppState.EmodeCommondialogPath = L"C:\\start";
  ui.openAnswers.push_back(OpenFileAnswer{});  // cancelled
  Main.cmdBefFilePath.DoClick();
  ASSERT_EQ(ui.opens.size(), 1u);
  const ScriptedUi::OpenCall& call = ui.opens[0];
  EXPECT_TRUE(call.cancelError);
  EXPECT_EQ(call.flags, 4);
  EXPECT_EQ(call.filter, kEmodeFilter);
  EXPECT_EQ(call.filterIndex, 3);
  EXPECT_EQ(call.initDir, L"C:\\start");
  EXPECT_EQ(Main.txtBefFilePath.Text(), L"C:\\typed.txt");
  EXPECT_EQ(AppState.EmodeFileFilter, 3);
  EXPECT_EQ(AppState.EmodeCommondialogPath, L"C:\\start");
  EXPECT_EQ(CurrentFolder(), elsewhere.path()) << "the program folder was entered again";
  EXPECT_EQ(ui.boxes.size(), 0u);
  // Windows does not remove a folder that is a process's current one, so the test leaves
  // `elsewhere` before it goes out of scope.
  SetCurrentDirectoryW(folder.path().c_str());
}

// A choice feeds the next opening: file, filter index and folder go from the answer into the text
// box and AppState, and the second dialog must open with them. Unlike a cancel, a choice also
// makes the program folder current again.
TEST_F(ToolTest, FileDialogReopensWhereTheLastChoiceWasWithItsFilterPerMode) {
  StartWith(AllDlls());
  TempFolder picked;
  SetCurrentDirectoryW(picked.path().c_str());  // where a real dialog leaves it
  ui.openAnswers.push_back({false, picked / L"memo.txt", 2, picked.path()});
  Main.cmdBefFilePath.DoClick();
  EXPECT_EQ(Main.txtBefFilePath.Text(), picked / L"memo.txt");
  EXPECT_EQ(AppState.EmodeFileFilter, 2);
  EXPECT_EQ(AppState.EmodeCommondialogPath, picked.path());
  EXPECT_EQ(CurrentFolder(), folder.path()) << "the program folder is current again";

  // Cancelled, since only the values this second dialog opens with matter.
  ui.openAnswers.push_back(OpenFileAnswer{});
  Main.cmdBefFilePath.DoClick();
  ASSERT_EQ(ui.opens.size(), 2u);
  EXPECT_EQ(ui.opens[1].initDir, picked.path());
  EXPECT_EQ(ui.opens[1].filterIndex, 2);

  // Decompress mode has a dialog, a filter and a folder of its own.
  EnterDmode();
  // Differs from compress mode's 2, so a handler reading the wrong mode's filter would fail the
  // checks.
  AppState.DmodeFileFilter = 4;
  AppState.DmodeCommondialogPath = L"C:\\archives";
  ui.openAnswers.push_back({false, L"C:\\archives\\x.lzh", 3, L"C:\\archives"});
  Main.cmdBefFilePath.DoClick();
  ASSERT_EQ(ui.opens.size(), 3u);
  EXPECT_EQ(ui.opens[2].filter, kDmodeFilter);
  EXPECT_EQ(ui.opens[2].filterIndex, 4);
  EXPECT_EQ(ui.opens[2].initDir, L"C:\\archives");
  EXPECT_EQ(ui.opens[2].flags, 4);
  EXPECT_EQ(Main.txtBefFilePath.Text(), L"C:\\archives\\x.lzh");
  EXPECT_EQ(AppState.DmodeFileFilter, 3);
  EXPECT_EQ(AppState.EmodeFileFilter, 2) << "compress mode's filter untouched";
}

// The start folder is taken from the text box after the picker closes, not from the answer, so a
// cancel also changes it. PickedFolder holds the bare answer, empty after a cancel.
TEST_F(ToolTest, SourceFolderPickerKeepsTheBoxAsItsNextStart) {
  StartWith(AllDlls());
  // Enables the source folder row, whose button is clicked below.
  Main.optSelectFolder.SetValue(true);
  AppState.EmodeFolderDialogboxPath = L"C:\\start";
  ui.browseAnswers.push_back(L"D:\\chosen");
  Main.cmdBefFolderPath.DoClick();
  ASSERT_EQ(ui.browses.size(), 1u);
  EXPECT_EQ(ui.browses[0].startFolder, L"C:\\start");
  EXPECT_EQ(ui.browses[0].title, L"フォルダの参照");
  EXPECT_EQ(Main.txtBefFolderPath.Text(), L"D:\\chosen");
  EXPECT_EQ(AppState.EmodeFolderDialogboxPath, L"D:\\chosen");
  EXPECT_EQ(AppState.PickedFolder, L"D:\\chosen");

  // Cancelled after typing: the typed path becomes the next start folder.
  Main.txtBefFolderPath.SetText(L"E:\\typed");
  // An empty answer stands for a cancel. The box keeps E:\typed, which then becomes the start
  // folder although nobody picked it.
  ui.browseAnswers.push_back(L"");
  Main.cmdBefFolderPath.DoClick();
  EXPECT_EQ(Main.txtBefFolderPath.Text(), L"E:\\typed");
  EXPECT_EQ(AppState.EmodeFolderDialogboxPath, L"E:\\typed");
  EXPECT_EQ(AppState.PickedFolder, L"");
  // A third opening shows that the typed path is really used as the start.
  ui.browseAnswers.push_back(L"");
  Main.cmdBefFolderPath.DoClick();
  EXPECT_EQ(ui.browses.back().startFolder, L"E:\\typed");
}

// Here a cancel leaves the start folder alone, unlike the source picker: C:\e stays even though
// the box holds C:\typed. Only a chosen folder is stored, and only for the current mode.
TEST_F(ToolTest, DestinationPickerUsesAndKeepsEachModesStart) {
  StartWith(AllDlls());
  AppState.EmodeAfterFolderDialogboxPath = L"C:\\e";
  AppState.DmodeAfterFolderDialogboxPath = L"C:\\d";
  Main.txtAftFolderPath.SetText(L"C:\\typed");
  ui.browseAnswers.push_back(L"");
  Main.cmdAftFolderPath.DoClick();  // cancel: nothing changes
  EXPECT_EQ(ui.browses.back().startFolder, L"C:\\e");
  EXPECT_EQ(Main.txtAftFolderPath.Text(), L"C:\\typed");
  EXPECT_EQ(AppState.EmodeAfterFolderDialogboxPath, L"C:\\e");

  ui.browseAnswers.push_back(L"F:\\out");
  Main.cmdAftFolderPath.DoClick();
  EXPECT_EQ(Main.txtAftFolderPath.Text(), L"F:\\out");
  EXPECT_EQ(AppState.EmodeAfterFolderDialogboxPath, L"F:\\out");
  EXPECT_EQ(AppState.DmodeAfterFolderDialogboxPath, L"C:\\d");

  // Sets the mode number directly, without a menu click, so that only the handler's choice between
  // the two start folders is tested: C:\d now, where it was C:\e before.
  AppState.Mode = 1;
  ui.browseAnswers.push_back(L"G:\\unpacked");
  Main.cmdAftFolderPath.DoClick();
  EXPECT_EQ(ui.browses.back().startFolder, L"C:\\d");
  EXPECT_EQ(ui.browses.back().title, L"フォルダの参照");
  EXPECT_EQ(AppState.DmodeAfterFolderDialogboxPath, L"G:\\unpacked");
  // The folder chosen in compress mode must outlast a choice made in decompress mode.
  EXPECT_EQ(AppState.EmodeAfterFolderDialogboxPath, L"F:\\out");
  EXPECT_EQ(ui.unexpected, 0);
}

}  // namespace
}  // namespace tool_test

// Switching between compress and decompress mode: the captions, visibility and enabled states of
// both modes, the settings file each switch writes, and what each mode gets back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ModeSwitch.h"
#include "app/Shutdown.h"
#include "settings/SRWemodeInit.h"
#include "tests/tool/modeswitch_env.h"

namespace {

using mode_test::Ansi;
using mode_test::Exists;
using mode_test::ModeTest;
using mode_test::ReadBytes;

// Reads one property of a control as text, so that captions, yes/no states and numbers can all be
// compared as strings. ControlTable holds the expected strings of both modes; SwitchAndCompare
// reads the controls through State, switches, then reads them again against the column of the mode
// entered. Tests on window shape go through it, while those on settings files and restored values
// call EnterDmode and EnterEmode or click the mode menu. They share the globals Main and AppState,
// so each test begins with Start, and the settings files in the program folder carry values from
// one switch to the next.
std::wstring State(const Control& c, ControlProperty p) {
  switch (p) {
    case ControlProperty::Text:
      return c.Text();
    case ControlProperty::Enabled:
      return c.Enabled() ? L"yes" : L"no";
    case ControlProperty::Visible:
      return c.Visible() ? L"yes" : L"no";
    case ControlProperty::Checked:
      // The cast is unchecked: a row may ask for Checked on a menu item only.
      return static_cast<const MenuItem&>(c).Checked() ? L"yes" : L"no";
    case ControlProperty::Value:
      // An option button gives yes or no; any other control is taken, unchecked, for a check box
      // and gives its number, so a ticked one reads "1" and not "yes".
      if (auto* o = dynamic_cast<const OptionButton*>(&c)) return o->Value() ? L"yes" : L"no";
      return std::to_wstring(static_cast<const CheckBox&>(c).Value());
  }
  // A property without a case gives a text that no cell of the table holds, so its row fails
  // unless the cell is "*" or "-".
  return L"?";
}

// The two modes' shape of the window. "-": the property stays as it was before the switch; "*":
// it follows the settings just loaded (the option buttons' clicks, the password box of ZIP),
// which the tests below check case by case.
struct Row {
  // A reference, not a copy: the same row reads the live control before and after the switch.
  Control& control;
  ControlProperty property;
  const wchar_t* emode;
  const wchar_t* dmode;
};

std::vector<Row> ControlTable() {
  using P = ControlProperty;
  return {
      {Main.mnuEmode, P::Checked, L"yes", L"no"},
      {Main.mnuDmode, P::Checked, L"no", L"yes"},
      {Main.mnuEType, P::Enabled, L"yes", L"no"},
      {Main.lblMode, P::Text, L"圧縮モ～ド", L"解凍モ～ド"},
      {Main.Frame1, P::Text, L"圧縮元", L"解凍元"},
      {Main.Frame2, P::Text, L"圧縮先", L"解凍先"},
      {Main.optSelectFile, P::Text, L"ファイルで圧縮する", L"解凍ファイルを指定する"},
      {Main.optSelectFile, P::Value, L"*", L"yes"},
      {Main.optSelectFolder, P::Value, L"*", L"no"},
      {Main.optSelectFolder, P::Visible, L"yes", L"no"},
      {Main.txtBefFolderPath, P::Visible, L"yes", L"no"},
      {Main.cmdBefFolderPath, P::Visible, L"yes", L"no"},
      {Main.cmdBefFolderPath, P::Enabled, L"*", L"no"},
      {Main.cmdBefFilePath, P::Enabled, L"*", L"yes"},
      {Main.txtAftFilePath, P::Visible, L"yes", L"no"},
      {Main.chkAftFilePath, P::Visible, L"yes", L"no"},
      {Main.chkDouble, P::Visible, L"yes", L"no"},
      {Main.chkMakeFolder, P::Visible, L"no", L"yes"},
      {Main.chkZipPassWord, P::Visible, L"*", L"no"},
      {Main.cmdAftFolderPath, P::Visible, L"yes", L"-"},
      {Main.cmdStart, P::Text, L"圧縮開始", L"解凍開始"},
      {Main.chkAftFolderPath, P::Text, L"圧縮元と同じ場所へ圧縮する",
       L"解凍元と同じ場所へ解凍する"},
      // Never touched by a switch.
      {Main.txtBefFilePath, P::Visible, L"-", L"-"},
  };
}

// Runs the switch and compares every row of the table with the column of the mode entered.
void SwitchAndCompare(bool toDmode) {
  std::vector<Row> table = ControlTable();
  std::vector<std::wstring> before;
  // Taken before the switch and in table order, so that before[i] belongs to table[i]; the "-"
  // cells have nothing else to be compared with.
  for (const Row& r : table) before.push_back(State(r.control, r.property));
  std::wstring title = Main.Caption;
  if (toDmode)
    EnterDmode();
  else
    EnterEmode();
  for (size_t i = 0; i < table.size(); ++i) {
    const Row& r = table[i];
    // Copied into a wstring so that the comparisons with "*" and "-" below compare text; on the
    // table's raw pointers they would compare addresses.
    std::wstring want = toDmode ? r.dmode : r.emode;
    if (want == L"*") continue;
    // For example, cmdAftFolderPath has "-" for decompress mode: if it was visible in compress
    // mode, "yes" is expected after the switch too.
    if (want == L"-") want = before[i];
    // The row number is needed beside the name because a control can have several rows: 6 and 7
    // are both optSelectFile, its caption and its value.
    EXPECT_EQ(State(r.control, r.property), want)
        << (toDmode ? "decompress mode: " : "compress mode: ") << Ansi(r.control.Name()) << " row "
        << i;
  }
  EXPECT_EQ(Main.Caption, title);
  EXPECT_EQ(AppState.Mode, toDmode ? 1 : 0);
}

// One archive type and whether the ZIP password box shows in compress mode; name becomes the end
// of the test's name, so it must be unique and made of letters, digits or underscores.
struct TypeCase {
  const char* name;
  int type;
  bool passwordVisible;
};

class ModeSwitchByType : public ModeTest, public testing::WithParamInterface<TypeCase> {};

TEST_P(ModeSwitchByType, BothColumnsOfTheControlTableAndThePasswordBoxComeBackWithZipOnly) {
  Start();
  ChooseArcType(GetParam().type);

  SwitchAndCompare(true);
  // The type menu is disabled, the type's check mark kept, ArcType unchanged.
  EXPECT_EQ(Main.mnuZip.Checked(), GetParam().type == 1);
  EXPECT_EQ(Main.mnuLzh.Checked(), GetParam().type == 2);
  EXPECT_EQ(Main.mnuTev.Checked(), GetParam().type == 3);
  EXPECT_EQ(AppState.ArcType, GetParam().type);

  SwitchAndCompare(false);
  // The table has "*" for this box in compress mode, so SwitchAndCompare skipped it; only type 1
  // expects it visible again.
  EXPECT_EQ(Main.chkZipPassWord.Visible(), GetParam().passwordVisible);
  EXPECT_EQ(AppState.ArcType, GetParam().type);
}

INSTANTIATE_TEST_SUITE_P(Types, ModeSwitchByType,
                         testing::Values(TypeCase{"Zip", 1, true}, TypeCase{"Lzh", 2, false},
                                         TypeCase{"Tev", 3, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModeTest, FolderSourceInCompressModeGivesTheFileRowInDecompressMode) {
  Start();
  Main.optSelectFolder.UserClick();
  Main.txtBefFolderPath.SetText(L"C:\\data\\photos");
  // Shows that the click disabled the file row, so finding it enabled after the switch is the
  // switch's doing.
  ASSERT_FALSE(Main.txtBefFilePath.Enabled());

  SwitchAndCompare(true);
  EXPECT_TRUE(Main.optSelectFile.Value());
  EXPECT_FALSE(Main.optSelectFolder.Value());
  EXPECT_EQ(Main.optSelectFile.Caption(), L"解凍ファイルを指定する");
  EXPECT_TRUE(Main.txtBefFilePath.Enabled());
  EXPECT_TRUE(Main.cmdBefFilePath.Enabled());
  EXPECT_FALSE(Main.txtBefFolderPath.Enabled());
  EXPECT_FALSE(Main.txtBefFolderPath.Visible());
  EXPECT_FALSE(Main.cmdBefFolderPath.Visible());

  // Back in compress mode the folder source is chosen again, its row enabled.
  SwitchAndCompare(false);
  EXPECT_TRUE(Main.optSelectFolder.Value());
  EXPECT_EQ(Main.txtBefFolderPath.Text(), L"C:\\data\\photos");
  EXPECT_TRUE(Main.txtBefFolderPath.Enabled());
  EXPECT_TRUE(Main.cmdBefFolderPath.Enabled());
  EXPECT_FALSE(Main.txtBefFilePath.Enabled());
}

TEST_F(ModeTest, FirstSwitchWithoutDecompressFileAppliesDefaultsAndWritesTheCompressFile) {
  Start();
  // The Japanese name makes the check on the written file cover the conversion to the ANSI code
  // page as well.
  Main.txtBefFilePath.SetText(L"C:\\data\\報告.txt");
  Main.chkAftFolderPath.UserClick();
  Main.txtAftFolderPath.SetText(L"D:\\out");
  Main.chkDouble.SetValue(1);
  // Makes sure that the file read below was written by this switch.
  ASSERT_FALSE(Exists(EmodeFile()));

  EnterDmode();
  // Decompress mode's defaults: both text boxes empty, beside the archive, no new folder.
  EXPECT_EQ(Main.txtBefFilePath.Text(), L"");
  EXPECT_EQ(Main.txtAftFolderPath.Text(), L"");
  EXPECT_EQ(Main.chkAftFolderPath.Value(), 1);
  EXPECT_FALSE(Main.txtAftFolderPath.Enabled());
  EXPECT_FALSE(Main.cmdAftFolderPath.Enabled());
  EXPECT_EQ(Main.chkMakeFolder.Value(), 0);
  EXPECT_EQ(AppState.DmodeFileFilter, 1);
  EXPECT_EQ(AppState.DmodeCommondialogPath, folder.path());
  // Only the file of the mode left is written.
  EXPECT_FALSE(Exists(DmodeFile()));
  std::string emode = ReadBytes(EmodeFile());
  EXPECT_NE(emode.find(Ansi(L"[File path] = C:\\data\\報告.txt\r\n")), std::string::npos) << emode;
  EXPECT_NE(emode.find("[After folder path] = D:\\out\r\n"), std::string::npos);
  EXPECT_NE(emode.find("[After check box] = 0\r\n"), std::string::npos);
  EXPECT_NE(emode.find("[Double encode chk box] = 1\r\n"), std::string::npos);
}

// Each mode is given different values, so a path or box that leaks from one mode into the other
// shows up.
TEST_F(ModeTest, EachModeGetsBackItsOwnPathsAndBoxesAcrossSwitches) {
  Start();
  ChooseArcType(1);
  Main.txtBefFilePath.SetText(L"C:\\src\\a.txt");
  Main.chkAftFolderPath.UserClick();
  Main.txtAftFolderPath.SetText(L"C:\\zips");
  Main.chkZipPassWord.SetValue(1);

  EnterDmode();
  Main.txtBefFilePath.SetText(L"C:\\in\\b.lzh");
  Main.chkAftFolderPath.UserClick();
  Main.txtAftFolderPath.SetText(L"C:\\unpacked");
  Main.chkMakeFolder.SetValue(1);
  // Differs from the default of 1, so the 4 found at the end must have come from the file.
  AppState.DmodeFileFilter = 4;
  std::string emodeWritten = ReadBytes(EmodeFile());

  EnterEmode();
  // The whole file is compared, which fixes the keys, their order and the line ends. The dialog
  // box path follows the folder typed in, though the test never sets it, and the common dialog
  // path is still the program folder set by default.
  EXPECT_EQ(ReadBytes(DmodeFile()),
            "[File path] = C:\\in\\b.lzh\r\n"
            "[File filter] = 4\r\n"
            "[After folder path] = C:\\unpacked\r\n"
            "[After folder dialogbox path] = C:\\unpacked\r\n"
            "[After check box] = 0\r\n"
            "[Folder make check box] = 1\r\n"
            "[Commondialog file path] = " +
                Ansi(folder.path()) + "\r\n");
  EXPECT_EQ(ReadBytes(EmodeFile()), emodeWritten);  // read, not written, on entering
  EXPECT_EQ(Main.txtBefFilePath.Text(), L"C:\\src\\a.txt");
  EXPECT_EQ(Main.txtAftFolderPath.Text(), L"C:\\zips");
  EXPECT_EQ(Main.chkAftFolderPath.Value(), 0);
  EXPECT_TRUE(Main.txtAftFolderPath.Enabled());
  EXPECT_EQ(Main.chkZipPassWord.Value(), 1);
  EXPECT_TRUE(Main.chkZipPassWord.Visible());
  EXPECT_TRUE(Main.mnuZip.Checked());

  // This time the decompress file exists, so its values come back instead of the defaults of the
  // first switch.
  EnterDmode();
  EXPECT_EQ(Main.txtBefFilePath.Text(), L"C:\\in\\b.lzh");
  EXPECT_EQ(Main.txtAftFolderPath.Text(), L"C:\\unpacked");
  EXPECT_EQ(Main.chkAftFolderPath.Value(), 0);
  EXPECT_TRUE(Main.txtAftFolderPath.Enabled());
  EXPECT_TRUE(Main.cmdAftFolderPath.Enabled());
  EXPECT_EQ(Main.chkMakeFolder.Value(), 1);
  EXPECT_EQ(AppState.DmodeFileFilter, 4);
}

TEST_F(ModeTest, TheModeMenuSwitchesOnlyFromTheOtherMode) {
  Start();
  // A marker that is in no settings file yet: a reload would replace it.
  Main.txtBefFilePath.SetText(L"C:\\kept.txt");

  Main.mnuEmode.DoClick();  // already compress mode: nothing saved, nothing reloaded
  EXPECT_FALSE(Exists(EmodeFile()));
  EXPECT_EQ(Main.txtBefFilePath.Text(), L"C:\\kept.txt");

  Main.mnuDmode.DoClick();
  EXPECT_EQ(AppState.Mode, 1);
  EXPECT_TRUE(Exists(EmodeFile()));
  Main.txtBefFilePath.SetText(L"C:\\a.tev");
  Main.mnuDmode.DoClick();
  // The decompress file is written on leaving that mode, so a second click on its own menu item
  // must not create it.
  EXPECT_FALSE(Exists(DmodeFile()));
  EXPECT_EQ(Main.txtBefFilePath.Text(), L"C:\\a.tev");

  Main.mnuEmode.DoClick();
  EXPECT_EQ(AppState.Mode, 0);
  EXPECT_TRUE(Main.mnuEmode.Checked());
  EXPECT_FALSE(Main.mnuDmode.Checked());
  EXPECT_EQ(Main.txtBefFilePath.Text(), L"C:\\kept.txt");
  EXPECT_TRUE(Exists(DmodeFile()));
}

TEST_F(ModeTest, ShutDownInDecompressModeWritesOnlyTheDecompressFile) {
  Start();
  EnterDmode();
  // Read after the switch has written it and before the path changes, so a shutdown that saved the
  // current boxes here would alter the bytes.
  std::string emode = ReadBytes(EmodeFile());
  Main.txtBefFilePath.SetText(L"C:\\last.zip");
  FormUnload();
  EXPECT_EQ(ReadBytes(EmodeFile()), emode);
  EXPECT_NE(ReadBytes(DmodeFile()).find("[File path] = C:\\last.zip\r\n"), std::string::npos);
}

}  // namespace

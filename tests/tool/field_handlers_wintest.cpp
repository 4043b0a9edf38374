// The enabled states that follow the option buttons and check boxes, and the key filters.
#include "tests/tool/ToolTest.h"

namespace tool_test {
namespace {

// Choosing is tried both from code (SetValue) and as a user (UserClick). Either way the other
// option must clear, and the text box and button of the chosen row become enabled while those of
// the other row go off.
TEST_F(ToolTest, OptionButtonsEnableTheirRow) {
  Main.optSelectFolder.SetValue(true);
  EXPECT_FALSE(Main.optSelectFile.Value());
  EXPECT_FALSE(Main.txtBefFilePath.Enabled());
  EXPECT_FALSE(Main.cmdBefFilePath.Enabled());
  EXPECT_TRUE(Main.txtBefFolderPath.Enabled());
  EXPECT_TRUE(Main.cmdBefFolderPath.Enabled());
  Main.optSelectFile.UserClick();
  EXPECT_FALSE(Main.optSelectFolder.Value());
  EXPECT_TRUE(Main.txtBefFilePath.Enabled());
  EXPECT_TRUE(Main.cmdBefFilePath.Enabled());
  EXPECT_FALSE(Main.txtBefFolderPath.Enabled());
  EXPECT_FALSE(Main.cmdBefFolderPath.Enabled());
}

TEST_F(ToolTest, SettingACheckBoxRunsItsHandlerEvenWithoutAChange) {
  // Only a fresh run of the handler can disable this box again, so the check below proves that
  // SetValue calls it.
  Main.txtAftFolderPath.SetEnabled(true);  // out of step, as after another module's change
  Main.chkAftFolderPath.SetValue(1);
  EXPECT_FALSE(Main.txtAftFolderPath.Enabled());
  EXPECT_FALSE(Main.cmdAftFolderPath.Enabled());
  // The click turns 1 into 0; a checked box (1) disables its row and a cleared one (0) enables it.
  Main.chkAftFolderPath.UserClick();
  EXPECT_EQ(Main.chkAftFolderPath.Value(), 0);
  EXPECT_TRUE(Main.txtAftFolderPath.Enabled());
  EXPECT_TRUE(Main.cmdAftFolderPath.Enabled());
  Main.chkAftFilePath.SetValue(0);
  EXPECT_TRUE(Main.txtAftFilePath.Enabled());
  Main.chkAftFilePath.SetValue(1);
  EXPECT_FALSE(Main.txtAftFilePath.Enabled());
}

TEST_F(ToolTest, KeyFilters) {
  struct Case {
    TextBox* box;
    const wchar_t* rejected;
    const wchar_t* accepted;
  };
  // Both slashes and the colon pass in the path boxes but not in txtAftFilePath. The full-width ＊
  // passes where the half-width * is refused.
  const Case cases[] = {
      {&Main.txtBefFilePath, L",*?\"<>|", L"\\/:aあ＊_. "},
      {&Main.txtBefFolderPath, L",*?\"<>|", L"\\/:aあ＊"},
      {&Main.txtAftFolderPath, L",*?\"<>|", L"\\/:aあ＊"},
      {&Main.txtAftFilePath, L"\\/:,*?\"<>|", L"aあ＊._- \b"},
  };
  for (const Case& c : cases) {
    for (const wchar_t* p = c.rejected; *p; ++p) {
      int beeps = ui.beeps;
      // PressKey works on this copy: a refused key comes back as 0 with one beep, an accepted one
      // unchanged and silent.
      wchar_t key = *p;
      c.box->PressKey(key);
      EXPECT_EQ(key, 0) << c.box->Name() << " let through " << static_cast<int>(*p);
      EXPECT_EQ(ui.beeps, beeps + 1);
    }
    for (const wchar_t* p = c.accepted; *p; ++p) {
      int beeps = ui.beeps;
      wchar_t key = *p;
      c.box->PressKey(key);
      EXPECT_EQ(key, *p) << c.box->Name() << " rejected " << static_cast<int>(*p);
      EXPECT_EQ(ui.beeps, beeps);
    }
  }
}

}  // namespace
}  // namespace tool_test

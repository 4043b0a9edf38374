// The window model: the design-time state, the option group, values that run their handlers, and
// every change passed to the view (the real window) except what came from the view itself.
#include "app/Shutdown.h"
#include "form/ControlIds.h"
#include "tests/tool/ToolTest.h"

namespace tool_test {
namespace {

// Stands in for the real window and records what the model reports to it, so the tests can check
// which changes reach the screen. The fixture attaches this view to Main after the common set-up
// and detaches it before the common tear-down. Tests change Main's controls and then look up the
// control id and property in the recorded list, or check that the list stayed empty.
class RecordingView : public MainView {
 public:
  std::vector<std::pair<int, ControlProperty>> changes;
  bool ended = false;
  void ControlChanged(int id, ControlProperty what) override { changes.emplace_back(id, what); }
  // A made-up value that is only compared, never used as a window.
  HWND Handle() const override { return reinterpret_cast<HWND>(0x1234); }
  void EndProgram() override { ended = true; }
};

class WindowModelTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    // Attached last, so changes made during the common set-up are not in the recorded list.
    Main.AttachView(&view);
  }
  void TearDown() override {
    // The view dies with the fixture, so Main must not keep pointing to it.
    Main.AttachView(nullptr);
    ToolTest::TearDown();
  }
  // Looks for at least one matching report. Order and repeats do not matter.
  bool Told(int id, ControlProperty what) const {
    for (const auto& c : view.changes)
      if (c.first == id && c.second == what) return true;
    return false;
  }
  RecordingView view;
};

TEST_F(WindowModelTest, DesignTimeState) {
  EXPECT_EQ(Main.Caption, L"てぶろ～く");
  EXPECT_EQ(Main.txtBefFilePath.Text(), L"FilePath");
  EXPECT_EQ(Main.txtBefFolderPath.Text(), L"FolderPath");
  EXPECT_EQ(Main.txtAftFilePath.Text(), L"File1");
  EXPECT_EQ(Main.txtAftFolderPath.Text(), L"");
  EXPECT_TRUE(Main.optSelectFile.Value());
  EXPECT_FALSE(Main.optSelectFolder.Value());
  EXPECT_FALSE(Main.txtBefFolderPath.Enabled());
  EXPECT_FALSE(Main.chkMakeFolder.Visible());
  EXPECT_FALSE(Main.chkZipPassWord.Visible());
  EXPECT_EQ(Main.chkAftFolderPath.Value(), 1);
  for (MenuItem* m : Main.MenuItems()) {
    EXPECT_FALSE(m->Checked()) << m->Name();
    EXPECT_TRUE(m->Enabled()) << m->Name();
  }
  EXPECT_EQ(Main.Controls().size(), 19u);
  EXPECT_EQ(Main.MenuItems().size(), 12u);
  EXPECT_EQ(Main.FindById(IDM_mnuZip), &Main.mnuZip);
  EXPECT_EQ(Main.hWnd(), reinterpret_cast<HWND>(0x1234));
}

TEST_F(WindowModelTest, ChangesReachTheView) {
  // One call has three effects to report: this option is selected, the other one in the group is
  // deselected, and the handler enables the folder box.
  Main.optSelectFolder.SetValue(true);
  EXPECT_TRUE(Told(IDC_optSelectFolder, ControlProperty::Value));
  EXPECT_TRUE(Told(IDC_optSelectFile, ControlProperty::Value));  // deselected on screen too
  EXPECT_TRUE(Told(IDC_txtBefFolderPath, ControlProperty::Enabled));  // its handler ran
  Main.mnuTev.SetChecked(true);
  EXPECT_TRUE(Told(IDM_mnuTev, ControlProperty::Checked));
  Main.chkZipPassWord.SetVisible(true);
  EXPECT_TRUE(Told(IDC_chkZipPassWord, ControlProperty::Visible));
  Main.lblMode.SetCaption(L"解凍モ～ド");
  EXPECT_TRUE(Told(IDC_lblMode, ControlProperty::Text));
  EXPECT_EQ(Main.lblMode.Text(), L"解凍モ～ド");
}

TEST_F(WindowModelTest, WhatTheUserTypedIsNotSentBack) {
  Main.txtBefFilePath.SetTextFromView(L"C:\\typed");
  EXPECT_EQ(Main.txtBefFilePath.Text(), L"C:\\typed");
  // An echo would write the text back into the box the user is typing in.
  EXPECT_TRUE(view.changes.empty());
  EXPECT_EQ(Main.View(), &view);
}

TEST_F(WindowModelTest, EndTellsTheView) {
  mnuEnd_Click();
  EXPECT_TRUE(view.ended);
  EXPECT_TRUE(Main.Ended());
}

TEST_F(WindowModelTest, ResetBringsTheDesignBackAndKeepsTheWiring) {
  // These three changes differ from the design state, so the checks after Reset cannot pass by
  // themselves.
  Main.txtAftFilePath.SetText(L"x");
  Main.mnuZip.SetEnabled(false);
  Main.optSelectFolder.SetValue(true);
  Main.Reset();
  EXPECT_EQ(Main.txtAftFilePath.Text(), L"File1");
  EXPECT_TRUE(Main.mnuZip.Enabled());
  EXPECT_TRUE(Main.optSelectFile.Value());
  EXPECT_FALSE(Main.optSelectFolder.Value());
  // Clearing the check box enables the file name box only through its handler, which shows that
  // Reset kept the handlers.
  Main.chkAftFilePath.SetValue(0);  // still wired
  EXPECT_TRUE(Main.txtAftFilePath.Enabled());
}

}  // namespace
}  // namespace tool_test

// RunJob under Wine: the real progress window and dialogs, answered by a second thread.
#include "archivers/dll/common/job_runner.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "archivers/common/codepage.h"
#include "archivers/common/errors.h"
#include "dialog_clicker.h"

namespace {

using arc::OverwriteAnswer;
using namespace arc::dll;

class RunJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    owner = CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200, nullptr,
                            nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
  }
  void TearDown() override { DestroyWindow(owner); }
  HWND owner = nullptr;
};

TEST_F(RunJobTest, OverwriteQuestionMapsEveryButton) {
  const struct {
    int id;
    OverwriteAnswer answer;
  } cases[] = {
      {kIdOverwriteYes, OverwriteAnswer::kYes},         {kIdOverwriteNo, OverwriteAnswer::kNo},
      {kIdOverwriteYesAll, OverwriteAnswer::kYesToAll}, {kIdOverwriteNoAll, OverwriteAnswer::kNoToAll},
      {kIdOverwriteCancel, OverwriteAnswer::kCancel},
  };
  const std::filesystem::path existing = arc::PathFromUtf8("C:\\てぶろ～く\\表 & ソ.txt");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    std::wstring text;
    HWND dlg_owner = nullptr;
    BOOL owner_enabled = TRUE;
    arc_test::DialogClicker clicker([&] {
      HWND dlg = arc_test::WaitForDialog(kOverwriteTitle);
      if (!dlg) return;
      text = arc_test::ControlText(dlg, kIdOverwriteText);
      dlg_owner = GetWindow(dlg, GW_OWNER);
      owner_enabled = IsWindowEnabled(owner);
      arc_test::ClickButton(dlg, c.id);
    });
    int r = RunJob(owner, L"テスト", [&](arc::JobHost& host) { return static_cast<int>(host.AskOverwrite(existing)); });
    clicker.Join();
    EXPECT_EQ(r, static_cast<int>(c.answer));
    EXPECT_EQ(text, existing.native() + L"\r\nは既に存在します。上書きしますか？");
    // Owned by the caller's window, or by the progress window when that came up first (a slow machine).
    EXPECT_TRUE(dlg_owner == owner || (dlg_owner && GetWindow(dlg_owner, GW_OWNER) == owner));
    EXPECT_FALSE(owner_enabled);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ(arc_test::FindDialog(kOverwriteTitle), nullptr);
  }
}

TEST_F(RunJobTest, CancelButtonOfTheProgressWindow) {
  const wchar_t* title = L"進捗テスト";
  std::wstring name;
  bool found = false, owner_enabled = true;
  int bar = -1;
  HWND progress_owner = nullptr, progress = nullptr;
  arc_test::DialogClicker clicker([&] {
    progress = arc_test::WaitForDialog(title);
    found = progress != nullptr;
    if (!progress) return;
    Sleep(250);  // at least two refreshes of the window
    name = arc_test::ControlText(progress, kIdProgressName);
    bar = static_cast<int>(SendMessageW(GetDlgItem(progress, kIdProgressBar), PBM_GETPOS, 0, 0));
    progress_owner = GetWindow(progress, GW_OWNER);
    owner_enabled = IsWindowEnabled(owner);
    arc_test::ClickButton(progress, kIdProgressCancel);
  });
  const ULONGLONG start = GetTickCount64();
  int r = RunJob(owner, title, [&](arc::JobHost& host) {
    host.SetTotal(1000);
    host.SetCurrent("てぶろ～く/表&ソ.txt");
    for (int i = 0; i < 2000; ++i) {
      if (!host.Advance(1)) return static_cast<int>(arc::kErrCancelled);
      Sleep(5);
    }
    return 0;
  });
  clicker.Join();
  ASSERT_TRUE(found);
  EXPECT_EQ(r, arc::kErrCancelled);
  EXPECT_GE(GetTickCount64() - start, static_cast<ULONGLONG>(kProgressDelayMs));
  EXPECT_EQ(name, L"てぶろ～く/表&ソ.txt");
  EXPECT_GT(bar, 0);  // some share of the 1000 units is done after ~0.75 s of 5 ms steps
  EXPECT_LT(bar, 1000);
  EXPECT_EQ(progress_owner, owner);
  EXPECT_FALSE(owner_enabled);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_FALSE(IsWindow(progress));
}

TEST_F(RunJobTest, PasswordRoundTripAndRetry) {
  const std::wstring typed = L"パス \"word\" ～";
  std::wstring entry1, entry2;
  bool retry_shown1 = true, retry_shown2 = false;
  arc_test::DialogClicker clicker([&] {
    HWND dlg = arc_test::WaitForDialog(kPasswordTitle);
    if (!dlg) return;
    entry1 = arc_test::ControlText(dlg, kIdPasswordEntry);
    retry_shown1 = arc_test::ControlVisible(dlg, kIdPasswordRetry);
    arc_test::SetControlText(dlg, kIdPasswordEdit, typed);
    arc_test::ClickButton(dlg, kIdPasswordOk);
    arc_test::WaitUntilClosed(dlg);
    dlg = arc_test::WaitForDialog(kPasswordTitle);
    if (!dlg) return;
    entry2 = arc_test::ControlText(dlg, kIdPasswordEntry);
    retry_shown2 = arc_test::ControlVisible(dlg, kIdPasswordRetry);
    arc_test::ClickButton(dlg, kIdPasswordCancel);
  });
  std::optional<std::string> first, second = "unset";
  int r = RunJob(owner, L"テスト", [&](arc::JobHost& host) {
    first = host.AskPassword("秘密/データ.txt", false);
    second = host.AskPassword("秘密/データ.txt", true);
    return second ? 0 : static_cast<int>(arc::kErrPassword);
  });
  clicker.Join();
  EXPECT_EQ(r, arc::kErrPassword);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, arc::Utf8ToAnsi("パス \"word\" ～"));  // the ANSI code page: 932 here
  EXPECT_EQ(*first, "\x83\x70\x83\x58 \"word\" \x81\x60");
  EXPECT_FALSE(second.has_value());
  EXPECT_EQ(entry1, L"秘密/データ.txt");
  EXPECT_EQ(entry2, L"秘密/データ.txt");
  EXPECT_FALSE(retry_shown1);
  EXPECT_TRUE(retry_shown2);
}

TEST(RunJob, WithoutAUsableOwner) {
  for (HWND owner : {static_cast<HWND>(nullptr), reinterpret_cast<HWND>(static_cast<intptr_t>(0x7654321))}) {
    HWND dlg_owner = reinterpret_cast<HWND>(1);
    arc_test::DialogClicker clicker([&] {
      HWND dlg = arc_test::WaitForDialog(kOverwriteTitle);
      if (!dlg) return;
      dlg_owner = GetWindow(dlg, GW_OWNER);
      arc_test::ClickButton(dlg, kIdOverwriteNoAll);
    });
    int r = RunJob(owner, L"テスト", [&](arc::JobHost& host) {
      return static_cast<int>(host.AskOverwrite(L"C:\\x.txt"));
    });
    clicker.Join();
    EXPECT_EQ(r, static_cast<int>(OverwriteAnswer::kNoToAll));
    EXPECT_EQ(dlg_owner, nullptr);
  }
  EXPECT_EQ(RunJob(nullptr, L"テスト", [](arc::JobHost&) { return 42; }), 42);
}

// A caller without a window whose job runs long enough to show the progress window: the question
// is then owned by the progress window, and both must close cleanly.
TEST(RunJob, PasswordAfterTheProgressWindowWithoutAnOwner) {
  arc_test::DialogClicker clicker([&] {
    HWND dlg = arc_test::WaitForDialog(kPasswordTitle);
    if (!dlg) return;
    arc_test::SetControlText(dlg, kIdPasswordEdit, L"pw");
    arc_test::ClickButton(dlg, kIdPasswordOk);
  });
  std::optional<std::string> got;
  int r = RunJob(nullptr, L"テスト", [&](arc::JobHost& host) {
    Sleep(kProgressDelayMs + 300);
    got = host.AskPassword("a.txt", false);
    Sleep(200);
    return 7;
  });
  clicker.Join();
  EXPECT_EQ(r, 7);
  EXPECT_EQ(got, std::optional<std::string>("pw"));
}

TEST(RunJob, ExceptionsAndQuestionsAfterCancel) {
  EXPECT_EQ(RunJob(nullptr, L"テスト", [](arc::JobHost&) -> int { throw std::runtime_error("x"); }),
            arc::kErrInternal);
  // Once cancelled, a question is not shown: it is answered as a cancel.
  const wchar_t* title = L"取り消し後";
  arc_test::DialogClicker clicker([&] { arc_test::ClickWhenShown(title, kIdProgressCancel); });
  int r = RunJob(nullptr, title, [](arc::JobHost& host) {
    while (!host.Cancelled()) Sleep(5);
    bool asked_nothing = host.AskOverwrite(L"C:\\x") == OverwriteAnswer::kCancel && !host.AskPassword("x", false);
    return asked_nothing ? 7 : 0;
  });
  clicker.Join();
  EXPECT_EQ(r, 7);
}

TEST(CommandToUtf8, ConvertsTheAnsiCommand) {
  EXPECT_EQ(CommandToUtf8("a \"\x95\x5C.txt\""), "a \"表.txt\"");
  EXPECT_EQ(CommandToUtf8(nullptr), "");
}

}  // namespace

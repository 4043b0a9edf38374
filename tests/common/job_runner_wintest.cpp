// RunJob under Wine: the real progress window and dialogs, answered by a second thread.
#include "archivers/dll/common/job_runner.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "archivers/common/codepage.h"
#include "archivers/common/errors.h"
#include "archivers/dll/common/job_progress.h"
#include "archivers/dll/common/progress_figures.h"
#include "archivers/dll/common/text_fit.h"
#include "archivers/dll/common/window_place.h"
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
    BOOL owner_enabled = TRUE, enabled_after_answer = TRUE;
    // The job goes on until the state after the answer has been read, however slow the machine.
    HANDLE read = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    arc_test::DialogClicker clicker([&] {
      HWND dlg = arc_test::WaitForDialog(kOverwriteTitle);
      if (!dlg) return;
      text = arc_test::ControlText(dlg, kIdOverwriteText);
      dlg_owner = GetWindow(dlg, GW_OWNER);
      owner_enabled = IsWindowEnabled(owner);
      arc_test::ClickButton(dlg, c.id);
      arc_test::WaitUntilClosed(dlg);
      // Closing a modal dialog enables its owner before the runner can disable it again: wait
      // (while the job still runs) for the runner to have done so, however loaded the machine.
      for (int i = 0; i < 500 && (enabled_after_answer = IsWindowEnabled(owner)); ++i) Sleep(10);
      SetEvent(read);
    });
    int r = RunJob(owner, L"テスト", [&](arc::JobHost& host) {
      int answer = static_cast<int>(host.AskOverwrite(existing));
      WaitForSingleObject(read, 10000);
      return answer;
    });
    clicker.Join();
    CloseHandle(read);
    EXPECT_EQ(r, static_cast<int>(c.answer));
    EXPECT_EQ(text, existing.native() + L"\r\nは既に存在します。上書きしますか？");
    // Owned by the caller's window, or by the progress window when that came up first (a slow machine).
    EXPECT_TRUE(dlg_owner == owner || (dlg_owner && GetWindow(dlg_owner, GW_OWNER) == owner));
    EXPECT_FALSE(owner_enabled);
    EXPECT_FALSE(enabled_after_answer);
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
    // Refreshed since the job's first steps: its name and some of its bytes shown.
    arc_test::WaitUntil([&] {
      return !arc_test::ControlText(progress, kIdProgressName).empty() && arc_test::ProgressPos(progress, kIdProgressBar) > 0;
    });
    name = arc_test::ControlText(progress, kIdProgressName);
    bar = arc_test::ProgressPos(progress, kIdProgressBar);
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
  EXPECT_EQ(name, L"てぶろ～く\\表&ソ.txt");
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
  EXPECT_EQ(entry1, L"秘密\\データ.txt");
  EXPECT_EQ(entry2, L"秘密\\データ.txt");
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
    // The question comes once the progress window is up.
    arc_test::WaitUntil([] { return arc_test::FindDialog(L"テスト") != nullptr; });
    got = host.AskPassword("a.txt", false);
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

// The figures of a job that has done all its work: the window shows the end before it goes.
TEST_F(RunJobTest, ProgressWindowCountsFilesAndBytesToTheEnd) {
  const wchar_t* title = L"TEST.DLL - 解凍";
  std::wstring files_mid, files_end, bytes_end, left_end, speed_end, elapsed_end, name_end;
  int bar_end = -1;
  // The job waits for each reading, so that a loaded machine cannot make the test miss a state.
  HANDLE mid_read = CreateEventW(nullptr, TRUE, FALSE, nullptr), end_read = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  auto wait_for_files = [](HWND w, const wchar_t* text) {
    for (int i = 0; i < 500 && arc_test::ControlText(w, kIdProgressFiles) != text; ++i) Sleep(20);
  };
  arc_test::DialogClicker clicker([&] {
    HWND w = arc_test::WaitForDialog(title);
    if (w) {
      wait_for_files(w, L"1 / 3 ファイル");
      files_mid = arc_test::ControlText(w, kIdProgressFiles);
      SetEvent(mid_read);
      wait_for_files(w, L"3 / 3 ファイル");
      // Every text refreshed since: the bytes at their end (the other figures come with them).
      arc_test::WaitUntil([&] { return arc_test::ControlText(w, kIdProgressBytes) == L"3.00 MB / 3.00 MB  (100%)"; });
      files_end = arc_test::ControlText(w, kIdProgressFiles);
      bytes_end = arc_test::ControlText(w, kIdProgressBytes);
      left_end = arc_test::ControlText(w, kIdProgressLeft);
      speed_end = arc_test::ControlText(w, kIdProgressSpeed);
      elapsed_end = arc_test::ControlText(w, kIdProgressElapsed);
      name_end = arc_test::ControlText(w, kIdProgressName);
      bar_end = static_cast<int>(SendMessageW(GetDlgItem(w, kIdProgressBar), PBM_GETPOS, 0, 0));
    }
    SetEvent(mid_read);
    SetEvent(end_read);
  });
  int r = RunJob(owner, title, [&](arc::JobHost& host) {
    host.SetTotal(3u << 20);
    host.SetFileCount(3);
    // A large file worked on beside two small ones: its name comes back when they are done.
    host.SetCurrent("big/large_file.bin");
    host.SetCurrent("a_1.txt");
    host.Advance(1u << 20);
    host.FileDone("a_1.txt");
    WaitForSingleObject(mid_read, 15000);  // the window is up (after half a second) with 1 of 3 done
    host.SetCurrent("a_2.txt");
    host.Advance(1u << 20);
    host.FileDone("a_2.txt");
    // Past the first second: the window knows the speed (and so the time left).
    arc_test::WaitUntil([&] {
      HWND w = arc_test::FindDialog(title);
      return w && arc_test::ControlText(w, kIdProgressSpeed) != L"速度 -- MB/s";
    });
    host.Advance(1u << 20);
    host.FileDone("big/large_file.bin");
    WaitForSingleObject(end_read, 15000);
    return 0;
  });
  clicker.Join();
  EXPECT_EQ(r, 0);
  EXPECT_EQ(files_mid, L"1 / 3 ファイル");
  EXPECT_EQ(files_end, L"3 / 3 ファイル");
  EXPECT_EQ(bytes_end, L"3.00 MB / 3.00 MB  (100%)");
  EXPECT_EQ(bar_end, 1000);
  EXPECT_EQ(left_end, L"残り時間 0:00");
  EXPECT_EQ(speed_end.rfind(L"速度 ", 0), 0u);
  EXPECT_NE(speed_end, L"速度 -- MB/s");
  EXPECT_EQ(elapsed_end.rfind(L"経過時間 0:0", 0), 0u) << arc::PathToUtf8(std::filesystem::path(elapsed_end));
  EXPECT_EQ(name_end, L"big\\large_file.bin");
  CloseHandle(mid_read);
  CloseHandle(end_read);
}

TEST_F(RunJobTest, EscapeAndTheCloseBoxCancel) {
  for (bool escape : {true, false}) {
    SCOPED_TRACE(escape);
    const wchar_t* title = L"TEST.DLL - 圧縮";
    arc_test::DialogClicker clicker([&] {
      HWND w = arc_test::WaitForDialog(title);
      if (!w) return;
      if (escape) {
        // As a key press reaches it: to the control with the focus, through the dialog manager.
        HWND focus = GetDlgItem(w, kIdProgressCancel);
        PostMessageW(focus, WM_KEYDOWN, VK_ESCAPE, 1);
        PostMessageW(focus, WM_KEYUP, VK_ESCAPE, 0xC0000001);
      } else {
        PostMessageW(w, WM_SYSCOMMAND, SC_CLOSE, 0);
      }
    });
    int r = RunJob(owner, title, [](arc::JobHost& host) {
      for (int i = 0; i < 1000; ++i) {
        if (host.Cancelled()) return static_cast<int>(arc::kErrCancelled);
        Sleep(10);
      }
      return 0;
    });
    clicker.Join();
    EXPECT_EQ(r, arc::kErrCancelled);
  }
}

TEST(ProgressFigures, SizesAndDurations) {
  const struct {
    uint64_t bytes;
    const wchar_t* text;
  } sizes[] = {{0, L"0 B"}, {999, L"999 B"}, {1000, L"0.98 KB"}, {1536, L"1.50 KB"}, {12800u << 10, L"12.5 MB"},
               {512u << 20, L"512 MB"}, {1000u << 20, L"0.98 GB"}, {1ull << 30, L"1.00 GB"}, {5ull << 40, L"5.00 TB"}};
  for (const auto& c : sizes) EXPECT_EQ(FormatBytes(c.bytes), c.text) << c.bytes;
  EXPECT_EQ(FormatDuration(7), L"0:07");
  EXPECT_EQ(FormatDuration(754), L"12:34");
  EXPECT_EQ(FormatDuration(3723), L"1:02:03");
}

// Done and total in one unit, the total's, never mixed; the done figure never reaches the total early.
TEST(ProgressFigures, BytesDoneOfTotalInOneUnit) {
  const struct {
    uint64_t done, total;
    const wchar_t* text;
  } cases[] = {
      {0, 0, L"0 B / 0 B"},
      {12, 999, L"12 B / 999 B"},
      {500, 1000, L"0.48 KB / 0.98 KB"},
      {396ull << 20, 1014ull << 20, L"396 MB / 1,014 MB"},
      {396ull << 20, 1ull << 30, L"0.38 GB / 1.00 GB"},
      {(1ull << 30) - 1, 1ull << 30, L"0.99 GB / 1.00 GB"},
      {1ull << 30, 1ull << 30, L"1.00 GB / 1.00 GB"},
      {5ull << 20, 12800ull << 10, L"5.0 MB / 12.5 MB"},
      {700ull << 10, 700ull << 20, L"0 MB / 700 MB"},
      {3ull << 40, 5ull << 40, L"3.00 TB / 5.00 TB"},
      {2000ull << 40, 2000ull << 40, L"2,000 TB / 2,000 TB"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatBytesOf(c.done, c.total), c.text) << c.done << " / " << c.total;
  EXPECT_EQ(FormatByteCount(0), L"0 バイト");
  EXPECT_EQ(FormatByteCount(999), L"999 バイト");
  EXPECT_EQ(FormatByteCount(1000), L"1,000 バイト");
  EXPECT_EQ(FormatByteCount(1073741824), L"1,073,741,824 バイト");
}

// A long job at a steady rate whose bytes are counted at uneven moments (some refreshes see
// nothing new), as the parallel writers count them: the time left follows the clock down.
TEST(ProgressFigures, TimeLeftOfASteadyJobNeverClimbs) {
  RateEstimator est;
  const uint64_t total = 1ull << 30;
  const double rate = 6.0 * (1 << 20);  // about 3 minutes
  uint64_t reported = 0, seed = 7;
  std::optional<uint64_t> last;
  for (uint64_t ms = 0; reported < total; ms += 100) {
    const uint64_t due = std::min<uint64_t>(total, static_cast<uint64_t>(rate * static_cast<double>(ms) / 1000));
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    if ((seed >> 33) % 4 != 0) reported = due;  // sometimes nothing for a refresh or two
    est.Update(ms, reported);
    std::optional<uint64_t> left = est.SecondsLeft(total);
    if (ms < 3000 || !left) continue;
    const double truth = static_cast<double>(total) / rate - static_cast<double>(ms) / 1000;
    EXPECT_NEAR(static_cast<double>(*left), truth, 2.0 + truth * 0.05) << ms;
    if (last) {
      EXPECT_LE(*left, *last + 1) << ms;
    }
    last = left;
  }
}

// Work that comes in bursts (parallel engines hand in whole pieces): the time left is unknown in
// the first second, then near the truth and never going up by more than a second.
TEST(ProgressFigures, TimeLeftIsSmoothed) {
  RateEstimator est;
  const uint64_t total = 100ull << 20;  // 10 s at 10 MB/s
  uint64_t done = 0;
  std::optional<uint64_t> last;
  for (uint64_t ms = 0; ms <= 9000; ms += 100) {
    if (ms % 400 == 0) done = std::min<uint64_t>(total, ms * (10ull << 20) / 1000);  // a burst each 400 ms
    est.Update(ms, done);
    std::optional<uint64_t> left = est.SecondsLeft(total);
    if (ms < 1000) {
      EXPECT_FALSE(left.has_value()) << ms;
      continue;
    }
    ASSERT_TRUE(left.has_value()) << ms;
    const double truth = 10.0 - static_cast<double>(ms) / 1000;
    EXPECT_NEAR(static_cast<double>(*left), truth, 1.0 + truth * 0.35) << ms;
    if (last) {
      EXPECT_LE(*left, *last + 1) << ms;
    }
    last = left;
  }
}

TEST(JobProgressName, TheUnfinishedLargeFileComesBack) {
  JobProgress p;
  std::string name;
  p.Begin("big.bin");
  p.Begin("small.txt");
  ASSERT_TRUE(p.TakeName(&name));
  EXPECT_EQ(name, "small.txt");
  EXPECT_FALSE(p.TakeName(&name));
  p.End("small.txt");
  ASSERT_TRUE(p.TakeName(&name));
  EXPECT_EQ(name, "big.bin");
  p.End("big.bin");
  EXPECT_FALSE(p.TakeName(&name));  // the last name stays until the next begins
  EXPECT_EQ(p.files_done, 2u);
}

TEST(ShortenMiddle, KeepsTheFirstPartAndTheFileName) {
  EXPECT_EQ(ShortenMiddle(L"C:\\aaaa\\bbbb\\name.txt", 0), L"C:\\aaaa\\bbbb\\name.txt");
  EXPECT_EQ(ShortenMiddle(L"C:\\aaaa\\bbbb\\name.txt", 4), L"C:\\aa…bbb\\name.txt");
  EXPECT_EQ(ShortenMiddle(L"C:\\aaaa\\bbbb\\name.txt", 100), L"C:\\…\\name.txt");
  EXPECT_EQ(ShortenMiddle(L"\\\\srv\\share\\x\\n.txt", 3), L"\\\\srv\\sh…\\x\\n.txt");
  EXPECT_EQ(ShortenMiddle(L"name.txt", 5), L"name.txt");
}

// What a dialog's text control shows: the text, and whether all its lines fit in the control.
struct Shown {
  std::wstring text;
  bool fits = false;
  bool on_screen = false;
};

Shown ReadFitted(HWND dlg, int id) {
  Shown s;
  s.text = arc_test::ControlText(dlg, id);
  HWND c = GetDlgItem(dlg, id);
  RECT r;
  GetClientRect(c, &r);
  HDC dc = GetDC(c);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(c, WM_GETFONT, 0, 0)));
  RECT need{0, 0, r.right, 0};
  DrawTextW(dc, s.text.c_str(), -1, &need, DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(c, dc);
  s.fits = need.bottom <= r.bottom && need.right <= r.right;
  RECT w;
  GetWindowRect(dlg, &w);
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  GetMonitorInfoW(MonitorFromWindow(dlg, MONITOR_DEFAULTTONEAREST), &mi);
  s.on_screen = w.left >= mi.rcWork.left && w.top >= mi.rcWork.top && w.right <= mi.rcWork.right &&
                w.bottom <= mi.rcWork.bottom;
  return s;
}

// A path of `length` characters: folders of 30, then a name with "&" and "_".
std::wstring LongPath(size_t length) {
  const std::wstring name = L"報告_最終版 & 控え.txt";
  std::wstring p = L"C:\\";
  while (p.size() + name.size() < length) p += std::wstring(std::min<size_t>(29, length - p.size() - name.size()), L'フ') + L"\\";
  return p + name;
}

TEST_F(RunJobTest, QuestionsGrowToTheirTextAndCutOnlyTheMiddle) {
  const std::wstring question = std::wstring(L"\r\n") + L"は既に存在します。上書きしますか？";
  const struct {
    size_t length;
    bool whole;  // the whole path fits on the screen
  } cases[] = {{250, true}, {12000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const std::wstring path = LongPath(c.length);
    Shown overwrite, password;
    arc_test::DialogClicker clicker([&] {
      HWND dlg = arc_test::WaitForDialog(kOverwriteTitle);
      if (!dlg) return;
      overwrite = ReadFitted(dlg, kIdOverwriteText);
      arc_test::ClickButton(dlg, kIdOverwriteNo);
      dlg = arc_test::WaitForDialog(kPasswordTitle);
      if (!dlg) return;
      password = ReadFitted(dlg, kIdPasswordEntry);
      arc_test::ClickButton(dlg, kIdPasswordCancel);
    });
    RunJob(owner, L"テスト", [&](arc::JobHost& host) {
      host.AskOverwrite(path);
      std::string entry = arc::PathToUtf8(std::filesystem::path(path));
      for (char& ch : entry)
        if (ch == '\\') ch = '/';  // as archives spell names
      host.AskPassword(entry, false);
      return 0;
    });
    clicker.Join();
    for (const Shown* s : {&overwrite, &password}) {
      EXPECT_TRUE(s->fits) << arc::PathToUtf8(std::filesystem::path(s->text));
      EXPECT_TRUE(s->on_screen);
    }
    const std::wstring name = path.substr(path.find_last_of(L'\\'));
    if (c.whole) {
      EXPECT_EQ(overwrite.text, path + question);
      EXPECT_EQ(password.text, path);
    } else {
      EXPECT_NE(overwrite.text.find(L"…"), std::wstring::npos);
      EXPECT_EQ(overwrite.text.rfind(L"C:\\", 0), 0u);
      EXPECT_TRUE(overwrite.text.ends_with(name + question));
      EXPECT_TRUE(password.text.ends_with(name));
    }
  }
}

// A local time as FILETIME (UTC), so that what the question shows is known without its formatter.
uint64_t LocalFileTime(WORD y, WORD mo, WORD d, WORD h, WORD mi, WORD s) {
  SYSTEMTIME local{y, mo, 0, d, h, mi, s, 0}, utc;
  TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc);
  FILETIME ft;
  SystemTimeToFileTime(&utc, &ft);
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

RECT RectOf(HWND h) {
  RECT r;
  GetWindowRect(h, &r);
  return r;
}

RECT WorkAreaOf(HWND h) {
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  GetMonitorInfoW(MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST), &mi);
  return mi.rcWork;
}

bool Inside(const RECT& r, const RECT& area) {
  return r.left >= area.left && r.top >= area.top && r.right <= area.right && r.bottom <= area.bottom;
}

// Both files' sizes and times, in rows whose columns line up; the file on disk is read when the
// engine names no earlier entry; "不明" for what nobody knows.
TEST_F(RunJobTest, OverwriteQuestionComparesSizesAndTimes) {
  MoveWindow(owner, 150, 120, 760, 420, TRUE);
  wchar_t tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  const std::filesystem::path existing = std::filesystem::path(tmp) / L"上書き確認 テスト.txt";
  {
    HANDLE f = CreateFileW(existing.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD n;
    WriteFile(f, "the copy on disk\r\n", 18, &n, nullptr);
    const uint64_t t = LocalFileTime(2026, 12, 20, 8, 30, 5);
    FILETIME ft{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
    SetFileTime(f, nullptr, nullptr, &ft);
    CloseHandle(f);
  }
  const arc::FileFacts in_archive{1234567, LocalFileTime(2026, 12, 24, 21, 15, 42), true};
  const arc::FileFacts earlier{5, LocalFileTime(2001, 2, 3, 4, 5, 6), true};
  const struct {
    const char* what;
    arc::FileFacts incoming, earlier;
    const wchar_t *existing_size, *existing_time, *incoming_size, *incoming_time;
  } cases[] = {
      {"the file on disk", in_archive, {}, L"18 バイト", L"2026/12/20 08:30:05", L"1,234,567 バイト", L"2026/12/24 21:15:42"},
      {"an earlier entry", in_archive, earlier, L"5 バイト", L"2001/02/03 04:05:06", L"1,234,567 バイト", L"2026/12/24 21:15:42"},
      {"an entry without a time", {0, 0, true}, {}, L"18 バイト", L"2026/12/20 08:30:05", L"0 バイト", L"不明"},
      {"a host that knows nothing", {}, {}, L"18 バイト", L"2026/12/20 08:30:05", L"不明", L"不明"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::wstring got[4], labels[2];
    RECT size_rows[2]{}, time_rows[2]{}, dlg_rect{};
    arc_test::DialogClicker clicker([&] {
      HWND dlg = arc_test::WaitForDialog(kOverwriteTitle);
      if (!dlg) return;
      const int ids[4] = {kIdOverwriteExistingSize, kIdOverwriteExistingTime, kIdOverwriteIncomingSize,
                          kIdOverwriteIncomingTime};
      for (int i = 0; i < 4; ++i) got[i] = arc_test::ControlText(dlg, ids[i]);
      labels[0] = arc_test::ControlText(dlg, kIdOverwriteExistingLabel);
      labels[1] = arc_test::ControlText(dlg, kIdOverwriteIncomingLabel);
      size_rows[0] = RectOf(GetDlgItem(dlg, kIdOverwriteExistingSize));
      size_rows[1] = RectOf(GetDlgItem(dlg, kIdOverwriteIncomingSize));
      time_rows[0] = RectOf(GetDlgItem(dlg, kIdOverwriteExistingTime));
      time_rows[1] = RectOf(GetDlgItem(dlg, kIdOverwriteIncomingTime));
      dlg_rect = RectOf(dlg);
      arc_test::ClickButton(dlg, kIdOverwriteNo);
    });
    int r = RunJob(owner, L"テスト", [&](arc::JobHost& host) {
      return static_cast<int>(host.AskOverwrite(existing, c.incoming, c.earlier));
    });
    clicker.Join();
    EXPECT_EQ(r, static_cast<int>(OverwriteAnswer::kNo));
    EXPECT_EQ(got[0], c.existing_size);
    EXPECT_EQ(got[1], c.existing_time);
    EXPECT_EQ(got[2], c.incoming_size);
    EXPECT_EQ(got[3], c.incoming_time);
    EXPECT_EQ(labels[0], L"既存のファイル");
    EXPECT_EQ(labels[1], L"書庫内のファイル");
    // Right-aligned sizes in one column, times in the next, one row below the other.
    EXPECT_EQ(size_rows[0].right, size_rows[1].right);
    EXPECT_EQ(time_rows[0].left, time_rows[1].left);
    EXPECT_GT(time_rows[0].left, size_rows[0].right);
    EXPECT_GE(size_rows[1].top, size_rows[0].bottom);
    // Centred over the caller's window.
    const RECT o = RectOf(owner);
    EXPECT_NEAR((dlg_rect.left + dlg_rect.right) / 2, (o.left + o.right) / 2, 1);
    EXPECT_NEAR((dlg_rect.top + dlg_rect.bottom) / 2, (o.top + o.bottom) / 2, 1);
  }
  DeleteFileW(existing.c_str());
}

// The progress window and a question asked while it is up both open over the caller's window,
// and stay inside the work area when that window sits at its edge.
TEST_F(RunJobTest, WindowsOpenOverTheCallersWindow) {
  const RECT work = WorkAreaOf(owner);
  const struct {
    const char* what;
    int x, y, w, h;
    bool at_edge;
  } cases[] = {
      {"in the middle", work.left + 200, work.top + 150, 700, 420, false},
      {"past the bottom right corner", work.right - 120, work.bottom - 60, 500, 300, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MoveWindow(owner, c.x, c.y, c.w, c.h, TRUE);
    const wchar_t* title = L"配置テスト";
    RECT progress{}, question{};
    arc_test::DialogClicker clicker([&] {
      // The question comes once the progress window is up (the job waits for it), and disables it.
      HWND dlg = arc_test::WaitForDialog(kOverwriteTitle);
      if (!dlg) return;
      question = RectOf(dlg);
      if (HWND w = arc_test::FindDialog(title)) progress = RectOf(w);
      arc_test::ClickButton(dlg, kIdOverwriteCancel);
    });
    int r = RunJob(owner, title, [&](arc::JobHost& host) {
      // The question comes once the progress window is up, however slow the machine.
      for (int i = 0; i < 1000 && !arc_test::FindDialog(title); ++i) Sleep(10);
      return static_cast<int>(host.AskOverwrite(L"C:\\配置.txt"));
    });
    clicker.Join();
    EXPECT_EQ(r, static_cast<int>(OverwriteAnswer::kCancel));
    const RECT o = RectOf(owner);
    for (const RECT& got : {progress, question}) {
      EXPECT_GT(got.right, got.left);
      EXPECT_TRUE(Inside(got, work)) << got.left << "," << got.top << " " << got.right << "," << got.bottom;
      if (!c.at_edge) {
        EXPECT_NEAR((got.left + got.right) / 2, (o.left + o.right) / 2, 1);
        EXPECT_NEAR((got.top + got.bottom) / 2, (o.top + o.bottom) / 2, 1);
      }
    }
  }
}

TEST(PlaceCentred, OverTheWindowAndInsideTheWorkArea) {
  const RECT work{0, 0, 1000, 700};
  const struct {
    RECT over;
    SIZE size;
    POINT at;
  } cases[] = {
      {{100, 100, 500, 400}, {200, 100}, {200, 200}},      // centred
      {{0, 0, 1000, 700}, {300, 200}, {350, 250}},         // over the work area itself
      {{900, 600, 1300, 900}, {300, 200}, {700, 500}},     // pushed back from the right and the bottom
      {{-400, -300, -100, -100}, {300, 200}, {0, 0}},      // from the left and the top
      {{100, 100, 500, 400}, {1200, 800}, {0, 0}},         // larger than the work area: its corner
  };
  for (const auto& c : cases) {
    const POINT p = PlaceCentred(c.over, work, c.size);
    EXPECT_EQ(p.x, c.at.x) << c.over.left << "," << c.over.top;
    EXPECT_EQ(p.y, c.at.y) << c.over.left << "," << c.over.top;
  }
}

// A question whose dialog the system does not make (here a hook refuses the window) is not taken
// for the user's cancel: the job stops and says so with its own code.
HHOOK g_refuse_hook = nullptr;
LRESULT CALLBACK RefuseQuestions(int code, WPARAM wp, LPARAM lp) {
  if (code == HCBT_CREATEWND) {
    const CREATESTRUCTW* cs = reinterpret_cast<CBT_CREATEWNDW*>(lp)->lpcs;
    if (cs->lpszName && !IS_INTRESOURCE(cs->lpszName) &&
        (lstrcmpW(cs->lpszName, kOverwriteTitle) == 0 || lstrcmpW(cs->lpszName, kPasswordTitle) == 0))
      return 1;
  }
  return CallNextHookEx(g_refuse_hook, code, wp, lp);
}

TEST_F(RunJobTest, AQuestionThatCannotBeShownHasItsOwnCode) {
  g_refuse_hook = SetWindowsHookExW(WH_CBT, RefuseQuestions, nullptr, GetCurrentThreadId());
  ASSERT_NE(g_refuse_hook, nullptr);
  OverwriteAnswer answer = OverwriteAnswer::kYes;
  bool cancelled_after = false;
  int r1 = RunJob(owner, L"テスト", [&](arc::JobHost& host) {
    answer = host.AskOverwrite(L"C:\\x.txt", arc::FileFacts{1, 0, true}, {});
    cancelled_after = host.Cancelled();
    return static_cast<int>(arc::kErrCancelled);  // what an engine returns after kCancel
  });
  std::optional<std::string> password = "unset";
  int r2 = RunJob(owner, L"テスト", [&](arc::JobHost& host) {
    password = host.AskPassword("a.txt", false);
    return static_cast<int>(arc::kErrPassword);
  });
  UnhookWindowsHookEx(g_refuse_hook);
  EXPECT_EQ(answer, OverwriteAnswer::kCancel);
  EXPECT_TRUE(cancelled_after);
  EXPECT_EQ(r1, arc::kErrNoDialog);
  EXPECT_FALSE(password.has_value());
  EXPECT_EQ(r2, arc::kErrNoDialog);
  EXPECT_TRUE(IsWindowEnabled(owner));
  // With the dialogs back, a cancel is a cancel again.
  arc_test::DialogClicker clicker([] { arc_test::ClickWhenShown(kOverwriteTitle, kIdOverwriteCancel); });
  int r3 = RunJob(owner, L"テスト", [](arc::JobHost& host) {
    host.AskOverwrite(L"C:\\x.txt");
    return static_cast<int>(arc::kErrCancelled);
  });
  clicker.Join();
  EXPECT_EQ(r3, arc::kErrCancelled);
}

TEST(CommandToUtf8, ConvertsTheAnsiCommand) {
  EXPECT_EQ(CommandToUtf8("a \"\x95\x5C.txt\""), "a \"表.txt\"");
  EXPECT_EQ(CommandToUtf8(nullptr), "");
}

}  // namespace

// Files that look like our temporary files but are not ours, through the real DLL entries under
// Wine: links named like the temporary file of an archive being written or of a file being replaced
// (their target outside stays, and so do they), and an entry extracted a moment before the file it
// looks like the temporary file of.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "archivers/dll/common/job_runner.h"
#include "tests/common/dialog_clicker.h"
#include "tests/common/test_files.h"
#include "tests/safety/dll_entries.h"
#include "tests/tev/tev_test_util.h"

namespace {

namespace fs = std::filesystem;
using namespace safety_test;

std::string Q(const fs::path& p) { return "\"" + U(p) + "\""; }

fs::path Fixture() {
  wchar_t dir[MAX_PATH] = {};
  GetEnvironmentVariableW(L"TEBROKU_LOOKALIKES", dir, MAX_PATH);
  return fs::path(dir);
}

// What is outside stays, and the links still stand beside the archives (seen from Linux: a link
// whose target is gone would not open from Windows either).
TEST(LookalikeTemps, ALinkBesideAnArchiveAndItsTargetStay) {
  ASSERT_TRUE(D().ok());
  const fs::path t = Fixture(), a = t / "archives";
  ASSERT_TRUE(fs::exists(a / "data.txt")) << "no fixture";
  for (int round = 0; round < 2; ++round) {  // a new archive, then one replaced or updated
    EXPECT_EQ(CallTev("a " + Q(a / "r.tev") + " \"" + U(a) + "\\\" \"data.txt\""), arc::kOk);
    EXPECT_EQ(Call(D().zip, "-r -9 " + Q(a / "r.zip") + " \"" + U(a) + "\\\" \"data.txt\""), arc::kOk);
    EXPECT_EQ(Call(D().unlha, "a " + Q(a / "r.lzh") + " \"" + U(a) + "\\\" \"data.txt\""), arc::kOk);
  }
  EXPECT_EQ(tev_test::ReadAll(t / "outside.txt"), "outside");
  for (const char* ext : {"tev", "zip", "lzh"}) {
    const fs::path link = a / (std::string("r.") + ext + ".tebroku-ff-0.tmp");
    EXPECT_EQ(tev_test::ReadAll(link), "outside") << ext;
  }
}

// The ZIP's first entry is named like the temporary file of its second, which replaces an existing
// file (answered 上書き); a link of such a name beside a third replaced file points outside. Every
// one of them is there afterwards.
TEST(LookalikeTemps, AnEntryExtractedJustBeforeAndALinkBesideAReplacedFileStay) {
  ASSERT_TRUE(D().ok());
  const fs::path t = Fixture();
  ASSERT_TRUE(fs::exists(t / "q.zip")) << "no fixture";
  arc_test::DialogClicker clicker([] {
    for (int i = 0; i < 2; ++i) {
      HWND dlg = arc_test::WaitForDialog(arc::dll::kOverwriteTitle);
      if (!dlg) return;
      arc_test::ClickButton(dlg, arc::dll::kIdOverwriteYes);
      arc_test::WaitUntilClosed(dlg);
    }
  });
  HWND owner = CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                               nullptr, nullptr, nullptr);
  EXPECT_EQ(Call(D().sevenzip, "x " + Q(t / "q.zip") + " \"-o" + U(t / "out") + "\\\\\" *.*", owner), arc::kOk);
  clicker.Join();
  DestroyWindow(owner);
  EXPECT_EQ(tev_test::ReadAll(t / "out" / "q.txt.tebroku-ff-0.tmp"), "extracted a moment ago");
  EXPECT_EQ(tev_test::ReadAll(t / "out" / "q.txt"), "new q");
  EXPECT_EQ(tev_test::ReadAll(t / "out" / "f.txt"), "new f");
  EXPECT_EQ(tev_test::ReadAll(t / "out" / "f.txt.tebroku-ff-0.tmp"), "outside");
  EXPECT_EQ(tev_test::ReadAll(t / "outside.txt"), "outside");
}

}  // namespace

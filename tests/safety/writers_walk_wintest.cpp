// The three writers' walk through the real DLL entries under Wine, with the tool's folder commands:
// names that differ only in case (Wine's folders on Linux keep both) are two entries in every
// archive, and キャンセル pressed while a writer still walks a tree of 8,000 files is answered at
// once, with nothing written.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "archivers/common/codepage.h"
#include "archivers/common/errors.h"
#include "archivers/common/file_io.h"
#include "archivers/dll/common/job_runner.h"
#include "archivers/lzh/lzh.h"
#include "archivers/tev/tev.h"
#include "archivers/zip/zip.h"
#include "tests/common/dialog_clicker.h"
#include "tests/common/temp_dir.h"
#include "tests/common/test_files.h"
#include "tests/safety/dll_entries.h"

namespace {

namespace fs = std::filesystem;
using arc_test::TempDir;
using safety_test::Call;
using safety_test::CallTev;
using safety_test::D;
using safety_test::Sizes;
using safety_test::U;

// The folder of names that differ only in case ($TEBROKU_CASE_TWINS: made by CTest on the Linux side,
// since Wine, as Windows, finds an existing file without regard to case when one is created).
fs::path CaseTwins() {
  const char* s = std::getenv("TEBROKU_CASE_TWINS");
  std::string p = s ? s : "";
  if (!p.empty() && p[0] == '/') p = "Z:" + p;
  return arc::PathFromUtf8(p);
}

// One writer as the tool calls it for a folder: the command, its result code, the title of its
// progress window and the entries (name -> size) of the archive it wrote.
struct Writer {
  const char* ext;
  const wchar_t* progress_title;
  std::function<int(const fs::path& archive, const fs::path& folder)> compress_folder;
  std::function<std::map<std::string, uint64_t>(const fs::path& archive)> entries;
};

class WritersWalk : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(D().ok()); }

  static std::vector<Writer> Writers() {
    std::vector<Writer> w;
    w.push_back({".zip", L"ZIP32J.DLL - 圧縮",
                 [](const fs::path& a, const fs::path& d) {
                   return Call(D().zip, "-r -9 \"" + U(a) + "\" \"" + U(d) + "\\\" *.*");
                 },
                 [](const fs::path& a) { return Sizes(zip::ListArchive, a); }});
    w.push_back({".lzh", L"UNLHA32.DLL - 圧縮",
                 [](const fs::path& a, const fs::path& d) {
                   return Call(D().unlha, "a -d1 -y1 -h2 -jm2 \"" + U(a) + "\" \"" + U(d) + "\\\" *.*");
                 },
                 [](const fs::path& a) { return Sizes(lzh::ListArchive, a); }});
    w.push_back({".tev", L"TEV.DLL - 圧縮",
                 [](const fs::path& a, const fs::path& d) {
                   return CallTev("a \"" + U(a) + "\" \"" + U(d) + "\\\" *.*");
                 },
                 [](const fs::path& a) { return Sizes(tev::ListArchive, a); }});
    return w;
  }
};

TEST_F(WritersWalk, NamesDifferingInCaseAreTwoEntriesInEveryArchive) {
  const fs::path src = CaseTwins();
  if (src.empty()) GTEST_SKIP() << "TEBROKU_CASE_TWINS is not set";
  ASSERT_EQ(arc::Stat(src / "A.txt").size, 5u);
  ASSERT_EQ(arc::Stat(src / "a.txt").size, 10u);
  TempDir t;
  for (const Writer& w : Writers()) {
    SCOPED_TRACE(w.ext);
    const fs::path archive = t / (std::string("out") + w.ext);
    ASSERT_EQ(w.compress_folder(archive, src), arc::kOk);
    std::map<std::string, uint64_t> got = w.entries(archive);
    got.erase("docs/");  // whether a folder has an entry of its own is the format's business
    EXPECT_EQ(got, (std::map<std::string, uint64_t>{{"A.txt", 5}, {"a.txt", 10}, {"docs/README", 1}, {"docs/ReadMe", 2}}));
  }
}

// キャンセル pressed while the writer still walks: nothing is in the archive's folder yet (the lock
// and the temporary file come after the walk), and afterwards nothing is.
TEST_F(WritersWalk, CancelDuringTheWalkIsAnsweredAtOnceWithNothingWritten) {
  TempDir t;
  // 8,000 files, each in a folder of its own, so that listing takes a while under Wine.
  for (int a = 0; a < 80; ++a)
    for (int b = 0; b < 100; ++b) t.Write("tree/" + std::to_string(a) + "/" + std::to_string(b) + "/f", "x");
  const fs::path out = t / "out";
  ASSERT_TRUE(arc::CreateDirectories(out));
  for (const Writer& w : Writers()) {
    SCOPED_TRACE(w.ext);
    bool walking = false;
    ULONGLONG clicked = 0;
    arc_test::DialogClicker clicker([&] {
      HWND progress = arc_test::WaitForDialog(w.progress_title, 60000);
      if (!progress) return;
      walking = fs::is_empty(out);
      clicked = GetTickCount64();
      arc_test::ClickButton(progress, arc::dll::kIdProgressCancel);
    });
    const int r = w.compress_folder(out / (std::string("tree") + w.ext), t / "tree");
    const ULONGLONG returned = GetTickCount64();
    clicker.Join();
    ASSERT_NE(clicked, 0u) << "no progress window";
    EXPECT_TRUE(walking) << "the walk had ended before the click: the tree is too small for this machine";
    EXPECT_EQ(r, arc::kErrCancelled);
    EXPECT_LT(returned - clicked, 500u);
    for (const auto& e : fs::directory_iterator(out)) ADD_FAILURE() << U(e.path()) << " written after the cancel";
  }
}

}  // namespace

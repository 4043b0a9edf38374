// A killed job's temporary file is recognised by its name and removed by a later job on the same
// target; anything else beside the target stays, however alike its name.
#include "archivers/common/temp_names.h"

#include <gtest/gtest.h>

#include <string>

#include "archivers/common/file_io.h"
#include "ended_process.h"
#include "temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

namespace fs = std::filesystem;
using arc_test::EndedPid;
using arc_test::Hex;

TEST(TempNames, NamesSayWhoseTheyAre) {
  const fs::path target = fs::path("dir") / "report.zip";
  const fs::path a = arc::NewTempPathFor(target), b = arc::NewTempPathFor(target);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.parent_path(), target.parent_path());
  uint32_t pid = 0;
  ASSERT_TRUE(arc::ParseTempName(a.filename(), "report.zip", &pid)) << a;
  EXPECT_TRUE(arc::ProcessRunning(pid));  // this process
  EXPECT_FALSE(arc::ParseTempName(a.filename(), "report.zi", &pid));
  EXPECT_FALSE(arc::ParseTempName(a.filename(), "other.zip", &pid));
  // A name too long to extend keeps the temporary name within one name's limit.
  const fs::path long_target = fs::path(std::string(200, 'n') + ".lzh");
  EXPECT_EQ(arc::TempStemOf(long_target), fs::path("tebroku-archive"));
  EXPECT_LT(arc::NewTempPathFor(long_target).filename().native().size(), 255u);
}

TEST(TempNames, AKilledJobsFileGoesAndNothingElse) {
  const uint32_t ended = EndedPid();
  ASSERT_NE(ended, 0u);
  ASSERT_FALSE(arc::ProcessRunning(ended));
  const std::string dead = Hex(ended);
  arc_test::TempDir t;
  const fs::path target = t.Write("report.txt", "the file");
  const std::string own = arc::NewTempPathFor(target).filename().string();
  struct Case {
    std::string name;
    bool removed;
  } cases[] = {
      {"report.txt.tebroku-" + dead + "-1.tmp", true},       // a killed job's
      {"report.txt.tebroku-" + dead + "-ff0.tmp", true},
      {own, false},                                           // this process's, in use
      {"report.txt.tebroku-" + dead + "-1.tmp.bak", false},  // foreign, however alike
      {"report.txt.tebroku-old.tmp", false},
      {"report.txt.tebroku-" + dead + ".tmp", false},
      {"report.txt.tebroku-" + dead + "-.tmp", false},
      {"report.txt.tebroku-" + dead + "-1x.tmp", false},
      {"report.txt.tebroku-lock", false},
      {"report.txt.tmp", false},
      {"report.txt2.tebroku-" + dead + "-1.tmp", false},     // another file's
      {"xreport.txt.tebroku-" + dead + "-1.tmp", false},
  };
  for (const Case& c : cases) t.Write(c.name, "x");
  t.Write("report.txt.tebroku-" + dead + "-2.tmp/inside", "a folder of that name stays");
  EXPECT_EQ(arc::RemoveStaleTemps(target), 2);
  for (const Case& c : cases) EXPECT_EQ(fs::exists(t / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::exists(t / ("report.txt.tebroku-" + dead + "-2.tmp/inside")));
  EXPECT_EQ(arc_test::TempDir::Read(target), "the file");
}

#ifdef _WIN32
// A file someone has open without delete sharing is in use, whatever its name says.
TEST(TempNames, AFileInUseStays) {
  const uint32_t ended = EndedPid();
  arc_test::TempDir t;
  const fs::path target = t.Write("a.bin", "a");
  const fs::path held = t.Write("a.bin.tebroku-" + Hex(ended) + "-7.tmp", "being written");
  HANDLE h = CreateFileW(held.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(arc::RemoveStaleTemps(target), 0);
  CloseHandle(h);
  EXPECT_TRUE(fs::exists(held));
  EXPECT_EQ(arc::RemoveStaleTemps(target), 1);
  EXPECT_FALSE(fs::exists(held));
}
#endif

}  // namespace

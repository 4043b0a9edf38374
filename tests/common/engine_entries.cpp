// Every engine's public entries alike: an archive it wrote checks and lists as written (names,
// folders, sizes, times), and what is not one of its archives is refused with the same codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archivers/common/errors.h"
#include "archivers/common/file_io.h"
#include "archivers/common/job.h"
#include "archivers/common/listing.h"
#include "engine_jobs.h"
#include "temp_dir.h"

namespace {

using Engine = arc_test::EngineJobs;

TEST(EngineEntries, ListWhatWasWritten) {
  arc_test::TempDir t;
  t.Write("src/a.txt", "alpha");
  t.Write("src/sub/b.txt", std::string(70000, 'b'));
  t.Write("src/sub/empty.txt", "");
  std::filesystem::create_directories(t / "src/folder");
  const arc::FileInfo a_info = arc::Stat(t / "src/a.txt");
  for (const Engine& e : arc_test::kEngineJobs) {
    SCOPED_TRACE(e.name);
    const auto archive = t / (std::string("a.") + e.name);
    arc::ScriptedJobHost w;
    ASSERT_EQ(e.write(archive, t / "src", w), arc::kOk);
    EXPECT_TRUE(e.check(archive));
    std::vector<arc::ListedEntry> listed;
    ASSERT_EQ(e.list(archive, &listed), arc::kOk);
    std::map<std::string, arc::ListedEntry> by_name;
    for (const arc::ListedEntry& l : listed) by_name[l.name + (l.is_dir ? "/" : "")] = l;
    std::vector<std::string> names;
    for (const auto& [name, l] : by_name) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "folder/", "sub/", "sub/b.txt", "sub/empty.txt"}));
    EXPECT_EQ(by_name["a.txt"].size, 5u);
    EXPECT_EQ(by_name["sub/b.txt"].size, 70000u);
    EXPECT_EQ(by_name["sub/empty.txt"].size, 0u);
    EXPECT_FALSE(by_name["a.txt"].encrypted);
    // Every format keeps the time to within 2 s (a DOS time at worst), in 100 ns units.
    const uint64_t listed_time = by_name["a.txt"].times.modified;
    const uint64_t file_time = a_info.times.modified;
    EXPECT_LE(listed_time > file_time ? listed_time - file_time : file_time - listed_time, 20000000u);
  }
}

TEST(EngineEntries, RefuseWhatIsNoArchive) {
  arc_test::TempDir t;
  t.Write("text.txt", std::string(5000, 'x'));
  t.Write("empty.bin", "");
  std::filesystem::create_directories(t / "folder");
  for (const Engine& e : arc_test::kEngineJobs) {
    SCOPED_TRACE(e.name);
    std::vector<arc::ListedEntry> listed(1);
    EXPECT_EQ(e.list(t / "missing", &listed), arc::kErrNotFound);
    EXPECT_TRUE(listed.empty());
    EXPECT_EQ(e.list(t / "folder", &listed), arc::kErrNotArchive);
    EXPECT_EQ(e.list(t / "text.txt", &listed), arc::kErrNotArchive);
    for (const char* name : {"missing", "folder", "text.txt", "empty.bin"}) EXPECT_FALSE(e.check(t / name)) << name;
  }
}

}  // namespace

// What a small archive may ask of the extractor is bounded: copies of one range (format 4.0) are
// written one file at a time however many share it, a table too large for the process is refused
// with a clear code before its entries are read, and entries of one name ask one question.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>

#include "archivers/common/errors.h"
#include "archivers/common/job.h"
#include "archivers/tev/tev_archive.h"
#include "archivers/tev/tev_extract.h"
#include "tests/tev/tev_test_util.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace arc;
using arc_test::TempDir;
using tev_test::ReadAll;

void WriteBytes(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

size_t OpenHandles() {
#ifdef _WIN32
  DWORD n = 0;
  GetProcessHandleCount(GetCurrentProcess(), &n);
  return n;
#else
  size_t n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
#endif
}

// Notes the most handles open at any file's end.
class CountingHost : public ScriptedJobHost {
 public:
  void FileDone(const std::string& name) override {
    ScriptedJobHost::FileDone(name);
    std::lock_guard<std::mutex> lock(m);
    most = std::max(most, OpenHandles());
  }
  std::mutex m;
  size_t most = 0;
};

// 20,000 copies of one range over two blocks in an archive of 9 KB: every file is
// written whole, with a handful of handles open, not one per copy. The first file of the group may
// be skipped (an existing file kept): the next one takes the bytes. A group whose CRCs disagree
// with its bytes makes no file.
TEST(TevBounds, CopiesOfOneRangeAreWrittenOneAtATime) {
#ifdef _WIN32
  constexpr uint32_t kCopies = 2000;  // Wine counts no handles; TEV.DLL's own test takes 20,000
#else
  constexpr uint32_t kCopies = 20000;
#endif
  TempDir d;
  std::string range;
  const std::string bomb = tev_test::CopyBomb(kCopies, &range);
  std::printf("copy bomb: %zu bytes\n", bomb.size());
  WriteBytes(d / "bomb.tev", bomb);
  {
    CountingHost host;
    const size_t before = OpenHandles();
    tev::ExtractOptions o;
    ASSERT_EQ(tev::ExtractArchive(d / "bomb.tev", d / "out", o, host), kOk);
    EXPECT_LT(host.most, before + 64) << "handles open at once";
    EXPECT_EQ(host.files_done, kCopies);
    EXPECT_EQ(host.done, host.total);
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(d / "out")) {
      ++files;
      if (files % 997 == 1) {
        EXPECT_EQ(ReadAll(e.path()), range) << e.path();
      }
    }
    EXPECT_EQ(files, kCopies);
    EXPECT_EQ(ReadAll(d / ("out/c" + std::to_string(kCopies - 1) + ".txt")), range);
  }
  {
    // c0.txt is there and kept: c1.txt is written from the blocks, the rest from it.
    const std::string small = tev_test::CopyBomb(3, &range);
    WriteBytes(d / "three.tev", small);
    d.Write("keep/c0.txt", "mine");
    ScriptedJobHost host;
    host.overwrite_answers = {OverwriteAnswer::kNo};
    ASSERT_EQ(tev::ExtractArchive(d / "three.tev", d / "keep", {}, host), kErrSkipped);
    EXPECT_EQ(ReadAll(d / "keep/c0.txt"), "mine");
    EXPECT_EQ(ReadAll(d / "keep/c1.txt"), range);
    EXPECT_EQ(ReadAll(d / "keep/c2.txt"), range);
    tev::ExtractOptions test;
    test.test_only = true;
    EXPECT_EQ(tev::ExtractArchive(d / "three.tev", d / "none", test, host), kOk);
    EXPECT_FALSE(fs::exists(d / "none/c1.txt"));
  }
  {
    // The CRC of the last copy is wrong: that one fails; with the first's wrong, all do.
    for (const bool first : {false, true}) {
      SCOPED_TRACE(first ? "first CRC wrong" : "last CRC wrong");
      std::string bytes = tev_test::CopyBomb(3, &range);
      tev::Archive a;
      WriteBytes(d / "crc.tev", bytes);
      ASSERT_EQ(a.Open(d / "crc.tev"), kOk);
      std::vector<tev::EntryRecord> entries = a.table().entries;
      std::vector<tev::BlockRecord> blocks = a.table().blocks;
      a.Close();
      entries[first ? 0 : 2].crc ^= 1;
      WriteBytes(d / "crc.tev", tev_test::BuildRawArchive(bytes.substr(tev::kHeaderSize, 2000), blocks, entries));
      const fs::path out = d / (first ? "crc1" : "crc2");
      ScriptedJobHost host;
      EXPECT_EQ(tev::ExtractArchive(d / "crc.tev", out, {}, host), kErrCrc);
      size_t whole = 0;
      for (const auto& e : fs::directory_iterator(out)) whole += ReadAll(e.path()) == range;
      EXPECT_EQ(whole, first ? 0u : 2u);
      EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), static_cast<long>(whole))
          << "no file left that is not whole";
    }
  }
}

// A legal table of 4,000,000 empty files (an archive of some megabytes) is measured against the
// memory the job may take before its entries are read: over it, the clear 0x800F (a 32-bit caller
// once ran out of memory at 1.9 GB and reported an internal error); within it, the archive tests
// well. A million entries of one name ask one question, answered singly.
TEST(TevBounds, HugeTablesAreMeasuredBeforeTheyAreRead) {
  TempDir d;
  ASSERT_TRUE(tev_test::WriteEmptyFilesArchive(d / "huge.tev", 4000000, tev_test::HexName));
  std::printf("4,000,000 entries: %llu bytes\n", static_cast<unsigned long long>(fs::file_size(d / "huge.tev")));
  tev::ExtractOptions o;
  o.test_only = true;
  o.memory_budget = 640ull << 20;  // a plain 32-bit caller's
  ScriptedJobHost host;
  EXPECT_EQ(tev::ExtractArchive(d / "huge.tev", d / "out", o, host), kErrLimit);
  EXPECT_EQ(host.files_done, 0u);
  EXPECT_FALSE(fs::exists(d / "out"));
  tev::Archive a;
  EXPECT_EQ(a.Open(d / "huge.tev", 2ull << 30), kOk);
  EXPECT_EQ(a.table().entries.size(), 4000000u);

  ASSERT_TRUE(tev_test::WriteEmptyFilesArchive(d / "one.tev", 1000000, [](uint32_t) { return std::string("t.txt"); }));
  for (const OverwriteAnswer answer : {OverwriteAnswer::kYes, OverwriteAnswer::kNo}) {
    ScriptedJobHost one;
    one.overwrite_answers = {answer, answer, answer};
    EXPECT_EQ(tev::ExtractArchive(d / "one.tev", d / "one", {}, one), answer == OverwriteAnswer::kYes ? kOk : kErrSkipped);
    EXPECT_EQ(one.asked.size(), 1u);
    fs::remove_all(d / "one");
  }
}

}  // namespace

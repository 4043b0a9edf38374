// Extracted files and folders: what is on disk after each way a file's writing can end.
#include "archivers/common/extract_file.h"

#include <gtest/gtest.h>

#include <string>

#include "temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

namespace fs = std::filesystem;
using arc::ExtractedFile;
using arc_test::TempDir;

// Counts files and folders directly in dir, not below it, so a temporary file left beside the
// target shows up as one too many.
size_t Entries(const fs::path& dir) {
  size_t n = 0;
  for (auto it = fs::directory_iterator(dir); it != fs::directory_iterator(); ++it) ++n;
  return n;
}

const arc::FileTimes kTimes{arc::UnixToFileTime(1300000000), 0, 0};

TEST(ExtractedFile, NewFileGetsItsDataTimesAndAttributes) {
  TempDir t;
  const fs::path target = t / "new.txt";
  ExtractedFile f;
  ASSERT_EQ(f.Create(target), ExtractedFile::Opened::kOk);
  std::string want;
  // The pieces come to 31,890 bytes. The 1 MiB write must land after them, so the comparison below
  // also catches gathered bytes that are lost or written out of order.
  for (int i = 0; i < 3000; ++i) {  // small writes, gathered, then one large
    const std::string piece = "piece " + std::to_string(i) + "\n";
    ASSERT_TRUE(f.Write(piece.data(), piece.size()));
    want += piece;
  }
  const std::string big(1 << 20, 'b');
  ASSERT_TRUE(f.Write(big.data(), big.size()));
  want += big;
  ASSERT_TRUE(f.Commit(kTimes, 0x01 | 0x02 | 0x20));
  EXPECT_EQ(TempDir::Read(target), want);
  const arc::FileInfo info = arc::Stat(target);
  // Times count 100 ns ticks, so dividing by 10,000,000 compares whole seconds and allows for a
  // file system that keeps coarser times.
  EXPECT_EQ(info.times.modified / 10000000, kTimes.modified / 10000000);
#ifdef _WIN32
  // The mask picks read-only, hidden, system and archive. System was not asked for and must be
  // clear; other bits the file system may set are ignored.
  EXPECT_EQ(info.attributes & 0x27, 0x01u | 0x02u | 0x20u);
  // Windows does not delete a read-only file, so the attribute has to go before the folder is
  // removed.
  SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
#endif
  EXPECT_EQ(Entries(t.path()), 1u);
}

TEST(ExtractedFile, AnExistingFileIsNeverTouchedUnasked) {
  TempDir t;
  const fs::path target = t.Write("there.txt", "mine");
  t.Mkdir("folder");
  ExtractedFile f;
  EXPECT_EQ(f.Create(target), ExtractedFile::Opened::kExists);
  EXPECT_EQ(f.Create(t / "folder"), ExtractedFile::Opened::kExists);
  // Create makes no parent folders: a missing one is a failure, not a reason to ask about
  // replacing.
  EXPECT_EQ(f.Create(t / "missing/x.txt"), ExtractedFile::Opened::kFailed);
  EXPECT_EQ(TempDir::Read(target), "mine");
}

TEST(ExtractedFile, WhatIsAbandonedLeavesNoTrace) {
  TempDir t;
  const fs::path fresh = t / "fresh.txt";
  const fs::path old = t.Write("old.txt", "the old one");
  {
    ExtractedFile f;
    ASSERT_EQ(f.Create(fresh), ExtractedFile::Opened::kOk);
    ASSERT_TRUE(f.Write("half", 4));
    f.Abandon();  // a CRC that failed
    // Unlike f, g is never told to abandon; its destructor at the end of this block has to remove
    // the temporary file.
    ExtractedFile g;
    ASSERT_TRUE(g.CreateReplacing(old));
    ASSERT_TRUE(g.Write("half", 4));
  }  // destroyed without Commit: a cancel
  EXPECT_FALSE(fs::exists(fresh));
  EXPECT_EQ(TempDir::Read(old), "the old one");
  EXPECT_EQ(Entries(t.path()), 1u) << "a temporary file is left";
}

TEST(ExtractedFile, AReplacedFileTakesItsPlaceWhole) {
  TempDir t;
  const fs::path old = t.Write("old.txt", "the old one");
#ifdef _WIN32
  SetFileAttributesW(old.c_str(), FILE_ATTRIBUTE_READONLY);  // the user agreed to replace it
#endif
  ExtractedFile f;
  ASSERT_TRUE(f.CreateReplacing(old));
  // The old file and the temporary one that gathers the new data beside it.
  EXPECT_EQ(Entries(t.path()), 2u);
  EXPECT_EQ(TempDir::Read(old), "the old one");  // until Commit
  ASSERT_TRUE(f.Write("the new one", 11));
  ASSERT_TRUE(f.Commit(kTimes, 0x01 | 0x20));
  EXPECT_EQ(TempDir::Read(old), "the new one");
  EXPECT_EQ(Entries(t.path()), 1u);
#ifdef _WIN32
  // The archive bit shows that the attributes come from Commit, since the old file was set to
  // read-only alone.
  EXPECT_EQ(arc::Stat(old).attributes & 0x27, 0x21u);
  SetFileAttributesW(old.c_str(), FILE_ATTRIBUTE_NORMAL);
#endif
}

// From the third look into a folder its listing answers: the same answers as a look at each file.
TEST(ExistingFiles, AListingAnswersAsALookWould) {
  TempDir t;
  t.Write("d/a.txt", "aaa");
  t.Write("d/B.TXT", "b");
  t.Mkdir("d/sub");
  // One object serves all rows, because it has to carry its looks from row to row. The order
  // matters: d/a.txt is asked first and again fourth, so it is answered both by a look and by the
  // listing, and the missing folder is asked three times to reach its listing too.
  arc::ExistingFiles existing;
  struct Case {
    const char* name;
    bool exists, is_dir;
    uint64_t size;
  } cases[] = {
      {"d/a.txt", true, false, 3}, {"d/c.txt", false, false, 0}, {"d/sub", true, true, 0},
      {"d/a.txt", true, false, 3}, {"d/none", false, false, 0},  {"d/B.TXT", true, false, 1},
#ifdef _WIN32
      {"d/b.txt", true, false, 1}, {"d/A.TXT.", true, false, 3},  // one file to Windows
#endif
      {"missing/x.txt", false, false, 0}, {"missing/y.txt", false, false, 0}, {"missing/z.txt", false, false, 0},
  };
  for (const Case& c : cases) {
    const arc::FileInfo info = existing.Look(t / c.name);
    EXPECT_EQ(info.exists, c.exists) << c.name;
    EXPECT_EQ(info.is_dir, c.is_dir) << c.name;
    EXPECT_EQ(info.size, c.size) << c.name;
  }
}

TEST(FolderMaker, TakesBackOnlyTheEmptyFoldersItMade) {
  TempDir t;
  t.Mkdir("was/there");
  arc::FolderMaker folders;
  // Makes two folders, new and deeper. Both must be remembered, and deeper must go first later on,
  // or new would not be empty.
  ASSERT_TRUE(folders.Ensure(t / "was/there/new/deeper"));
  ASSERT_TRUE(folders.Ensure(t / "was/kept"));
  // Succeeds on a folder that was already there, which must not count as made: it is empty again
  // once new is gone, yet has to stay.
  ASSERT_TRUE(folders.Ensure(t / "was/there"));
  t.Write("was/kept/finished.txt", "a file extracted before the cancel");
  // A file stands where a folder is needed, so nothing can be made below it.
  EXPECT_FALSE(folders.Ensure(t.Write("file", "") / "below"));
  folders.RemoveEmptyMade();
  EXPECT_FALSE(fs::exists(t / "was/there/new"));
  EXPECT_TRUE(fs::exists(t / "was/there"));
  EXPECT_TRUE(fs::exists(t / "was/kept/finished.txt"));
}

}  // namespace

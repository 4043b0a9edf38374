// Deflate or stored, decided piece by piece: whatever the layout of a file (an incompressible head,
// tail or middle, runs of both), its entry is about as small as one deflate stream of it, the same
// bytes at any thread count, and readable by unzip, 7-Zip and Python's zipfile. Also with a password
// and in an update.
#include <gtest/gtest.h>

#include "archivers/common/errors.h"
#include "archivers/common/job.h"
#include "archivers/common/tree_walk.h"
#include "archivers/zip/zip_reader.h"
#include "archivers/zip/zip_writer.h"
#include "tests/zip/zip_write_util.h"

namespace {

using arc_test::TempDir;
using zw_test::Collect;
using zw_test::Find;
using zw_test::Incompressible;
using zw_test::Prose;
using zw_test::ReadDir;

struct Layout {
  const char* name;
  std::string data;
  bool stored;  // the entry as a whole is stored
};

// Sizes are not multiples of the 256 KiB piece, so pieces also mix both kinds of data.
std::vector<Layout> Layouts() {
  const size_t k = 1000;
  return {
      {"head.bin", Incompressible(300 * k, 1) + Prose(1000 * k, 2), false},
      {"tail.bin", Prose(1000 * k, 3) + Incompressible(300 * k, 4), false},
      {"middle.bin", Prose(500 * k, 5) + Incompressible(300 * k, 6) + Prose(500 * k, 7), false},
      {"alternating.bin",
       Incompressible(300 * k, 8) + Prose(300 * k, 9) + Incompressible(300 * k, 10) + Prose(300 * k, 11), false},
      {"random.bin", Incompressible(1000 * k, 12), true},
      {"text.bin", Prose(1000 * k, 13), false},
      {"empty.bin", "", true},
      {"one.bin", "x", true},
  };
}

TEST(ZipWriteLayouts, EveryLayoutIsAsSmallAsOneDeflateStreamAtAnyThreadCount) {
  TempDir t;
  const std::vector<Layout> layouts = Layouts();
  for (const Layout& l : layouts) t.Write(std::string("src/") + l.name, l.data);
  const auto items = Collect(t / "src");
  for (int level : {9, 1}) {
    SCOPED_TRACE("level " + std::to_string(level));
    zip::WriteOptions o;
    o.level = level;
    zw_test::WriteAtTwoThreadCounts(t / "one.zip", t / "four.zip", items, o, 4);
    zw_test::ExpectPeersAccept(t / "four.zip", zip_test::ListTree(t / "src"));
    zw_test::ExpectPythonReads(t / "four.zip");

    const zip::Archive a = ReadDir(t / "four.zip");
    for (const Layout& l : layouts) {
      SCOPED_TRACE(l.name);
      const zip::Entry* e = Find(a, l.name);
      ASSERT_TRUE(e);
      EXPECT_EQ(e->method, l.stored ? zip::kMethodStored : zip::kMethodDeflate);
      EXPECT_LE(e->compressed_size, l.stored ? l.data.size() : zw_test::SizeLimit(l.data, level));
    }
  }
}

// Traditional encryption and an update onto an existing archive go through the same choice: the
// incompressible head does not make the rest of the file stored.
TEST(ZipWriteLayouts, EncryptedAndUpdatedEntriesAreDecidedPieceByPiece) {
  TempDir t;
  const std::string head = Incompressible(300000, 21) + Prose(1000000, 22);
  t.Write("src/memo.txt", "memo");
  arc::ScriptedJobHost host;
  zip::WriteOptions o;
  o.level = 9;
  o.update = true;
  ASSERT_EQ(zip::WriteArchive(t / "up.zip", Collect(t / "src"), o, host), arc::kOk);
  t.Write("src/head.bin", head);
  ASSERT_EQ(zip::WriteArchive(t / "up.zip", Collect(t / "src"), o, host), arc::kOk);
  o.update = false;
  o.password = "p w";
  ASSERT_EQ(zip::WriteArchive(t / "pw.zip", Collect(t / "src"), o, host), arc::kOk);

  const uint64_t limit = zw_test::SizeLimit(head, 9);
  const zip::Archive up = ReadDir(t / "up.zip");
  ASSERT_EQ(up.entries.size(), 2u);
  EXPECT_EQ(up.entries[0].name, "memo.txt");
  EXPECT_EQ(up.entries[1].method, zip::kMethodDeflate);
  EXPECT_LE(up.entries[1].compressed_size, limit);
  zw_test::ExpectPeersAccept(t / "up.zip", zip_test::ListTree(t / "src"));

  const zip::Archive pw = ReadDir(t / "pw.zip");
  const zip::Entry* e = Find(pw, "head.bin");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->encryption, zip::Encryption::kTraditional);
  EXPECT_EQ(e->method, zip::kMethodDeflate);
  EXPECT_LE(e->compressed_size, limit + zip::kTraditionalHeaderSize);
  zw_test::ExpectPeersAccept(t / "pw.zip", zip_test::ListTree(t / "src"), "p w");
}

}  // namespace

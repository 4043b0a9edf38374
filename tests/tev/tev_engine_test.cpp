// The TEV engine on real files: round trips, updates, damaged and hostile archives, overwrite answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "archivers/common/codepage.h"
#include "archivers/common/errors.h"
#include "archivers/common/job.h"
#include "archivers/common/tree_walk.h"
#include "archivers/tev/tev.h"
#include "archivers/tev/tev_archive.h"
#include "archivers/tev/tev_extract.h"
#include "archivers/common/sha256.h"
#include "archivers/tev/tev_writer.h"
#include "tests/common/test_files.h"
#include "tests/tev/tev_test_util.h"

namespace fs = std::filesystem;
using namespace arc;
using namespace arc::tev;
using arc_test::TempDir;
using tev_test::ReadAll;
using tev_test::Snapshot;

namespace {

// A tree with what matters to the format: many small similar files, an empty file, empty folders,
// Japanese names, a file across several blocks and an incompressible one.
void MakeTree(const TempDir& d, const std::string& root) {
  for (int i = 0; i < 40; ++i) d.Write(root + "/inc/h" + std::to_string(i) + ".h", tev_test::TextBytes(3000 + i * 97, i));
  d.Write(root + "/empty.txt", "");
  d.Mkdir(root + "/空のフォルダ/下");
  d.Write(root + "/日本語/ファイル名.txt", "こんにちは");
  d.Write(root + "/big.bin", tev_test::TextBytes(3 * 1024 * 1024 + 123, 99));
  d.Write(root + "/random.bin", tev_test::RandomBytes(700 * 1024, 5));
#ifndef _WIN32
  d.Write(root + "/inc/CASE.h", "upper");  // two files here, one for Windows
  d.Write(root + "/inc/case.h", "lower");
#endif
}

std::vector<SourceItem> Collect(const fs::path& base, const std::string& pattern = "*.*") {
  std::vector<SourceItem> items;
  WalkOptions o;
  EXPECT_TRUE(CollectSources(base, pattern, o, &items));
  return items;
}

int Write(const fs::path& archive, const std::vector<SourceItem>& items, unsigned threads = 0,
          uint32_t block = kDefaultBlockSize) {
  ScriptedJobHost host;
  WriteOptions o;
  o.threads = threads;
  o.block_size = block;
  return WriteArchive(archive, items, o, host);
}

int Extract(const fs::path& archive, const fs::path& dest, ScriptedJobHost* host = nullptr,
            std::vector<std::string> patterns = {}) {
  ScriptedJobHost local;
  ExtractOptions o;
  o.patterns = std::move(patterns);
  return ExtractArchive(archive, dest, o, host ? *host : local);
}

void Corrupt(const fs::path& p, uint64_t offset) {
  std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
  f.seekg(static_cast<std::streamoff>(offset));
  char c;
  f.read(&c, 1);
  c = static_cast<char>(c ^ 0x40);
  f.seekp(static_cast<std::streamoff>(offset));
  f.write(&c, 1);
}

void WriteBytes(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

}  // namespace

TEST(TevRoundTrip, TreeComesBackWithTimesAndOutputDoesNotDependOnThreads) {
  TempDir d;
  MakeTree(d, "src");
  auto items = Collect(d / "src");
  ASSERT_EQ(Write(d / "one.tev", items, 1, 256 * 1024), kOk);
  ASSERT_EQ(Write(d / "many.tev", items, 8, 256 * 1024), kOk);
  EXPECT_EQ(ReadAll(d / "one.tev"), ReadAll(d / "many.tev"));
  EXPECT_TRUE(CheckArchive(d / "one.tev"));

  Archive a;
  ASSERT_EQ(a.Open(d / "one.tev"), kOk);
  EXPECT_GT(a.table().blocks.size(), 3u);            // the big file spans blocks
  EXPECT_EQ(a.table().entries.size(), items.size());
  bool some_stored = false;
  for (const auto& b : a.table().blocks) some_stored |= b.method == kStored;
  EXPECT_TRUE(some_stored);                          // random data is not deflated
  EXPECT_LT(a.size(), 3u * 1024 * 1024);             // text compresses

  ASSERT_EQ(Extract(d / "one.tev", d / "out/new/deep"), kOk);
  EXPECT_EQ(Snapshot(d / "src"), Snapshot(d / "out/new/deep"));

  // The writer's own block size comes from the input alone: this 4 MB input still makes blocks
  // for several cores (which get match finder threads at 8), the same ones at any thread count.
  ASSERT_EQ(Write(d / "own1.tev", items, 1, 0), kOk);
  ASSERT_EQ(Write(d / "own2.tev", items, 2, 0), kOk);
  ASSERT_EQ(Write(d / "own8.tev", items, 8, 0), kOk);
  EXPECT_EQ(ReadAll(d / "own1.tev"), ReadAll(d / "own8.tev"));
  EXPECT_EQ(ReadAll(d / "own1.tev"), ReadAll(d / "own2.tev"));
  Archive own;
  ASSERT_EQ(own.Open(d / "own1.tev"), kOk);
  EXPECT_GE(own.table().blocks.size(), 2u);
}

TEST(TevRoundTrip, EmptyArchiveAndSingleFile) {
  TempDir d;
  d.Mkdir("empty");
  ASSERT_EQ(Write(d / "e.tev", Collect(d / "empty")), kOk);
  EXPECT_TRUE(CheckArchive(d / "e.tev"));
  ASSERT_EQ(Extract(d / "e.tev", d / "x", nullptr, {"*.*"}), kOk);
  EXPECT_TRUE(fs::is_directory(d / "x"));
  EXPECT_EQ(Extract(d / "e.tev", d / "x", nullptr, {"no such name"}), kErrNoFiles);
  d.Write("one/a.txt", "single");
  ASSERT_EQ(Write(d / "s.tev", Collect(d / "one", "a.txt")), kOk);
  ASSERT_EQ(Extract(d / "s.tev", d / "y"), kOk);
  EXPECT_EQ(Snapshot(d / "one"), Snapshot(d / "y"));
}

TEST(TevUpdate, KeepsOtherEntriesReplacesSameNamesAndCopiesKeptBlocks) {
  TempDir d;
  d.Write("v1/keep.txt", tev_test::TextBytes(50000, 1));
  d.Write("v1/Same.txt", "old content");
  d.Write("v1/dir/old.txt", "stays");
  ASSERT_EQ(Write(d / "a.tev", Collect(d / "v1"), 0, 16 * 1024), kOk);
  std::string before = ReadAll(d / "a.tev");

#ifdef _WIN32
  d.Write("v2/same.txt", "new content, longer than before");  // the same file for Windows
#else
  d.Write("v2/Same.txt", "new content, longer than before");
#endif
  d.Write("v2/dir/added.txt", "added");
  ASSERT_EQ(Write(d / "a.tev", Collect(d / "v2"), 0, 16 * 1024), kOk);
  ASSERT_TRUE(CheckArchive(d / "a.tev"));
  ASSERT_EQ(Extract(d / "a.tev", d / "out"), kOk);
  auto s = Snapshot(d / "out", false);
  EXPECT_EQ(s["keep.txt"].data, tev_test::TextBytes(50000, 1));
  EXPECT_EQ(s["dir/old.txt"].data, "stays");
  EXPECT_EQ(s["dir/added.txt"].data, "added");
#ifdef _WIN32
  EXPECT_EQ(s["same.txt"].data, "new content, longer than before");
  EXPECT_EQ(s.count("Same.txt"), 0u);
#else
  EXPECT_EQ(s["Same.txt"].data, "new content, longer than before");
#endif
  // The kept file's compressed blocks were copied, not compressed again.
  Archive old, now;
  WriteBytes(d / "before.tev", before);
  ASSERT_EQ(old.Open(d / "before.tev"), kOk);
  ASSERT_EQ(now.Open(d / "a.tev"), kOk);
  std::string first;
  ASSERT_EQ(old.ReadStored(0, &first), kOk);
  EXPECT_NE(ReadAll(d / "a.tev").find(first), std::string::npos);
}

// Files equal byte for byte are stored once (format 4.0): the copies' entries point at the first
// one's data, also where it spans blocks, and an update that replaces the first keeps the copies
// whole. Files of one size but other bytes, and copies too small to look for, are stored each.
TEST(TevCopies, StoredOnceAndExtractedWhole) {
  TempDir d;
  const std::string big = tev_test::TextBytes(300000, 3), small = tev_test::TextBytes(1000, 5);
  d.Write("src/a/orig.txt", big);
  d.Write("src/b/copy.txt", big);
  d.Write("src/c/copy2.txt", big);
  d.Write("src/other.txt", tev_test::TextBytes(300000, 4));
  d.Write("src/s1.txt", small);
  d.Write("src/s2.txt", small);
  auto items = Collect(d / "src");
  ASSERT_EQ(Write(d / "one.tev", items, 1, 64 * 1024), kOk);
  ASSERT_EQ(Write(d / "many.tev", items, 8, 64 * 1024), kOk);
  EXPECT_EQ(ReadAll(d / "one.tev"), ReadAll(d / "many.tev"));
  EXPECT_EQ(ReadAll(d / "one.tev")[8], 4);
  EXPECT_TRUE(CheckArchive(d / "one.tev"));
  {
    Archive a;
    ASSERT_EQ(a.Open(d / "one.tev"), kOk);
    std::map<std::string, uint64_t> offset;
    for (const EntryRecord& e : a.table().entries) offset[e.name] = e.offset;
    EXPECT_EQ(offset["b/copy.txt"], offset["a/orig.txt"]);
    EXPECT_EQ(offset["c/copy2.txt"], offset["a/orig.txt"]);
    EXPECT_NE(offset["other.txt"], offset["a/orig.txt"]);
    EXPECT_NE(offset["s1.txt"], offset["s2.txt"]);
    EXPECT_EQ(a.table().stream_size, 2 * big.size() + 2 * small.size());
  }
  ASSERT_EQ(Extract(d / "one.tev", d / "out"), kOk);
  EXPECT_EQ(Snapshot(d / "src"), Snapshot(d / "out"));
  ASSERT_EQ(Extract(d / "one.tev", d / "only", nullptr, {"c"}), kOk);
  EXPECT_EQ(ReadAll(d / "only/c/copy2.txt"), big);

  // Replacing the first leaves the copies sharing its old data.
  d.Write("v2/a/orig.txt", "replaced");
  ASSERT_EQ(Write(d / "one.tev", Collect(d / "v2"), 0, 64 * 1024), kOk);
  EXPECT_EQ(ReadAll(d / "one.tev")[8], 4);
  ASSERT_EQ(Extract(d / "one.tev", d / "out2"), kOk);
  EXPECT_EQ(ReadAll(d / "out2/a/orig.txt"), "replaced");
  EXPECT_EQ(ReadAll(d / "out2/b/copy.txt"), big);
  EXPECT_EQ(ReadAll(d / "out2/c/copy2.txt"), big);

  // Without copies the archive stays 3.0, which older readers read.
  ASSERT_EQ(Write(d / "plain.tev", Collect(d / "src", "other.txt")), kOk);
  EXPECT_EQ(ReadAll(d / "plain.tev")[8], 3);
}

// Copies are known by their SHA-256: the digests of the standard's examples, fed in odd pieces, and
// of lengths at the padding's edges (55, 56 and 64 bytes, as sha256sum gives them).
TEST(TevCopies, Sha256Digests) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {std::string(55, 'x'), "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072"},
      {std::string(56, 'x'), "04c26261370ee7541549d16dee320c723e3fd14671e66a099afe0a377c16888e"},
      {std::string(64, 'x'), "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c"},
  };
  for (const auto& [text, hex] : cases) {
    Sha256 h;
    for (size_t i = 0; i < text.size(); i += 7) h.Update(text.data() + i, std::min<size_t>(7, text.size() - i));
    std::string got;
    for (uint8_t b : h.Final()) {
      got += "0123456789abcdef"[b >> 4];
      got += "0123456789abcdef"[b & 15];
    }
    EXPECT_EQ(got, hex) << text.size();
  }
}

// A range shared by two entries is a copy only from 4.0 on, and only when it is the very same range.
TEST(TevCopies, SharedRangesOnlyAsWholeCopiesOf40) {
  const std::string data = "0123456789";
  auto decode = [](const std::vector<EntryRecord>& entries, uint16_t major) {
    Table t;
    BlockRecord b;
    b.offset = 32;
    b.stored_size = b.raw_size = 10;
    b.method = kStored;
    t.blocks = {b};
    t.entries = entries;
    const std::string raw = EncodeTable(t, major);
    Table back;
    return DecodeTable(reinterpret_cast<const uint8_t*>(raw.data()), raw.size(), 1000, &back, major);
  };
  const std::vector<EntryRecord> copy = {tev_test::FileEntry("a", data, 0), tev_test::FileEntry("b", data, 0)};
  EXPECT_EQ(decode(copy, 4), kOk);
  EXPECT_EQ(decode(copy, 3), kErrDamaged);
  EXPECT_EQ(decode({tev_test::FileEntry("a", data, 0), tev_test::FileEntry("b", "01234", 0)}, 4), kErrDamaged);
  EXPECT_EQ(decode({tev_test::FileEntry("a", data, 0), tev_test::FileEntry("b", data, 0),
                    tev_test::FileEntry("c", "56789", 5)}, 4), kErrDamaged);
}

// An added item replaces one entry: its exact name first, else the one Windows takes for the same
// file. Adding A.txt to an archive holding A.txt and a.txt (made on a case-sensitive system) keeps
// a.txt; adding B.TXT replaces b.txt on Windows.
TEST(TevUpdate, EachItemReplacesOneEntryExactNameFirst) {
  TempDir d;
  WriteBytes(d / "two.tev", tev_test::BuildArchive({"firstsecondbee"}, {tev_test::FileEntry("A.txt", "first", 0),
                                                                         tev_test::FileEntry("a.txt", "second", 5),
                                                                         tev_test::FileEntry("b.txt", "bee", 11)}));
  ASSERT_TRUE(CheckArchive(d / "two.tev"));
  d.Write("v/A.txt", "new");
  d.Write("v/B.TXT", "BEE!");
  ASSERT_EQ(Write(d / "two.tev", Collect(d / "v")), kOk);
  ASSERT_TRUE(CheckArchive(d / "two.tev"));
  Archive ar;
  ASSERT_EQ(ar.Open(d / "two.tev"), kOk);
  std::map<std::string, uint32_t> crcs;
  for (const EntryRecord& e : ar.table().entries) crcs[e.name] = e.crc;
  const uint32_t crc_new = tev_test::FileEntry("x", "new", 0).crc, crc_second = tev_test::FileEntry("x", "second", 0).crc;
  EXPECT_EQ(crcs["A.txt"], crc_new);
  EXPECT_EQ(crcs["a.txt"], crc_second);
#ifdef _WIN32
  EXPECT_EQ(crcs.count("b.txt"), 0u);
  EXPECT_EQ(crcs.size(), 3u);
#else
  EXPECT_EQ(crcs.size(), 4u);
#endif
}

TEST(TevUpdate, AFailedUpdateLeavesTheArchiveAsItWas) {
  TempDir d;
  d.Write("src/a.txt", "aaa");
  ASSERT_EQ(Write(d / "arc/a.tev", Collect(d / "src")), kErrWrite);  // no folder for it: nothing made
  fs::create_directories(d / "arc");
  ASSERT_EQ(Write(d / "arc/a.tev", Collect(d / "src")), kOk);
  std::string before = ReadAll(d / "arc/a.tev");

  // A source that vanished between the walk and the read.
  auto items = Collect(d / "src");
  d.Write("src/b.txt", "bbbb");
  auto more = Collect(d / "src");
  fs::remove(d / "src/b.txt");
  EXPECT_EQ(Write(d / "arc/a.tev", more), kErrRead);
  EXPECT_EQ(ReadAll(d / "arc/a.tev"), before);

  // A cancel.
  ScriptedJobHost cancel;
  cancel.cancel = true;
  EXPECT_EQ(WriteArchive(d / "arc/a.tev", items, WriteOptions{}, cancel), kErrCancelled);
  EXPECT_EQ(ReadAll(d / "arc/a.tev"), before);
  // No temporary file stays behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(d / "arc"), fs::directory_iterator()), 1);

  // An existing file that is not a TEV archive (or a damaged one) is never replaced.
  d.Write("arc/other.tev", "precious, not an archive");
  EXPECT_EQ(Write(d / "arc/other.tev", items), kErrNotArchive);
  EXPECT_EQ(ReadAll(d / "arc/other.tev"), "precious, not an archive");
  Corrupt(d / "arc/a.tev", before.size() - 10);
  std::string damaged = ReadAll(d / "arc/a.tev");
  EXPECT_EQ(Write(d / "arc/a.tev", items), kErrDamaged);
  EXPECT_EQ(ReadAll(d / "arc/a.tev"), damaged);
}

// Blocks an update keeps are checked as extraction checks them, before anything is copied: an
// archive that x calls damaged is refused by a as damaged, and stays as it was.
TEST(TevUpdate, KeptBlocksThatExtractionRefusesAreRefused) {
  TempDir d;
  const std::string text = tev_test::TextBytes(1000, 7);
  const std::string lzma = tev_test::LzmaStored(text);
  std::string tiny_dict = lzma;  // the properties say a 100-byte dictionary
  tiny_dict[1] = 100;
  tiny_dict[2] = tiny_dict[3] = tiny_dict[4] = 0;
  EntryRecord wrong_crc = tev_test::FileEntry("kept.txt", text, 0);
  wrong_crc.crc ^= 1;
  std::string deflated;
  ASSERT_EQ(EncodeBlock(reinterpret_cast<const uint8_t*>(text.data()), text.size(), 6, &deflated), kDeflate);
  struct Case {
    const char* what;
    tev_test::StoredBlock block;
    EntryRecord entry;
    int rc;
  } cases[] = {
      {"sound", {kLzma, lzma, 1000}, tev_test::FileEntry("kept.txt", text, 0), kOk},
      {"100-byte dictionary", {kLzma, tiny_dict, 1000}, tev_test::FileEntry("kept.txt", text, 0), kErrDamaged},
      {"2,000 raw bytes declared, 1,000 given", {kLzma, lzma, 2000}, tev_test::FileEntry("kept.txt", text, 0),
       kErrDamaged},
      {"a kept file's CRC", {kLzma, lzma, 1000}, wrong_crc, kErrDamaged},
      {"a deflate block declaring 2,000 raw bytes", {kDeflate, deflated, 2000}, tev_test::FileEntry("kept.txt", text, 0),
       kErrDamaged},
  };
  d.Write("src/new.txt", "new");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = tev_test::BuildStoredArchive({c.block}, {c.entry});
    WriteBytes(d / "k.tev", bytes);
    fs::remove_all(d / "out");
    if (c.rc != kOk) {
      EXPECT_NE(Extract(d / "k.tev", d / "out"), kOk) << "x refuses it too";
    }
    EXPECT_EQ(Write(d / "k.tev", Collect(d / "src")), c.rc);
    if (c.rc != kOk) {
      EXPECT_EQ(ReadAll(d / "k.tev"), bytes);
      continue;
    }
    fs::remove_all(d / "out");
    ASSERT_EQ(Extract(d / "k.tev", d / "out"), kOk);
    EXPECT_EQ(ReadAll(d / "out/kept.txt"), text);
    EXPECT_EQ(ReadAll(d / "out/new.txt"), "new");
  }
}

TEST(TevCheck, OnlyReadableArchivesPass) {
  TempDir d;
  d.Write("src/a.txt", tev_test::TextBytes(10000, 3));
  ASSERT_EQ(Write(d / "good.tev", Collect(d / "src")), kOk);
  const std::string good = ReadAll(d / "good.tev");
  EXPECT_TRUE(CheckArchive(d / "good.tev"));
  EXPECT_FALSE(CheckArchive(d / "missing.tev"));
  EXPECT_FALSE(CheckArchive(d / "src"));
  WriteBytes(d / "zero.tev", "");
  EXPECT_FALSE(CheckArchive(d / "zero.tev"));
  WriteBytes(d / "text.tev", std::string(200, 'x'));
  EXPECT_FALSE(CheckArchive(d / "text.tev"));
  // A flipped byte in the header, in the table, in the trailer; a truncation; bytes appended.
  for (size_t at : {size_t{9}, size_t{29}, good.size() - 60, good.size() - 20, good.size() - 1}) {
    std::string bad = good;
    bad[at] = static_cast<char>(bad[at] ^ 1);
    WriteBytes(d / "bad.tev", bad);
    EXPECT_FALSE(CheckArchive(d / "bad.tev")) << at;
  }
  WriteBytes(d / "bad.tev", good.substr(0, good.size() - 1));
  EXPECT_FALSE(CheckArchive(d / "bad.tev"));
  WriteBytes(d / "bad.tev", good + "x");
  EXPECT_FALSE(CheckArchive(d / "bad.tev"));
  // A newer major version is not ours to read.
  std::string newer = good;
  newer[8] = static_cast<char>(kVersionMajor + 1);
  uint32_t crc = Crc32(newer.data(), 28);
  for (int i = 0; i < 4; ++i) newer[28 + i] = static_cast<char>(crc >> (8 * i));
  WriteBytes(d / "newer.tev", newer);
  EXPECT_FALSE(CheckArchive(d / "newer.tev"));
}

TEST(TevExtract, DamagedDataIsAnErrorAndLeavesNoFileAsIfWhole) {
  TempDir d;
  const std::string a = tev_test::TextBytes(5000, 1), b = tev_test::TextBytes(7000, 2);
  // Entry crc wrong for b.
  auto eb = tev_test::FileEntry("b.txt", b, a.size());
  eb.crc ^= 1;
  WriteBytes(d / "crc.tev", tev_test::BuildArchive({a + b}, {tev_test::FileEntry("a.txt", a, 0), eb}));
  ASSERT_TRUE(CheckArchive(d / "crc.tev"));
  EXPECT_EQ(Extract(d / "crc.tev", d / "o1"), kErrCrc);
  EXPECT_EQ(ReadAll(d / "o1/a.txt"), a);
  EXPECT_FALSE(fs::exists(d / "o1/b.txt"));
  EXPECT_EQ(std::distance(fs::directory_iterator(d / "o1"), fs::directory_iterator()), 1);

  // A damaged block: the files in it are not written, those in other blocks are.
  std::string arc = tev_test::BuildArchive({a, b}, {tev_test::FileEntry("a.txt", a, 0), tev_test::FileEntry("b.txt", b, a.size())});
  WriteBytes(d / "blk.tev", arc);
  Archive x;
  ASSERT_EQ(x.Open(d / "blk.tev"), kOk);
  Corrupt(d / "blk.tev", x.table().blocks[1].offset + 3);
  EXPECT_EQ(Extract(d / "blk.tev", d / "o2"), kErrDamaged);
  EXPECT_EQ(ReadAll(d / "o2/a.txt"), a);
  EXPECT_FALSE(fs::exists(d / "o2/b.txt"));
}

// A name Windows cannot hold comes out renamed and listed; a drive name is skipped (0x800B) and
// the others still come out.
TEST(TevExtract, NamesWindowsCannotHoldAreRenamedDrivesSkipped) {
  TempDir d;
  const std::pair<const char*, const char*> renamed[] = {{"sub/C:evil", "sub/C_evil"}, {"CON", "_CON"},
                                                         {"sub/nul.txt", "sub/_nul.txt"}, {"a:stream", "a_stream"},
                                                         {"dots/...", "dots/_"}, {"ctl\x01", "ctl_"}};
  for (const auto& [name, mapped] : renamed) {
    SCOPED_TRACE(name);
    WriteBytes(d / "h.tev", tev_test::BuildArchive({"abc"}, {tev_test::FileEntry("fine.txt", "", 0),
                                                             tev_test::FileEntry(name, "abc", 0)}));
    ScriptedJobHost host;
    EXPECT_EQ(Extract(d / "h.tev", d / "out", &host), kOk);
    EXPECT_EQ(ReadAll(d / "out" / mapped), "abc");
    EXPECT_TRUE(fs::exists(d / "out/fine.txt"));
    EXPECT_EQ(host.notes.size(), 1u);
    fs::remove_all(d / "out");
  }
#ifndef _WIN32
  // Our writer on Linux stores such names as they are; extraction gives them Windows names.
  d.Write("unix/a:b.txt", "ab");
  d.Write("unix/CON.txt", "con");
  d.Write("unix/what?.txt", "q");
  ASSERT_EQ(Write(d / "unix.tev", Collect(d / "unix")), kOk);
  ScriptedJobHost unix_host;
  EXPECT_EQ(Extract(d / "unix.tev", d / "out", &unix_host), kOk);
  EXPECT_EQ(arc_test::ListTree(d / "out"),
            (std::map<std::string, std::string>{{"a_b.txt", "ab"}, {"_CON.txt", "con"}, {"what_.txt", "q"}}));
  EXPECT_EQ(unix_host.notes.size(), 3u);
  fs::remove_all(d / "out");
#endif
  WriteBytes(d / "h.tev", tev_test::BuildArchive({"abc"}, {tev_test::FileEntry("C:/evil.txt", "abc", 0),
                                                           tev_test::FileEntry("fine.txt", "abc", 0)}));
  ScriptedJobHost host;
  EXPECT_EQ(Extract(d / "h.tev", d / "out", &host), kErrUnsafeName);
  EXPECT_EQ(ReadAll(d / "out/fine.txt"), "abc");
  EXPECT_EQ(std::distance(fs::directory_iterator(d / "out"), fs::directory_iterator()), 1);
  EXPECT_EQ(host.notes, std::vector<std::string>{"skipped: C:/evil.txt"});
  fs::remove_all(d / "out");
  // Names the format itself forbids make the table unreadable.
  for (const char* name : {"../up", "/abs", "a//b", "a\\b", "trail/", ""}) {
    WriteBytes(d / "h.tev", tev_test::BuildArchive({"abc"}, {tev_test::FileEntry(name, "abc", 0)}));
    EXPECT_FALSE(CheckArchive(d / "h.tev")) << name;
    EXPECT_EQ(Extract(d / "h.tev", d / "out"), kErrDamaged) << name;
  }
  // "." components, which other writers put in front of names, are read and mean "here".
  WriteBytes(d / "h.tev", tev_test::BuildArchive({"abc"}, {tev_test::FileEntry("./x", "abc", 0)}));
  EXPECT_EQ(Extract(d / "h.tev", d / "out"), kOk);
  EXPECT_EQ(ReadAll(d / "out/x"), "abc");
}

TEST(TevExtract, HostileTablesAreRefused) {
  TempDir d;
  const std::string data = "0123456789";
  std::vector<std::vector<EntryRecord>> cases = {
      {tev_test::FileEntry("a", data, 0), tev_test::FileEntry("b", "23456", 2)},  // overlapping data
      {tev_test::FileEntry("a", data, 1)},                                        // past the stream end
      {tev_test::FileEntry("a", data, ~0ull - 2)},                                // offset overflow
  };
  EntryRecord dir = tev_test::FileEntry("d", data, 0);
  dir.type = kDirectory;  // a folder with a size
  cases.push_back({dir});
  EntryRecord odd = tev_test::FileEntry("e", data, 0);
  odd.type = 7;
  cases.push_back({odd});
  for (const auto& entries : cases) {
    WriteBytes(d / "h.tev", tev_test::BuildArchive({data}, entries));
    EXPECT_FALSE(CheckArchive(d / "h.tev"));
    EXPECT_NE(Extract(d / "h.tev", d / "out"), kOk);
    EXPECT_FALSE(fs::exists(d / "out"));
  }
  // Counts far beyond what the table holds.
  Table t;
  std::string raw = EncodeTable(t);
  raw[4] = raw[5] = raw[6] = raw[7] = '\xff';
  EXPECT_EQ(DecodeTable(reinterpret_cast<const uint8_t*>(raw.data()), raw.size(), 1000, &t), kErrDamaged);
  raw = EncodeTable(Table{});
  raw[8] = raw[9] = raw[10] = raw[11] = '\xff';
  EXPECT_EQ(DecodeTable(reinterpret_cast<const uint8_t*>(raw.data()), raw.size(), 1000, &t), kErrDamaged);
}

TEST(TevExtract, ExistingFilesAreReplacedOnlyWhenTheAnswerSaysSo) {
  TempDir d;
  d.Write("src/a.txt", "new a");
  d.Write("src/b.txt", "new b");
  ASSERT_EQ(Write(d / "x.tev", Collect(d / "src")), kOk);
  struct Case {
    std::vector<OverwriteAnswer> answers;
    int result;
    const char *a, *b;
  };
  const Case cases[] = {
      {{OverwriteAnswer::kNo, OverwriteAnswer::kYes}, kErrSkipped, "old a", "new b"},
      {{OverwriteAnswer::kYesToAll}, kOk, "new a", "new b"},
      {{OverwriteAnswer::kNoToAll}, kErrSkipped, "old a", "old b"},
      {{OverwriteAnswer::kCancel}, kErrCancelled, "old a", "old b"},
  };
  for (const Case& c : cases) {
    d.Write("out/a.txt", "old a");
    d.Write("out/b.txt", "old b");
    ScriptedJobHost host;
    host.overwrite_answers = c.answers;
    EXPECT_EQ(Extract(d / "x.tev", d / "out", &host), c.result);
    EXPECT_EQ(ReadAll(d / "out/a.txt"), c.a);
    EXPECT_EQ(ReadAll(d / "out/b.txt"), c.b);
    EXPECT_EQ(std::distance(fs::directory_iterator(d / "out"), fs::directory_iterator()), 2);
  }
}

// The files of one block are created on several threads; the questions about existing ones still
// come in the archive's order, and a cancel leaves every file either as it was or whole.
TEST(TevExtract, QuestionsKeepTheirOrderWhenABlockIsWrittenOnThreads) {
  TempDir d;
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) {
    names.push_back("f" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".txt");
    d.Write("src/" + names.back(), tev_test::RandomBytes(700 + 37 * i, i));
  }
  ASSERT_EQ(Write(d / "x.tev", Collect(d / "src")), kOk);
  const std::vector<int> existing = {3, 17, 18, 31};
  struct Case {
    std::vector<OverwriteAnswer> answers;
    int result;
  };
  const Case cases[] = {
      {{OverwriteAnswer::kNo, OverwriteAnswer::kYes, OverwriteAnswer::kNo, OverwriteAnswer::kYes}, kErrSkipped},
      {{OverwriteAnswer::kNo, OverwriteAnswer::kCancel}, kErrCancelled},
  };
  int n = 0;
  for (const Case& c : cases) {
    for (int round = 0; round < 5; ++round) {
      SCOPED_TRACE(std::to_string(n) + "/" + std::to_string(round));
      const fs::path out = d / ("out" + std::to_string(n) + "_" + std::to_string(round));
      for (int i : existing) d.Write(out.filename().string() + "/" + names[i], "old");
      ScriptedJobHost host;
      host.overwrite_answers = c.answers;
      ExtractOptions o;
      o.threads = 8;
      ASSERT_EQ(ExtractArchive(d / "x.tev", out, o, host), c.result);
      std::vector<std::string> expected;
      for (size_t k = 0; k < c.answers.size(); ++k)
        expected.push_back("overwrite " + arc::PathToUtf8(out / names[existing[k]]));
      EXPECT_EQ(host.asked, expected);
      for (size_t i = 0; i < names.size(); ++i) {
        const fs::path p = out / names[i];
        const std::string whole = ReadAll(d / "src" / names[i]);
        const bool asked_yes = (i == 17 || i == 31) && c.result == kErrSkipped;
        if (std::find(existing.begin(), existing.end(), static_cast<int>(i)) != existing.end()) {
          EXPECT_EQ(ReadAll(p), asked_yes ? whole : "old") << names[i];
        } else if (c.result == kErrSkipped || i < 17) {
          EXPECT_EQ(ReadAll(p), whole) << names[i];
        } else if (fs::exists(p)) {
          EXPECT_EQ(ReadAll(p), whole) << names[i] << " was begun beside the question";
        }
      }
      size_t entries = 0;
      for (auto it = fs::directory_iterator(out); it != fs::directory_iterator(); ++it) ++entries;
      EXPECT_LE(entries, names.size()) << "a temporary file is left";
    }
    ++n;
  }
}

// Two entries of one name in different blocks would be written by two threads over one another: the
// second is asked about as an existing file, and exactly one of them is written.
TEST(TevExtract, EntriesOfOneNameAreAskedAboutOnce) {
  TempDir d;
  const std::string a = tev_test::RandomBytes(3000, 1), b = tev_test::RandomBytes(5000, 2);
  WriteBytes(d / "dup.tev", tev_test::BuildArchive({a, b}, {tev_test::FileEntry("t.txt", a, 0),
                                                            tev_test::FileEntry("t.txt", b, a.size())}));
  struct Case {
    OverwriteAnswer answer;
    int result;
    const std::string* content;  // null: no file
  };
  const Case cases[] = {
      {OverwriteAnswer::kYes, kOk, &b},
      {OverwriteAnswer::kNo, kErrSkipped, &a},
      {OverwriteAnswer::kCancel, kErrCancelled, nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    const fs::path out = d / ("out" + std::to_string(n++));
    ScriptedJobHost host;
    host.overwrite_answers = {c.answer};
    EXPECT_EQ(Extract(d / "dup.tev", out, &host), c.result);
    EXPECT_EQ(host.asked.size(), 1u);
    if (c.content) {
      EXPECT_EQ(ReadAll(out / "t.txt"), *c.content);
      EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
    } else {
      EXPECT_FALSE(fs::exists(out / "t.txt"));
    }
  }
}

// The same two entries with a file of their name there: one question, about the file there, whose
// answer holds for both (the chosen entry is not asked about again at its create).
TEST(TevExtract, ANameSharedWithAFileThereIsAskedAboutOnce) {
  TempDir d;
  const std::string a = tev_test::RandomBytes(3000, 1), b = tev_test::RandomBytes(5000, 2);
  WriteBytes(d / "dup.tev", tev_test::BuildArchive({a, b}, {tev_test::FileEntry("t.txt", a, 0),
                                                            tev_test::FileEntry("t.txt", b, a.size())}));
  for (const OverwriteAnswer answer : {OverwriteAnswer::kYes, OverwriteAnswer::kNo}) {
    SCOPED_TRACE(answer == OverwriteAnswer::kYes ? "yes" : "no");
    d.Write("out/t.txt", "mine");
    ScriptedJobHost host;
    host.overwrite_answers = {answer, answer};
    EXPECT_EQ(Extract(d / "dup.tev", d / "out", &host), answer == OverwriteAnswer::kYes ? kOk : kErrSkipped);
    EXPECT_EQ(host.asked, std::vector<std::string>{"overwrite " + PathToUtf8(d / "out/t.txt")});
    EXPECT_EQ(ReadAll(d / "out/t.txt"), answer == OverwriteAnswer::kYes ? b : "mine");
    EXPECT_EQ(std::distance(fs::directory_iterator(d / "out"), fs::directory_iterator()), 1);
  }
}

#ifndef _WIN32
// A file over 4 GiB, sparse so that it costs little: 64-bit sizes and offsets through the writer,
// the table and the extractor (checked without writing 4 GiB back).
TEST(TevLarge, FileOver4GiB) {
  TempDir d;
  const uint64_t big = (4ull << 30) + 12345;
  fs::create_directories(d / "src");
  {
    std::ofstream f(d / "src/a_big.bin", std::ios::binary);
    f.seekp(static_cast<std::streamoff>(big - 5));
    f.write("tail!", 5);
  }
  d.Write("src/b_after.txt", "after the big one");
  WriteOptions o;
  o.group_by_extension = false;
  o.codec.method = kDeflate;  // the 64-bit paths are the point here, not the ratio
  o.codec.deflate_level = 1;
  o.block_size = kMaxBlockSize;
  ScriptedJobHost host;
  ASSERT_EQ(WriteArchive(d / "big.tev", Collect(d / "src"), o, host), kOk);
  Archive a;
  ASSERT_EQ(a.Open(d / "big.tev"), kOk);
  ASSERT_EQ(a.table().entries.size(), 2u);
  EXPECT_EQ(a.table().entries[0].size, big);
  EXPECT_EQ(a.table().entries[1].offset, big);
  ScriptedJobHost t;
  ExtractOptions test;
  test.test_only = true;
  EXPECT_EQ(ExtractArchive(d / "big.tev", d / "none", test, t), kOk);
  EXPECT_EQ(t.done, big + 17);
  ASSERT_EQ(Extract(d / "big.tev", d / "out", nullptr, {"b_after.txt"}), kOk);
  EXPECT_EQ(ReadAll(d / "out/b_after.txt"), "after the big one");
  EXPECT_FALSE(fs::exists(d / "out/a_big.bin"));
}
#endif

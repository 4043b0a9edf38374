// LZMA blocks and the format's 2.0 rules on real files: version 1.0 archives read and added to, the
// choice between compressing and storing a block, damaged LZMA blocks, and archives built to expand
// far beyond their size.
#include <gtest/gtest.h>

#include <fstream>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

#include "archivers/common/errors.h"
#include "archivers/common/job.h"
#include "archivers/common/tree_walk.h"
#include "archivers/tev/tev.h"
#include "archivers/tev/tev_archive.h"
#include "archivers/tev/tev_extract.h"
#include "archivers/tev/tev_writer.h"
#include "tests/tev/tev_test_util.h"

namespace fs = std::filesystem;
using namespace arc;
using namespace arc::tev;
using arc_test::TempDir;
using tev_test::ReadAll;
using tev_test::Snapshot;
using tev_test::StoredBlock;

namespace {

std::vector<SourceItem> Collect(const fs::path& base) {
  std::vector<SourceItem> items;
  EXPECT_TRUE(CollectSources(base, "*.*", WalkOptions{}, &items));
  return items;
}

int Write(const fs::path& archive, const fs::path& base, Method method, uint32_t block = 0) {
  ScriptedJobHost host;
  WriteOptions o;
  o.codec.method = method;
  o.block_size = block;
  return WriteArchive(archive, Collect(base), o, host);
}

int Extract(const fs::path& archive, const fs::path& dest) {
  ScriptedJobHost host;
  return ExtractArchive(archive, dest, ExtractOptions{}, host);
}

void WriteBytes(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

std::vector<uint8_t> Methods(const fs::path& archive) {
  Archive a;
  EXPECT_EQ(a.Open(archive), kOk);
  std::vector<uint8_t> m;
  for (const BlockRecord& b : a.table().blocks) m.push_back(b.method);
  return m;
}

uint16_t Major(const fs::path& archive) { return static_cast<uint16_t>(ReadAll(archive)[8]); }

size_t Count(const std::vector<uint8_t>& v, uint8_t x) { return static_cast<size_t>(std::count(v.begin(), v.end(), x)); }

// Runs of 1 MiB: random, text, random, text. Samples at the start and the middle of the whole see
// only random bytes; half of it compresses.
std::string AlternatingRuns() {
  std::string s;
  for (uint32_t i = 0; i < 4; ++i) {
    s += i % 2 == 0 ? tev_test::RandomBytes(1 << 20, i) : tev_test::TextBytes(1 << 20, i);
  }
  return s;
}

}  // namespace

// Archives of versions 1.0 (deflate blocks) and 2.0 (LZMA blocks, the table in records), as the
// writers before made them, extract; adding to them copies their blocks byte for byte and writes
// the new data in LZMA blocks, in a 3.0 archive.
TEST(TevVersions, OldArchivesExtractAndAreAddedTo) {
  struct Old {
    uint16_t major;
    Method method;
  } olds[] = {{1, kDeflate}, {2, kLzma}};
  for (const Old& v : olds) {
    SCOPED_TRACE(v.major);
    TempDir d;
    d.Write("v1/a.h", tev_test::TextBytes(300000, 1));
    d.Write("v1/sub/b.txt", "old b");
    d.Write("v1/noise.bin", tev_test::RandomBytes(200000, 3));
    {
      ScriptedJobHost host;
      WriteOptions o;
      o.codec.method = v.method;
      o.version = v.major;
      o.block_size = 64 * 1024;
      ASSERT_EQ(WriteArchive(d / "x.tev", Collect(d / "v1"), o, host), kOk);
    }
    EXPECT_EQ(Major(d / "x.tev"), v.major);
    auto old_methods = Methods(d / "x.tev");
    EXPECT_GT(Count(old_methods, v.method), 0u);
    EXPECT_EQ(Count(old_methods, v.method == kLzma ? kDeflate : kLzma), 0u);
    ASSERT_EQ(Extract(d / "x.tev", d / "o1"), kOk);
    EXPECT_EQ(Snapshot(d / "v1"), Snapshot(d / "o1"));

    const std::string old_bytes = ReadAll(d / "x.tev");
    d.Write("v2/sub/b.txt", tev_test::TextBytes(120000, 7));  // replaces b.txt
    d.Write("v2/c.h", tev_test::TextBytes(90000, 8));
    ASSERT_EQ(Write(d / "x.tev", d / "v2", kLzma), kOk);
    EXPECT_EQ(Major(d / "x.tev"), kFirstColumnsVersion);  // no copies: 3.0
    auto methods = Methods(d / "x.tev");
    EXPECT_GT(Count(methods, kLzma), 0u);
    if (v.method == kDeflate) {
      EXPECT_GT(Count(methods, kDeflate), 0u);
    }
    // The kept blocks are in the new archive as they were.
    Archive old;
    WriteBytes(d / "old.tev", old_bytes);
    ASSERT_EQ(old.Open(d / "old.tev"), kOk);
    const std::string now = ReadAll(d / "x.tev");
    for (size_t i = 0; i < old.table().blocks.size(); ++i) {
      std::string stored;
      ASSERT_EQ(old.ReadStored(i, &stored), kOk);
      if (old.table().blocks[i].method != kStored) {
        EXPECT_NE(now.find(stored), std::string::npos) << i;
      }
    }
    ASSERT_EQ(Extract(d / "x.tev", d / "o2"), kOk);
    auto s = Snapshot(d / "o2", false);
    EXPECT_EQ(s["a.h"].data, tev_test::TextBytes(300000, 1));
    EXPECT_EQ(s["noise.bin"].data, tev_test::RandomBytes(200000, 3));
    EXPECT_EQ(s["sub/b.txt"].data, tev_test::TextBytes(120000, 7));
    EXPECT_EQ(s["c.h"].data, tev_test::TextBytes(90000, 8));
  }
}

// The x86 filter on real executables: the blocks of machine code get it, text does not, the
// archive is smaller than without it, and everything comes back.
TEST(TevFilter, X86FilterRoundTripsOnRealExecutables) {
  TempDir d;
  const auto names = tev_test::CopyExecutables(d / "src/code");
  ASSERT_FALSE(names.empty());
  d.Write("src/notes.h", tev_test::TextBytes(2 << 20, 5));
  ScriptedJobHost host;
  WriteOptions o;
  o.block_size = 1 << 20;  // the size of each program's copy: blocks of code and blocks of text
  ASSERT_EQ(WriteArchive(d / "f.tev", Collect(d / "src"), o, host), kOk);
  o.x86_filter = false;
  ASSERT_EQ(WriteArchive(d / "plain.tev", Collect(d / "src"), o, host), kOk);
  Archive a;
  ASSERT_EQ(a.Open(d / "f.tev"), kOk);
  size_t filtered = 0, plain = 0;
  for (const BlockRecord& b : a.table().blocks) (b.filter == kX86Filter ? filtered : plain)++;
  EXPECT_GT(filtered, 0u);
  EXPECT_GT(plain, 0u);  // the text
  EXPECT_LT(fs::file_size(d / "f.tev"), fs::file_size(d / "plain.tev"));
  ASSERT_EQ(Extract(d / "f.tev", d / "out"), kOk);
  EXPECT_EQ(Snapshot(d / "src"), Snapshot(d / "out"));
}

// Whether a block is worth compressing is found over the whole block, not from samples.
TEST(TevBlocks, IncompressibleIsFoundOverTheWholeBlock) {
  struct Case {
    const char* what;
    std::string data;
    bool incompressible;
  };
  const std::string noise = tev_test::RandomBytes(1 << 20, 11);
  const Case cases[] = {
      {"random", tev_test::RandomBytes(2 << 20, 1), true},
      {"text", tev_test::TextBytes(2 << 20, 1), false},
      {"random and text runs", AlternatingRuns(), false},
      {"random repeated far away", noise + tev_test::RandomBytes(1 << 20, 12) + noise, false},
      {"random then a little text", tev_test::RandomBytes(4 << 20, 5) + tev_test::TextBytes(16 << 10, 5), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LooksIncompressible(reinterpret_cast<const uint8_t*>(c.data.data()), c.data.size()), c.incompressible)
        << c.what;
  }

  // Through the writer: the alternating file compresses to about half, random data is stored.
  TempDir d;
  d.Write("src/runs.bin", AlternatingRuns());
  d.Write("src2/random.bin", tev_test::RandomBytes(3 << 20, 9));
  ASSERT_EQ(Write(d / "runs.tev", d / "src", kLzma, 4 << 20), kOk);
  EXPECT_EQ(Methods(d / "runs.tev"), std::vector<uint8_t>{kLzma});
  EXPECT_LT(fs::file_size(d / "runs.tev"), (4u << 20) * 6 / 10);
  ASSERT_EQ(Write(d / "random.tev", d / "src2", kLzma, 1 << 20), kOk);
  EXPECT_EQ(Methods(d / "random.tev"), (std::vector<uint8_t>{kStored, kStored, kStored}));
  ASSERT_EQ(Extract(d / "runs.tev", d / "o"), kOk);
  ASSERT_EQ(Extract(d / "random.tev", d / "o"), kOk);
  EXPECT_EQ(ReadAll(d / "o/runs.bin"), AlternatingRuns());
  EXPECT_EQ(ReadAll(d / "o/random.bin"), tev_test::RandomBytes(3 << 20, 9));
}

// Damaged LZMA blocks are refused with the damaged code, and no file is left behind.
TEST(TevBlocks, DamagedLzmaBlocksAreRefused) {
  TempDir d;
  const std::string raw = tev_test::TextBytes(200000, 4);
  const std::string good = tev_test::LzmaStored(raw);
  ASSERT_GT(good.size(), 5u);
  const uint32_t n = static_cast<uint32_t>(raw.size());
  auto with_props = [&](uint8_t p0, uint32_t dict) {
    std::string s = good;
    s[0] = static_cast<char>(p0);
    for (int i = 0; i < 4; ++i) s[1 + i] = static_cast<char>(dict >> (8 * i));
    return s;
  };
  std::string flipped = good;
  flipped[good.size() / 2] ^= 0x10;
  struct Case {
    const char* what;
    StoredBlock block;
    bool crc_ok;  // the block's CRC matches (the damage is inside the LZMA data)
  };
  const Case cases[] = {
      {"CRC", {kLzma, good, n}, false},
      {"truncated", {kLzma, good.substr(0, good.size() - 8), n}, true},
      {"bytes after the end marker", {kLzma, good + "xy", n}, true},
      {"flipped bit in the stream", {kLzma, flipped, n}, true},
      {"raw size larger than the stream", {kLzma, good, n + 1}, true},
      {"raw size smaller than the stream", {kLzma, good, n - 1}, true},
      {"properties byte out of range", {kLzma, with_props(225, 1 << 20), n}, true},
      {"lc + lp over 4", {kLzma, with_props((0 * 5 + 2) * 9 + 3, 1 << 20), n}, true},
      {"dictionary under 4 KiB", {kLzma, with_props(good[0], 1024), n}, true},
      {"dictionary over 64 MiB", {kLzma, with_props(good[0], 128u << 20), n}, true},
      {"only the properties", {kLzma, good.substr(0, 5), n}, true},
  };
  // The reference archive extracts, so the cases fail for their damage alone.
  WriteBytes(d / "ok.tev", tev_test::BuildStoredArchive({{kLzma, good, n}}, {tev_test::FileEntry("a.h", raw, 0)}));
  ASSERT_EQ(Extract(d / "ok.tev", d / "ok"), kOk);
  EXPECT_EQ(ReadAll(d / "ok/a.h"), raw);
  for (const Case& c : cases) {
    std::string arc = tev_test::BuildStoredArchive({c.block}, {tev_test::FileEntry("a.h", raw, 0)});
    if (!c.crc_ok) {
      Archive probe;
      WriteBytes(d / "bad.tev", arc);
      ASSERT_EQ(probe.Open(d / "bad.tev"), kOk);
      arc[probe.table().blocks[0].offset + 7] ^= 1;  // inside the stored bytes, after the CRC was taken
    }
    WriteBytes(d / "bad.tev", arc);
    fs::remove_all(d / "out");
    EXPECT_EQ(Extract(d / "bad.tev", d / "out"), kErrDamaged) << c.what;
    EXPECT_TRUE(!fs::exists(d / "out") || fs::is_empty(d / "out")) << c.what;
  }
}

// Files are written from a block's front while the rest is decoded: where the stream breaks off
// inside a block whose CRC is right, the files before the break come out whole, none is left half
// written, the later ones are not made, and the job says the archive is damaged.
TEST(TevBlocks, AStreamBrokenInsideABlockKeepsTheFilesBeforeTheBreak) {
  TempDir d;
  const std::string raw = tev_test::TextBytes(1 << 20, 6);
  const std::string good = tev_test::LzmaStored(raw);
  const uint32_t n = static_cast<uint32_t>(raw.size());
  const size_t cut1 = 200 << 10, cut2 = 450 << 10;
  const std::vector<arc::tev::EntryRecord> entries = {
      tev_test::FileEntry("a.txt", raw.substr(0, cut1), 0),
      tev_test::FileEntry("b.txt", raw.substr(cut1, cut2 - cut1), cut1),
      tev_test::FileEntry("c.txt", raw.substr(cut2), cut2)};
  WriteBytes(d / "ok.tev", tev_test::BuildStoredArchive({{kLzma, good, n}}, entries));
  ASSERT_EQ(Extract(d / "ok.tev", d / "ok"), kOk);
  EXPECT_EQ(ReadAll(d / "ok/c.txt"), raw.substr(cut2));
  // About three fifths of the stream: the decoding stops between b's end and c's.
  WriteBytes(d / "cut.tev", tev_test::BuildStoredArchive({{kLzma, good.substr(0, good.size() * 3 / 5), n}}, entries));
  EXPECT_EQ(Extract(d / "cut.tev", d / "out"), kErrDamaged);
  EXPECT_EQ(ReadAll(d / "out/a.txt"), raw.substr(0, cut1));
  EXPECT_EQ(ReadAll(d / "out/b.txt"), raw.substr(cut1, cut2 - cut1));
  EXPECT_FALSE(fs::exists(d / "out/c.txt"));
  EXPECT_EQ(std::distance(fs::directory_iterator(d / "out"), fs::directory_iterator()), 2);
}

// Stored bytes shared by several records would let a small archive expand to any size: 64 records
// of one LZMA block of 1 MiB of zeros make 64 MiB from a few hundred bytes.
TEST(TevHostile, BlocksSharingStoredBytesAreRefused) {
  TempDir d;
  const std::string zeros(1 << 20, '\0');
  const std::string stored = tev_test::LzmaStored(zeros);
  const uint32_t n = static_cast<uint32_t>(zeros.size());
  const uint64_t at = kHeaderSize, len = stored.size();
  const std::string once = EncodeHeader(Header{}) + stored, twice = once + stored;
  struct Case {
    const char* what;
    std::string body;  // after the header
    std::vector<BlockRecord> records;
  };
  std::vector<BlockRecord> same(64, tev_test::Record(once, at, len, kLzma, n));
  const Case cases[] = {
      {"64 records of the same bytes", stored, same},
      {"the second record inside the first",
       stored, {tev_test::Record(once, at, len, kLzma, n), tev_test::Record(once, at + 1, len - 1, kLzma, n)}},
      {"records out of file order",
       stored + stored, {tev_test::Record(twice, at + len, len, kLzma, n), tev_test::Record(twice, at, len, kLzma, n)}},
  };
  for (const Case& c : cases) {
    EntryRecord e = tev_test::FileEntry("big.bin", "", 0);
    e.size = uint64_t{n} * c.records.size();
    for (size_t i = 0; i < c.records.size(); ++i) e.crc = Crc32(zeros.data(), zeros.size(), e.crc);
    WriteBytes(d / "h.tev", tev_test::BuildRawArchive(c.body, c.records, {e}));
    EXPECT_FALSE(CheckArchive(d / "h.tev")) << c.what;
    EXPECT_EQ(Extract(d / "h.tev", d / "out"), kErrDamaged) << c.what;
    EXPECT_FALSE(fs::exists(d / "out")) << c.what;
  }
  // The same two blocks in file order are a good archive.
  EntryRecord e = tev_test::FileEntry("two.bin", zeros + zeros, 0);
  WriteBytes(d / "ok.tev", tev_test::BuildRawArchive(stored + stored, {tev_test::Record(twice, at, len, kLzma, n),
                                                                      tev_test::Record(twice, at + len, len, kLzma, n)},
                                                     {e}));
  ASSERT_EQ(Extract(d / "ok.tev", d / "out"), kOk);
  EXPECT_EQ(fs::file_size(d / "out/two.bin"), 2u * n);
}

namespace {

// `count` LZMA blocks of `block` zero bytes each, laid end to end, and one file over all of them.
std::string ZeroBlocks(size_t count, uint32_t block) {
  const std::string zeros(block, '\0');
  LzmaParams fast;
  fast.level = 1;
  fast.binary_tree = false;
  std::string stored;
  EXPECT_EQ(LzmaEncodeBlock(reinterpret_cast<const uint8_t*>(zeros.data()), zeros.size(), fast, {}, &stored),
            LzmaResult::kOk);
  std::vector<StoredBlock> blocks(count, StoredBlock{kLzma, stored, block});
  EntryRecord e = tev_test::FileEntry("zeros.bin", "", 0);
  e.size = uint64_t{block} * count;
  const uint32_t block_crc = Crc32(zeros.data(), zeros.size());
  for (size_t i = 0; i < count; ++i) e.crc = Crc32Combine(e.crc, block_crc, block);
  return tev_test::BuildStoredArchive(blocks, {e});
}

}  // namespace

// An archive that declares more than the destination can hold is refused before anything is written.
TEST(TevHostile, DeclaredSizesBeyondTheFreeSpaceAreRefused) {
  TempDir d;
  fs::create_directories(d / "out");
  // Three times the free space: other jobs on the machine may free some meanwhile, and a check
  // that let this through would fill the disk.
  const uint64_t available = fs::space(d / "out").available;
  constexpr uint32_t kBlock = 32u << 20;  // a few KB each as LZMA
  const uint64_t count = available / kBlock * 3 + 1;
  if (count > 30000) GTEST_SKIP() << "too much free space to exceed with a small archive";
  WriteBytes(d / "huge.tev", ZeroBlocks(static_cast<size_t>(count), kBlock));
  ASSERT_TRUE(CheckArchive(d / "huge.tev"));
  EXPECT_EQ(Extract(d / "huge.tev", d / "out"), kErrWrite);
  EXPECT_TRUE(fs::is_empty(d / "out"));
}

#ifndef _WIN32
// A write that fails (here: past the process's file size limit, as on a full disk) ends the job at
// once instead of decoding the remaining blocks, and leaves nothing behind.
TEST(TevHostile, AWriteFailureEndsTheJob) {
  TempDir d;
  constexpr uint32_t kBlock = 1u << 20;
  WriteBytes(d / "z.tev", ZeroBlocks(256, kBlock));
  fs::create_directories(d / "out");
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 3 * kBlock;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  ScriptedJobHost host;
  ExtractOptions o;
  o.threads = 2;
  const int rc = ExtractArchive(d / "z.tev", d / "out", o, host);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(rc, kErrWrite);
  EXPECT_LT(host.done, 16ull * kBlock);  // of 256 blocks, only those already in flight were decoded
  EXPECT_TRUE(fs::is_empty(d / "out"));
}
#endif

// The match finder thread of LZMA blocks: the same bytes as the encoder's own finder on every kind of
// input and setting, a cancel that ends the thread in the middle of a block, and archives that do
// not depend on how many threads wrote them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "archivers/common/errors.h"
#include "archivers/common/job.h"
#include "archivers/common/tree_walk.h"
#include "archivers/tev/tev_extract.h"
#include "archivers/tev/tev_lzma.h"
#include "archivers/tev/tev_writer.h"
#include "tests/common/test_files.h"
#include "tests/tev/tev_test_util.h"

namespace fs = std::filesystem;
using namespace arc;
using namespace arc::tev;
using arc_test::TempDir;

namespace {

// The repository's own sources of the engine, one after the other.
std::string RepositoryText() {
  std::string s;
  for (const auto& e : fs::directory_iterator(arc_test::SourceDir() / "archivers" / "tev")) {
    if (e.is_regular_file()) s += TempDir::Read(e.path());
  }
  return s;
}

std::string Executables() {
  TempDir d;
  std::string s;
  for (const std::string& name : tev_test::CopyExecutables(d / "exe")) s += TempDir::Read(d / "exe" / fs::u8path(name));
  return s;
}

LzmaResult Encode(const std::string& raw, LzmaParams params, int finder_threads, std::string* out,
                  const LzmaProgress& progress = {}) {
  params.finder_threads = finder_threads;
  return LzmaEncodeBlock(reinterpret_cast<const uint8_t*>(raw.data()), raw.size(), params, progress, out);
}

}  // namespace

TEST(TevFinderThread, SameBytesAsTheEncodersOwnFinder) {
  const std::string text = RepositoryText(), code = Executables();
  ASSERT_GT(text.size(), 100000u);
  ASSERT_GT(code.size(), 100000u);
  // A run the length of many chunks of long matches (a record as long as the finder gives).
  std::string runs;
  for (uint32_t i = 0; runs.size() < (3u << 20); ++i) runs += std::string(300 + i % 700, static_cast<char>('a' + i % 3));
  LzmaParams normal, fast, widest, chain, small_dict;
  fast.level = 1;  // the fast parser, which takes the lists otherwise
  widest.fast_bytes = 273;
  widest.match_cycles = 200;
  chain.binary_tree = false;
  small_dict.dict_size = 1u << 16;  // the finder's cyclic buffer wraps many times within the block
  const struct {
    const char* what;
    std::string raw;
    LzmaParams params;
  } cases[] = {
      {"text", text, normal},
      {"text, fast mode", text, fast},
      {"text, hc4", text, chain},
      {"text, 64 KiB dictionary", text + text, small_dict},
      {"machine code", code, normal},
      {"runs, fb 273", runs, widest},
      {"runs, hc4", runs, chain},
      {"random", tev_test::RandomBytes(1 << 20, 5), normal},
      {"shorter than a match", "abcabcab", normal},
      {"seven bytes", "aaaaaaa", widest},
      {"one byte", "x", normal},
      {"empty", "", normal},
  };
  for (const auto& c : cases) {
    std::string own;
    const LzmaResult a = Encode(c.raw, c.params, 0, &own);
    for (int threads : {1, 2}) {  // the finder; its hashing and matching apart
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(threads) + " finder threads");
      std::string threaded;
      const FinderThreadCounts before = FinderThreadEncodes();
      const LzmaResult b = Encode(c.raw, c.params, threads, &threaded);
      const FinderThreadCounts after = FinderThreadEncodes();
      // Every input the encoder takes at all (more than its 6 bytes of header) went through the threads.
      const bool encoded = c.raw.size() > kLzmaPropsSize + 1;
      EXPECT_EQ(after.threaded - before.threaded, encoded ? 1u : 0u);
      EXPECT_EQ(after.hashing - before.hashing, encoded && threads == 2 && c.params.binary_tree ? 1u : 0u);
      EXPECT_EQ(a, b);
      EXPECT_TRUE(own == threaded) << own.size() << " and " << threaded.size() << " bytes";
      if (b == LzmaResult::kOk) {
        std::string back(c.raw.size(), '\0');
        EXPECT_TRUE(LzmaDecodeBlock(reinterpret_cast<const uint8_t*>(threaded.data()), threaded.size(),
                                    reinterpret_cast<uint8_t*>(back.data()), back.size()));
        EXPECT_TRUE(back == c.raw);
      }
    }
  }
}

// A cancel heard in the middle of the block (the progress callback says no) ends the encode at
// once, with the finder thread stopped and joined (a leak or a thread left behind shows under ASan;
// a hang, as the test's timeout).
TEST(TevFinderThread, CancelInTheMiddleStopsTheThread) {
  std::string raw;
  while (raw.size() < (4u << 20)) raw += tev_test::TextBytes(1 << 20, static_cast<uint32_t>(raw.size()));
  for (int threads : {1, 2}) {
    for (int calls_before_no : {0, 1, 5}) {
      SCOPED_TRACE(std::to_string(threads) + " finder threads, cancelled at call " + std::to_string(calls_before_no));
      int calls = 0;
      uint64_t last = 0;
      std::string out = "old";
      const LzmaResult r = Encode(raw, LzmaParams{}, threads, &out, [&](uint64_t done) {
        last = done;
        return calls++ < calls_before_no;
      });
      EXPECT_EQ(r, LzmaResult::kStopped);
      EXPECT_TRUE(out.empty());
      EXPECT_EQ(calls, calls_before_no + 1);  // not called again after the no
      EXPECT_LT(last, raw.size());
    }
  }
}

// Blocks of the engine get finder threads where cores are spare: the archive is the same at 1, 3, 4
// and 6 threads (two blocks: none at 1 and 3, two each at 4 and 6), and extracts to the files.
TEST(TevFinderThread, ArchiveIsTheSameAtAnyThreadCount) {
  TempDir d;
  // 4.5 MB: two blocks of 2.25 MB, each large enough for a finder thread.
  for (uint32_t i = 0; i < 6; ++i) d.Write("in/t" + std::to_string(i) + ".txt", tev_test::TextBytes(700000, i));
  d.Write("in/r.bin", tev_test::RandomBytes(300000, 9));
  std::vector<SourceItem> items;
  ASSERT_TRUE(CollectSources(d / "in", "*.*", WalkOptions{}, &items));
  std::string first;
  for (unsigned threads : {1u, 3u, 4u, 6u}) {
    SCOPED_TRACE(threads);
    ScriptedJobHost host;
    WriteOptions o;
    o.threads = threads;
    o.block_size = 2304u << 10;
    const fs::path archive = d / ("a" + std::to_string(threads) + ".tev");
    ASSERT_EQ(WriteArchive(archive, items, o, host), kOk);
    const std::string bytes = TempDir::Read(archive);
    if (first.empty()) {
      first = bytes;
      ScriptedJobHost x;
      ASSERT_EQ(ExtractArchive(archive, d / "out", ExtractOptions{}, x), kOk);
      EXPECT_EQ(tev_test::Snapshot(d / "in", false), tev_test::Snapshot(d / "out", false));
    }
    EXPECT_TRUE(bytes == first);
  }
}

// The format document is the format: the independent reader tev_reader.py, written from FORMAT.md
// alone, lists and extracts what the engine writes: LZMA and stored blocks added to a version 1.0
// archive whose deflate blocks are kept.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>

#include "archivers/common/errors.h"
#include "archivers/common/job.h"
#include "archivers/common/tree_walk.h"
#include "archivers/tev/tev_archive.h"
#include "archivers/tev/tev_writer.h"
#include "tests/tev/tev_test_util.h"

namespace fs = std::filesystem;
using arc_test::TempDir;

#ifndef _WIN32
namespace {

// Runs cmd through the shell and appends its standard output to *out without clearing it first.
// The result is pclose's wait status, which is 0 when the command ends with exit code 0, or -1
// when popen gives no pipe. Standard error is not captured.
int RunShell(const std::string& cmd, std::string* out) {
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
  return pclose(p);
}

// Single quotes keep the shell from splitting or expanding a path. The path itself must hold no
// single quote, which would end the quoting early.
std::string Q(const fs::path& p) { return "'" + p.string() + "'"; }

}  // namespace

TEST(TevPythonReader, ListsAndExtractsWhatTheEngineWrote) {
  const char* script = std::getenv("TEV_PY_READER");
  // Without the variable the test fails; it is not skipped.
  ASSERT_NE(script, nullptr);
  TempDir d;
  d.Write("src/small/a.txt", "alpha");
  d.Write("src/small/b.h", tev_test::TextBytes(20000, 4));
  d.Write("src/zero.bin", "");
  d.Mkdir("src/空/中");
  d.Write("src/日本語.txt", "にほんご");
  // With blocks of 65536 bytes, four hold only 262144, so these 300000 bytes need at least five.
  d.Write("src/spans.bin", tev_test::TextBytes(300000, 8));
  d.Write("src/noise.bin", tev_test::RandomBytes(90000, 2));
  arc::ScriptedJobHost host;
  arc::tev::WriteOptions o;
  o.block_size = 64 * 1024;  // several blocks, files across block borders
  o.codec.method = arc::tev::kDeflate;  // a version 1.0 archive first
  std::vector<arc::SourceItem> items;
  ASSERT_TRUE(arc::CollectSources(d / "src", "*.*", arc::WalkOptions{}, &items));
  ASSERT_EQ(arc::tev::WriteArchive(d / "x.tev", items, o, host), arc::kOk);
  // An update: one file replaced (its old bytes stay behind, unreferenced), one added.
  d.Write("upd/small/a.txt", "alpha, second edition");
  d.Write("upd/added.txt", "added later");
  d.Write("upd/noise2.bin", tev_test::RandomBytes(150000, 3));
  d.Write("upd/more.h", tev_test::TextBytes(150000, 9));
  d.Write("upd/copy/more.h", tev_test::TextBytes(150000, 9));  // stored once: a 4.0 archive
  // The other options stay as they were, so the second write to the same path differs only in its
  // method and its sources.
  o.codec.method = arc::tev::kLzma;
  std::vector<arc::SourceItem> more;
  ASSERT_TRUE(arc::CollectSources(d / "upd", "*.*", arc::WalkOptions{}, &more));
  ASSERT_EQ(arc::tev::WriteArchive(d / "x.tev", more, o, host), arc::kOk);
  // From here src is brought to the state the archive should hold, so that its snapshot can serve
  // as the expected result. Equal sizes and seeds give the same bytes as in upd.
  d.Write("src/small/a.txt", "alpha, second edition");
  d.Write("src/added.txt", "added later");
  d.Write("src/noise2.bin", tev_test::RandomBytes(150000, 3));
  d.Write("src/more.h", tev_test::TextBytes(150000, 9));
  d.Write("src/copy/more.h", tev_test::TextBytes(150000, 9));
  for (const char* name : {"noise2.bin", "more.h", "copy/more.h"}) {
    // Snapshot compares the files' modification times, and the archive took these files from upd.
    // The copies just written to src have times of their own and would not match.
    fs::last_write_time(d / "src" / name, fs::last_write_time(d / "upd" / name));
  }
  fs::last_write_time(d / "src/small/a.txt", fs::last_write_time(d / "upd/small/a.txt"));
  fs::last_write_time(d / "src/added.txt", fs::last_write_time(d / "upd/added.txt"));
  fs::last_write_time(d / "src/small", fs::last_write_time(d / "upd/small"));
  fs::last_write_time(d / "src/copy", fs::last_write_time(d / "upd/copy"));
  EXPECT_EQ(tev_test::ReadAll(d / "x.tev")[8], 4);

  {
    arc::tev::Archive a;
    ASSERT_EQ(a.Open(d / "x.tev"), arc::kOk);
    std::set<int> methods;
    for (const auto& b : a.table().blocks) methods.insert(b.method);
    // Deflate can only come from the first write and LZMA from the second, so this also shows that
    // the update kept old blocks. Random bytes do not shrink, which accounts for the stored ones.
    EXPECT_EQ(methods, (std::set<int>{arc::tev::kStored, arc::tev::kDeflate, arc::tev::kLzma}));
  }
  std::string listing;
  ASSERT_EQ(RunShell("python3 " + Q(script) + " list " + Q(d / "x.tev"), &listing), 0);
  std::set<std::string> names;
  std::istringstream lines(listing);
  // The name is what follows the last space, so no name in the test tree may contain one. In a
  // line without spaces rfind gives npos, and adding 1 wraps to 0, which keeps the whole line.
  for (std::string line; std::getline(lines, line);) names.insert(line.substr(line.rfind(' ') + 1));
  std::set<std::string> expected;
  // The snapshot holds folders as well as files, so the reader must list both, the empty folder
  // included.
  for (auto& [name, node] : tev_test::Snapshot(d / "src")) expected.insert(name);
  EXPECT_EQ(names, expected);

  std::string ignored;
  ASSERT_EQ(RunShell("python3 " + Q(script) + " extract " + Q(d / "x.tev") + " " + Q(d / "out"), &ignored), 0);
  auto want = tev_test::Snapshot(d / "src"), got = tev_test::Snapshot(d / "out");
  EXPECT_EQ(want, got);

  // And it refuses a damaged archive.
  std::string bytes = tev_test::ReadAll(d / "x.tev");
  bytes[40] ^= 1;
  // The temporary stream is closed at the end of this statement, so the bytes are on disk before
  // the reader starts.
  std::ofstream(d / "bad.tev", std::ios::binary) << bytes;
  EXPECT_NE(RunShell("python3 " + Q(script) + " extract " + Q(d / "bad.tev") + " " + Q(d / "out2") + " 2>/dev/null", &ignored), 0);
}
// Blocks with the x86 filter, from real executables, and the LZMA table in columns.
TEST(TevPythonReader, ExtractsFilteredBlocksOfRealExecutables) {
  const char* script = std::getenv("TEV_PY_READER");
  ASSERT_NE(script, nullptr);
  TempDir d;
  tev_test::CopyExecutables(d / "src/bin");
  d.Write("src/doc/readme.txt", tev_test::TextBytes(200000, 6));
  arc::ScriptedJobHost host;
  std::vector<arc::SourceItem> items;
  ASSERT_TRUE(arc::CollectSources(d / "src", "*.*", arc::WalkOptions{}, &items));
  ASSERT_EQ(arc::tev::WriteArchive(d / "x.tev", items, arc::tev::WriteOptions{}, host), arc::kOk);
  {
    arc::tev::Archive a;
    ASSERT_EQ(a.Open(d / "x.tev"), arc::kOk);
    bool filtered = false;
    for (const auto& b : a.table().blocks) filtered |= b.filter == arc::tev::kX86Filter;
    // Without this check the test could pass on an archive in which no block went through the
    // filter.
    EXPECT_TRUE(filtered);
  }
  std::string ignored;
  ASSERT_EQ(RunShell("python3 " + Q(script) + " extract " + Q(d / "x.tev") + " " + Q(d / "out"), &ignored), 0);
  EXPECT_EQ(tev_test::Snapshot(d / "src"), tev_test::Snapshot(d / "out"));
}
#endif

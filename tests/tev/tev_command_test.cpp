// The commands of TEV.DLL as the tool sends them (file, folder, list, extraction), on real files.
#include <gtest/gtest.h>

#include "archivers/common/codepage.h"
#include "archivers/common/errors.h"
#include "archivers/common/job.h"
#include "archivers/tev/tev_archive.h"
#include "archivers/tev/tev.h"
#include "tests/tev/tev_test_util.h"

namespace fs = std::filesystem;
using namespace arc;
using arc_test::TempDir;
using tev_test::Snapshot;

namespace {

const std::string kSep(1, static_cast<char>(fs::path::preferred_separator));

std::string P(const fs::path& p) { return PathToUtf8(p); }

int Tev(const std::string& cmd) {
  ScriptedJobHost host;
  return tev::RunCommand(cmd, host);
}

std::vector<std::string> Names(const fs::path& archive) {
  tev::Archive a;
  EXPECT_EQ(a.Open(archive), kOk);
  std::vector<std::string> out;
  for (const auto& e : a.table().entries) out.push_back(e.name);
  return out;
}

void Tree(const TempDir& d) {
  d.Write("data/report.txt", "report");
  d.Write("data/memo.txt", "memo");
  d.Write("data/Photos/a.jpg", tev_test::RandomBytes(5000, 1));
  d.Mkdir("data/Photos/empty");
  d.Write("data/日本語/ファイル.txt", "内容");
  d.Write("data/other.txt", "not listed");
}

}  // namespace

TEST(TevCommand, FileFolderAndListThenExtract) {
  TempDir d;
  Tree(d);
  const std::string data = P(d / "data") + kSep;

  ASSERT_EQ(Tev("a \"" + P(d / "data/report.tev") + "\" \"" + data + "\" \"report.txt\""), kOk);
  EXPECT_EQ(Names(d / "data/report.tev"), std::vector<std::string>{"report.txt"});

  ASSERT_EQ(Tev("a \"" + P(d / "data/Photos.tev") + "\" \"" + P(d / "data/Photos") + kSep + "\" *.*"), kOk);
  EXPECT_EQ(Names(d / "data/Photos.tev"), (std::vector<std::string>{"a.jpg", "empty"}));

  // The list file: code page 932, CR LF, in a folder whose path holds blanks, not quoted.
  d.Mkdir("Program Files/てぶろ～く");
  fs::path list = d / "Program Files/てぶろ～く/rp.lst";
  std::ofstream(list, std::ios::binary) << Utf8ToCp932("\"Photos\" -d1\r\n\"memo.txt\" -d0\r\n\"日本語\" -d1\r\n");
  ASSERT_EQ(Tev("a \"" + P(d / "out/memo.tev") + "\" \"" + data + "\" @" + P(list)), kErrWrite);  // no such folder
  d.Mkdir("out");
  ASSERT_EQ(Tev("a \"" + P(d / "out/memo.tev") + "\" \"" + data + "\" @" + P(list)), kOk);
  // (The table lists its entries sorted by name, ignoring ASCII case.)
  EXPECT_EQ(Names(d / "out/memo.tev"),
            (std::vector<std::string>{"memo.txt", "Photos", "Photos/a.jpg", "Photos/empty", "日本語", "日本語/ファイル.txt"}));

  // Extraction into a destination given with a doubled separator, and into a new nested folder.
  ASSERT_EQ(Tev("x \"" + P(d / "out/memo.tev") + "\" \"" + P(d / "x1") + kSep + kSep + "\" *.*"), kOk);
  ASSERT_EQ(Tev("x \"" + P(d / "out/memo.tev") + "\" \"" + P(d / "x2/memo") + kSep + "\" *.*"), kOk);
  auto want = Snapshot(d / "data");
  want.erase("report.txt");
  want.erase("other.txt");
  want.erase("report.tev");
  want.erase("Photos.tev");
  EXPECT_EQ(Snapshot(d / "x1"), want);
  EXPECT_EQ(Snapshot(d / "x2/memo"), want);
}

TEST(TevCommand, TheArchiveIsNeverItsOwnSource) {
  TempDir d;
  d.Write("f/a.txt", "a");
  const std::string cmd = "a \"" + P(d / "f/f.tev") + "\" \"" + P(d / "f") + kSep + "\" *.*";
  ASSERT_EQ(Tev(cmd), kOk);
  d.Write("f/b.txt", "b");
  ASSERT_EQ(Tev(cmd), kOk);  // adds to the archive inside the folder, without reading it
  EXPECT_EQ(Names(d / "f/f.tev"), (std::vector<std::string>{"a.txt", "b.txt"}));
  // A plain file named like its archive is skipped as a source, and never overwritten.
  d.Write("g/x.tev", "plain text, not an archive");
  EXPECT_EQ(Tev("a \"" + P(d / "g/x.tev") + "\" \"" + P(d / "g") + kSep + "\" \"x.tev\""), kErrNotArchive);
  EXPECT_EQ(tev_test::ReadAll(d / "g/x.tev"), "plain text, not an archive");
}

TEST(TevCommand, BadCommandsAreErrors) {
  TempDir d;
  Tree(d);
  d.Write("plain.txt", "x");
  const std::string arc = "\"" + P(d / "t.tev") + "\"";
  const std::string base = "\"" + P(d / "data") + kSep + "\"";
  const std::string with_list = "a " + arc + " " + base + " @" + P(d / "l.lst");
  struct Case {
    std::string cmd;
    int result;
    std::string list = "";
  } cases[] = {
      {"", kErrBadCommand},
      {"q " + arc, kErrBadCommand},
      {"a " + arc, kErrBadCommand},
      {"a " + arc + " " + base, kErrBadCommand},
      {"a \"" + P(d / "t.tev") + " " + base + " x", kErrBadCommand},  // unterminated quote
      {"a " + arc + " " + base + " -r *.*", kErrUnknownSwitch},
      {"a " + arc + " " + base + " \"missing.txt\"", kErrNotFound},
      {"a " + arc + " \"" + P(d / "nowhere") + kSep + "\" *.*", kErrNotFound},
      {"a " + arc + " " + base + " @" + P(d / "missing.lst"), kErrNotFound},
      {with_list, kErrUnknownSwitch, "\"memo.txt\" -d2\r\n"},
      {with_list, kErrNotFound, "\"memo.txt\" -d1\r\n"},  // a file named as a folder
      {with_list, kErrNotFound, "\"Photos\" -d0\r\n"},    // a folder named as a file
      {with_list, kErrNoFiles, "\r\n"},
      {"x " + arc, kErrBadCommand},
      {"x " + arc + " \"" + P(d / "o") + "\" *.*", kErrNotFound},
      {"x \"" + P(d / "plain.txt") + "\" \"" + P(d / "o") + "\" *.*", kErrNotArchive},
      {"x \"" + P(d / "data") + "\" \"" + P(d / "o") + "\" *.*", kErrNotArchive},
  };
  for (const Case& c : cases) {
    if (!c.list.empty()) std::ofstream(d / "l.lst", std::ios::binary) << c.list;
    EXPECT_EQ(Tev(c.cmd), c.result) << c.cmd;
    EXPECT_FALSE(fs::exists(d / "t.tev")) << c.cmd;
    EXPECT_FALSE(fs::exists(d / "o")) << c.cmd;
  }
  // A switch after the destination of an extraction.
  ASSERT_EQ(Tev("a " + arc + " " + base + " \"memo.txt\""), kOk);
  EXPECT_EQ(Tev("x " + arc + " \"" + P(d / "o") + "\" -z *.*"), kErrUnknownSwitch);
}

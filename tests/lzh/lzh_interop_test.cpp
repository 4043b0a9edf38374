// Archives we write, with each method and with Japanese names, pass `lhasa t` and extract with
// `lhasa x` to exactly the tree that was compressed; Debian's jlha (Java) tests them too and its
// archives extract with us. Linux only (the peers are Linux programs); skipped when they are missing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "archivers/common/codepage.h"
#include "archivers/common/errors.h"
#include "archivers/common/job.h"
#include "archivers/lzh/lzh.h"
#include "tests/lzh/lzh_test_util.h"

namespace fs = std::filesystem;
using arc_test::TempDir;

namespace {

#ifndef _WIN32
bool Have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

int Sh(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

std::string Q(const std::string& s) { return "'" + s + "'"; }

void MakeTree(const TempDir& t) {
  t.Write("src/readme.txt", lzh_test::TextData(3000));
  // No name here holds a character whose second byte is 0x5C (表, ソ, 能 ...): lhasa on Linux takes
  // that byte for a path separator. Our own round trips cover those names.
  t.Write("src/日本語フォルダ/説明.txt", lzh_test::TextData(20000, 5));
  t.Write("src/日本語フォルダ/資料/main.c", lzh_test::TextData(9000, 6));
  t.Write("src/empty.dat", "");
  t.Write("src/noise.bin", lzh_test::NoiseData(100000));
  t.Write("src/big/log.txt", lzh_test::TextData((1 << 20) * 2 + 999, 9));
  // 190 bytes of name: the level-2 header is then 256 bytes long and needs its byte of padding.
  t.Write("src/" + std::string(186, 'p') + ".txt", "padded header");
  t.Mkdir("src/空のフォルダ");
}

// An extracted tree with its names read as code page 932 (how lhasa writes them on Linux).
std::map<std::string, std::string> Cp932Tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto& [name, data] : lzh_test::ListTree(root)) out[arc::Cp932ToUtf8(name)] = data;
  return out;
}

std::map<std::string, std::string> AsciiOnly(const std::map<std::string, std::string>& tree) {
  std::map<std::string, std::string> out;
  for (auto& [name, data] : tree)
    if (arc::IsAscii(name)) out[name] = data;
  return out;
}

TEST(LzhInterop, LhasaAndJlhaReadWhatWeWrite) {
  if (!Have("lhasa")) GTEST_SKIP() << "lhasa is not installed";
  const bool jlha = Have("jlha");
  TempDir t;
  MakeTree(t);
  const auto source = lzh_test::ListTree(t / "src");
  for (const char* jm : {"-jm0", "-jm1", "-jm2"}) {
    SCOPED_TRACE(jm);
    fs::path arc = t / (std::string(jm + 1) + ".lzh");
    arc::ScriptedJobHost host;
    ASSERT_EQ(lzh::RunCommand(std::string("a -d1 -y1 -h2 ") + jm + " \"" + arc::PathToUtf8(arc) + "\" \"" +
                                  arc::PathToUtf8(t / "src") + "/\" *.*",
                              host),
              arc::kOk);
    EXPECT_EQ(Sh("lhasa t " + Q(arc.string())), 0);
    fs::path x = t / (std::string("lhasa") + jm);
    fs::create_directories(x);
    EXPECT_EQ(Sh("cd " + Q(x.string()) + " && lhasa x " + Q(arc.string())), 0);
    EXPECT_EQ(lzh_test::TreeDiff(Cp932Tree(x), source), "");
    if (jlha) {
      EXPECT_EQ(Sh("jlha t " + Q(arc.string())), 0);
      fs::path j = t / (std::string("jlha") + jm);
      fs::create_directories(j);
      EXPECT_EQ(Sh("cd " + Q(j.string()) + " && jlha x " + Q(arc.string())), 0);
      // jlha spells names that are not ASCII its own way; the ASCII ones must be exact.
      auto got = AsciiOnly(lzh_test::ListTree(j));
      for (auto& [name, data] : AsciiOnly(source)) {
        if (name.back() == '/') continue;
        EXPECT_EQ(got[name], data) << name;
      }
    }
  }
}

TEST(LzhInterop, WeReadWhatJlhaWrites) {
  if (!Have("jlha")) GTEST_SKIP() << "jlha is not installed";
  TempDir t;
  t.Write("src/a.txt", lzh_test::TextData(30000));
  t.Write("src/sub/b.txt", lzh_test::TextData(70000, 3));
  t.Write("src/sub/c.bin", lzh_test::NoiseData(5000));
  for (const char* o : {"5", "6", "7"}) {
    SCOPED_TRACE(o);
    fs::path arc = t / (std::string("j") + o + ".lzh");
    ASSERT_EQ(Sh("cd " + Q((t / "src").string()) + " && jlha ao" + o + " " + Q(arc.string()) + " a.txt sub"), 0);
    arc::ScriptedJobHost host;
    fs::path out = t / (std::string("out") + o);
    ASSERT_EQ(lzh::RunCommand("e -x1 -d1 -u3 -jyc \"" + arc::PathToUtf8(arc) + "\" \"" + arc::PathToUtf8(out) + "/\" *.*",
                              host),
              arc::kOk);
    EXPECT_EQ(lzh_test::TreeDiff(lzh_test::ListTree(out), lzh_test::ListTree(t / "src")), "");
  }
}

// Members whose headers carry the attributes and the Windows times only when they say something a
// reader without them would not assume: each archive reads the same in lhasa, jlha, 7zz and our
// reader (a different creation time and the attributes that differ come back in ours).
TEST(LzhInterop, HeaderChoicesReadTheSameEverywhere) {
  if (!Have("lhasa")) GTEST_SKIP() << "lhasa is not installed";
  const uint64_t second = 10'000'000;
  const int64_t when = 1'600'000'000;  // 2020-09-13, whole seconds
  const uint64_t mtime = arc::UnixToFileTime(when);
  struct Case {
    const char* name;
    bool is_dir;
    uint32_t attributes;
    uint64_t created, modified;
    uint32_t want_attributes;   // as our reader gives them (0: left as a new item gets them)
    uint64_t want_created, want_modified;
  } cases[] = {
      {"plain.txt", false, 0x20, 0, mtime, 0, 0, mtime},
      {"same-creation.txt", false, 0x20, mtime, mtime, 0, 0, mtime},
      {"readonly-hidden.txt", false, 0x23, 0, mtime, 0x23, 0, mtime},
      {"no-archive-bit.txt", false, 0x00, 0, mtime, 0x00, 0, mtime},
      {"created-earlier.txt", false, 0x20, mtime - 86400 * second, mtime + second / 4, 0, mtime - 86400 * second,
       mtime + second / 4},
      {"sub-second.txt", false, 0x20, 0, mtime + second / 2, 0, 0, mtime},
      {"before-1970.txt", false, 0x20, 0, arc::UnixToFileTime(-86400), 0, arc::UnixToFileTime(-86400),
       arc::UnixToFileTime(-86400)},
      {"folder", true, 0x10, 0, mtime, 0, 0, mtime},
      {"hidden-folder", true, 0x12, 0, mtime, 0x12, 0, mtime},
  };
  TempDir t;
  std::string bytes;
  for (const Case& c : cases) {
    lzh::NewHeader h;
    h.name = c.name;
    h.is_dir = c.is_dir;
    const std::string data = c.is_dir ? "" : std::string(c.name) + " data\n";
    h.packed = h.original = data.size();
    h.crc = lzh_test::Crc16(data);
    h.times.created = c.created;
    h.times.modified = c.modified;
    h.attributes = c.attributes;
    std::vector<uint8_t> header;
    ASSERT_TRUE(lzh::BuildLevel2Header(h, &header)) << c.name;
    bytes.append(header.begin(), header.end());
    bytes += data;
  }
  bytes += '\0';
  const fs::path arc = t.Write("choices.lzh", bytes);

  {
    arc::File f;
    ASSERT_TRUE(f.OpenRead(arc));
    arc::FileSource src(f);
    lzh::Archive a;
    ASSERT_EQ(lzh::ScanArchive(src, &a), arc::kOk);
    ASSERT_EQ(a.entries.size(), std::size(cases));
    for (size_t i = 0; i < a.entries.size(); i++) {
      const lzh::Entry& e = a.entries[i];
      const Case& c = cases[i];
      SCOPED_TRACE(c.name);
      EXPECT_EQ(e.name, c.name);
      EXPECT_EQ(e.is_dir, c.is_dir);
      EXPECT_EQ(e.attributes & 0x37, c.want_attributes);
      EXPECT_EQ(e.times.modified, c.want_modified);
      EXPECT_EQ(e.times.created, c.want_created);
    }
  }

  // The peers test the archive and give each file its data and its modification time (to the
  // second; lhasa and 7zz restore it, jlha only on request).
  std::vector<std::pair<std::string, std::string>> peers = {{"lhasa", "lhasa x"}};
  if (Have("7zz")) peers.push_back({"7zz", "7zz x -y"});
  if (Have("jlha")) peers.push_back({"jlha", "jlha x"});
  for (auto& [tool, extract] : peers) {
    SCOPED_TRACE(tool);
    const std::string test = tool == "7zz" ? "7zz t " : tool + " t ";
    EXPECT_EQ(Sh(test + Q(arc.string())), 0);
    fs::path x = t / ("x-" + tool);
    fs::create_directories(x);
    ASSERT_EQ(Sh("cd " + Q(x.string()) + " && " + extract + " " + Q(arc.string())), 0);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const fs::path p = x / c.name;
      if (c.is_dir) {
        EXPECT_TRUE(fs::is_directory(p));
        continue;
      }
      EXPECT_EQ(TempDir::Read(p), std::string(c.name) + " data\n");
      // A time before 1970 is held only by the Windows times, which the peers do not read.
      if (tool == "jlha" || arc::FileTimeToUnix(c.want_modified) <= 0) continue;
      struct stat st {};
      ASSERT_EQ(stat(p.c_str(), &st), 0);
      EXPECT_EQ(static_cast<int64_t>(st.st_mtime), arc::FileTimeToUnix(c.want_modified));
    }
  }
}
#endif

}  // namespace

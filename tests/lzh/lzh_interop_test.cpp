// Archives we write, with each method and with Japanese names, pass `lhasa t` and extract with
// `lhasa x` to exactly the tree that was compressed; Debian's jlha (Java) tests them too and its
// archives extract with us. Linux only (the peers are Linux programs); skipped when they are missing.
#include <gtest/gtest.h>

#include <cstdlib>

#include "archivers/common/codepage.h"
#include "archivers/common/errors.h"
#include "archivers/common/job.h"
#include "archivers/lzh/lzh_command.h"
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
#endif

}  // namespace

// The LZH engine on real files: the codecs, the commands as the tool sends them (native paths),
// updating, overwriting, the thread count, and broken or hostile archives.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>

#include "archivers/common/codepage.h"
#include "archivers/common/errors.h"
#include "archivers/common/job.h"
#include "archivers/lzh/lzh_archive.h"
#include "archivers/lzh/lzh.h"
#include "tests/lzh/lzh_test_util.h"

namespace fs = std::filesystem;
using arc_test::TempDir;
using lzh_test::Level0;
using lzh_test::Level0Raw;
using lzh_test::ListTree;
using lzh_test::RawMember;

namespace {

std::string U8(const fs::path& p) { return arc::PathToUtf8(p); }
// A folder argument as the tool sends it: the path with a separator at the end.
std::string Dir(const fs::path& p) { return U8(p) + std::string(1, static_cast<char>(fs::path::preferred_separator)); }
std::string Q(const std::string& s) { return "\"" + s + "\""; }

std::string DecodeAll(lzh::Method m, const std::string& packed, size_t original, lzh::DecodeStatus* st) {
  size_t pos = 0;
  std::string out;
  *st = lzh::Decode(
      m,
      [&](uint8_t* b, size_t n) -> int64_t {
        size_t k = std::min(n, packed.size() - pos);
        std::memcpy(b, packed.data() + pos, k);
        pos += k;
        return static_cast<int64_t>(k);
      },
      packed.size(), original, [&](const uint8_t* d, size_t n) {
        out.append(reinterpret_cast<const char*>(d), n);
        return true;
      });
  return out;
}

// Encodes in pieces of `piece` bytes, each with the window before it, joined bit-exactly.
std::string EncodePieces(lzh::Method m, const std::string& data, size_t piece) {
  std::string out;
  lzh::BitConcat cat([&](const uint8_t* d, size_t n) {
    out.append(reinterpret_cast<const char*>(d), n);
    return true;
  });
  const size_t hist = size_t{1} << lzh::DictBits(m);
  for (size_t at = 0; at < data.size(); at += piece) {
    size_t h = std::min(at, hist), len = std::min(piece, data.size() - at);
    lzh::BitBlob b;
    lzh::EncodeSegment(m, reinterpret_cast<const uint8_t*>(data.data()) + at - h, h, len, &b);
    EXPECT_TRUE(cat.Append(b));
  }
  EXPECT_TRUE(cat.Finish());
  return out;
}

// A parser kept in the job's pool from one segment for the next gives what a fresh one gives,
// whatever it parsed before (larger, smaller, other data, another method).
TEST(LzhCodec, PooledParsersEncodeAsFreshOnes) {
  const std::string text = lzh_test::TextData(150000), noise = lzh_test::NoiseData(40000), small = "abcabcabd";
  const std::string* order[] = {&text, &noise, &small, &text, &small, &noise};
  lzh::EncoderPool pool;
  for (lzh::Method m : {lzh::Method::kLh7, lzh::Method::kLh5, lzh::Method::kLh7}) {
    for (const std::string* in : order) {
      lzh::BitBlob pooled, fresh;
      const auto* p = reinterpret_cast<const uint8_t*>(in->data());
      lzh::EncodeSegment(m, p, 0, in->size(), &pooled, &pool);
      lzh::EncodeSegment(m, p, 0, in->size(), &fresh);
      EXPECT_TRUE(pooled.bytes == fresh.bytes && pooled.bits == fresh.bits) << lzh::MethodId(m) << " " << in->size();
    }
  }
}

TEST(LzhCodec, RoundTripEveryMethodAndKindOfData) {
  std::string runs(300000, 'a');
  for (size_t i = 0; i < runs.size(); i += 997) runs[i] = static_cast<char>(i);
  const std::pair<const char*, std::string> inputs[] = {
      {"one byte", "x"},
      {"text", lzh_test::TextData(200000)},
      {"noise", lzh_test::NoiseData(70000)},
      {"runs", runs},
      // A noise chunk again at each window's farthest distance and one past it, and matches of
      // lengths around the longest there is.
      {"window edges", [] {
         const std::string r = lzh_test::NoiseData(70000);
         std::string s;
         for (size_t d : {8191, 8192, 32767, 32768, 65535, 65536}) s += r.substr(0, d) + r.substr(0, 400);
         for (size_t len : {255, 256, 257, 513}) s += r.substr(1000, 3000) + r.substr(1000, len);
         return s;
       }()},
      {"all byte values", [] {
         std::string s;
         for (int r = 0; r < 300; r++)
           for (int c = 0; c < 256; c++) s += static_cast<char>(c ^ r);
         return s;
       }()},
  };
  for (lzh::Method m : {lzh::Method::kLh5, lzh::Method::kLh6, lzh::Method::kLh7}) {
    for (const auto& [label, data] : inputs) {
      SCOPED_TRACE(std::string(lzh::MethodId(m)) + " " + label);
      for (size_t piece : {data.size(), size_t{65536} + 17}) {
        std::string packed = EncodePieces(m, data, piece);
        lzh::DecodeStatus st;
        std::string back = DecodeAll(m, packed, data.size(), &st);
        EXPECT_EQ(st, lzh::DecodeStatus::kOk);
        EXPECT_TRUE(back == data);
      }
    }
  }
  // Text compresses, and more with the bigger windows.
  std::string text = lzh_test::TextData(200000);
  EXPECT_LT(EncodePieces(lzh::Method::kLh7, text, text.size()).size(),
            EncodePieces(lzh::Method::kLh5, text, text.size()).size());
}

// Raw bit streams written by other LHA programs (no container) decode to the GPL text.
TEST(LzhCodec, DecodesOtherProgramsStreams) {
  fs::path dir = lzh_test::FixturesDir() / "lhasa" / "compressed";
  std::string ref = TempDir::Read(dir / "lh0.bin");
  ASSERT_EQ(ref.size(), 18092u);
  const std::pair<const char*, lzh::Method> streams[] = {{"lh1.bin", lzh::Method::kLh1}, {"lh5.bin", lzh::Method::kLh5},
                                                         {"lh6.bin", lzh::Method::kLh6}, {"lh7.bin", lzh::Method::kLh7},
                                                         {"lzs.bin", lzh::Method::kLzs}, {"lz5.bin", lzh::Method::kLz5}};
  for (const auto& [file, m] : streams) {
    SCOPED_TRACE(file);
    lzh::DecodeStatus st;
    EXPECT_TRUE(DecodeAll(m, TempDir::Read(dir / file), ref.size(), &st) == ref);
    EXPECT_EQ(st, lzh::DecodeStatus::kOk);
  }
}

TEST(LzhCodec, Crc16AndCombine) {
  EXPECT_EQ(lzh::Crc16(0, "123456789", 9), 0xBB3D);  // CRC-16/ARC check value
  std::string a = lzh_test::TextData(5000, 3), b = lzh_test::TextData(7777, 4);
  uint16_t whole = lzh_test::Crc16(a + b);
  EXPECT_EQ(lzh::Crc16Combine(lzh_test::Crc16(a), lzh_test::Crc16(b), b.size()), whole);
}

// Damaged streams end in an error, never a crash or a loop.
TEST(LzhCodec, DamagedStreamsFail) {
  std::string data = lzh_test::TextData(50000);
  for (lzh::Method m : {lzh::Method::kLh5, lzh::Method::kLh7}) {
    std::string packed = EncodePieces(m, data, data.size());
    lzh::DecodeStatus st;
    DecodeAll(m, packed.substr(0, packed.size() / 2), data.size(), &st);
    EXPECT_EQ(st, lzh::DecodeStatus::kDamaged);
    std::string garbage = lzh_test::NoiseData(4000);
    for (lzh::Method g : {lzh::Method::kLh1, lzh::Method::kLh4, lzh::Method::kLh5, lzh::Method::kLh6,
                          lzh::Method::kLh7, lzh::Method::kLzs, lzh::Method::kLz5})
      DecodeAll(g, garbage, 1 << 20, &st);  // must return
  }
}

// A source tree with the usual difficulties: Japanese names, an empty folder, an empty file, a file
// that does not compress, one that spans several pieces.
void MakeTree(const TempDir& t, const std::string& root) {
  t.Write(root + "/readme.txt", lzh_test::TextData(3000));
  t.Write(root + "/日本語フォルダ/表示.txt", lzh_test::TextData(20000, 5));  // 表 ends in 0x5C in code page 932
  t.Write(root + "/日本語フォルダ/ソース/main.c", lzh_test::TextData(9000, 6));
  t.Write(root + "/empty.dat", "");
  t.Write(root + "/noise.bin", lzh_test::NoiseData(150000));
  t.Write(root + "/big/log.txt", lzh_test::TextData(lzh::kSegmentBytes * 2 + 12345, 9));
  t.Mkdir(root + "/空のフォルダ");
}

int RunCmd(const std::string& cmd, arc::JobHost* host = nullptr, unsigned threads = 0) {
  arc::ScriptedJobHost h;
  return lzh::RunCommand(cmd, host ? *host : h, {threads});
}

TEST(LzhCommands, FolderFileAndListJobsAsTheToolSendsThem) {
  TempDir t;
  MakeTree(t, "photos");
  // The folder: a -d1 -y1 -h2 -jm2 "<stem>.lzh" "<folder>\" *.*
  fs::path arc1 = t / "photos.lzh";
  ASSERT_EQ(RunCmd("a -d1 -y1 -h2 -jm2 " + Q(U8(arc1)) + " " + Q(Dir(t / "photos")) + " *.*"), arc::kOk);
  auto l = lzh_test::Methods(arc1);
  EXPECT_EQ(l["readme.txt"], "-lh7-");
  EXPECT_EQ(l["noise.bin"], "-lh0-");  // did not compress: stored
  EXPECT_EQ(l["empty.dat"], "-lh0-");
  EXPECT_EQ(l["空のフォルダ/"], "-lhd-");
  EXPECT_EQ(l["日本語フォルダ/表示.txt"], "-lh7-");

  // Extract: e -x1 -d1 -u3 -jyc "<archive>" "<destination>\\" *.* (a doubled separator, a new folder)
  fs::path out = t / "out" / "photos";
  ASSERT_EQ(RunCmd("e -x1 -d1 -u3 -jyc " + Q(U8(arc1)) + " " + Q(Dir(out) + std::string(1, fs::path::preferred_separator)) +
                " *.*"),
            arc::kOk);
  EXPECT_EQ(lzh_test::TreeDiff(ListTree(out), ListTree(t / "photos")), "");

  // One file from its folder: a -y1 -h2 -jm2 "<stem>.lzh" "<source folder>" "<file name>"
  fs::path arc2 = t / "readme.lzh";
  ASSERT_EQ(RunCmd("a -y1 -h2 -jm2 " + Q(U8(arc2)) + " " + Q(Dir(t / "photos")) + " " + Q("readme.txt")), arc::kOk);
  EXPECT_EQ(lzh_test::Methods(arc2).size(), 1u);
  EXPECT_EQ(lzh_test::Methods(arc2).count("readme.txt"), 1u);

  // A list file: "<folder part>" "<name>" -d1 / -d0 lines, code page 932, CR LF, a blank at the end.
  t.Write("elsewhere/メモ.txt", "memo");
  std::string list = "\"" + Dir(t.path()) + "\" \"photos\" -d1 \r\n\"" + Dir(t / "elsewhere") + "\" \"メモ.txt\" -d0 \r\n";
  fs::path lst = t.Write("rp.lst", arc::Utf8ToCp932(list));
  fs::path arc3 = t / "list.lzh";
  ASSERT_EQ(RunCmd("a -y1 -h2 -jm2 " + Q(U8(arc3)) + " @" + Q(U8(lst))), arc::kOk);
  auto l3 = lzh_test::Methods(arc3);
  EXPECT_EQ(l3.count("photos/"), 1u);
  EXPECT_EQ(l3.count("photos/big/log.txt"), 1u);
  EXPECT_EQ(l3.count("メモ.txt"), 1u);
  EXPECT_EQ(l3.count("readme.txt"), 0u);

  // -jm0 / -jm1 choose the smaller windows.
  fs::path arc5 = t / "lh5.lzh";
  ASSERT_EQ(RunCmd("a -d1 -jm0 " + Q(U8(arc5)) + " " + Q(Dir(t / "photos")) + " *.*"), arc::kOk);
  EXPECT_EQ(lzh_test::Methods(arc5)["readme.txt"], "-lh5-");
  fs::path arc6 = t / "lh6.lzh";
  ASSERT_EQ(RunCmd("a -d1 -jm1 " + Q(U8(arc6)) + " " + Q(Dir(t / "photos")) + " *.*"), arc::kOk);
  EXPECT_EQ(lzh_test::Methods(arc6)["readme.txt"], "-lh6-");
}

// A name code page 932 cannot hold is stored whole in UTF-8 under OS id U (folders too), which the
// reader takes back as UTF-8; names it holds stay CP932 under W. Nothing is refused.
TEST(LzhCommands, NamesOutsideCp932AreStoredInUtf8UnderOsIdU) {
  TempDir t;
  t.Write("src/Ελληνικά/♡ 😀.txt", "x");
  t.Write("src/髙橋.txt", "y");
  t.Write("src/表示/Café.txt", "z");
  fs::path a = t / "n.lzh";
  ASSERT_EQ(RunCmd("a -d1 -y1 -h2 -jm2 " + Q(U8(a)) + " " + Q(Dir(t / "src")) + " *.*"), arc::kOk);
  arc::File f;
  ASSERT_TRUE(f.OpenRead(a));
  arc::FileSource src(f);
  lzh::Archive ar;
  ASSERT_EQ(lzh::ScanArchive(src, &ar), arc::kOk);
  std::map<std::string, char> os;
  for (const auto& e : ar.entries) os[e.name] = static_cast<char>(e.os);
  EXPECT_EQ(os, (std::map<std::string, char>{{"Ελληνικά", 'U'}, {"Ελληνικά/♡ 😀.txt", 'U'}, {"髙橋.txt", 'W'},
                                             {"表示", 'W'}, {"表示/Café.txt", 'U'}}));
  ASSERT_EQ(RunCmd("x -jyc " + Q(U8(a)) + " " + Q(Dir(t / "out"))), arc::kOk);
  EXPECT_EQ(lzh_test::TreeDiff(ListTree(t / "out"), ListTree(t / "src")), "");
}

TEST(LzhCommands, ArchiveInsideTheFolderIsNotPackedIntoItself) {
  TempDir t;
  t.Write("data/a.txt", "aaa");
  fs::path arc = t / "data" / "data.lzh";
  ASSERT_EQ(RunCmd("a -d1 -y1 -h2 -jm2 " + Q(U8(arc)) + " " + Q(Dir(t / "data")) + " *.*"), arc::kOk);
  ASSERT_EQ(RunCmd("u -d1 -y1 -h2 -jm2 " + Q(U8(arc)) + " " + Q(Dir(t / "data")) + " *.*"), arc::kOk);
  auto l = lzh_test::Methods(arc);
  EXPECT_EQ(l.size(), 1u);
  EXPECT_EQ(l.count("a.txt"), 1u);
}

TEST(LzhCommands, UpdateAddsNewAndNewerFilesOnly) {
  TempDir t;
  t.Write("src/keep.txt", "old keep");
  t.Write("src/change.txt", "old change");
  fs::path arc = t / "a.lzh";
  std::string folder_cmd = " -d1 -y1 -h2 -jm2 " + Q(U8(arc)) + " " + Q(Dir(t / "src")) + " *.*";
  ASSERT_EQ(RunCmd("a" + folder_cmd), arc::kOk);
  // keep.txt: same content length but older than its entry; change.txt: newer; new.txt: new.
  t.Write("src/keep.txt", "NEW KEEP");
  fs::last_write_time(t / "src/keep.txt", fs::last_write_time(t / "src/keep.txt") - std::chrono::hours(24));
  t.Write("src/change.txt", "new change");
  fs::last_write_time(t / "src/change.txt", fs::last_write_time(t / "src/change.txt") + std::chrono::hours(1));
  t.Write("src/new.txt", "brand new");
  ASSERT_EQ(RunCmd("u" + folder_cmd), arc::kOk);
  ASSERT_EQ(RunCmd("e -x1 -d1 -u3 -jyc " + Q(U8(arc)) + " " + Q(Dir(t / "out")) + " *.*"), arc::kOk);
  auto tree = ListTree(t / "out");
  EXPECT_EQ(tree["keep.txt"], "old keep");
  EXPECT_EQ(tree["change.txt"], "new change");
  EXPECT_EQ(tree["new.txt"], "brand new");

  // A failed update (a source that does not exist, a damaged archive) leaves the archive as it was.
  std::string before = TempDir::Read(arc);
  EXPECT_EQ(RunCmd("u -y1 -h2 -jm2 " + Q(U8(arc)) + " " + Q(Dir(t / "src")) + " \"missing.txt\""), arc::kErrNotFound);
  EXPECT_EQ(TempDir::Read(arc), before);
  std::string broken = before;
  broken[5] = 'x';  // the method of the first header: its checksum no longer matches
  t.Write("broken.lzh", broken);
  EXPECT_NE(RunCmd("u" + std::string(" -d1 -y1 -h2 -jm2 ") + Q(U8(t / "broken.lzh")) + " " + Q(Dir(t / "src")) + " *.*"),
            arc::kOk);
  EXPECT_EQ(TempDir::Read(t / "broken.lzh"), broken);
  for (auto& e : fs::directory_iterator(t.path()))
    EXPECT_EQ(U8(e.path().filename()).find(".tmp"), std::string::npos) << U8(e.path());
}

TEST(LzhCommands, ExtractionAsksBeforeOverwriting) {
  TempDir t;
  t.Write("src/a.txt", "archived a");
  t.Write("src/b.txt", "archived b");
  fs::path arc = t / "a.lzh";
  ASSERT_EQ(RunCmd("a -d1 -y1 -h2 -jm2 " + Q(U8(arc)) + " " + Q(Dir(t / "src")) + " *.*"), arc::kOk);
  const std::string cmd = "e -x1 -d1 -u3 -jyc " + Q(U8(arc)) + " " + Q(Dir(t / "out")) + " *.*";
  struct Case {
    std::vector<arc::OverwriteAnswer> answers;
    int rc;
    const char* a;
    const char* b;
  } cases[] = {
      {{arc::OverwriteAnswer::kYes, arc::OverwriteAnswer::kNo}, arc::kErrSkipped, "archived a", "mine b"},
      {{arc::OverwriteAnswer::kYesToAll}, arc::kOk, "archived a", "archived b"},
      {{arc::OverwriteAnswer::kNoToAll}, arc::kErrSkipped, "mine a", "mine b"},
      {{arc::OverwriteAnswer::kCancel}, arc::kErrCancelled, "mine a", "mine b"},
  };
  for (const Case& c : cases) {
    t.Write("out/a.txt", "mine a");
    t.Write("out/b.txt", "mine b");
    arc::ScriptedJobHost host;
    host.overwrite_answers = c.answers;
    EXPECT_EQ(RunCmd(cmd, &host), c.rc);
    EXPECT_EQ(TempDir::Read(t / "out/a.txt"), c.a);
    EXPECT_EQ(TempDir::Read(t / "out/b.txt"), c.b);
    EXPECT_FALSE(host.asked.empty());
  }
  // A destination without the trailing separator (an existing folder) is still the destination.
  {
    arc::ScriptedJobHost h;
    EXPECT_EQ(RunCmd("e -x1 -d1 -u0 " + Q(U8(arc)) + " " + Q(U8(t / "out")) + " *.*", &h), arc::kOk);
  }
  // -u0 overwrites, -u1 keeps, both without a question.
  t.Write("out/a.txt", "mine a");
  arc::ScriptedJobHost quiet;
  EXPECT_EQ(RunCmd("e -x1 -u1 " + Q(U8(arc)) + " " + Q(Dir(t / "out")), &quiet), arc::kOk);
  EXPECT_EQ(TempDir::Read(t / "out/a.txt"), "mine a");
  EXPECT_EQ(RunCmd("e -x1 -u0 " + Q(U8(arc)) + " " + Q(Dir(t / "out")), &quiet), arc::kOk);
  EXPECT_EQ(TempDir::Read(t / "out/a.txt"), "archived a");
  EXPECT_TRUE(quiet.asked.empty());
}

TEST(LzhCommands, ErrorsAreCodesNeverIgnored) {
  TempDir t;
  t.Write("src/a.txt", "a");
  fs::path arc = t / "a.lzh";
  const std::string tail = " " + Q(U8(arc)) + " " + Q(Dir(t / "src")) + " *.*";
  struct {
    std::string cmd;
    int rc;
  } cases[] = {
      {"a -q" + tail, arc::kErrUnknownSwitch},
      {"a -h1" + tail, arc::kErrUnknownSwitch},
      {"a -jm3" + tail, arc::kErrUnknownSwitch},
      {"a -jyz" + tail, arc::kErrUnknownSwitch},
      {"z" + tail, arc::kErrBadCommand},
      {"a -y1 \"" + U8(arc), arc::kErrBadCommand},
      {"a -y1 -h2 -jm2 " + Q(U8(arc)) + " " + Q(Dir(t / "src")) + " \"nothere.txt\"", arc::kErrNotFound},
      {"a -y1 -h2 -jm2 " + Q(U8(arc)) + " @" + Q(U8(t / "no.lst")), arc::kErrNotFound},
      {"e -x1 -d1 -u3 -jyc " + Q(U8(t / "no.lzh")) + " " + Q(Dir(t / "out")) + " *.*", arc::kErrNotFound},
      {"e -x1 -d1 -u3 -jyc " + Q(U8(t / "src/a.txt")) + " " + Q(Dir(t / "out")) + " *.*", arc::kErrNotArchive},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    EXPECT_EQ(RunCmd(c.cmd), c.rc);
  }
  EXPECT_FALSE(fs::exists(arc));
  ASSERT_EQ(RunCmd("a -d1" + tail), arc::kOk);
  // Without -jyc a missing destination is an error, not created.
  EXPECT_EQ(RunCmd("e -x1 -d1 -u3 " + Q(U8(arc)) + " " + Q(Dir(t / "nowhere")) + " *.*"), arc::kErrNotFound);
  EXPECT_FALSE(fs::exists(t / "nowhere"));
  // A list line with a switch other than -d0/-d1.
  fs::path lst = t.Write("bad.lst", "\"" + Dir(t / "src") + "\" \"a.txt\" -x1 \r\n");
  EXPECT_EQ(RunCmd("a -y1 -h2 -jm2 " + Q(U8(t / "b.lzh")) + " @" + Q(U8(lst))), arc::kErrUnknownSwitch);
}

// Cancel (the progress window's button) ends a job with its code and leaves nothing half done: no
// archive, no partly written file, no temporary file.
TEST(LzhCommands, CancelLeavesNothingBehind) {
  TempDir t;
  t.Write("src/a.txt", lzh_test::TextData(300000));
  t.Write("src/b.txt", lzh_test::TextData(300000, 2));
  fs::path arc = t / "a.lzh";
  const std::string add = "a -d1 -y1 -h2 -jm2 " + Q(U8(arc)) + " " + Q(Dir(t / "src")) + " *.*";
  arc::ScriptedJobHost cancelling;
  cancelling.cancel = true;
  EXPECT_EQ(RunCmd(add, &cancelling), arc::kErrCancelled);
  EXPECT_FALSE(fs::exists(arc));
  ASSERT_EQ(RunCmd(add), arc::kOk);
  arc::ScriptedJobHost cancelling2;
  cancelling2.cancel = true;
  EXPECT_EQ(RunCmd("e -x1 -d1 -u3 -jyc " + Q(U8(arc)) + " " + Q(Dir(t / "out")) + " *.*", &cancelling2),
            arc::kErrCancelled);
  EXPECT_TRUE(ListTree(t / "out").empty());
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(t.path())) names.push_back(U8(e.path().filename()));
  EXPECT_EQ(names.size(), 2u);  // src, a.lzh: the folder the job made went with the cancel
}

// A prefix (a self-extractor stub) is skipped; an LZH file stored inside a ZIP does not make the ZIP
// an LZH archive.
TEST(LzhCommands, CheckSkipsStubsButNotOtherArchives) {
  TempDir t;
  t.Write("src/a.txt", "some text to keep");
  fs::path arc = t / "a.lzh";
  ASSERT_EQ(RunCmd("a -y1 -h2 -jm2 " + Q(U8(arc)) + " " + Q(Dir(t / "src")) + " \"a.txt\""), arc::kOk);
  std::string lzh = TempDir::Read(arc);
  EXPECT_TRUE(lzh::CheckArchive(t.Write("sfx.exe", "MZ" + lzh_test::NoiseData(5000) + lzh)));
  EXPECT_FALSE(lzh::CheckArchive(t.Write("in.zip", "PK\x03\x04" + std::string(26, '\0') + lzh + "PK\x01\x02")));
  EXPECT_FALSE(lzh::CheckArchive(t.Write("text.txt", lzh_test::TextData(10000))));
  EXPECT_FALSE(lzh::CheckArchive(t.Write("empty.lzh", "")));
}

// The same archive whatever the number of threads.
TEST(LzhWriter, OutputIndependentOfThreadCount) {
  TempDir t;
  MakeTree(t, "src");
  std::vector<arc::SourceItem> items;
  ASSERT_TRUE(arc::CollectSources(t / "src", "*.*", arc::WalkOptions(), &items));
  std::string first;
  for (unsigned threads : {1u, 3u, 8u}) {
    arc::ScriptedJobHost host;
    lzh::WriteOptions wo;
    wo.threads = threads;
    fs::path arc = t / ("t" + std::to_string(threads) + ".lzh");
    ASSERT_EQ(lzh::WriteArchive(arc, items, wo, host), arc::kOk);
    std::string bytes = TempDir::Read(arc);
    if (first.empty()) {
      first = bytes;
    } else {
      EXPECT_TRUE(bytes == first) << threads << " threads";
    }
  }
}

TEST(LzhExtract, TimesAndAttributesComeBack) {
  TempDir t;
  fs::path f = t.Write("src/old.txt", "from long ago");
  auto when = fs::last_write_time(f) - std::chrono::hours(24 * 400);
  fs::last_write_time(f, when);
  fs::path arc = t / "a.lzh";
  ASSERT_EQ(RunCmd("a -y1 -h2 -jm2 " + Q(U8(arc)) + " " + Q(Dir(t / "src")) + " \"old.txt\""), arc::kOk);
  ASSERT_EQ(RunCmd("e -x1 -d1 -u3 -jyc " + Q(U8(arc)) + " " + Q(Dir(t / "out")) + " *.*"), arc::kOk);
  auto diff = fs::last_write_time(t / "out/old.txt") - when;
  EXPECT_LT(std::chrono::abs(diff), std::chrono::seconds(1));
}


#ifdef _WIN32
// What Windows keeps of each item comes back from our archive: the attributes a new file would not
// get, a creation time of its own, the modification time (to the second when there is no creation
// time to keep, to the tick when there is).
TEST(LzhExtract, WindowsAttributesAndCreationTimesComeBack) {
  TempDir t;
  const uint64_t second = 10'000'000;
  const uint64_t mtime = arc::UnixToFileTime(1'600'000'000);
  struct Case {
    const char* name;
    bool is_dir;
    DWORD attributes;
    uint64_t created, modified;  // 0 for the created time: the same as the modified one
    uint64_t tolerance;          // of the modification time that comes back
  } cases[] = {
      {"plain.txt", false, FILE_ATTRIBUTE_ARCHIVE, 0, mtime, 0},
      {"readonly-hidden.txt", false, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE, 0, mtime, 0},
      // Wine keeps no creation time of its own (it gives the modification time), so a creation time
      // that differs is seen only where Windows keeps one; the header test covers our reading of it.
      {"created-earlier.txt", false, FILE_ATTRIBUTE_ARCHIVE, mtime - 400 * 86400 * second, mtime + 1234567, 0},
      {"sub-second.txt", false, FILE_ATTRIBUTE_ARCHIVE, 0, mtime + second / 2, second},
      {"hidden-folder", true, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN, 0, mtime, 0},
  };
  auto to_ft = [](uint64_t v) { return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)}; };
  auto from_ft = [](const FILETIME& f) { return (uint64_t{f.dwHighDateTime} << 32) | f.dwLowDateTime; };
  for (const Case& c : cases) {
    const fs::path p = t / "src" / c.name;
    if (c.is_dir) {
      fs::create_directories(p);
    } else {
      t.Write(std::string("src/") + c.name, c.name);
    }
    HANDLE h = CreateFileW(p.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << c.name;
    const FILETIME cr = to_ft(c.created ? c.created : c.modified), m = to_ft(c.modified);
    ASSERT_TRUE(SetFileTime(h, &cr, nullptr, &m)) << c.name;
    CloseHandle(h);
    ASSERT_TRUE(SetFileAttributesW(p.c_str(), c.attributes)) << c.name;
  }
  WIN32_FILE_ATTRIBUTE_DATA probe{};
  ASSERT_TRUE(GetFileAttributesExW((t / "src/created-earlier.txt").c_str(), GetFileExInfoStandard, &probe));
  const bool kept_created = from_ft(probe.ftCreationTime) != from_ft(probe.ftLastWriteTime);
  const fs::path arc = t / "a.lzh";
  ASSERT_EQ(RunCmd("a -d1 -y1 -h2 -jm2 " + Q(U8(arc)) + " " + Q(Dir(t / "src")) + " *.*"), arc::kOk);
  ASSERT_EQ(RunCmd("x -d1 -u3 -jyc " + Q(U8(arc)) + " " + Q(Dir(t / "out")) + " *.*"), arc::kOk);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path p = t / "out" / c.name;
    EXPECT_EQ(GetFileAttributesW(p.c_str()), c.attributes);
    WIN32_FILE_ATTRIBUTE_DATA d{};
    ASSERT_TRUE(GetFileAttributesExW(p.c_str(), GetFileExInfoStandard, &d));
    const uint64_t m = from_ft(d.ftLastWriteTime);
    EXPECT_LE(m, c.modified);
    EXPECT_LE(c.modified - m, kept_created ? c.tolerance : second);
    if (c.created && kept_created) EXPECT_EQ(from_ft(d.ftCreationTime), c.created);
    SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);  // so that the folder can be removed
    SetFileAttributesW((t / "src" / c.name).c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}
#endif

// Declared sizes beyond the free space are refused before anything is written; a size the data
// cannot reach is damage and counts for nothing (the others still come out).
TEST(LzhExtract, DeclaredSizesBeyondTheFreeSpaceAreRefused) {
  TempDir t;
  fs::create_directories(t / "out");
  // Three times the free space, in members of 4 GiB - 1 whose 2 KB of -lh5- could reach that.
  const uint64_t count = fs::space(t / "out").available / 0xFFFFFFFFu * 3 + 1;
  if (count > 30000) GTEST_SKIP() << "too much free space to exceed with a small archive";
  std::vector<RawMember> huge;
  for (uint64_t i = 0; i < count; ++i)
    huge.push_back({"big" + std::to_string(i) + ".bin", std::string(2048, 'x'), "-lh5-", 0xFFFFFFFFu});
  t.Write("huge.lzh", Level0Raw(huge));
  EXPECT_EQ(RunCmd("x -jyc " + Q(U8(t / "huge.lzh")) + " " + Q(Dir(t / "out"))), arc::kErrWrite);
  EXPECT_TRUE(fs::is_empty(t / "out"));

  std::vector<RawMember> lies;
  for (uint64_t i = 0; i < count; ++i) lies.push_back({"lie" + std::to_string(i) + ".bin", "tiny", "-lh0-", 0xFFFFFFFFu});
  lies.push_back({"good.txt", "good", "-lh0-", 4});
  t.Write("lies.lzh", Level0Raw(lies));
  EXPECT_EQ(RunCmd("x -jyc " + Q(U8(t / "lies.lzh")) + " " + Q(Dir(t / "out"))), arc::kErrDamaged);
  EXPECT_EQ(ListTree(t / "out"), (std::map<std::string, std::string>{{"good.txt", "good"}}));
}

// A name that would leave the destination is skipped (0x800B) and the rest come out; a name Windows
// cannot hold comes out renamed, and both are listed.
TEST(LzhExtract, NamesThatLeaveAreSkippedOthersRenamed) {
  const char* outside[] = {"..\\evil.txt", "a\\..\\..\\evil.txt", "/etc/evil.txt", "\\evil.txt", "C:\\evil.txt"};
  for (const char* bad : outside) {
    SCOPED_TRACE(bad);
    TempDir t;
    t.Write("a.lzh", Level0({{bad, "evil"}, {"good.txt", "good"}}));
    arc::ScriptedJobHost host;
    EXPECT_EQ(RunCmd("x -d1 -u3 -jyc " + Q(U8(t / "a.lzh")) + " " + Q(Dir(t / "out" / "in")) + " *.*", &host),
              arc::kErrUnsafeName);
    EXPECT_EQ(ListTree(t / "out"), (std::map<std::string, std::string>{{"in/", ""}, {"in/good.txt", "good"}}));
    std::string stored = bad;  // the reader's "/" for "\\"
    std::replace(stored.begin(), stored.end(), '\\', '/');
    EXPECT_EQ(host.notes, std::vector<std::string>{"skipped: " + stored});
  }
  const std::pair<const char*, const char*> renamed[] = {
      {"C:evil.txt", "C_evil.txt"}, {"CON", "_CON"}, {"sub\\nul.txt", "sub/_nul.txt"},
      {"file.txt:stream", "file.txt_stream"}, {"dots\\...\\x", "dots/_/x"},
      {"Dpkg::BuildTypes.3perl.gz", "Dpkg__BuildTypes.3perl.gz"}};
  for (const auto& [name, mapped] : renamed) {
    SCOPED_TRACE(name);
    TempDir t;
    t.Write("a.lzh", Level0({{"good.txt", "good"}, {name, "evil"}}));
    arc::ScriptedJobHost host;
    EXPECT_EQ(RunCmd("x -d1 -u3 -jyc " + Q(U8(t / "a.lzh")) + " " + Q(Dir(t / "out")) + " *.*", &host), arc::kOk);
    auto tree = ListTree(t / "out");
    EXPECT_EQ(tree[mapped], "evil");
    EXPECT_EQ(tree["good.txt"], "good");
    EXPECT_EQ(host.notes.size(), 1u);
  }
  // The "\" that is the second byte of a Shift_JIS character is not a separator: 表 is 95 5C.
  TempDir t;
  t.Write("a.lzh", Level0({{"\x95\x5C.txt", "hyou"}, {"dir\\\x83\x5C.txt", "so"}}));
  ASSERT_EQ(RunCmd("e -x1 -d1 -u3 -jyc " + Q(U8(t / "a.lzh")) + " " + Q(Dir(t / "out")) + " *.*"), arc::kOk);
  auto tree = ListTree(t / "out");
  EXPECT_EQ(tree["表.txt"], "hyou");
  EXPECT_EQ(tree["dir/ソ.txt"], "so");
}

TEST(LzhExtract, BadCrcLeavesNoFileAsIfWhole) {
  TempDir t;
  std::string data = lzh_test::TextData(40000);
  t.Write("src/a.txt", data);
  t.Write("src/b.txt", "fine");
  fs::path arc = t / "a.lzh";
  ASSERT_EQ(RunCmd("a -d1 -y1 -h2 -jm2 " + Q(U8(arc)) + " " + Q(Dir(t / "src")) + " *.*"), arc::kOk);
  arc::File f;
  ASSERT_TRUE(f.OpenRead(arc));
  arc::FileSource src(f);
  lzh::Archive a;
  ASSERT_EQ(lzh::ScanArchive(src, &a), arc::kOk);
  std::string bytes = TempDir::Read(arc);
  f.Close();
  const lzh::Entry& ea = a.entries[0];
  ASSERT_EQ(ea.name, "a.txt");
  bytes[ea.data_offset + ea.packed / 2] ^= 0x10;
  t.Write("bad.lzh", bytes);
  t.Write("out/a.txt", "the user's own a");
  arc::ScriptedJobHost host;
  host.overwrite_answers = {arc::OverwriteAnswer::kYesToAll};
  int rc = lzh::RunCommand("e -x1 -d1 -u3 -jyc " + Q(U8(t / "bad.lzh")) + " " + Q(Dir(t / "out")) + " *.*", host);
  EXPECT_TRUE(rc == arc::kErrCrc || rc == arc::kErrDamaged) << arc::ErrorName(rc);
  auto tree = ListTree(t / "out");
  EXPECT_EQ(tree["a.txt"], "the user's own a");  // not replaced by a broken copy
  EXPECT_EQ(tree["b.txt"], "fine");
  EXPECT_EQ(tree.size(), 2u);  // no temporary file left
}

// Every truncation of a small archive is an error code, never a crash; only a cut right after a
// member reads (as the shorter archive it then is: the end mark is not required, as in other readers).
TEST(LzhExtract, TruncatedArchivesFailCleanly) {
  TempDir t;
  t.Write("src/a.txt", lzh_test::TextData(5000));
  t.Write("src/b/c.txt", lzh_test::TextData(3000, 2));
  fs::path arc = t / "a.lzh";
  ASSERT_EQ(RunCmd("a -d1 -y1 -h2 -jm2 " + Q(U8(arc)) + " " + Q(Dir(t / "src")) + " *.*"), arc::kOk);
  std::string bytes = TempDir::Read(arc);
  std::set<size_t> boundaries;
  {
    arc::MemorySource src(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    lzh::Archive a;
    ASSERT_EQ(lzh::ScanArchive(src, &a), arc::kOk);
    ASSERT_EQ(a.entries.size(), 3u);  // a.txt, b/, b/c.txt
    for (auto& e : a.entries) boundaries.insert(e.data_offset + e.packed);
  }
  for (size_t n = 0; n + 1 < bytes.size(); n++) {
    arc::MemorySource src(reinterpret_cast<const uint8_t*>(bytes.data()), n);
    int rc = lzh::TestArchive(src, nullptr);
    if (rc == arc::kOk) {
      EXPECT_TRUE(boundaries.count(n)) << n;
    }
  }
}

}  // namespace

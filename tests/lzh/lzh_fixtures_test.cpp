// Archives written by other LHA programs (the lhasa and libarchive test suites): each one in a
// method and header level we read extracts to exactly the names, sizes and CRCs of upstream's header
// dumps; broken, hostile and unread ones end in an error code and write nothing outside the
// destination.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "archivers/common/errors.h"
#include "archivers/common/job.h"
#include "archivers/lzh/lzh_archive.h"
#include "archivers/lzh/lzh.h"
#include "tests/lzh/lzh_test_util.h"

namespace fs = std::filesystem;
using lzh_test::FixturesDir;

namespace {

struct ExpFile {
  std::string name;  // "a/b.txt"; folders without the trailing "/"
  bool dir = false;
  uint64_t size = 0;
  int crc = -1;  // -1: not checked
};

struct Expect {
  bool ok = true;
  bool check_names = true;
  std::vector<ExpFile> files;
};

const std::set<std::string> kReadable = {"-lh0-", "-lh1-", "-lh4-", "-lh5-", "-lh6-",
                                         "-lh7-", "-lhd-", "-lzs-", "-lz5-", "-lz4-"};

// Upstream's header dump: blocks of "key: value" lines separated by "--".
bool ParseDump(const fs::path& p, Expect* ex) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  std::string line;
  std::map<std::string, std::string> cur;
  std::vector<std::map<std::string, std::string>> blocks;
  while (std::getline(in, line)) {
    if (line == "--") {
      blocks.push_back(cur);
      cur.clear();
      continue;
    }
    size_t c = line.find(": ");
    if (c != std::string::npos && c < 20 && line.find_first_of(" ") == c + 1) cur[line.substr(0, c)] = line.substr(c + 2);
  }
  if (!cur.empty()) blocks.push_back(cur);
  std::set<std::string> file_names;
  for (auto& b : blocks) {
    ExpFile f;
    std::string full = b["path"] + b["filename"];
    std::string method = b["compress_method"];
    if (!kReadable.count(method)) ex->ok = false;
    if (b.count("symlink_target")) ex->ok = false;
    if (full.empty() || full[0] == '/' || full.find("..") != std::string::npos) ex->ok = false;
    if (method == "-lhd-" || (!full.empty() && full.back() == '/')) {
      f.dir = true;
      while (!full.empty() && full.back() == '/') full.pop_back();
    } else {
      f.size = std::stoull(b["length"]);
      f.crc = static_cast<int>(std::stoul(b["crc"], nullptr, 16));
      file_names.insert(full);
    }
    f.name = full;
    ex->files.push_back(f);
  }
  // A file that is also the folder of another file cannot be written.
  for (const auto& n : file_names)
    for (const auto& m : file_names)
      if (m.size() > n.size() && m.compare(0, n.size() + 1, n + "/") == 0) ex->ok = false;
  return !blocks.empty();
}

// Archives upstream has no header dump for (their contents as `lhasa v` lists them).
std::map<std::string, Expect> Overrides() {
  std::map<std::string, Expect> m;
  auto one = [](std::string name, uint64_t size, int crc) {
    Expect e;
    e.files.push_back({name, false, size, crc});
    return e;
  };
  m["lengths/lh1-0.lzh"] = one("0.bin", 0, 0);
  m["lengths/lh1-1.lzh"] = one("1.bin", 1, -1);
  m["lengths/lh1-64k.lzh"] = one("65536.bin", 65536, -1);
  m["lengths/lh1-1m.lzh"] = one("1m.bin", 1048576, -1);
  m["lengths/lh1-2m.lzh"] = one("2m.bin", 2097152, -1);
  m["lengths/lz5-0.lzs"] = one("0.bin", 0, 0);
  m["lengths/lz5-1.lzs"] = one("1.bin", 1, -1);
  m["lengths/lz5-64k.lzs"] = one("65536.bin", 65536, -1);
  m["lengths/lz5-1m.lzs"] = one("1m.bin", 1048576, -1);
  Expect dir;
  dir.files.push_back({"dir", true, 0, -1});
  m["regression/dir.lzh"] = dir;
  Expect multi;
  multi.files = {{"file1.txt", false, 11, 0x3245},
                 {"file2-1.txt", false, 15, 0x59f1},
                 {"file2-2.txt", false, 15, 0x39a9},
                 {"file3.txt", false, 11, 0x7225},
                 {"file4.txt", false, 12, 0xabbe}};
  m["regression/multiple.lzh"] = multi;
  Expect bad;
  bad.ok = false;
  for (const char* n : {"regression/dotdot.lzh", "regression/truncated.lzh"}) m[n] = bad;
  // Broken upstream: level 0 left the folder entries without names. They stand for nothing; the file
  // is still read.
  m["lha_unix114i/h0_subdir.lzh"] = one("hello.txt", 12, 0x9778);
  m["lha_osk_201/h0_subdir.lzh"] = one("hello.txt", 12, 0x9778);
  // The links are not created; the files that would have gone through them land inside.
  Expect link1 = bad;
  link1.files = {{"foo.txt", false, 12, 0x9778}};
  m["regression/symlink1.lzh"] = link1;
  Expect link2 = bad;
  link2.files = {{"etc/passwd", false, 12, 0x0953}};
  m["regression/symlink2.lzh"] = link2;
  m["regression/symlink3.lzh"] = link2;
  return m;
}

// libarchive's LHA archives, as its MANIFEST.md states them: the same small tree (folders, two files,
// two Unix links) in several levels and methods, plus broken ones.
std::map<std::string, Expect> LibarchiveTable() {
  std::map<std::string, Expect> m;
  Expect tree;
  tree.ok = false;  // the two links are not created: an error code, the rest extracted
  tree.files = {{"dir", true, 0, -1},
                {"dir2", true, 0, -1},
                {"file1", false, 60, 0xe7a4},
                {"file2", false, 78, 0x15d5}};
  for (const char* n : {"header0", "header1", "header2", "lh0", "lh6", "lh7", "withjunk"})
    m[std::string("test_read_format_lha_") + n + ".lzh"] = tree;
  Expect bug;
  bug.files = {{"f", false, 776, 0xc1f4}};
  m["test_read_format_lha_bugfix_0.lzh"] = bug;
  Expect over;
  over.ok = false;
  m["test_read_format_lha_oversize_header.lzh"] = over;
  Expect link;
  link.ok = false;
  link.files = {{"second", false, 11, -1}};
  m["test_read_format_lha_symlink_missing_target.lzh"] = link;
  return m;
}

std::string Fold(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

struct Case {
  std::string label;
  fs::path archive;
  Expect expect;
};

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  fs::path root = FixturesDir() / "lhasa" / "archives";
  fs::path exp = FixturesDir() / "lhasa" / "expected";
  auto overrides = Overrides();
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::string rel = arc::PathToUtf8(it->path().lexically_relative(root));
    for (char& c : rel)
      if (c == '\\') c = '/';
    if (rel.find("README") != std::string::npos) continue;
    // The lock an extraction holds beside the archive while it reads (another test, or another
    // checkout's run, extracting one of these fixtures at this moment) is not a fixture.
    if (rel.size() > 13 && rel.compare(rel.size() - 13, 13, ".tebroku-lock") == 0) continue;
    if (rel == "morphos_lha_2717/h2_huge.lzh") continue;  // 4.7 GB of zeros: see HugeDeclaredSize
    Case c{"lhasa/" + rel, it->path(), {}};
    auto o = overrides.find(rel);
    if (o != overrides.end()) {
      c.expect = o->second;
    } else {
      fs::path dump = exp / arc::PathFromUtf8(rel + "-hdr.txt");
      if (!ParseDump(dump, &c.expect)) {
        ADD_FAILURE() << "no expectation for " << rel;
        continue;
      }
    }
    cases.push_back(c);
  }
  for (auto& [name, e] : LibarchiveTable()) cases.push_back({"libarchive/" + name, FixturesDir() / "libarchive" / name, e});
  std::sort(cases.begin(), cases.end(), [](const Case& a, const Case& b) { return a.label < b.label; });
  return cases;
}

TEST(LzhFixtures, EveryArchiveExtractsAsUpstreamSaysOrFailsCleanly) {
  std::vector<Case> cases = AllCases();
  ASSERT_GT(cases.size(), 150u) << "fixtures not found under " << arc::PathToUtf8(FixturesDir());
  int extracted = 0, refused = 0;
#ifndef _WIN32
  const bool abs_before = fs::exists("/tmp/absolute_path.txt");
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    arc_test::TempDir tmp;
    fs::path dest = tmp.path() / "out";
    lzh::ExtractOptions eo;
    eo.dest = dest;
    eo.create_dest = true;
    eo.overwrite = lzh::OverwritePolicy::kAsk;
    arc::ScriptedJobHost host;  // no question may come up: the destination is empty
    int rc = lzh::ExtractArchive(c.archive, eo, host);
    EXPECT_TRUE(host.asked.empty());
    // Nothing outside the destination, ever.
    for (auto& e : fs::directory_iterator(tmp.path())) EXPECT_EQ(e.path().filename(), "out");
    // Names compare without regard to ASCII case: upstream's dumps show the names of DOS archives in
    // lower case, we keep them as stored, and Windows does not tell the two apart.
    std::map<std::string, std::string> tree;
    if (fs::exists(dest))
      for (auto& [name, data] : lzh_test::ListTree(dest)) tree[Fold(name)] = data;
    if (c.expect.ok) {
      EXPECT_EQ(rc, arc::kOk) << arc::ErrorName(rc);
      extracted++;
    } else {
      EXPECT_NE(rc, arc::kOk);
      refused++;
    }
    // What was extracted is exactly what the dump lists (for the refused ones: a part of it at most).
    std::set<std::string> expected_names;
    for (const ExpFile& f : c.expect.files) {
      const std::string name = Fold(f.name);
      expected_names.insert(f.dir ? name + "/" : name);
      for (size_t i = 0; i < name.size(); i++)
        if (name[i] == '/') expected_names.insert(name.substr(0, i) + "/");
      if (f.dir) continue;
      auto t = tree.find(name);
      if (!c.expect.ok) continue;
      if (t == tree.end()) {
        ADD_FAILURE() << "missing " << f.name << " (" << arc::ErrorName(rc) << ")";
        continue;
      }
      EXPECT_EQ(t->second.size(), f.size) << f.name;
      if (f.crc >= 0) {
        EXPECT_EQ(lzh_test::Crc16(t->second), f.crc) << f.name;
      }
    }
    for (auto& [name, data] : tree) {
      if (c.expect.ok) {
        EXPECT_TRUE(expected_names.count(name)) << "unexpected " << name;
      } else if (!expected_names.count(name)) {
        ADD_FAILURE() << "a refused archive wrote " << name;
      } else if (name.back() != '/') {
        // A refused archive may have written its good members: they must be whole.
        for (const ExpFile& f : c.expect.files) {
          if (Fold(f.name) == name && f.crc >= 0) {
            EXPECT_EQ(lzh_test::Crc16(data), f.crc) << name;
          }
        }
      }
    }
  }
#ifndef _WIN32
  if (!abs_before) {
    EXPECT_FALSE(fs::exists("/tmp/absolute_path.txt"));
  }
#endif
  EXPECT_GT(extracted, 140);
  EXPECT_GT(refused, 20);
}

// The check entry agrees with the reader: every archive here except the broken ones is recognised,
// the other fixtures' ZIP files are not.
TEST(LzhFixtures, CheckArchiveRecognisesLzhOnly) {
  fs::path root = FixturesDir() / "lhasa" / "archives";
  EXPECT_TRUE(lzh::CheckArchive(root / "lha_unix114i" / "h2_lh7.lzh"));
  EXPECT_TRUE(lzh::CheckArchive(root / "lh2_222" / "sfx.exe"));  // after a self-extractor stub
  EXPECT_TRUE(lzh::CheckArchive(root / "lha_os2_208" / "h3_lh5.lzh"));
  EXPECT_TRUE(lzh::CheckArchive(FixturesDir() / "libarchive" / "test_read_format_lha_withjunk.lzh"));
  EXPECT_FALSE(lzh::CheckArchive(root / "regression" / "truncated.lzh"));
  EXPECT_FALSE(lzh::CheckArchive(FixturesDir() / "libarchive" / "test_read_format_lha_oversize_header.lzh"));
  EXPECT_FALSE(lzh::CheckArchive(FixturesDir() / "libarchive" / "test_read_format_zip.zip"));
  EXPECT_FALSE(lzh::CheckArchive(root));  // a folder
  EXPECT_FALSE(lzh::CheckArchive(root / "no-such.lzh"));
}

// A level-2 header with 64-bit sizes (4.7 GB of zeros): listed with its real size; a bound on the
// output refuses it before decoding (the member is not extracted here: it is 4.7 GB).
TEST(LzhFixtures, HugeDeclaredSize) {
  arc::File f;
  ASSERT_TRUE(f.OpenRead(FixturesDir() / "lhasa" / "archives" / "morphos_lha_2717" / "h2_huge.lzh"));
  arc::FileSource src(f);
  lzh::Archive a;
  ASSERT_EQ(lzh::ScanArchive(src, &a), arc::kOk);
  ASSERT_EQ(a.entries.size(), 1u);
  EXPECT_EQ(a.entries[0].name, "zero.bin");
  EXPECT_EQ(a.entries[0].original, 4718592000ull);
  EXPECT_EQ(lzh::TestArchive(src, nullptr, 1 << 20), arc::kErrLimit);
}

}  // namespace

/*
 * Checks which files and folders arc::CollectSources lists for a base folder, a pattern and a set
 * of options, and in what order. The fixture writes a small tree into a fresh temporary folder
 * before each of its tests; a test adds the files it needs, collects, and compares the result as
 * plain names. A vector used for a second listing is cleared first, so that each comparison sees
 * the items of one call. The cancel test builds a larger tree of its own and passes a host that
 * counts the walk's questions. Short names are tested on Windows, links to files and folders
 * elsewhere.
 */
#include "archivers/common/tree_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archivers/common/atomic_file.h"
#include "archivers/common/extract_file.h"
#include "temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using arc_test::TempDir;

// Adds a "/" to folders, so that an expected list also checks is_dir: a file "sub" and a folder
// "sub" would not compare equal.
std::vector<std::string> Names(const std::vector<arc::SourceItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.name + (i.info.is_dir ? "/" : ""));
  return out;
}

class TreeWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    t.Write("data/b.txt", "b");
    t.Write("data/a.TXT", "a");
    t.Write("data/sub/z.bin", "zz");
    t.Write("data/sub/deep/x.txt", "x");
    // Write creates only folders that hold a file, so the empty one needs its own call.
    t.Mkdir("data/empty");
    // In code page 932 both 表 and ソ end in the byte 0x5C, the backslash, so splitting such a name
    // byte by byte there would cut it in the wrong place.
    t.Write("data/表ソ/ｱｲｳ.txt", "j");
    t.Write("data/noext", "n");
  }
  TempDir t;
};

TEST_F(TreeWalk, WholeTreeInAFixedOrder) {
  std::vector<arc::SourceItem> items;
  ASSERT_TRUE(arc::CollectSources(t / "data", "*.*", {}, &items));
  // Byte-wise order of UTF-8 names, each folder before its contents.
  EXPECT_EQ(Names(items), (std::vector<std::string>{"a.TXT", "b.txt", "empty/", "noext", "sub/", "sub/deep/",
                                                   "sub/deep/x.txt", "sub/z.bin", "表ソ/", "表ソ/ｱｲｳ.txt"}));
  EXPECT_EQ(items[1].full, t / "data/b.txt");
  EXPECT_EQ(items[1].info.size, 1u);
  // The same tree gives the same list, whatever way the folder is spelled.
  std::vector<arc::SourceItem> again;
  // An empty pattern takes the whole folder, as "*.*" does. TempDir's operator/ normalises its
  // path, so the walk is given the data folder with a trailing separator.
  ASSERT_TRUE(arc::CollectSources(t / "data/sub/..", "", {}, &again));
  EXPECT_EQ(Names(again), Names(items));
}

TEST_F(TreeWalk, AFolderByNameWithAndWithoutRecursion) {
  std::vector<arc::SourceItem> items;
  // A trailing backslash on a folder's name is accepted, and the folder comes first, before its
  // contents.
  ASSERT_TRUE(arc::CollectSources(t / "data", "sub\\", {}, &items));
  EXPECT_EQ(Names(items), (std::vector<std::string>{"sub/", "sub/deep/", "sub/deep/x.txt", "sub/z.bin"}));
  items.clear();
  arc::WalkOptions flat;
  // Without recursion a folder given by name is still listed itself, but nothing below it is.
  flat.recurse = false;
  ASSERT_TRUE(arc::CollectSources(t / "data", "sub", flat, &items));
  EXPECT_EQ(Names(items), (std::vector<std::string>{"sub/"}));
  items.clear();
  arc::WalkOptions no_dirs;
  // Leaving folders out drops only their own items; the walk still goes into them for the files.
  no_dirs.include_dirs = false;
  ASSERT_TRUE(arc::CollectSources(t / "data", "表ソ", no_dirs, &items));
  EXPECT_EQ(Names(items), (std::vector<std::string>{"表ソ/ｱｲｳ.txt"}));
}

TEST_F(TreeWalk, FilesAndWildcards) {
  std::vector<arc::SourceItem> items;
  ASSERT_TRUE(arc::CollectSources(t / "data", "sub/deep/x.txt", {}, &items));
  EXPECT_EQ(Names(items), (std::vector<std::string>{"sub/deep/x.txt"}));
  items.clear();
  arc::WalkOptions flat;
  flat.recurse = false;
  // Without recursion a wildcard gives files only: "*.*" also matches the name "sub", yet no
  // folder is listed, unlike a folder given by name.
  ASSERT_TRUE(arc::CollectSources(t / "data", "*.*", flat, &items));
  EXPECT_EQ(Names(items), (std::vector<std::string>{"a.TXT", "b.txt", "noext"}));
  items.clear();
  // The pattern is held against the names directly in the base folder, even with recursion on:
  // sub/deep/x.txt is not found, as "sub" does not match "*.txt". Case is ignored, so a.TXT is.
  ASSERT_TRUE(arc::CollectSources(t / "data", "*.txt", {}, &items));
  EXPECT_EQ(Names(items), (std::vector<std::string>{"a.TXT", "b.txt"}));
  items.clear();
  ASSERT_TRUE(arc::CollectSources(t / "data", "表ソ\\*.txt", {}, &items));
  EXPECT_EQ(Names(items), (std::vector<std::string>{"表ソ/ｱｲｳ.txt"}));
  items.clear();
  ASSERT_TRUE(arc::CollectSources(t / "data", "*.none", {}, &items));  // no match is not an error
  EXPECT_TRUE(items.empty());
}

TEST_F(TreeWalk, MissingAndHostilePatterns) {
  std::vector<arc::SourceItem> items;
  // A plain name that does not exist is an error, while a wildcard that matches nothing is not.
  EXPECT_FALSE(arc::CollectSources(t / "data", "missing.txt", {}, &items));
  // This path leads to a file that exists, so the refusal is for the ".." and not for a missing
  // file.
  EXPECT_FALSE(arc::CollectSources(t / "data", "../data/b.txt", {}, &items));
  EXPECT_FALSE(arc::CollectSources(t / "data", "/etc", {}, &items));
  EXPECT_FALSE(arc::CollectSources(t / "data", "C:\\x", {}, &items));
  // The four calls share one vector, so this shows that none of them left an item behind when it
  // failed.
  EXPECT_TRUE(items.empty());
}

TEST_F(TreeWalk, TheArchiveBeingWrittenIsNeverIncluded) {
  auto archive = t.Write("data/sub/out.zip", "old archive");
  arc::WalkOptions o;
  o.exclude = t / "data/./sub/../sub/out.zip";  // another spelling of the same file
  std::vector<arc::SourceItem> items;
  ASSERT_TRUE(arc::CollectSources(t / "data", "sub", o, &items));
  EXPECT_EQ(Names(items), (std::vector<std::string>{"sub/", "sub/deep/", "sub/deep/x.txt", "sub/z.bin"}));
  // Nor is the temporary file of an archive being written there, excluded or not.
  arc::AtomicFile a;
  ASSERT_TRUE(a.Open(t / "data/new.zip"));
  a.file().Write("partial", 7);
  items.clear();
  // The exclude option stays unset here, so it cannot be what keeps the temporary file out of the
  // list.
  arc::WalkOptions flat;
  flat.recurse = false;
  ASSERT_TRUE(arc::CollectSources(t / "data", "*", flat, &items));
  EXPECT_EQ(Names(items), (std::vector<std::string>{"a.TXT", "b.txt", "noext"}));
  EXPECT_TRUE(arc::SameFile(archive, o.exclude));
  EXPECT_FALSE(arc::SameFile(archive, t / "data/b.txt"));
}

// A temporary file a job of ours recorded (here a file being extracted over z.bin) is not a source;
// a user's files that only look like temporary ones are, beside the archive too.
TEST_F(TreeWalk, OnlyRecordedTemporaryFilesAreLeftOut) {
  t.Write("data/sub/out.zip", "old archive");
  t.Write("data/sub/out.zip.tebroku-3f2-0.tmp", "a user's file");
  t.Write("data/sub/out.zip.tebroku-zz-0.tmp", "a user's file");
  arc::ExtractedFile replacing;
  // The old z.bin stays a source while its replacement is half written, so the list below has
  // z.bin but not the temporary file beside it.
  ASSERT_TRUE(replacing.CreateReplacing(t / "data/sub/z.bin"));
  ASSERT_TRUE(replacing.Write("half", 4));
  arc::WalkOptions o;
  o.recurse = false;
  o.exclude = t / "data/sub/out.zip";
  std::vector<arc::SourceItem> items;
  ASSERT_TRUE(arc::CollectSources(t / "data/sub", "*", o, &items));
  EXPECT_EQ(Names(items), (std::vector<std::string>{"out.zip.tebroku-3f2-0.tmp", "out.zip.tebroku-zz-0.tmp", "z.bin"}));
  replacing.Abandon();
}

// A case-sensitive folder (Linux, and Wine's folders on it) may hold names that differ only in case:
// each is its own item with its own size, and excluding one (the archive) leaves the other.
TEST_F(TreeWalk, NamesDifferingInCaseAreNeverMerged) {
  t.Write("twins/A.txt", "upper");
  t.Write("twins/a.txt", "lower case");
  t.Write("twins/sub/X", "1");
  t.Write("twins/sub/x", "22");
  // Where case is folded, the second write replaces the first, and A.txt then holds the 10 bytes
  // of "lower case" instead of the 5 of "upper". Both names exist in that case, so the size is
  // what tells.
  if (!std::filesystem::exists(t / "twins/a.txt") || std::filesystem::file_size(t / "twins/A.txt") != 5)
    GTEST_SKIP() << "this folder folds case";
  std::vector<arc::SourceItem> items;
  ASSERT_TRUE(arc::CollectSources(t / "twins", "*.*", {}, &items));
  ASSERT_EQ(Names(items), (std::vector<std::string>{"A.txt", "a.txt", "sub/", "sub/X", "sub/x"}));
  EXPECT_EQ(items[0].info.size, 5u);
  EXPECT_EQ(items[1].info.size, 10u);
  EXPECT_EQ(items[3].info.size, 1u);
  EXPECT_EQ(items[4].info.size, 2u);
  arc::WalkOptions o;
  o.exclude = t / "twins/A.txt";
  items.clear();
  ASSERT_TRUE(arc::CollectSources(t / "twins", "*.*", o, &items));
  EXPECT_EQ(Names(items), (std::vector<std::string>{"a.txt", "sub/", "sub/X", "sub/x"}));
}

// A host that says cancelled from its n-th question on.
class CancelAfter : public arc::ScriptedJobHost {
 public:
  explicit CancelAfter(int n) : left_(n) {}
  // Counts down before it compares: with n = 2, left_ becomes 1, 0 and then -1, so two questions
  // are answered "go on" and the third is the first to cancel. The override is const, hence the
  // mutable counter.
  bool Cancelled() const override { return --left_ < 0; }
  mutable int left_;
};

TEST(TreeWalkCancel, ACancelStopsTheWalkWhereItIs) {
  TempDir t;
  for (int d = 0; d < 4; ++d)
    for (int f = 0; f < 100; ++f) t.Write("big/d" + std::to_string(d) + "/f" + std::to_string(f), "x");
  struct Case {
    const char* pattern;
    int answers;  // questions answered "go on" before the cancel
  };
  // The patterns cover the whole tree, a folder given by name and a wildcard inside a folder; with
  // 0 answers the very first question cancels.
  for (const Case& c : {Case{"*.*", 0}, Case{"*.*", 150}, Case{"d2", 20}, Case{"d2\\*", 30}}) {
    CancelAfter host(c.answers);
    arc::WalkOptions o;
    o.host = &host;
    std::vector<std::filesystem::path> errors;
    o.errors = &errors;
    std::vector<arc::SourceItem> items;
    EXPECT_FALSE(arc::CollectSources(t / "big", c.pattern, o, &items)) << c.pattern;
    // The bound holds only if the walk asks at least once for each item before adding it; a walk
    // that asked once per folder could add 100 files on one answer.
    EXPECT_LE(items.size(), static_cast<size_t>(c.answers)) << c.pattern;  // nothing after the cancel
    EXPECT_TRUE(errors.empty()) << c.pattern;  // a cancel is not a folder that failed
  }
  // Never cancelled: the whole tree.
  CancelAfter patient(1 << 30);
  arc::WalkOptions o;
  o.host = &patient;
  std::vector<arc::SourceItem> items;
  ASSERT_TRUE(arc::CollectSources(t / "big", "*.*", o, &items));
  // 4 folders and 4 x 100 files.
  EXPECT_EQ(items.size(), 404u);
}

#ifdef _WIN32
TEST_F(TreeWalk, ExcludeGivenAsAShortName) {
  auto archive = t.Write("data/sub/long archive name.zip", "old");
  wchar_t shortname[MAX_PATH] = {};
  ASSERT_NE(GetShortPathNameW(archive.c_str(), shortname, MAX_PATH), 0u);
  // If the short path equalled the long one, the exclusion below would prove nothing about short
  // names.
  ASSERT_NE(std::wstring(shortname), archive.native());
  arc::WalkOptions o;
  o.exclude = shortname;
  std::vector<arc::SourceItem> items;
  ASSERT_TRUE(arc::CollectSources(t / "data", "sub", o, &items));
  EXPECT_EQ(Names(items), (std::vector<std::string>{"sub/", "sub/deep/", "sub/deep/x.txt", "sub/z.bin"}));
  EXPECT_TRUE(arc::SameFile(archive, shortname));
}
#else
TEST_F(TreeWalk, LinksToFoldersAreNotFollowed) {
  // The link points back at a folder above itself, so following it would lead through
  // sub/deep/loop/deep/loop and on. It is listed as a folder, with nothing below it.
  std::filesystem::create_directory_symlink(t / "data/sub", t / "data/sub/deep/loop");
  std::filesystem::create_symlink(t / "data/b.txt", t / "data/link.txt");
  std::vector<arc::SourceItem> items;
  ASSERT_TRUE(arc::CollectSources(t / "data", "sub", {}, &items));
  EXPECT_EQ(Names(items), (std::vector<std::string>{"sub/", "sub/deep/", "sub/deep/loop/", "sub/deep/x.txt", "sub/z.bin"}));
  items.clear();
  ASSERT_TRUE(arc::CollectSources(t / "data", "link.txt", {}, &items));
  ASSERT_EQ(items.size(), 1u);
  // The one byte is the content of b.txt; the link's own size would be the length of the path it
  // holds.
  EXPECT_EQ(items[0].info.size, 1u);  // a link to a file stands for the file
}
#endif

TEST(WildcardMatch, Table) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "abc", true},       {"*.*", "a.b", true},         {"*", "", true},
      {"*.txt", "A.TXT", true},   {"*.txt", "a.txt.bak", false}, {"?.c", "x.c", true},
      {"?.c", "xy.c", false},     {"a*b*c", "aXXbYYc", true},    {"a*b*c", "aXXbYY", false},
      {"*.TXT", "表.txt", true},  {"?", "表", true},             {"??", "表", false},
      {"report.*", "report", true}, {"re*rt.*", "report.doc", true}, {"*x", "xxx", true},
  };
  for (const Case& c : cases) EXPECT_EQ(arc::WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

}  // namespace

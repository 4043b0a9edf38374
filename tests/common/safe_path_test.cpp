#include "archivers/common/safe_path.h"

#include <gtest/gtest.h>

#include <string>

#include "archivers/common/codepage.h"

namespace {

TEST(MakeSafeRelativePath, RefusesHostileNames) {
  const std::string hostile[] = {
      "", "/", "/etc/passwd", "\\windows\\win.ini", "\\\\server\\share\\x", "//server/share/x",
      "\\\\?\\C:\\x", "\\\\.\\PhysicalDrive0", "C:\\x", "C:x", "c:", "a/b:stream", "a:$DATA",
      "..", "../x", "a/../../b", "a/..", "a\\..\\..\\b", "..\\x", "./../x", "a/./../../b", ".", "./",
      "a//b", "a\\\\b", "...", " ", "a/. /b", ". .", ".. ", "a/ ../b",
      "CON", "con", "CON.txt", "con.tar.gz", "NUL", "nul.", "NUL .txt", "PRN", "AUX.c", "COM1", "com9.log",
      "LPT1", "lpt5.txt", "COM\xC2\xB9", "conin$", "CONOUT$.x", "dir/CON", "dir/aux.h/x",
      std::string("a\0b", 3), "a\x01" "b", "a\nb", "a\x7F", "x\xC2\x85y",
  };
  for (const std::string& name : hostile) {
    SCOPED_TRACE(name);
    std::filesystem::path out = "untouched";
    std::string why;
    EXPECT_FALSE(arc::MakeSafeRelativePath(name, &out, &why));
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(out, std::filesystem::path("untouched"));
  }
}

TEST(MakeSafeRelativePath, KeepsOrdinaryNames) {
  struct Case {
    const char* name;
    const char* expect;  // "/"-separated
  } cases[] = {
      {"a.txt", "a.txt"},
      {"dir/", "dir"},
      {"dir\\sub\\file.txt", "dir/sub/file.txt"},
      {"./a/b", "a/b"},
      {"././a", "a"},
      {"a/./b", "a/b"},
      {"./a/", "a"},
      {"a\\.\\b\\.", "a/b"},
      {".hidden", ".hidden"},
      {"..foo", "..foo"},
      {"a..b", "a..b"},
      {"console.txt", "console.txt"},
      {"COM10", "COM10"},
      {"LPT", "LPT"},
      {"nully", "nully"},
      {"CONx.txt", "CONx.txt"},
      {"てぶろ～く/表.txt", "てぶろ～く/表.txt"},
      {"ｱｲｳ\\ソ能.doc", "ｱｲｳ/ソ能.doc"},
      {"a b/c d ", "a b/c d "},
      {"bad\xEF\xBF\xBDname", "bad\xEF\xBF\xBDname"},  // a replacement character from a bad decode
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::path out;
    ASSERT_TRUE(arc::MakeSafeRelativePath(c.name, &out));
    EXPECT_FALSE(out.is_absolute());
    EXPECT_FALSE(out.has_root_name());
    EXPECT_EQ(out, arc::PathFromUtf8(c.expect));
  }
}

// "." and "./" (bsdtar's first entry) are the destination itself: skipped, neither refused nor made.
TEST(IsDestinationItself, OnlyNamesMadeOfDotComponents) {
  for (const char* name : {".", "./", ".\\", "./.", "././"}) EXPECT_TRUE(arc::IsDestinationItself(name)) << name;
  for (const char* name : {"", "..", "../", "./..", "/.", "\\.", ".a", "./a", "a/.", "...", ". "})
    EXPECT_FALSE(arc::IsDestinationItself(name)) << name;
}

// Which entry an added item replaces: the same file as the system the DLLs run on sees it.
TEST(SameNameKey, FoldsAsTheFileSystemDoes) {
  EXPECT_EQ(arc::SameNameKey("./a/./b.txt"), arc::SameNameKey("a\\b.txt"));
  EXPECT_NE(arc::SameNameKey("a/b.txt"), arc::SameNameKey("ab.txt"));
  const std::pair<const char*, const char*> folded[] = {
      {"readme.txt", "README.TXT"},
      {"\xEF\xBD\x81.txt", "\xEF\xBC\xA1.txt"},  // full-width a, A
      {"\xCF\x83", "\xCE\xA3"},                  // Greek sigma, SIGMA
      {"\xD0\xB6/x", "\xD0\x96/X"},              // Cyrillic zhe, ZHE
      {"t.txt.", "t.txt"},
      {"t.txt ", "t.txt"},
  };
  for (const auto& [a, b] : folded) {
#ifdef _WIN32
    EXPECT_EQ(arc::SameNameKey(a), arc::SameNameKey(b)) << a;
#else
    EXPECT_NE(arc::SameNameKey(a), arc::SameNameKey(b)) << a;  // a Linux folder holds both
#endif
  }
}

}  // namespace

namespace {

TEST(WindowsNameKey, FoldsWhatWindowsTakesForOneName) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"t.txt", "t.txt.", true},
      {"t.txt", "t.txt ", true},
      {"t.txt", "T.TXT. . ", true},
      {"dir./t.txt", "DIR \\t.txt", true},  // every component, "/" and "\\" alike
      {"a/b", "a\\b", true},
      {"t.txt", "t.tx", false},
      {"t.txt", ".t.txt", false},            // leading dots and blanks stay
      {"t.txt", " t.txt", false},
      {"a..b", "a.b", false},                // inner dots stay
      {"../x", "./x", false},                // "." and ".." keep their meaning
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " | " + c.b);
    EXPECT_EQ(arc::WindowsNameKey(c.a) == arc::WindowsNameKey(c.b), c.same);
  }
#ifdef _WIN32
  // On Windows case is folded beyond ASCII, as NTFS does.
  EXPECT_EQ(arc::WindowsNameKey("\xC3\xA9T\xC3\xA9.txt"), arc::WindowsNameKey("\xC3\x89t\xC3\x89.TXT"));
  EXPECT_EQ(arc::SameFileKey(arc::PathFromUtf8("C:/x/t.txt ")), arc::SameFileKey(arc::PathFromUtf8("c:\\X\\T.TXT.")));
#else
  EXPECT_NE(arc::SameFileKey("t.txt"), arc::SameFileKey("t.txt."));  // a Linux folder holds both
#endif
}

}  // namespace

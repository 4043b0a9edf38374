#include "archivers/common/safe_path.h"

#include <gtest/gtest.h>

#include <string>

#include "archivers/common/codepage.h"

namespace {

// Names that would leave the destination: nothing of them is written, the others go on.
TEST(MapEntryName, SkipsNamesThatLeaveTheDestination) {
  const std::string outside[] = {
      "", "/", "/etc/passwd", "\\windows\\win.ini", "\\\\server\\share\\x", "//server/share/x",
      "\\\\?\\C:\\x", "\\\\.\\PhysicalDrive0", "C:\\x", "c:/x", "c:", "Z:",
      "..", "../x", "a/../../b", "a/..", "a\\..\\..\\b", "..\\x", "./../x", "a/./../../b", "//",
  };
  for (const std::string& name : outside) {
    SCOPED_TRACE(name);
    std::filesystem::path out = "untouched";
    std::string mapped = "untouched";
    EXPECT_EQ(arc::MapEntryName(name, &out, &mapped), arc::NameFate::kOutside);
    EXPECT_EQ(out, std::filesystem::path("untouched"));
    EXPECT_EQ(mapped, "untouched");
  }
  for (const char* name : {".", "./", ".\\", "./."}) EXPECT_EQ(arc::MapEntryName(name, nullptr), arc::NameFate::kItself);
}

// Every other name is extracted: as stored when Windows can hold it, else under a name it can.
TEST(MapEntryName, GivesEveryOtherNameAWindowsName) {
  struct Case {
    std::string name;
    const char* expect;  // "/"-separated
    bool changed;
  } cases[] = {
      {"a.txt", "a.txt", false},
      {"dir/", "dir", false},
      {"dir\\sub\\file.txt", "dir/sub/file.txt", false},
      {"./a/b", "a/b", false},
      {"a/./b", "a/b", false},
      {"a\\.\\b\\.", "a/b", false},
      {".hidden", ".hidden", false},
      {"..foo", "..foo", false},
      {"a..b", "a..b", false},
      {" lead", " lead", false},
      {"console.txt", "console.txt", false},
      {"COM10", "COM10", false},
      {"LPT", "LPT", false},
      {"CONx.txt", "CONx.txt", false},
      {"てぶろ～く/表.txt", "てぶろ～く/表.txt", false},
      {"ｱｲｳ\\ソ能.doc", "ｱｲｳ/ソ能.doc", false},
      {"bad\xEF\xBF\xBDname", "bad\xEF\xBF\xBDname", false},  // a replacement character from a bad decode
      // Characters Windows refuses, a ":" above all (no alternate data stream is ever named).
      {"usr/share/man/man3/Dpkg::BuildTypes.3perl.gz", "usr/share/man/man3/Dpkg__BuildTypes.3perl.gz", true},
      {"log-2026-12-24T21:15:42.txt", "log-2026-12-24T21_15_42.txt", true},
      {"a:b.txt", "a_b.txt", true},
      {"C:x", "C_x", true},
      {"a/b:stream", "a/b_stream", true},
      {"a:$DATA", "a_$DATA", true},
      {"what?.txt", "what_.txt", true},
      {"*<>|\".txt", "_____.txt", true},
      {std::string("a\0b", 3), "a_b", true},
      {"a\x01" "b/c\nd", "a_b/c_d", true},
      {"a\x7F", "a_", true},
      {"x\xC2\x85y", "x_y", true},  // C1 control: one character, one "_"
      {"d:ir/f", "d_ir/f", true},
      // Device names, with or without an extension, in any case, at any depth.
      {"CON", "_CON", true},
      {"con.txt", "_con.txt", true},
      {"con.tar.gz", "_con.tar.gz", true},
      {"NUL .txt", "_NUL .txt", true},
      {"Aux.c", "_Aux.c", true},
      {"com9.log", "_com9.log", true},
      {"lpt5.txt", "_lpt5.txt", true},
      {"COM\xC2\xB9", "_COM\xC2\xB9", true},
      {"CONOUT$.x", "_CONOUT$.x", true},
      {"dir/aux.h/x", "dir/_aux.h/x", true},
      // Trailing dots and blanks go, as Windows drops them; what is left of "...", "_".
      {"nul.", "_nul", true},
      {"t.txt.", "t.txt", true},
      {"a b/c d ", "a b/c d", true},
      {"dir. /f", "dir/f", true},
      {"...", "_", true},
      {". .", "_", true},
      {".. ", "_", true},
      {"a/ ../b", "a/_/b", true},
      {"a?./b", "a_/b", true},
      // Empty components are dropped.
      {"a//b", "a/b", true},
      {"a\\\\b", "a/b", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::path out;
    std::string mapped;
    ASSERT_EQ(arc::MapEntryName(c.name, &out, &mapped), c.changed ? arc::NameFate::kChanged : arc::NameFate::kKept);
    EXPECT_FALSE(out.is_absolute());
    EXPECT_FALSE(out.has_root_name());
    EXPECT_EQ(mapped, c.expect);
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
